// TARVEN: entry, set-up, both phases, file formats, glyph transforms and
// failure reporting.
//
// A run is set-up, phase 1 (statistics: transform every glyph, count its
// bytes, build the code), phase 2 (packing: transform and code every glyph
// again) and the pointer update. The packed font takes the output's place
// only once it is complete (platform.h says how), so a failed run leaves
// whatever stood there before untouched. Everything that concerns the
// operating system goes through the platform library, platform.h.
#include "tarven.h"

#include "coder.h"
#include "cpu.h"
#include "engine.h"
#include "platform.h"
#include "transform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tarven {

std::FILE* output_file = nullptr;
FontType font_type = LINEAR_OUTLINE;
std::int16_t width = 0;
std::int16_t height = 0;

namespace {

constexpr const char* MODULE_NAME = "TARVEN";

const char* const FONT_TYPE_TEXT[FONT_TYPE_COUNT] = {
    "outline using linear functions",
    "outline using cubic Bezier polynomials",
    "outline using cubic Bezier polynomials (new format)",
};

std::FILE* input_file = nullptr;
std::string input_name;
std::string output_name;
std::int16_t first_code = 0;
std::int16_t last_code = 0;

int entry_count = 0;
std::uint32_t* pointer_table = nullptr;

// The packed font on its way to the output name; output_file is its stream.
platform::Output packed_font;

// The packed font's bytes gather in the output buffer and go to the file a
// block of OUTPUT_BUFFER_SIZE bytes at a time, when the block is full and
// another byte comes: at the points where a stream with a buffer of that
// size would write. Past the first LARGE_WRITES_FROM bytes of the file,
// packed glyphs, whose write failures are reported only when the file is
// closed, go out GLYPH_BLOCKS whole blocks at a time instead: each write to
// the file costs far more than its bytes, which shows on large fonts only,
// and a smaller font is written exactly as before. The coder may store a
// little past the blocks; the overflow is moved to the front once they are
// written.
constexpr std::size_t GLYPH_BLOCKS = 12;
constexpr std::size_t GLYPH_WRITE_SIZE = GLYPH_BLOCKS * OUTPUT_BUFFER_SIZE;
constexpr std::uint64_t LARGE_WRITES_FROM = 1 << 20;
constexpr std::size_t OUTPUT_OVERFLOW = 4096;
std::uint8_t output_buffer[GLYPH_WRITE_SIZE + OUTPUT_OVERFLOW];
std::size_t output_used = 0;
std::uint64_t output_written = 0; // bytes handed to the file so far
// A block of packed glyphs could not be written; reported when the file is
// closed, as the glyphs' bytes are not checked one by one.
bool glyph_write_failed = false;

// Glyph bytes are read in blocks of this size; a glyph that straddles two
// blocks is put together in the raw glyph buffer.
constexpr std::size_t INPUT_BLOCK_SIZE = 256 * 1024;
std::uint8_t input_block[INPUT_BLOCK_SIZE];
const std::uint8_t* block_at = input_block;
std::size_t block_left = 0;
std::uint64_t unread_glyph_bytes = 0; // glyph data not yet read from the file
// The glyph data that the phases read: from entry 0 up to the closing entry,
// or up to the first glyph whose length phase 1 refuses.
std::uint64_t glyph_data_length = 0;

std::uint8_t raw_glyph_buffer[GLYPH_BUFFER_SIZE];
std::uint32_t byte_counts[SYMBOL_COUNT];
std::uint32_t raw_checksum = 0;
// Phase 1's digest of the raw glyph bytes (raw_digest.h): phase 2 must meet
// the same bytes.
core::RawDigest raw_digest;
CodingTableEntry coding_table[CODING_TABLE_SIZE];
std::int16_t coding_table_entries = 0; // N
CodeRecord* code_records[SYMBOL_COUNT];
core::CodeTable code_table; // the codes as phase 2's coder takes them

// Phase 2 meets the glyphs phase 1 read; where it does not, the input changed
// under the run.
const char* const INPUT_CHANGED = "The input font changed during the run";
constexpr int INPUT_CHANGED_LINE = 172;

// ---- Console --------------------------------------------------------------

// Progress text has no newline, so each step is pushed out before the work it
// announces.
void show(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The character counter changes far faster than anyone can read it: it is
// pushed out when a twentieth of a second has passed since the last time, so
// that a terminal shows it moving without one write per glyph.
void show_now_and_then() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last_shown{};
    Clock::time_point now = Clock::now();
    if (last_shown == Clock::time_point{} || now - last_shown >= std::chrono::milliseconds(50)) {
        std::fflush(stdout);
        last_shown = now;
    }
}

void print_usage() {
    std::fputs("Usage: tarven [INPUT [OUTPUT]]\n"
               "Packs the outline font INPUT into the packed font OUTPUT.\n"
               "A name that is not given is asked for; an existing OUTPUT is replaced\n"
               "only after a Y at the question.\n"
               "\n"
               "  -h, --help     show this text\n"
               "      --version  show the version\n"
               "\n"
               "Exit status: 0 when the packed font was written, 1 after any failure.\n",
               stdout);
}

// Takes a name from the command line or asks for it. End of input at the
// prompt leaves the name empty.
std::string obtain_name(int argc, char** argv, int index, const char* prompt) {
    if (argc > index) {
        return argv[index];
    }
    show(prompt);
    std::string name;
    platform::read_line(name);
    return name;
}

// The replace question: Y or N, case-insensitive, no echo; other keys are
// ignored. End of input answers N.
char read_replace_answer() {
    for (;;) {
        int key = platform::read_key();
        if (key == 0) {
            key = platform::read_key(); // a two-code key is judged by its second code
        }
        if (key < 0) {
            return 'N';
        }
        if (key >= 'a' && key <= 'z') {
            key = key - 'a' + 'A';
        }
        if (key == 'Y' || key == 'N') {
            return static_cast<char>(key);
        }
    }
}

// ---- Files ----------------------------------------------------------------

// Reads `count` bytes; false when the input ends first.
bool read_bytes(std::uint8_t* bytes, std::size_t count) {
    return std::fread(bytes, 1, count, input_file) == count;
}

bool read_u32(std::uint32_t& value) {
    std::uint8_t b[4];
    if (!read_bytes(b, 4)) {
        return false;
    }
    value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
}

// A header field the input ends before counts as zero.
std::int16_t read_i16_or_zero() {
    std::uint8_t b[2];
    if (!read_bytes(b, 2)) {
        return 0;
    }
    return static_cast<std::int16_t>(b[0] | b[1] << 8);
}

void write_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void write_u32(std::uint8_t* at, std::uint32_t value) {
    write_u16(at, static_cast<std::uint16_t>(value));
    write_u16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Writes one block of the packed font; false when it did not reach the file.
bool write_output_block(const std::uint8_t* block, std::size_t count) {
    // The file is made durable at the end; having the system start writing
    // each few megabytes back at once leaves that final wait little to do.
    constexpr std::size_t WRITE_BACK_STEP = 8 << 20;
    static std::size_t since_write_back = 0;
    const bool written = std::fwrite(block, 1, count, output_file) == count;
    output_written += count;
    since_write_back += count;
    if (since_write_back >= WRITE_BACK_STEP) {
        packed_font.start_write_back();
        since_write_back = 0;
    }
    return written;
}

// The buffer's first `count` bytes, whole blocks, go to the file; what lies
// past them moves to the front.
bool hand_on_blocks(std::size_t count) {
    const bool written = write_output_block(output_buffer, count);
    output_used -= count;
    std::memmove(output_buffer, output_buffer + count, output_used);
    return written;
}

void write_output(const void* bytes, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        if (output_used == OUTPUT_BUFFER_SIZE && !hand_on_blocks(OUTPUT_BUFFER_SIZE)) {
            stop_with_error("Cannot write output file!\n", MODULE_NAME, 185);
        }
        const std::size_t piece = std::min(count, OUTPUT_BUFFER_SIZE - output_used);
        std::memcpy(output_buffer + output_used, from, piece);
        output_used += piece;
        from += piece;
        count -= piece;
    }
}

// Writes what the output buffer holds; false when it did not reach the file.
bool write_output_buffer() {
    const bool written = write_output_block(output_buffer, output_used);
    output_used = 0;
    return written;
}

// ---- Glyph data -----------------------------------------------------------

// Starts a phase's reading of the glyph data at the input's position.
void start_glyph_data() {
    block_at = input_block;
    block_left = 0;
    unread_glyph_bytes = glyph_data_length;
}

// Reads the next block of glyph data; 0 once the input has ended.
std::size_t read_input_block() {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(INPUT_BLOCK_SIZE, unread_glyph_bytes));
    const std::size_t got = wanted == 0 ? 0 : std::fread(input_block, 1, wanted, input_file);
    unread_glyph_bytes = got == wanted ? unread_glyph_bytes - got : 0;
    block_at = input_block;
    block_left = got;
    return got;
}

