// Benchmarks of tarven-kit's hot paths: the table-driven decoder on the
// packed glyphs of generated fonts of each type, in bytes of packed-stream
// forms per second, the inverse transforms of those glyphs' forms, and the
// inverse linear transform on a grid of 1 x 1 against 256 x 256 for the same
// bytes, and the packing of a whole font in memory.
#include "bench_fonts.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "packing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// A packed font of 1000 generated glyphs of 3000 to 5000 bytes, as in the
// fonts of about 128 MB that bench/compare and bench/kit_compare use, held in
// memory with its layout and each glyph's bits loaded for the decoder.
struct PackedGlyphs {
    tarven::core::PackedFont font;
    std::vector<tarven::core::GlyphBits> glyphs;
    std::size_t form_bytes = 0;
};

PackedGlyphs packed_glyphs(tarven::FontType type) {
    const tarven::core::Bytes outline = bench::make_font(type, 1000, 3000, 5000);
    const tarven::core::Result<tarven::core::Bytes> packed =
        tarven::core::pack_font(tarven::core::read_outline_font(outline).value());
    PackedGlyphs made;
    made.font = tarven::core::read_packed_font(packed.value()).value();
    const tarven::core::Decoder decoder(made.font.coding_table);
    tarven::core::MemorySource source(packed.value());
    made.glyphs.resize(made.font.glyph_count());
    tarven::core::DecodedGlyph glyph;
    for (std::size_t k = 0; k < made.glyphs.size(); ++k) {
        if (load_packed_glyph(decoder, source, made.font, k, made.glyphs[k]) ||
            decode_packed_glyph(decoder, type, made.glyphs[k], glyph)) {
            std::fprintf(stderr, "kit_bench: glyph %zu does not decode\n", k);
            std::exit(1);
        }
        made.form_bytes += glyph.form.size();
    }
    return made;
}

// Each font type, as the benchmark's argument "type".
void every_type(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("type")
        ->Arg(tarven::LINEAR_OUTLINE)
        ->Arg(tarven::CUBIC_OUTLINE)
        ->Arg(tarven::CUBIC_OUTLINE_NEW);
}

void BM_DecodeGlyphs(benchmark::State& state) {
    const auto type = static_cast<tarven::FontType>(state.range(0));
    const PackedGlyphs packed = packed_glyphs(type);
    const tarven::core::Decoder decoder(packed.font.coding_table);
    tarven::core::DecodedGlyph glyph;
    for (auto _ : state) {
        for (const tarven::core::GlyphBits& bits : packed.glyphs) {
            benchmark::DoNotOptimize(decode_packed_glyph(decoder, type, bits, glyph));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(packed.form_bytes));
}
BENCHMARK(BM_DecodeGlyphs)->Apply(every_type);

// A group of glyphs at a time, side by side in the decoder's lanes, as info,
// unpack and verify decode them.
void BM_DecodeGlyphGroups(benchmark::State& state) {
    const auto type = static_cast<tarven::FontType>(state.range(0));
    const PackedGlyphs packed = packed_glyphs(type);
    const tarven::core::Decoder decoder(packed.font.coding_table);
    constexpr std::size_t GROUP = tarven::core::GlyphDecoding::GROUP;
    tarven::core::DecodedGlyph glyphs[GROUP];
    std::optional<tarven::core::Error> faults[GROUP];
    std::vector<std::uint8_t> room(GROUP * tarven::core::FORM_ROOM);
    for (auto _ : state) {
        for (std::size_t k = 0; k < packed.glyphs.size(); k += GROUP) {
            const std::size_t count = std::min(GROUP, packed.glyphs.size() - k);
            decode_packed_glyphs(decoder, type, count, &packed.glyphs[k], glyphs, faults,
                                 room.data());
            benchmark::DoNotOptimize(faults);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(packed.form_bytes));
}
BENCHMARK(BM_DecodeGlyphGroups)->Apply(every_type);

// The way back from the forms of the generated glyphs to the glyphs, as
// unpack takes it, in bytes of packed-stream forms per second.
void BM_InverseGlyphs(benchmark::State& state) {
    const auto type = static_cast<tarven::FontType>(state.range(0));
    const tarven::core::OutlineFont font =
        tarven::core::read_outline_font(bench::make_font(type, 1000, 3000, 5000)).value();
    const tarven::core::Grid grid{type, font.width, font.height};
    std::vector<tarven::core::Bytes> forms;
    std::size_t form_bytes = 0;
    for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
        forms.push_back(
            tarven::core::forward_transform(grid, font.glyphs[k], static_cast<int>(k)).value());
        form_bytes += forms.back().size();
    }
    tarven::core::InverseGlyph glyph;
    for (auto _ : state) {
        for (std::size_t k = 0; k < forms.size(); ++k) {
            benchmark::DoNotOptimize(
                tarven::core::inverse_transform(grid, forms[k], static_cast<int>(k), glyph));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(form_bytes));
}
BENCHMARK(BM_InverseGlyphs)->Apply(every_type);

// Polylines of random bytes, the same on every grid: on 1 x 1 nearly every
// difference lies off the grid, where the way back has to search.
void BM_InverseLinear(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::mt19937 rng(5);
    tarven::core::Bytes form;
    while (form.size() + 2 + 2 * 100 + 2 <= tarven::GLYPH_BUFFER_SIZE) {
        tarven::core::append_u16(form, 100);
        for (int i = 0; i < 200; ++i) {
            form.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    tarven::core::append_u16(form, 0);
    const tarven::core::Grid grid{tarven::LINEAR_OUTLINE, side, side};
    tarven::core::InverseGlyph glyph;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarven::core::inverse_transform(grid, form, 0, glyph));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(form.size()));
}
BENCHMARK(BM_InverseLinear)->ArgName("grid")->Arg(1)->Arg(256);

// A whole font packed in memory, both passes, as `tarven-kit pack` packs it,
// in bytes of outline font per second.
void BM_PackFont(benchmark::State& state) {
    const auto type = static_cast<tarven::FontType>(state.range(0));
    const tarven::core::Bytes outline = bench::make_font(type, 1000, 3000, 5000);
    const tarven::core::OutlineFont font = tarven::core::read_outline_font(outline).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarven::core::pack_font(font));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outline.size()));
}
BENCHMARK(BM_PackFont)->Apply(every_type);

} // namespace

BENCHMARK_MAIN();
