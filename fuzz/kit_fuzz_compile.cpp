// libFuzzer target of compile: a fuzzed text compiled; what compiles is a
// font the readers accept, and its dump compiles to the same bytes again.
#include "fuzz_support.h"
#include "text_form.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kit::MemorySource text(data, size);
    kit::MemorySink font;
    const kit::CompileOutcome outcome = kit::compile_text(text, font);
    if (!outcome.ok) {
        if (!outcome.text_error && outcome.error.message.empty()) {
            kit_fuzz::fail("a failed compile without its reason", "");
        }
        return 0;
    }
    kit::MemorySource written(font.bytes());
    kit::MemorySink dumped;
    const kit::Result<kit::DumpSummary> summary = kit::dump_font(written, dumped);
    if (!summary.ok()) {
        kit_fuzz::fail("dump of a compiled font", summary.error().message);
    }
    kit::MemorySource dump_text(dumped.bytes());
    kit::MemorySink again;
    const kit::CompileOutcome second = kit::compile_text(dump_text, again);
    if (!second.ok) {
        kit_fuzz::fail("compile of a dump",
                       second.text_error ? second.text_error->message : second.error.message);
    }
    if (again.bytes() != font.bytes()) {
        kit_fuzz::fail("compile of a dump", "other bytes than the font dumped");
    }
    return 0;
}