// The next `length` bytes of glyph data, in the input block or put together
// in the raw glyph buffer; nullptr when the input ends first.
const std::uint8_t* next_glyph(int length) {
    const auto wanted = static_cast<std::size_t>(length);
    if (block_left >= wanted) {
        const std::uint8_t* glyph = block_at;
        block_at += wanted;
        block_left -= wanted;
        return glyph;
    }
    std::size_t have = 0;
    while (have < wanted) {
        if (block_left == 0 && read_input_block() == 0) {
            return nullptr;
        }
        const std::size_t piece = std::min(block_left, wanted - have);
        std::memcpy(raw_glyph_buffer + have, block_at, piece);
        block_at += piece;
        block_left -= piece;
        have += piece;
    }
    return raw_glyph_buffer;
}

void seek_input(std::uint32_t offset, int line) {
    if (!platform::seek(input_file, offset)) {
        stop_with_error("Cannot read input file", MODULE_NAME, line);
    }
}

// ---- Set-up ---------------------------------------------------------------

void set_up(int argc, char** argv) {
    input_name = obtain_name(argc, argv, 1, "\nInput  font name ? ");
    output_name = obtain_name(argc, argv, 2, "Output font name ? ");

    input_file = platform::open_input(input_name);
    if (input_file == nullptr) {
        stop_with_error("Cannot open input file\n", MODULE_NAME, 54);
    }

    std::uint32_t magic = 0;
    bool known = false;
    if (read_u32(magic)) {
        for (int type = 0; type < FONT_TYPE_COUNT; ++type) {
            if (magic == OUTLINE_MAGIC[type]) {
                font_type = static_cast<FontType>(type);
                known = true;
            }
        }
    }
    if (!known) {
        stop_with_error("Invalid font type.", MODULE_NAME, 58);
    }

    first_code = read_i16_or_zero();
    last_code = read_i16_or_zero();
    width = read_i16_or_zero();
    height = read_i16_or_zero();
    if (width <= 0 || width > MAX_GRID_SIZE || height <= 0 || height > MAX_GRID_SIZE) {
        stop_with_error("Unsupported input font size", MODULE_NAME, 65);
    }

    // What cannot take a packed font is refused before the question, and
    // before any work.
    if (!packed_font.prepare(output_name)) {
        stop_with_error("Cannot open output file!\n", MODULE_NAME, 78);
    }
    if (platform::name_exists(output_name)) {
        std::printf("\nFile \"%s\" exists. Replace it (Y/N) ? ", output_name.c_str());
        char answer = read_replace_answer();
        std::printf("%c\n", answer);
        if (answer == 'N') {
            stop_with_error("Abort!", MODULE_NAME, 75);
        }
    }

    platform::fail_writes_past_file_size_limit();
    output_file = packed_font.create();
    if (output_file == nullptr) {
        stop_with_error("Cannot open output file!\n", MODULE_NAME, 78);
    }
    // The output buffer gathers every byte of the packed font and hands the
    // stream whole blocks; a buffer of the stream's own would only copy them.
    if (std::setvbuf(output_file, nullptr, _IONBF, 0) != 0) {
        stop_with_error("Cannot setup output file buffer!\n", MODULE_NAME, 80);
    }

    int count = static_cast<int>(last_code) - static_cast<int>(first_code) + 2;
    if (count >= MIN_ENTRY_COUNT && count <= MAX_ENTRY_COUNT) {
        entry_count = count;
        pointer_table = static_cast<std::uint32_t*>(
            std::malloc(static_cast<std::size_t>(entry_count) * sizeof(std::uint32_t)));
    }
    if (pointer_table == nullptr) {
        stop_with_error("Memory allocation error.", MODULE_NAME, 84);
    }

    std::printf("\nInput  font name:\t%s\n", input_name.c_str());
    std::printf("Output font name:\t%s\n", output_name.c_str());
    std::printf("Font type:\t\t%s\n", FONT_TYPE_TEXT[font_type]);
}

