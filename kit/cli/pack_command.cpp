// tarven-kit pack IN... [-o DIR] [-j N] [--force] [--quiet]
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "library.h"
#include "packing.h"
#include "platform.h"
#include "progress.h"
#include "report.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kit {

namespace {

struct PackOptions {
    Args inputs;
    std::optional<std::string> folder; // -o: where the packed fonts go, else beside each input
    int jobs = 0;                      // -j: fonts at a time, 0 for the number of cores
    bool force = false;
};

// The packed font of `input`: its name with the extension, if any, made
// .tpk, in `folder` or beside the input.
std::string output_of(const std::string& input, const std::optional<std::string>& folder) {
    std::string base = base_name(input);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        base.erase(dot);
    }
    base += ".tpk";
    if (!folder) {
        return folder_of(input) + base;
    }
    // "out" and "out/" alike.
    const bool separated = folder_of(*folder + "x") == *folder;
    return *folder + (separated ? "" : "/") + base;
}

ArgumentReader read_arguments(const Args& args, PackOptions& options,
                              std::vector<std::string>& outputs) {
    ArgumentReader in(args, "pack");
    while (in.next()) {
        if (in.is("--force")) {
            options.force = true;
        } else if (in.is("-o", "--output")) {
            if (const std::optional<std::string> folder = in.value()) {
                options.folder = *folder;
            }
        } else if (in.is("-j", "--jobs")) {
            read_jobs_option(in, options.jobs, "fonts at a time");
        } else {
            in.take_operand(options.inputs);
        }
    }
    if (options.inputs.empty()) {
        in.refuse("needs at least one IN");
    }
    // Two fonts packed into one name would race for it.
    std::map<std::string, std::string> first_input;
    for (const std::string& input : options.inputs) {
        outputs.push_back(output_of(input, options.folder));
        const auto [at, added] = first_input.emplace(outputs.back(), input);
        if (!added) {
            in.refuse(at->second + " and " + input + " would both be packed into " + at->first);
        }
    }
    return in;
}

// What packing one font came to: the line that tells it.
struct PackOutcome {
    bool done = false;
    bool ok = false;
    std::string line;
};

// A sink that counts what is appended to another.
class CountingSink : public Sink {
  public:
    explicit CountingSink(Sink& to) : to_(to) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        written += count;
        return to_.write(bytes, count);
    }
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        return to_.write_at(offset, bytes, count);
    }
    std::string failure() const override { return to_.failure(); }

    std::uint64_t written = 0;

  private:
    Sink& to_;
};

// Packs `input` into `output` as tarven does, through a temporary file that
// takes the output's name only once complete, its glyphs in pieces on the
// threads of `pool`.
PackOutcome pack_one(const std::string& input, const std::string& output, bool force, Pool& pool) {
    PackOutcome result;
    result.done = true;
    auto failed = [&result](const std::string& file, const Error& error) {
        result.line = failure_line(file, error);
        return result;
    };
    Error error;
    std::unique_ptr<Source> source = open_source(input, error);
    if (!source) {
        return failed(input, error);
    }
    Result<OutlineFile> layout = read_outline_file(*source);
    if (!layout.ok()) {
        return failed(input, layout.error());
    }
    const OutlineFile& outline = layout.value();
    OutputFile out;
    if (!out.create(output, force, error)) {
        return failed(output, error);
    }
    CountingSink counted(out);
    if (std::optional<Error> fault = pack_font(*source, outline, pool, counted)) {
        return failed(fault->kind == ErrorKind::CANNOT_WRITE ? output : input, *fault);
    }
    if (!out.commit(error)) {
        return failed(output, error);
    }
    result.ok = true;
    result.line = input + ": packed into " + output + " (" +
                  count_of(outline.glyph_count(), "glyph", "glyphs") + ", " +
                  count_of(counted.written, "byte", "bytes") + ")";
    return result;
}

} // namespace

int command_pack(const Args& args) {
    PackOptions options;
    std::vector<std::string> outputs;
    const ArgumentReader in = read_arguments(args, options, outputs);
    if (!in.runs()) {
        return answer_without_running("pack", in);
    }
    std::string failure;
    const std::size_t count = options.inputs.size();
    const unsigned threads = jobs_or_processors(options.jobs);
    const std::size_t jobs = std::min<std::size_t>(count, threads);

    if (options.folder && !tarven::platform::make_folders(*options.folder, failure)) {
        return report_failure(*options.folder, failure);
    }

    // Up to `jobs` fonts are packed at a time, each by a thread of its own
    // that takes the next font in turn, and the glyphs of all of them on the
    // threads of one pool: one large font among many small ones keeps every
    // thread busy. The results are printed here in the order of the
    // inputs, each as soon as those before it are. Whatever a font's thread
    // meets while packing it is that font's failure.
    Pool pool(threads);
    std::vector<PackOutcome> results(count);
    Progress progress(in.quiet(), "pack", count, "fonts");
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            PackOutcome result;
            try {
                result = pack_one(options.inputs[i], outputs[i], options.force, pool);
            } catch (const std::bad_alloc&) {
                result = PackOutcome{true, false,
                                     "tarven-kit: " + options.inputs[i] + ": out of memory"};
            } catch (const std::exception& error) {
                result = PackOutcome{true, false,
                                     "tarven-kit: " + options.inputs[i] +
                                         ": internal error: " + error.what()};
            } catch (...) {
                result = PackOutcome{true, false,
                                     "tarven-kit: " + options.inputs[i] + ": internal error"};
            }
            {
                const std::lock_guard<std::mutex> hold(lock);
                results[i] = std::move(result);
                finished.notify_one();
            }
            progress.advance();
        }
    };
    // A thread that cannot start means fewer threads; with none, this one
    // packs every font itself before it prints.
    std::vector<std::thread> workers;
    try {
        workers.reserve(jobs);
        for (std::size_t j = 0; j < jobs; ++j) {
            workers.emplace_back(work);
        }
    } catch (const std::exception&) {
    }
    if (workers.empty()) {
        work();
    }
    bool all_ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(lock);
        finished.wait(hold, [&] { return results[i].done; });
        const PackOutcome result = results[i];
        hold.unlock();
        all_ok = all_ok && result.ok;
        if (!result.ok || !in.quiet()) {
            progress.clear();
            std::fprintf(result.ok ? stdout : stderr, "%s\n", result.line.c_str());
            std::fflush(result.ok ? stdout : stderr);
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return all_ok ? 0 : 1;
}

} // namespace kit
