// Benchmarks: the glyph transform of each font type, the code tree build with
// code assignment, the bit writer, and whole runs of the built program on a
// large font made at start-up in a temporary folder.
#include "bench_fonts.h"
#include "coder.h"
#include "tarven.h"
#include "transform.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__APPLE__)
#include <util.h> // forkpty
#else
#include <pty.h> // forkpty
#endif

namespace {

using bench::Bytes;
using bench::GRID;
using bench::make_glyph;

void set_font(tarven::FontType type) {
    tarven::font_type = type;
    tarven::width = GRID;
    tarven::height = GRID;
}

// ---- transform_glyph ----------------------------------------------------------

void BM_TransformGlyph(benchmark::State& state) {
    const auto type = static_cast<tarven::FontType>(state.range(0));
    set_font(type);
    std::mt19937 rng(1);
    const Bytes glyph = make_glyph(type, rng, static_cast<std::size_t>(state.range(1)));
    static std::uint8_t out[tarven::GLYPH_BUFFER_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tarven::transform_glyph(static_cast<std::int16_t>(glyph.size()), glyph.data(), out, 5));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(glyph.size()));
}
BENCHMARK(BM_TransformGlyph)
    ->ArgNames({"type", "bytes"})
    ->ArgsProduct({{tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW},
                   {300, 16384}});

// ---- Counting: raw checksum and byte counts -----------------------------------

void BM_CountBytes(benchmark::State& state) {
    std::mt19937 rng(4);
    const Bytes glyph = make_glyph(tarven::CUBIC_OUTLINE_NEW, rng, 16384);
    static tarven::core::ByteCounter counter;
    std::uint32_t checksum = 0;
    for (auto _ : state) {
        checksum += tarven::core::byte_sum(glyph.data(), glyph.size());
        counter.add(glyph.data(), glyph.size());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(glyph.size()));
}
BENCHMARK(BM_CountBytes);

// The raw digest that both phases take of every glyph (its checksum and
// hash in one pass) against the byte sum alone, on glyphs of 4 KiB as in
// the 128 MB bench fonts.
void BM_RawDigest(benchmark::State& state) {
    std::mt19937 rng(5);
    const Bytes glyph = make_glyph(tarven::CUBIC_OUTLINE_NEW, rng, 4096);
    tarven::core::RawDigest digest;
    for (auto _ : state) {
        digest.add_glyph(glyph.data(), glyph.size(), 7);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(digest);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(glyph.size()));
}
BENCHMARK(BM_RawDigest);

void BM_ByteSum(benchmark::State& state) {
    std::mt19937 rng(5);
    const Bytes glyph = make_glyph(tarven::CUBIC_OUTLINE_NEW, rng, 4096);
    std::uint32_t checksum = 0;
    for (auto _ : state) {
        checksum += tarven::core::byte_sum(glyph.data(), glyph.size());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(glyph.size()));
}
BENCHMARK(BM_ByteSum);

// ---- build_code_tree + assign_codes ---------------------------------------------

// Byte counts of a whole font: every value present, skewed (range 0) or all
// nearly equal (range 1).
std::vector<std::uint32_t> font_counts(bool skewed) {
    std::mt19937 rng(2);
    std::vector<std::uint32_t> counts(tarven::SYMBOL_COUNT);
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        counts[static_cast<std::size_t>(v)] =
            skewed ? 1 + static_cast<std::uint32_t>(2000000.0 / ((v % 64) + 1) / ((v / 64) + 1))
                   : 40000 + rng() % 100;
    }
    return counts;
}

void free_records(tarven::CodeRecord** records) {
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        std::free(records[v]);
        records[v] = nullptr;
    }
}