// ---- Phase 1: statistics --------------------------------------------------

// "%4d" and four backspaces, formatted by hand: it is printed for every
// glyph.
void show_character_code(int glyph_index) {
    const int code = static_cast<int>(first_code) + glyph_index;
    char text[16];
    char* end = text + sizeof text;
    char* at = end - 4;
    std::memset(at, '\b', 4);
    unsigned magnitude = code < 0 ? 0u - static_cast<unsigned>(code) : static_cast<unsigned>(code);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (code < 0) {
        *--at = '-';
    }
    while (end - at < 4 + 4) {
        *--at = ' ';
    }
    std::fwrite(at, 1, static_cast<std::size_t>(end - at), stdout);
    show_now_and_then();
}

core::Grid grid() {
    return core::Grid{font_type, width, height};
}

[[noreturn]] void stop_with(const core::Error& failure) {
    stop_with_error(failure.report.message, failure.report.module_name, failure.report.line);
}

// A failure of the packer's own, as the core's failures come.
core::Error packer_failure(const char* message, int line) {
    return core::Error{core::ErrorKind::CANNOT_READ, message, {message, MODULE_NAME, line}};
}

// Glyph k's length from its two input offsets, or -1 where phase 1 refuses
// it; a decreasing entry is never a small length, however the 32-bit
// difference would wrap.
int checked_length(int glyph_index) {
    std::int64_t length = static_cast<std::int64_t>(pointer_table[glyph_index + 1]) -
                          static_cast<std::int64_t>(pointer_table[glyph_index]);
    return length < 0 || length > GLYPH_BUFFER_SIZE ? -1 : static_cast<int>(length);
}

