// Benchmarks of libtarven through its C interface, on the generated fonts of
// kit_bench (1000 glyphs of 3000 to 5000 bytes of each type): packing a
// whole font in memory (beside kit_bench's BM_PackFont, in bytes of outline
// font per second), every glyph's packed-stream form decoded one glyph at a
// time (beside BM_DecodeGlyphs, in bytes of forms per second), every glyph
// drawn through a pen that does nothing, and a whole font unpacked.
#include "bench_fonts.h"
#include "libtarven.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Holds one generated font as outline and as packed bytes, with a handle opened on each. The
// destructor body runs before the members are destroyed, so both handles are closed while the
// bytes they were opened from still exist.
struct Fonts {
    bench::Bytes outline;
    bench::Bytes packed;
    tarven_font* outline_font = nullptr;
    tarven_font* packed_font = nullptr;
    std::size_t form_bytes = 0;
    int first = 0;
    int last = 0;
    ~Fonts() {
        tarven_close(outline_font);
        tarven_close(packed_font);
    }
};

// Takes the error by reference because the call that fills it stands in the same argument list:
// the message is read in the body, after that call has returned.
void check(tarven_result result, const tarven_error& error) {
    if (result != TARVEN_OK) {
        std::fprintf(stderr, "library_bench: %s\n", error.message);
        std::exit(1);
    }
}

// Made once for each type, and kept.
Fonts& fonts_of(tarven::FontType type) {
    // An entry is filled at the first request for its type, so types that are filtered out are
    // never built. The benchmark library may call a function several times to settle its iteration
    // count; later calls find the entry ready. A failed check ends the process, so no caller gets
    // a half-made entry.
    static Fonts made[tarven::FONT_TYPE_COUNT];
    Fonts& fonts = made[type];
    if (fonts.outline_font != nullptr) {
        return fonts;
    }
    tarven_error error{};
    // Stored in the static entry before opening, not in a local, so that the bytes stay in place
    // as long as the handle does.
    fonts.outline = bench::make_font(type, 1000, 3000, 5000);
    check(tarven_open_memory(fonts.outline.data(), fonts.outline.size(), nullptr,
                             &fonts.outline_font, &error),
          error);
    tarven_buffer buffer{};
    check(tarven_pack(fonts.outline_font, &buffer, &error), error);
    // Copied into the entry so that the library's buffer can be freed at once; the packed font is
    // then opened from the copy.
    fonts.packed.assign(buffer.data, buffer.data + buffer.size);
    tarven_buffer_free(&buffer);
    check(tarven_open_memory(fonts.packed.data(), fonts.packed.size(), nullptr, &fonts.packed_font,
                             &error),
          error);
    tarven_font_info info{};
    tarven_get_info(fonts.packed_font, &info, nullptr);
    fonts.first = info.first_code;
    fonts.last = info.last_code;
    std::vector<std::uint8_t> form(TARVEN_GLYPH_MAX);
    // Both ends are inclusive. The sum of the form sizes is the amount of work in one pass over
    // the font, which the decode, draw and unpack benchmarks report as bytes.
    for (int code = fonts.first; code <= fonts.last; ++code) {
        std::size_t size = 0;
        check(tarven_get_glyph_bytes(fonts.packed_font, code, TARVEN_GLYPH_FORM, form.data(),
                                     form.size(), &size, &error),
              error);
        fonts.form_bytes += size;
    }
    return fonts;
}

void every_type(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("type")
        ->Arg(tarven::LINEAR_OUTLINE)
        ->Arg(tarven::CUBIC_OUTLINE)
        ->Arg(tarven::CUBIC_OUTLINE_NEW);
}

// The font is made before the loop and so is not timed. Freeing the buffer is timed, and has to
// happen in each iteration because every pack fills a new one.
void BM_LibraryPack(benchmark::State& state) {
    Fonts& fonts = fonts_of(static_cast<tarven::FontType>(state.range(0)));
    for (auto _ : state) {
        tarven_buffer buffer{};
        benchmark::DoNotOptimize(tarven_pack(fonts.outline_font, &buffer, nullptr));
        tarven_buffer_free(&buffer);
    }
    // The product is taken in 64 bits: at about 4 MB a font, some 1100 iterations already pass
    // what 32 bits can hold.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fonts.outline.size()));
}
BENCHMARK(BM_LibraryPack)->Apply(every_type);

// Makes the same calls over the same codes as fonts_of did when it summed form_bytes, so one
// iteration yields just that many bytes. The output buffer is allocated once, outside the timing.
void BM_LibraryDecodeForms(benchmark::State& state) {
    Fonts& fonts = fonts_of(static_cast<tarven::FontType>(state.range(0)));
    std::vector<std::uint8_t> form(TARVEN_GLYPH_MAX);
    for (auto _ : state) {
        for (int code = fonts.first; code <= fonts.last; ++code) {
            std::size_t size = 0;
            benchmark::DoNotOptimize(tarven_get_glyph_bytes(fonts.packed_font, code,
                                                            TARVEN_GLYPH_FORM, form.data(),
                                                            form.size(), &size, nullptr));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fonts.form_bytes));
}
BENCHMARK(BM_LibraryDecodeForms)->Apply(every_type);

void BM_LibraryDraw(benchmark::State& state) {
    Fonts& fonts = fonts_of(static_cast<tarven::FontType>(state.range(0)));
    // Value-initialised, so its members are zero or null.
    const tarven_pen pen{};
    for (auto _ : state) {
        for (int code = fonts.first; code <= fonts.last; ++code) {
            benchmark::DoNotOptimize(tarven_draw_glyph(fonts.packed_font, code, &pen, nullptr));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fonts.form_bytes));
}
// CUBIC_OUTLINE_NEW is left out here; make_glyph fills that type with wandering bytes, without
// counts or drawing commands.
BENCHMARK(BM_LibraryDraw)->Arg(tarven::LINEAR_OUTLINE)->Arg(tarven::CUBIC_OUTLINE);

void BM_LibraryUnpack(benchmark::State& state) {
    Fonts& fonts = fonts_of(static_cast<tarven::FontType>(state.range(0)));
    for (auto _ : state) {
        tarven_buffer buffer{};
        benchmark::DoNotOptimize(tarven_unpack(fonts.packed_font, &buffer, nullptr, nullptr));
        tarven_buffer_free(&buffer);
    }
    // Counts the bytes of the forms, not of the unpacked font, so the rate can be set beside that
    // of BM_LibraryDecodeForms.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fonts.form_bytes));
}
BENCHMARK(BM_LibraryUnpack)->Apply(every_type);

} // namespace

BENCHMARK_MAIN();