void BM_BuildCodeTreeAndAssignCodes(benchmark::State& state) {
    const std::vector<std::uint32_t> counts = font_counts(state.range(0) == 0);
    tarven::CodingTableEntry table[tarven::CODING_TABLE_SIZE];
    tarven::CodeRecord* records[tarven::SYMBOL_COUNT] = {};
    for (auto _ : state) {
        const std::int16_t n = tarven::build_code_tree(table, counts.data(), 12345);
        tarven::assign_codes(table, records, 1, 0);
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        free_records(records);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildCodeTreeAndAssignCodes)->ArgName("even")->Arg(0)->Arg(1);

// 1 MiB of packed-stream bytes, byte values drawn in proportion to `counts`.
Bytes stream_of(const std::vector<std::uint32_t>& counts) {
    std::mt19937 rng(3);
    std::discrete_distribution<int> pick(counts.begin(), counts.end());
    Bytes stream(1 << 20);
    for (std::uint8_t& b : stream) {
        b = static_cast<std::uint8_t>(pick(rng));
    }
    return stream;
}

// ---- The core's coder ---------------------------------------------------------

// Codes packed-stream bytes drawn in proportion to `counts` into memory, one
// glyph per `glyph` bytes: the coding stage of phase 2 without the file.
void BM_Coder(benchmark::State& state) {
    const std::vector<std::uint32_t> counts = font_counts(state.range(0) == 0);
    const auto glyph = static_cast<std::size_t>(state.range(1));
    tarven::CodingTableEntry table[tarven::CODING_TABLE_SIZE];
    int n = 0;
    std::uint32_t weights[tarven::SYMBOL_COUNT];
    std::uint8_t symbols[tarven::SYMBOL_COUNT];
    std::uint8_t nodes[tarven::SYMBOL_COUNT];
    tarven::core::build_code_tree(counts.data(), 0, {weights, symbols, nodes}, table, n);
    static tarven::core::Code codes[tarven::SYMBOL_COUNT];
    tarven::core::codes_of(table, codes);
    static tarven::core::CodeTable code_table;
    code_table.set_codes(codes);

    const Bytes stream = stream_of(counts);
    std::uint64_t bits = 0;
    for (std::uint8_t b : stream) {
        bits += static_cast<std::uint64_t>(code_table.length(b));
    }
    std::vector<std::uint8_t> out(code_table.room_for(stream.size()) + stream.size() / glyph + 1);
    for (auto _ : state) {
        std::uint8_t* end = out.data();
        for (std::size_t at = 0; at < stream.size(); at += glyph) {
            tarven::core::BitState pending;
            const std::size_t count = std::min(stream.size() - at, glyph);
            end = tarven::core::put_codes(code_table, stream.data() + at, count, pending, end);
            end = tarven::core::flush_bits(pending, end);
        }
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
    state.counters["bits/byte"] = static_cast<double>(bits) / static_cast<double>(stream.size());
}
BENCHMARK(BM_Coder)->ArgNames({"even", "glyph"})->ArgsProduct({{0, 1}, {300, 16384}});

// ---- Whole runs ---------------------------------------------------------------

// A folder of this process, removed at exit, holding one large font per type:
// 32766 glyphs of about 300 bytes.
class LargeFonts {
  public:
    LargeFonts() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarven-bench-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder_ = pattern;
        for (int type = 0; type < tarven::FONT_TYPE_COUNT; ++type) {
            write(type);
        }
    }
    ~LargeFonts() {
        for (int type = 0; type < tarven::FONT_TYPE_COUNT; ++type) {
            std::remove(input(type).c_str());
            std::remove(output(type).c_str());
        }
        rmdir(folder_.c_str());
    }
    std::string input(int type) const { return folder_ + "/font" + std::to_string(type) + ".tfn"; }
    std::string output(int type) const { return folder_ + "/font" + std::to_string(type) + ".pft"; }
    std::size_t size(int type) const { return sizes_[static_cast<std::size_t>(type)]; }

  private:
    void write(int type) {
        const Bytes file = bench::make_font(static_cast<tarven::FontType>(type), 32766, 200, 400);
        if (!bench::write_file(input(type), file)) {
            std::perror("writing a benchmark font");
            std::exit(1);
        }
        sizes_[static_cast<std::size_t>(type)] = file.size();
    }

    std::string folder_;
    std::size_t sizes_[tarven::FONT_TYPE_COUNT] = {};
};

const LargeFonts& large_fonts() {
    static const LargeFonts fonts;
    return fonts;
}

// One run of the program with its console output going to `console`.
bool run_packer(const std::string& input, const std::string& output, const char* console) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(console, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) {
            _exit(127);
        }
        dup2(out, STDOUT_FILENO);
        dup2(in, STDIN_FILENO);
        execl(TARVEN_BINARY, TARVEN_BINARY, input.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same with standard output a pseudo-terminal, as on a console: the
// output is unbuffered there, and every progress step and character code is
// shown at once. The terminal's output is read and dropped.
bool run_packer_on_terminal(const std::string& input, const std::string& output) {
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        execl(TARVEN_BINARY, TARVEN_BINARY, input.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        break; // end of the child's output: EIO once its side is closed
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times whole runs of the packer on the large font of the benchmark's type;
// `pack` runs it once and says whether it succeeded.
template <typename Pack> void time_whole_runs(benchmark::State& state, Pack pack) {
    const int type = static_cast<int>(state.range(0));
    const LargeFonts& fonts = large_fonts();
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(fonts.output(type).c_str());
        state.ResumeTiming();
        if (!pack(fonts.input(type), fonts.output(type))) {
            state.SkipWithError("the packer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fonts.size(type)));
}

void BM_WholeRunOnTerminal(benchmark::State& state) {
    time_whole_runs(state, run_packer_on_terminal);
}
BENCHMARK(BM_WholeRunOnTerminal)
    ->ArgName("type")
    ->Arg(tarven::CUBIC_OUTLINE_NEW)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WholeRun(benchmark::State& state) {
    time_whole_runs(state, [](const std::string& input, const std::string& output) {
        return run_packer(input, output, "/dev/null");
    });
}
BENCHMARK(BM_WholeRun)
    ->ArgName("type")
    ->Arg(tarven::LINEAR_OUTLINE)
    ->Arg(tarven::CUBIC_OUTLINE)
    ->Arg(tarven::CUBIC_OUTLINE_NEW)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