int glyph_length(int glyph_index) {
    const int length = checked_length(glyph_index);
    if (length < 0) {
        stop_with_error("Data too long !", MODULE_NAME, 110);
    }
    return length;
}

// Up to the first glyph whose length phase 1 refuses: entries do not
// decrease before it, so no glyph before it reaches further.
std::uint64_t length_of_glyph_data() {
    for (int k = 0; k + 1 < entry_count; ++k) {
        if (checked_length(k) < 0) {
            return pointer_table[k] - pointer_table[0];
        }
    }
    return pointer_table[entry_count - 1] - pointer_table[0];
}

void print_size_report() {
    // 64-bit throughout, so that large fonts report true figures; where 32 bits
    // would not wrap the figures are the same.
    std::uint64_t original_length = pointer_table[entry_count - 1];
    std::uint64_t code_bits = 0;
    for (int value = 0; value < SYMBOL_COUNT; ++value) {
        if (code_records[value] != nullptr) {
            code_bits += static_cast<std::uint64_t>(byte_counts[value]) * code_records[value][0];
        }
    }
    std::uint64_t packed_length =
        (code_bits + 7) / 8 + HEADER_SIZE + static_cast<std::uint64_t>(POINTER_SIZE) * entry_count;
    long long reduction = 0;
    if (original_length != 0) {
        std::uint64_t percent = (packed_length * 100 + original_length / 2) / original_length;
        reduction = 100 - static_cast<long long>(percent);
    }
    std::printf("    Original length = %llu\n", static_cast<unsigned long long>(original_length));
    std::printf("      Packed length = %llu\n", static_cast<unsigned long long>(packed_length));
    std::printf("   Reduction factor = %lld%%\n\n", reduction);
}

// ---- Glyphs through the packing engine -----------------------------------

// Both phases run in the format library's packing engine (engine.h), over
// pieces of the glyphs on threads, each piece read at its offset; the run
// shows and writes the same whatever the threads. One thread is the plain
// run: the glyph data read front to back after one seek, the packed glyphs
// written through the output buffer. What the engine leaves to the packer
// is here: how glyphs are read, how progress shows, and where packed bytes
// go.

using core::MOST_THREADS;
// Without TARVEN_THREADS, a thread for each this much glyph data at most.
constexpr std::uint64_t DATA_FOR_A_THREAD = 512 * 1024;

// The threads asked for: TARVEN_THREADS, or 0 for as many as there are
// processors to run on.
unsigned threads_asked() {
    static const unsigned asked = [] {
        const char* text = std::getenv("TARVEN_THREADS");
        if (text == nullptr || *text == '\0') {
            return 0u;
        }
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end != '\0' || value < 1) {
            std::fprintf(stderr, "tarven: TARVEN_THREADS=%s is no number of threads; ignored\n",
                         text);
            return 0u;
        }
        return static_cast<unsigned>(std::min<long>(value, MOST_THREADS));
    }();
    return asked;
}

// Threads for `glyphs` glyphs of `bytes` bytes of glyph data; 1 for the
// plain run.
unsigned threads_for(int glyphs, std::uint64_t bytes) {
    if (glyphs <= 1 || !platform::is_regular_file(input_file)) {
        return 1;
    }
    unsigned threads = threads_asked();
    if (threads == 0) {
        threads = std::min(platform::available_processors(), MOST_THREADS);
        threads = static_cast<unsigned>(std::min<std::uint64_t>(
            threads, std::max<std::uint64_t>(1, bytes / DATA_FOR_A_THREAD)));
    }
    return std::min(threads, static_cast<unsigned>(glyphs));
}

// The glyph data mapped for both phases on threads, or none: then each
// piece is read into a buffer of its thread's.
std::unique_ptr<platform::MappedInput> mapped_glyphs;
std::vector<std::unique_ptr<std::uint8_t[]>> read_buffers;

// The engine for `threads` threads and the read buffers it needs, made
// before any glyph is read; fewer threads where memory runs short, and none
// where not even two can be had.
std::unique_ptr<core::PackingEngine> engine_on_threads(unsigned threads, core::Pass pass) {
    for (; threads > 1; threads /= 2) {
        try {
            read_buffers.clear();
            auto engine = std::make_unique<core::PackingEngine>(grid(), threads, nullptr);
            if (!mapped_glyphs) {
                read_buffers.resize(threads);
                for (auto& buffer : read_buffers) {
                    buffer.reset(new std::uint8_t[engine->most_piece_bytes()]);
                }
            }
            engine->prepare(pass);
            return engine;
        } catch (const std::bad_alloc&) {
            continue;
        }
    }
    read_buffers.clear();
    return nullptr;
}

// Glyphs first..end-1 of at least one byte that end past `have` bytes from
// glyph `first` on: the first of them, or -1.
int first_past(int first, int end, std::uint64_t have) {
    const std::uint32_t from = pointer_table[first];
    for (int k = first; k < end; ++k) {
        if (pointer_table[k + 1] > pointer_table[k] && pointer_table[k + 1] - from > have) {
            return k;
        }
    }
    return -1;
}

// Reads glyphs first..end-1 at their offset, on thread `thread`, for
// `visit`; the input's end (line by phase) at the first glyph whose bytes
// the input does not hold. Mapped glyph data is read where it lies,
// anything past the file's end now ignored: a font cut short under the run
// ends it there.
std::optional<core::ReadFault> read_at_offset(unsigned thread, int first, int end,
                                              const core::GlyphVisit& visit, int end_line) {
    const std::uint64_t from = pointer_table[first] - pointer_table[0];
    const std::uint64_t bytes = pointer_table[end] - pointer_table[first];
    std::uint64_t have = 0;
    const std::uint8_t* data = nullptr;
    if (mapped_glyphs) {
        const std::uint64_t mapped = mapped_glyphs->length();
        have = from >= mapped ? 0 : std::min(bytes, mapped - from);
        data = mapped_glyphs->bytes() + from;
    } else {
        have = platform::read_at(input_file, pointer_table[first], read_buffers[thread].get(),
                                 static_cast<std::size_t>(bytes));
        data = read_buffers[thread].get();
    }
    const int past = first_past(first, end, have);
    const int last = past >= 0 ? past : end;
    const auto glyphs = [&] {
        for (int k = first; k < last; ++k) {
            if (!visit(k, data + (pointer_table[k] - pointer_table[first]),
                       pointer_table[k + 1] - pointer_table[k])) {
                return;
            }
        }
    };
    int cut = past;
    if (mapped_glyphs) {
        std::uint64_t cut_at = 0;
        if (!mapped_glyphs->read_guarded(glyphs, cut_at)) {
            have = std::min(have, cut_at - from);
        }
        const std::uint64_t now = mapped_glyphs->file_length();
        const std::uint64_t data_now = now > pointer_table[0] ? now - pointer_table[0] : 0;
        have = std::min(have, data_now > from ? data_now - from : 0);
        cut = first_past(first, end, have);
    } else {
        glyphs();
    }
    if (cut >= 0) {
        return core::ReadFault{cut, packer_failure("Unexpected end of input file", end_line)};
    }
    return std::nullopt;
}

// Reads glyphs first..end-1 of the plain run, front to back from where the
// last one ended.
std::optional<core::ReadFault> read_in_turn(int first, int end, const core::GlyphVisit& visit,
                                            int end_line) {
    for (int k = first; k < end; ++k) {
        const std::uint32_t length = pointer_table[k + 1] - pointer_table[k];
        const std::uint8_t* raw = next_glyph(static_cast<int>(length));
        if (raw == nullptr) {
            return core::ReadFault{k, packer_failure("Unexpected end of input file", end_line)};
        }
        if (!visit(k, raw, length)) {
            break;
        }
    }
    return std::nullopt;
}

// How the engine reads glyphs, shows progress and reports a failure to read
// (`end_line`, by phase): on threads at their offsets, or plainly in turn.
core::PackingHooks hooks_for(bool on_threads, int end_line) {
    core::PackingHooks hooks;
    if (on_threads) {
        hooks.read = [end_line](std::size_t, unsigned thread, int first, int end,
                                const core::GlyphVisit& visit) {
            return read_at_offset(thread, first, end, visit, end_line);
        };
    } else {
        hooks.read = [end_line](std::size_t, unsigned, int first, int end,
                                const core::GlyphVisit& visit) {
            return read_in_turn(first, end, visit, end_line);
        };
    }
    hooks.show = [](int first, int end) {
        for (int k = first; k < end; ++k) {
            show_character_code(k);
        }
    };
    hooks.changed = packer_failure(INPUT_CHANGED, INPUT_CHANGED_LINE);
    return hooks;
}

// The size of the blocks that packed glyphs go to the file in.
std::size_t glyph_write_size() {
    return output_written < LARGE_WRITES_FROM ? OUTPUT_BUFFER_SIZE : GLYPH_WRITE_SIZE;
}

// The plain run codes packed glyphs straight into the output buffer...
std::pair<std::uint8_t*, std::size_t> lend_in_turn() {
    return {output_buffer + output_used, glyph_write_size() + OUTPUT_OVERFLOW - output_used};
}

// ... which hands the file a block once bytes past it are there.
std::optional<core::Error> put_in_turn(std::uint64_t, const std::uint8_t* bytes,
                                       std::size_t count) {
    const bool lent = bytes == output_buffer + output_used;
    while (count > 0) {
        const std::size_t write_size = glyph_write_size();
        const std::size_t piece = lent ? count : std::min(count, write_size + 1 - output_used);
        if (!lent) {
            std::memcpy(output_buffer + output_used, bytes, piece);
        }
        output_used += piece;
        bytes += piece;
        count -= piece;
        if (output_used > write_size && !hand_on_blocks(write_size)) {
            glyph_write_failed = true;
        }
    }
    return std::nullopt;
}

// Runs a phase in the engine; memory that a thread cannot have ends the run
// as memory the run cannot have does, and a failure ends it with its
// report.
template <typename Phase> void run_phase(const Phase& phase) {
    std::optional<core::Error> failure;
    try {
        failure = phase();
    } catch (const std::bad_alloc&) {
        stop_with_error("Memory allocation error.", MODULE_NAME, 84);
    }
    if (failure) {
        stop_with(*failure);
    }
}

// The end of phase 1, with byte_counts and raw_checksum complete.
void finish_statistics() {
    erase_progress_line();
    show("\n");

    coding_table_entries = build_code_tree(coding_table, byte_counts, raw_checksum);
    assign_codes(coding_table, code_records, 1, 0);
    if (const std::optional<core::Error> failure = code_table.set_tree(coding_table)) {
        stop_with(*failure);
    }
    print_size_report();
}

void statistics_phase() {
    show("\nPhase 1 - Statistics\n");
    show("   Reading table of pointers...");
    for (int k = 0; k < entry_count; ++k) {
        if (!read_u32(pointer_table[k])) {
            stop_with_error("Unexpected end of input file", MODULE_NAME, 102);
        }
    }
    erase_progress_line();
    show("   Reading char  no. ");

    glyph_data_length = length_of_glyph_data();
    // Glyphs up to the first one whose length phase 1 refuses, which ends
    // the phase there.
    int glyphs = 0;
    while (glyphs + 1 < entry_count && checked_length(glyphs) >= 0) {
        ++glyphs;
    }
    unsigned threads = threads_for(glyphs, glyph_data_length);
    if (threads > 1) {
        mapped_glyphs = platform::MappedInput::map(input_file, pointer_table[0], glyph_data_length);
    }
    std::unique_ptr<core::PackingEngine> engine = engine_on_threads(threads, core::Pass::COUNTING);
    if (!engine) {
        mapped_glyphs.reset();
        threads = 1;
        engine = std::make_unique<core::PackingEngine>(grid(), 1, nullptr);
        seek_input(pointer_table[0], 106);
        start_glyph_data();
    }
    const std::vector<int> bounds = engine->pieces_of(pointer_table, glyphs);
    core::CountedGlyphs counted;
    run_phase([&] { return engine->count(bounds, hooks_for(threads > 1, 114), counted); });
    if (glyphs + 1 < entry_count) {
        show_character_code(glyphs);
        glyph_length(glyphs); // refused
    }
    std::copy(std::begin(counted.counts), std::end(counted.counts), byte_counts);
    raw_digest = counted.digest;
    raw_checksum = raw_digest.checksum;
    finish_statistics();
}

// ---- Phase 2: packing and pointer update ----------------------------------

void write_packed_header() {
    std::uint8_t header[HEADER_SIZE];
    write_u32(header, PACKED_MAGIC[font_type]);
    write_u16(header + 4, static_cast<std::uint16_t>(first_code));
    write_u16(header + 6, static_cast<std::uint16_t>(last_code));
    write_u16(header + 8, static_cast<std::uint16_t>(width));
    write_u16(header + 10, static_cast<std::uint16_t>(height));
    write_output(header, sizeof header);
}

void write_pointer_table(bool placeholder) {
    for (int k = 0; k < entry_count; ++k) {
        std::uint8_t entry[POINTER_SIZE];
        write_u32(entry, placeholder ? 0 : pointer_table[k]);
        write_output(entry, sizeof entry);
    }
}

// Every byte written so far must have reached the file.
void flush_output() {
    if (!write_output_buffer() || glyph_write_failed || std::fflush(output_file) != 0 ||
        std::ferror(output_file) != 0) {
        stop_with_error("Cannot write output file!\n", MODULE_NAME, 185);
    }
}

// The packed font takes the output's place. Past the rename a failure has
// to say that the new file already stands there.
void finish_output() {
    output_file = nullptr;
    switch (packed_font.finish()) {
    case platform::Finish::DONE:
        return;
    case platform::Finish::FAILED:
    case platform::Finish::EXISTS:
        stop_with_error("Cannot write output file!\n", MODULE_NAME, 185);
    case platform::Finish::NOT_DURABLE: {
        const std::string message = "Cannot write output file!\nThe new packed font already stands "
                                    "under \"" +
                                    output_name + "\", but its folder could not be synced.\n";
        stop_with_error(message.c_str(), MODULE_NAME, 185);
    }
    }
}

void finish_packing();

void packing_phase() {
    show("Phase 2 - Packing\n");
    show("   Writing table of pointers...");
    write_packed_header();
    erase_progress_line();
    show("   Writing table of pointers...");
    write_pointer_table(true);
    erase_progress_line();
    show("   Writing Huffman coding table...");
    write_output(coding_table,
                 sizeof(CodingTableEntry) * static_cast<std::size_t>(coding_table_entries));
    std::uint32_t running_offset = static_cast<std::uint32_t>(
        HEADER_SIZE + POINTER_SIZE * entry_count +
        static_cast<int>(sizeof(CodingTableEntry)) * coding_table_entries);
    erase_progress_line();
    show("   Writing char no. ");

    const int glyphs = entry_count - 1;
    const unsigned threads =
        packed_font.writes_new_file() ? threads_for(glyphs, glyph_data_length) : 1;
    std::unique_ptr<core::PackingEngine> engine = engine_on_threads(threads, core::Pass::PACKING);
    const bool on_threads = engine != nullptr;
    core::PackingHooks hooks = hooks_for(on_threads, 168);
    std::atomic<bool> put_failed{false};
    std::atomic<std::uint64_t> since_write_back{0};
    if (engine) {
        // Header and tables go to the file first; a failure to write them
        // shows where a failure to write packed glyphs shows. The pieces go
        // to their places in the file then, each from a worker as soon as
        // its place is known: the writes of one file overlap the coding.
        if (!write_output_buffer()) {
            glyph_write_failed = true;
        }
        hooks.write_anywhere = true;
        hooks.write = [&](std::uint64_t offset, const std::uint8_t* bytes,
                          std::size_t count) -> std::optional<core::Error> {
            if (count > 0 && !packed_font.put_at(offset, bytes, count)) {
                put_failed = true;
            }
            constexpr std::uint64_t WRITE_BACK_STEP = 8 << 20;
            if (since_write_back.fetch_add(count) + count >= WRITE_BACK_STEP) {
                since_write_back = 0;
                packed_font.start_write_back_to(offset + count);
            }
            return std::nullopt;
        };
    } else {
        engine = std::make_unique<core::PackingEngine>(grid(), 1, nullptr);
        hooks.lend = lend_in_turn;
        hooks.write = put_in_turn;
        seek_input(pointer_table[0], 162);
        start_glyph_data();
    }
    const std::vector<int> bounds = engine->pieces_of(pointer_table, glyphs);
    std::vector<std::uint32_t> sizes;
    run_phase(
        [&] { return engine->pack(bounds, code_table, raw_digest, running_offset, hooks, sizes); });
    glyph_write_failed = glyph_write_failed || put_failed;
    for (int k = 0; k < glyphs; ++k) {
        pointer_table[k] = running_offset;
        running_offset += sizes[static_cast<std::size_t>(k)];
    }
    pointer_table[glyphs] = running_offset;
    if (on_threads) {
        // The last packed glyphs start on their way to the disk too, before
        // the pointer table is updated: the final sync finds little left.
        packed_font.start_write_back_to(running_offset);
    }
    finish_packing();
}

// The end of phase 2, with every packed glyph handed to the file and the
// pointer table complete.
void finish_packing() {
    mapped_glyphs.reset();
    std::fclose(input_file);
    input_file = nullptr;
    flush_output();

    // The update goes through the packed font that is still open: a name
    // could have been swapped for another file meanwhile.
    erase_progress_line();
    show("   Updating table of pointers...");
    if (!platform::seek(output_file, POINTER_TABLE_OFFSET)) {
        stop_with_error("Cannot reopen output file!\n", MODULE_NAME, 181);
    }
    write_pointer_table(false);
    flush_output();
    finish_output();

    erase_progress_line();
    std::printf("\nFile \"%s\" successfully generated\n", output_name.c_str());
}

} // namespace

void stop_with_error(const char* message, const char* module_name, int line) {
    if (input_file != nullptr) {
        std::fclose(input_file);
        input_file = nullptr;
    }
    output_file = nullptr;
    packed_font.discard();
    std::printf("\n%s\n\nFile=\"%s\", Line=%d\n", message, module_name, line);
    std::fflush(stdout);
    std::exit(1);
}

void erase_progress_line() {
    std::putchar('\r');
    for (int i = 0; i < 79; ++i) {
        std::putchar(' ');
    }
    std::putchar('\r');
    std::fflush(stdout);
}

std::int16_t transform_glyph(std::int16_t length, const std::uint8_t* raw, std::uint8_t* out,
                             std::int16_t glyph_index) {
    int form_length = 0;
    if (const std::optional<core::Error> failure =
            core::transform_glyph(grid(), raw, length, glyph_index, out, form_length)) {
        stop_with(*failure);
    }
    return static_cast<std::int16_t>(form_length);
}

int run(int argc, char** argv) {
    platform::start_process(argc, argv);
    platform::prepare_console_output();
    platform::guard_interrupts();
    core::settle_cpu_features();
    if (argc > 1) {
        const std::string first = argv[1];
        if (first == "-h" || first == "--help") {
            print_usage();
            return 0;
        }
        if (first == "--version") {
            std::printf("tarven %s\n", TARVEN_VERSION);
            return 0;
        }
    }
    if (argc > 3) {
        // Only the first two names are used; say so, beside the transcript.
        const int ignored = argc - 3;
        std::fprintf(stderr, "tarven: ignoring %d further %s\n", ignored,
                     ignored == 1 ? "argument" : "arguments");
    }
    set_up(argc, argv);
    statistics_phase();
    packing_phase();
    return 0;
}

} // namespace tarven
