// libtarven's C interface: opening, drawing, glyph bytes, packing as the
// program packs, unpacking, verifying and building fonts, every error with
// its result and message, and the caller's allocator.
#include "api_support.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Sets the glyphs and leaves the rest of FontLayout at its defaults. The tests below count on
// those defaults: the first glyph has code 65, the grid is 64 wide and 48 high, and an empty list
// gives the font that a builder for codes 65 to 64 writes.
Bytes linear_font(const std::vector<Bytes>& glyphs) {
    FontLayout layout;
    layout.glyphs = glyphs;
    return build_font(layout);
}

// As linear_font, but with the magic of the cubic outline type. The glyphs go in as given, so a
// caller that wants an ended glyph has to append END_GLYPH itself; a glyph of no bytes is allowed
// too.
Bytes cubic_font(const std::vector<Bytes>& glyphs) {
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE];
    layout.glyphs = glyphs;
    return build_font(layout);
}

// Checks with EXPECT because gtest's ASSERT macros return without a value and so do not fit a
// function that returns one. A failure is recorded against the running test and the helper still
// returns whatever bytes it got.
Bytes packed(const Bytes& outline) {
    OpenFont font(outline);
    EXPECT_EQ(font.result(), TARVEN_OK) << font.error().message;
    tarven_buffer buffer{};
    EXPECT_EQ(tarven_pack(font.get(), &buffer, nullptr), TARVEN_OK);
    return take(buffer);
}

// Returns the struct by value and starts it zeroed, so a failed call is recorded by the EXPECT and
// the caller does not go on with indeterminate fields.
tarven_font_info info_of(const tarven_font* font) {
    tarven_font_info info{};
    EXPECT_EQ(tarven_get_info(font, &info, nullptr), TARVEN_OK);
    return info;
}

// The macros are compiled into the test from the header while the functions answer from the
// library, so a library built from a different header shows up here.
TEST(LibraryVersion, IsTheHeadersAndTheProjects) {
    EXPECT_STREQ(tarven_version(), TARVEN_VERSION_STRING);
    EXPECT_EQ(tarven_version_number(), static_cast<unsigned>(TARVEN_VERSION_NUMBER));
    EXPECT_STREQ(tarven_result_name(TARVEN_ERROR_NO_DRAWING), "TARVEN_ERROR_NO_DRAWING");
    // 999 belongs to no result, and the name function still has to return a printable string,
    // because the tests stream its return value straight into their failure messages.
    EXPECT_STREQ(tarven_result_name(static_cast<tarven_result>(999)), "unknown result");
}

// ---- The examples, through every call -----------------------------------------

class Examples : public testing::TestWithParam<std::string> {};

// Takes one example round the whole circle: pack in the library, compare with the bytes the
// program writes in a child process, reopen, verify, unpack. Comparing with the program and not
// just with the library's own unpacking catches an error that packing and unpacking would share.
TEST_P(Examples, PackLikeTheProgramAndComeBack) {
    const Bytes outline_bytes = read_file(example_path(GetParam()));
    OpenFont outline(outline_bytes);
    ASSERT_EQ(outline.result(), TARVEN_OK) << outline.error().message;
    const tarven_font_info info = info_of(outline.get());
    EXPECT_EQ(info.packed, 0);
    EXPECT_EQ(info.magic, read_u32_at(outline_bytes, 0));
    // Both end codes belong to the font, hence the + 1: codes 65 to 67 make 67 - 65 + 1 = 3
    // glyphs.
    EXPECT_EQ(info.glyph_count, static_cast<std::uint32_t>(info.last_code - info.first_code + 1));
    EXPECT_EQ(info.file_size, outline_bytes.size());

    tarven_buffer buffer{};
    tarven_error error{};
    ASSERT_EQ(tarven_pack(outline.get(), &buffer, &error), TARVEN_OK) << error.message;
    // Success has to fill in the error struct as well: the result is TARVEN_OK and the message an
    // empty string.
    EXPECT_EQ(error.result, TARVEN_OK);
    EXPECT_STREQ(error.message, "");
    // take() copies the bytes and releases the buffer, which is why the same variable can receive
    // the unpacked font further down.
    const Bytes packed_bytes = take(buffer);
    EXPECT_EQ(packed_bytes, packed_by_tarven(outline_bytes));

    OpenFont packed(packed_bytes);
    ASSERT_EQ(packed.result(), TARVEN_OK) << packed.error().message;
    const tarven_font_info packed_info = info_of(packed.get());
    EXPECT_EQ(packed_info.packed, 1);
    EXPECT_EQ(packed_info.type, info.type);
    EXPECT_EQ(packed_info.first_code, info.first_code);
    EXPECT_EQ(packed_info.width, info.width);
    // A code tree has from 2 to 256 entries, the range build_code_tree states for its return
    // value, so even the smallest packed font reports 2.
    EXPECT_GE(packed_info.coding_table_entries, 2u);
    // The order of the fonts matters: outline first, packed second. The reverse order is an error
    // of its own, TARVEN_ERROR_WRONG_KIND.
    EXPECT_EQ(tarven_verify(outline.get(), packed.get(), &error), TARVEN_OK) << error.message;

    // Starts at a value the call should not give, so the 0 checked below must have been written by
    // tarven_unpack.
    std::uint32_t warnings = 99;
    ASSERT_EQ(tarven_unpack(packed.get(), &buffer, &warnings, &error), TARVEN_OK) << error.message;
    EXPECT_EQ(take(buffer), outline_bytes); // the examples are canonical
    EXPECT_EQ(warnings, 0u);
}

// Opens the same font in both layouts and compares them code by code, first as pen calls and then
// as bytes. A difference means that decoding a packed glyph does not lead back to what the outline
// font holds.
TEST_P(Examples, DrawAndGiveTheSameGlyphsPackedAsNot) {
    const Bytes outline_bytes = read_file(example_path(GetParam()));
    OpenFont outline(outline_bytes);
    OpenFont packed_font(packed(outline_bytes));
    const tarven_font_info info = info_of(outline.get());
    for (int code = info.first_code; code <= info.last_code; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        tarven_result drawn = TARVEN_OK;
        tarven_result drawn_packed = TARVEN_OK;
        const Calls calls = drawing_of(outline.get(), code, &drawn);
        EXPECT_EQ(drawing_of(packed_font.get(), code, &drawn_packed), calls);
        // Glyphs of the new cubic type cannot be drawn. Both layouts must say so with the same
        // result, and the comparison of the calls above holds for them too.
        if (info.type == TARVEN_CUBIC_OUTLINE_NEW) {
            EXPECT_EQ(drawn, TARVEN_ERROR_NO_DRAWING);
            EXPECT_EQ(drawn_packed, TARVEN_ERROR_NO_DRAWING);
        } else {
            EXPECT_EQ(drawn, TARVEN_OK);
            EXPECT_EQ(drawn_packed, TARVEN_OK);
        }
        // The outline font stores the raw bytes and the packed font codes the transformed form, so
        // for either value one of the two fonts has to convert. Asking both fonts for both values
        // therefore exercises the transform in both directions.
        for (tarven_glyph_form form : {TARVEN_GLYPH_RAW, TARVEN_GLYPH_FORM}) {
            // The buffers have the largest size a glyph can take, so no size query is needed
            // first. The sizes reported then cut off the unused tail, which would otherwise take
            // part in the comparison.
            Bytes a(TARVEN_GLYPH_MAX);
            Bytes b(TARVEN_GLYPH_MAX);
            std::size_t a_size = 0;
            std::size_t b_size = 0;
            ASSERT_EQ(tarven_get_glyph_bytes(outline.get(), code, form, a.data(), a.size(), &a_size,
                                             nullptr),
                      TARVEN_OK);
            ASSERT_EQ(tarven_get_glyph_bytes(packed_font.get(), code, form, b.data(), b.size(),
                                             &b_size, nullptr),
                      TARVEN_OK);
            a.resize(a_size);
            b.resize(b_size);
            EXPECT_EQ(a, b) << "form " << form;
        }
    }
}

// What a progress callback was told, and the call at which it stops
// (0: never).
struct Told {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    std::size_t stop_at = 0;
};

// The step is recorded before the count is compared, so `stop_at` counts from 1: with 3 the third
// call returns 1 and leaves three steps behind. With 0 the comparison cannot succeed, because
// there is at least one step by then.
int record_step(void* user, std::uint64_t done, std::uint64_t total) {
    Told& told = *static_cast<Told*>(user);
    told.steps.emplace_back(done, total);
    return told.steps.size() == told.stop_at ? 1 : 0;
}

// One of the long calls with a progress callback: its result and what it
// gave (the buffer's bytes; verify gives none).
struct LongCall {
    // Also the key under which ProgressRisesToTheEndAndAStopGivesNothing looks up the expected
    // bytes and total, so a new entry in LONG_CALLS needs a matching entry in that map.
    const char* name;
    // One signature for calls with different parameters, so that a single loop can run them. The
    // lambdas capture nothing, which lets them convert to this plain function pointer, and they
    // leave unnamed what they do not use.
    tarven_result (*run)(const tarven_font* outline, const tarven_font* packed,
                         const tarven_progress* progress, tarven_buffer* out, tarven_error* error);
};

// Pack reads the outline font, unpack the packed one and verify both. Verify does not touch `out`,
// so the buffer stays as the caller set it up and take() yields no bytes.
const LongCall LONG_CALLS[] = {
    {"pack",
     [](const tarven_font* outline, const tarven_font*, const tarven_progress* progress,
        tarven_buffer* out,
        tarven_error* error) { return tarven_pack_with_progress(outline, out, progress, error); }},
    {"unpack",
     [](const tarven_font*, const tarven_font* packed, const tarven_progress* progress,
        tarven_buffer* out, tarven_error* error) {
         // The check sits inside the lambda and so runs for stopped calls as well: even then the
         // 99 has to be replaced by 0.
         std::uint32_t warnings = 99;
         const tarven_result result =
             tarven_unpack_with_progress(packed, out, &warnings, progress, error);
         EXPECT_EQ(warnings, 0u) << "unpack";
         return result;
     }},
    {"verify",
     [](const tarven_font* outline, const tarven_font* packed, const tarven_progress* progress,
        tarven_buffer*, tarven_error* error) {
         return tarven_verify_with_progress(outline, packed, progress, error);
     }},
};

// Runs the three long calls without a callback, with one that lets them finish, and with one that
// stops them at chosen steps. The first two must give equal bytes; a stopped call must give no
// buffer, whatever it had made by then.
TEST_P(Examples, ProgressRisesToTheEndAndAStopGivesNothing) {
    const Bytes outline_bytes = read_file(example_path(GetParam()));
    const Bytes packed_bytes = packed(outline_bytes);
    OpenFont outline(outline_bytes);
    OpenFont packed_font(packed_bytes);
    ASSERT_EQ(outline.result(), TARVEN_OK);
    ASSERT_EQ(packed_font.result(), TARVEN_OK);
    const std::uint64_t glyphs = info_of(outline.get()).glyph_count;
    // Pack and verify count a glyph twice and unpack counts it once: a font of 3 glyphs has the
    // totals 6, 3 and 6.
    const std::map<std::string, std::pair<Bytes, std::uint64_t>> expected = {
        {"pack", {packed_bytes, 2 * glyphs}},
        {"unpack", {outline_bytes, glyphs}},
        {"verify", {Bytes{}, 2 * glyphs}},
    };
    for (const LongCall& call : LONG_CALLS) {
        SCOPED_TRACE(call.name);
        const Bytes& wanted = expected.at(call.name).first;
        const std::uint64_t total = expected.at(call.name).second;

        // Without a callback, and with one that lets it run: the same bytes.
        tarven_buffer out{};
        ASSERT_EQ(call.run(outline.get(), packed_font.get(), nullptr, &out, nullptr), TARVEN_OK);
        // For verify this takes an empty buffer, which gives the empty Bytes expected for it.
        EXPECT_EQ(take(out), wanted);
        Told told;
        const tarven_progress progress{record_step, &told};
        ASSERT_EQ(call.run(outline.get(), packed_font.get(), &progress, &out, nullptr), TARVEN_OK);
        EXPECT_EQ(take(out), wanted);
        // At least two steps are needed for the checks on the first and last step to say anything,
        // and for the middle stop below to be a real step.
        ASSERT_GE(told.steps.size(), 2u);
        for (std::size_t k = 0; k < told.steps.size(); ++k) {
            EXPECT_EQ(told.steps[k].second, total) << "step " << k;
            if (k > 0) {
                // Strictly greater: a step that repeats the number before it would fail, so the
                // total itself is told once, at the end.
                EXPECT_GT(told.steps[k].first, told.steps[k - 1].first) << "step " << k;
            }
        }
        EXPECT_EQ(told.steps.back().first, total);
        // The first step has to come in the first half of the work, so that a caller can show
        // progress and stop early instead of hearing of the work when it is nearly done.
        EXPECT_LT(told.steps.front().first, total / 2);

        // Stopped at its first step, in the middle and at its last.
        for (const std::size_t stop_at :
             {std::size_t{1}, told.steps.size() / 2, told.steps.size()}) {
            Told stopping;
            stopping.stop_at = stop_at;
            const tarven_progress stop{record_step, &stopping};
            // The previous buffer was released by take(), so the variable starts empty again and
            // the null checks below speak about this call alone.
            out = tarven_buffer{};
            tarven_error error{};
            const tarven_result result =
                call.run(outline.get(), packed_font.get(), &stop, &out, &error);
            EXPECT_EQ(result, TARVEN_ERROR_STOPPED) << "stop at " << stop_at;
            EXPECT_EQ(error.result, TARVEN_ERROR_STOPPED);
            EXPECT_STRNE(error.message, "");
            EXPECT_EQ(out.data, nullptr);
            EXPECT_EQ(out.size, 0u);
            EXPECT_EQ(stopping.steps.size(), stop_at) << "a stopped call goes on telling";
        }
    }
    EXPECT_STREQ(tarven_result_name(TARVEN_ERROR_STOPPED), "TARVEN_ERROR_STOPPED");
}

// A progress struct whose callback is null is a different case from a null struct pointer. Both
// must behave like the plain call, and the checks on missing fonts and on the kind of font must
// still come through.
TEST(Progress, ACallbackLeftOutOrNullIsAsWithout) {
    const Bytes outline_bytes = linear_font({{0x00}, {}, {0x12, 0x34}});
    OpenFont outline(outline_bytes);
    ASSERT_EQ(outline.result(), TARVEN_OK);
    const tarven_progress empty{nullptr, nullptr};
    tarven_buffer out{};
    ASSERT_EQ(tarven_pack_with_progress(outline.get(), &out, &empty, nullptr), TARVEN_OK);
    EXPECT_EQ(take(out), packed(outline_bytes));
    tarven_error error{};
    EXPECT_EQ(tarven_pack_with_progress(nullptr, &out, &empty, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(tarven_verify_with_progress(outline.get(), outline.get(), &empty, &error),
              TARVEN_ERROR_WRONG_KIND);
    EXPECT_EQ(tarven_unpack_with_progress(outline.get(), &out, nullptr, &empty, &error),
              TARVEN_ERROR_WRONG_KIND);
}

// gtest allows letters, digits and underscores in a parameter's name, so the extension is cut off
// and hyphens are replaced: "shapes-linear.tfn" becomes "shapes_linear". Suites are put together
// at run time, so the Examples test near the end of the file is instantiated here too.
INSTANTIATE_TEST_SUITE_P(Fonts, Examples, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param.substr(0, param.param.find('.'));
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// ---- Drawing ----------------------------------------------------------------

// The calls that drawing glyph `code` makes with `flags`.
Calls drawing_with(const tarven_font* font, int code, int flags) {
    // Unlike drawing_of, this helper expects the drawing to succeed, so it suits only glyphs that
    // can be drawn.
    RecordingPen recorder;
    const tarven_pen pen = recorder.pen();
    tarven_error error{};
    EXPECT_EQ(tarven_draw_glyph_flags(font, code, &pen, flags, nullptr, &error), TARVEN_OK)
        << error.message;
    return recorder.calls;
}

// The outline font copied through the builder's pen, glyph by glyph, as
// drawn with `flags`.
Bytes copied_through_pens(const tarven_font* font, int flags = 0);

// Draws small glyphs with and without TARVEN_DRAW_CLOSE_STROKES, then copies each through the
// builder. The copy is what makes the drawing rules exact: a point left out of the pen calls must
// be one the builder can put back.
TEST(Drawing, StrokesStayOpenAndClosedContoursDoNotRepeatTheirStart) {
    // Takes coordinates as a flat list x, y, x, y and writes the 16-bit point count, low byte
    // first, before them: {3, 4, 5, 6} becomes 02 00 03 04 05 06. It does not end the glyph, so
    // that several polylines can be joined.
    const auto polyline = [](std::initializer_list<std::uint8_t> points) {
        Bytes glyph;
        append_u16(glyph, static_cast<std::uint16_t>(points.size() / 2));
        glyph.insert(glyph.end(), points);
        return glyph;
    };
    // Writes one point per step, which fits MOVE_TO and LINE_TO but not CURVE_TO, which is
    // followed by three points. The end code is appended here, so cubic glyphs do not go through
    // `ended`.
    const auto cubic = [](std::initializer_list<std::pair<int, std::array<int, 2>>> steps) {
        Bytes glyph;
        for (const auto& step : steps) {
            glyph.push_back(static_cast<std::uint8_t>(step.first));
            append_point(glyph, step.second[0], step.second[1]);
        }
        glyph.push_back(tarven::END_GLYPH);
        return glyph;
    };
    const auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A polyline glyph ends with a point count of zero, so this is applied once, after the last
    // polyline has been joined on.
    const auto ended = [](Bytes glyph) {
        append_u16(glyph, 0);
        return glyph;
    };
    // `linear` chooses the font type that the bytes in `glyph` are written for. The expected calls
    // differ between the two flags for strokes alone; an outline that returns to its start is
    // closed under either.
    struct Case {
        const char* name;
        bool linear;
        Bytes glyph;
        Calls drawn;        // flags 0
        Calls drawn_closed; // TARVEN_DRAW_CLOSE_STROKES
    };
    const int M = tarven::MOVE_TO;
    const int L = tarven::LINE_TO;
    // With the flag, a stroke ending on its first point leaves that last line to the close: 1 1, 9
    // 1, 9 9, 1 1 is drawn as three points and Z. If the way back is the only line it is kept, so
    // 2 2, 2 2 stays L 2 2 and Z. A single point such as 7 7 does not count as coming back and
    // ends with E. Cubic outlines follow the same rule, except that a last line from the start
    // point to itself is kept.
    const std::vector<Case> cases = {
        {"a stroke that comes back to its start stays open, every point drawn",
         true,
         ended(polyline({1, 1, 9, 1, 9, 9, 1, 1})),
         {"M 1 1", "L 9 1", "L 9 9", "L 1 1", "E"},
         {"M 1 1", "L 9 1", "L 9 9", "Z"}},
        {"an open stroke and a dot",
         true,
         ended(joined(polyline({3, 4, 5, 6}), polyline({7, 7}))),
         {"M 3 4", "L 5 6", "E", "M 7 7", "E"},
         {"M 3 4", "L 5 6", "E", "M 7 7", "E"}},
        {"a stroke of one point twice",
         true,
         ended(polyline({2, 2, 2, 2})),
         {"M 2 2", "L 2 2", "E"},
         {"M 2 2", "L 2 2", "Z"}},
        {"a closed outline leaves its way back to the close",
         false,
         cubic({{M, {1, 1}}, {L, {9, 1}}, {L, {9, 9}}, {L, {1, 1}}}),
         {"M 1 1", "L 9 1", "L 9 9", "Z"},
         {"M 1 1", "L 9 1", "L 9 9", "Z"}},
        {"an outline of nothing but the way back keeps it",
         false,
         cubic({{M, {4, 4}}, {L, {4, 4}}}),
         {"M 4 4", "L 4 4", "Z"},
         {"M 4 4", "L 4 4", "Z"}},
        {"a line from the start to itself at the end stays",
         false,
         cubic({{M, {1, 1}}, {L, {9, 1}}, {L, {1, 1}}, {L, {1, 1}}}),
         {"M 1 1", "L 9 1", "L 1 1", "L 1 1", "Z"},
         {"M 1 1", "L 9 1", "L 1 1", "L 1 1", "Z"}},
        {"an open outline",
         false,
         cubic({{M, {1, 1}}, {L, {9, 1}}}),
         {"M 1 1", "L 9 1", "E"},
         {"M 1 1", "L 9 1", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFont font(c.linear ? linear_font({c.glyph}) : cubic_font({c.glyph}));
        ASSERT_EQ(font.result(), TARVEN_OK);
        EXPECT_EQ(drawing_with(font.get(), 65, 0), c.drawn);
        // The call without flags must draw exactly what flags 0 draws.
        EXPECT_EQ(drawing_of(font.get(), 65), c.drawn);
        EXPECT_EQ(drawing_with(font.get(), 65, TARVEN_DRAW_CLOSE_STROKES), c.drawn_closed);
        // The builder makes the same bytes of either drawing.
        EXPECT_EQ(copied_through_pens(font.get(), 0), font.bytes());
        EXPECT_EQ(copied_through_pens(font.get(), TARVEN_DRAW_CLOSE_STROKES), font.bytes());
    }
    tarven_font_info info{};
    OpenFont linear(linear_font({ended(polyline({1, 1}))}));
    // The caller passes the size of its own struct, which tells the library how many fields there
    // is room for; `strokes` lies behind the older layout and is filled in because the size covers
    // it.
    ASSERT_EQ(tarven_get_font_info(linear.get(), &info, sizeof info, nullptr), TARVEN_OK);
    EXPECT_EQ(info.strokes, 1);
    OpenFont outline(cubic_font({{tarven::END_GLYPH}}));
    ASSERT_EQ(tarven_get_font_info(outline.get(), &info, sizeof info, nullptr), TARVEN_OK);
    EXPECT_EQ(info.strokes, 0);
    // tarven_get_info writes the 1.0 layout only: a program built before
    // has no room behind it.
    info.strokes = 77;
    ASSERT_EQ(tarven_get_info(linear.get(), &info, nullptr), TARVEN_OK);
    EXPECT_EQ(info.strokes, 77);
    // The offset of `strokes` is the size of the 1.0 layout. One byte less cannot hold even that,
    // so the call is refused instead of writing part of the fields.
    EXPECT_EQ(
        tarven_get_font_info(linear.get(), &info, offsetof(tarven_font_info, strokes) - 1, nullptr),
        TARVEN_ERROR_INVALID_ARGUMENT);
}

// Traces one glyph through the contour rules. A line before any move starts a contour at 0 0. The
// next MOVE_TO ends it with E, because 5 0 is not its start. The second contour returns to 10 20
// and gets Z in place of that line, while MARK leaves no call. The last move has no line after it
// and is drawn as M 1 2 and E.
TEST(Drawing, CubicCodesAreContoursFromMoveToMoveTo) {
    Bytes glyph = {tarven::LINE_TO}; // before any MOVE_TO: from (0, 0)
    append_point(glyph, 5, 0);
    glyph.push_back(tarven::MOVE_TO);
    append_point(glyph, 10, 20);
    glyph.push_back(tarven::CURVE_TO);
    append_point(glyph, 40, 10);
    append_point(glyph, 60, 30);
    append_point(glyph, 5, 47);
    glyph.push_back(tarven::MARK);
    glyph.push_back(tarven::LINE_TO);
    append_point(glyph, 10, 20);
    glyph.push_back(tarven::MOVE_TO);
    append_point(glyph, 1, 2);
    glyph.push_back(tarven::END_GLYPH);
    // Codes 66 and 67 are the two kinds of blank glyph, one holding just the end code and one
    // holding no bytes. Both draw nothing, and that is a success.
    OpenFont font(cubic_font({glyph, {tarven::END_GLYPH}, {}}));
    ASSERT_EQ(font.result(), TARVEN_OK);
    EXPECT_EQ(drawing_of(font.get(), 65),
              (Calls{"M 0 0", "L 5 0", "E", "M 10 20", "C 40 10 60 30 5 47", "Z", "M 1 2", "E"}));
    // Starts as an error so that the TARVEN_OK seen below must come from the call.
    tarven_result result = TARVEN_ERROR_INTERNAL;
    EXPECT_TRUE(drawing_of(font.get(), 66, &result).empty());
    EXPECT_EQ(result, TARVEN_OK);
    EXPECT_TRUE(drawing_of(font.get(), 67, &result).empty());
    EXPECT_EQ(result, TARVEN_OK);
}

// `stop_at` counts from 0, so with 2 the third call returns -42 and three calls are recorded. The
// value must reach the caller both in the message and through the out parameter of
// tarven_draw_glyph_flags.
TEST(Drawing, APenThatStopsEndsItAndItsValueComesBack) {
    OpenFont font(read_file(example_path("futural.tfn")));
    RecordingPen recorder;
    recorder.stop_at = 2;
    recorder.stop_value = -42;
    const tarven_pen pen = recorder.pen();
    tarven_error error{};
    EXPECT_EQ(tarven_draw_glyph(font.get(), 'A', &pen, &error), TARVEN_ERROR_PEN_STOPPED);
    EXPECT_EQ(error.result, TARVEN_ERROR_PEN_STOPPED);
    EXPECT_EQ(recorder.calls.size(), 3u);
    EXPECT_NE(std::string(error.message).find("returned -42"), std::string::npos) << error.message;
    // The recorder decides by the number of calls it holds. With the three old ones left in, the
    // count would already be past 2 and the next drawing would run to its end.
    recorder.calls.clear();
    int value = 5;
    EXPECT_EQ(tarven_draw_glyph_flags(font.get(), 'A', &pen, 0, &value, &error),
              TARVEN_ERROR_PEN_STOPPED);
    EXPECT_EQ(value, -42);
    // No count equals -1, so this drawing finishes. The out parameter must then be set to 0 and
    // not keep the -42 of the drawing before.
    recorder.stop_at = -1;
    EXPECT_EQ(tarven_draw_glyph_flags(font.get(), 'A', &pen, 0, &value, &error), TARVEN_OK);
    EXPECT_EQ(value, 0);
    // 2 is not a drawing flag, and unknown flags are refused instead of ignored.
    EXPECT_EQ(tarven_draw_glyph_flags(font.get(), 'A', &pen, 2, &value, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
}

// The exception must not cross the C interface: it is turned into TARVEN_ERROR_PEN_STOPPED with
// the exception's text in the message. As the callback returned nothing, the value reported is 0,
// replacing the 5 set beforehand.
TEST(Drawing, APenThatThrowsStopsItWithoutALibraryFault) {
    OpenFont font(read_file(example_path("shapes-cubic.tfn")));
    // Zeroed, so the callbacks other than line_to are null and passed over, and the first line of
    // the glyph is what throws.
    tarven_pen pen{};
    pen.line_to = [](void*, int, int) -> int { throw std::runtime_error("no ink"); };
    tarven_error error{};
    int value = 5;
    EXPECT_EQ(tarven_draw_glyph_flags(font.get(), 'A', &pen, 0, &value, &error),
              TARVEN_ERROR_PEN_STOPPED);
    EXPECT_EQ(value, 0);
    EXPECT_NE(std::string(error.message).find("threw an exception: no ink"), std::string::npos)
        << error.message;
}

// Leaving out a callback must not end the drawing or shift its calls to another callback, so the
// lines and curves simply vanish from the record and just moves and contour ends remain.
TEST(Drawing, NullCallbacksArePassedOver) {
    OpenFont font(read_file(example_path("shapes-cubic.tfn")));
    RecordingPen recorder;
    tarven_pen pen = recorder.pen();
    pen.line_to = nullptr;
    pen.cubic_to = nullptr;
    EXPECT_EQ(tarven_draw_glyph(font.get(), 'A', &pen, nullptr), TARVEN_OK);
    for (const std::string& call : recorder.calls) {
        EXPECT_TRUE(call[0] == 'M' || call[0] == 'Z' || call[0] == 'E') << call;
    }
}

// ---- Metrics and characters ---------------------------------------------------

TEST(Metrics, TheInksBoxWithCurvesExtremesAndTheKitsAdvances) {
    // The curve runs from 10 10 over the control points 10 0 and 31 0 to 30 10. Halfway, y is 10 *
    // (1/8 + 1/8) = 2.5, its top. In x it arrives at 30 moving left, coming from the direction of
    // 31, so its rightmost point lies between 30 and 31.
    Bytes curve = {tarven::MOVE_TO};
    append_point(curve, 10, 10);
    curve.push_back(tarven::CURVE_TO);
    append_point(curve, 10, 0); // the top lies at y = 2.5, between the points
    append_point(curve, 31, 0);
    append_point(curve, 30, 10);
    curve.push_back(tarven::END_GLYPH);
    OpenFont font(cubic_font({curve, {tarven::END_GLYPH}}));
    ASSERT_EQ(font.result(), TARVEN_OK);
    tarven_glyph_metrics metrics{};
    tarven_error error{};
    ASSERT_EQ(tarven_get_glyph_metrics(font.get(), 65, 2, &metrics, &error), TARVEN_OK)
        << error.message;
    EXPECT_EQ(metrics.inked, 1);
    EXPECT_DOUBLE_EQ(metrics.left, 10);
    EXPECT_DOUBLE_EQ(metrics.top, 2.5);
    EXPECT_GT(metrics.right, 30); // the curve bulges past its end
    EXPECT_LT(metrics.right, 31);
    EXPECT_DOUBLE_EQ(metrics.bottom, 10);
    // The text advance follows the true ink box: the width from left to right, plus the spacing of
    // 2 passed in.
    EXPECT_DOUBLE_EQ(metrics.text_advance, metrics.right - 10 + 2);
    EXPECT_EQ(metrics.export_shift, -10);
    // The export advance uses the outermost points of the outline, control points included: 31 -
    // 10 + 2 = 23. The shift of -10 moves the leftmost point to 0.
    EXPECT_DOUBLE_EQ(metrics.export_advance, 31 - 10 + 2);
    // No ink: half the grid's width (64), however spaced.
    ASSERT_EQ(tarven_get_glyph_metrics(font.get(), 66, 9, &metrics, &error), TARVEN_OK);
    EXPECT_EQ(metrics.inked, 0);
    EXPECT_DOUBLE_EQ(metrics.text_advance, 32);
    EXPECT_DOUBLE_EQ(metrics.export_advance, 32);
    EXPECT_EQ(metrics.export_shift, 0);
    // The font holds two glyphs, codes 65 and 66, so 67 is the first code past the end. The
    // spacing is limited as well: 257 in the next call is refused.
    EXPECT_EQ(tarven_get_glyph_metrics(font.get(), 67, 0, &metrics, &error),
              TARVEN_ERROR_NO_SUCH_GLYPH);
    EXPECT_EQ(tarven_get_glyph_metrics(font.get(), 65, 257, &metrics, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    // Without a drawing there is no ink to measure, so a font of the new type must answer with
    // TARVEN_ERROR_NO_DRAWING and not with the metrics of a blank glyph.
    OpenFont scrambled(read_file(example_path("shapes-new.tfn")));
    EXPECT_EQ(tarven_get_glyph_metrics(scrambled.get(), 'A', 0, &metrics, &error),
              TARVEN_ERROR_NO_DRAWING);
}

// Checks each row from code to code point and, where there is one, back again, so the two
// functions must be inverses of each other on these rows.
TEST(Characters, TheKitsCodePagesBothWays) {
    // Without a code page the 16-bit codes go to Unicode's private use planes. Codes from 0 up are
    // added to F0000, so 32767 gives F7FFF; negative ones start at 100000 for -32768, so -1 gives
    // 100000 + 7FFF = 107FFF. Latin-1 passes codes through, even past 255, but has nothing for
    // negative ones, and code page 437 ends at 255.
    const struct {
        tarven_codepage codepage;
        int code;
        std::uint32_t code_point; // 0: none
    } cases[] = {
        {TARVEN_CODEPAGE_LATIN1, 'A', 'A'},       {TARVEN_CODEPAGE_LATIN1, 0xE9, 0xE9},
        {TARVEN_CODEPAGE_LATIN1, 32767, 32767},   {TARVEN_CODEPAGE_LATIN1, -5, 0},
        {TARVEN_CODEPAGE_CP437, 1, 0x263A},       {TARVEN_CODEPAGE_CP437, 127, 0x2302},
        {TARVEN_CODEPAGE_CP437, 0xDB, 0x2588},    {TARVEN_CODEPAGE_CP437, 256, 0},
        {TARVEN_CODEPAGE_NONE, 0, 0xF0000},       {TARVEN_CODEPAGE_NONE, 32767, 0xF7FFF},
        {TARVEN_CODEPAGE_NONE, -32768, 0x100000}, {TARVEN_CODEPAGE_NONE, -1, 0x107FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + std::to_string(c.code));
        std::uint32_t point = 7;
        tarven_error error{};
        const tarven_result result = tarven_code_to_unicode(c.codepage, c.code, &point, &error);
        // Zero marks a row without a character. Such a row has no code point to turn back into a
        // code, so the second half of the loop is skipped.
        if (c.code_point == 0) {
            EXPECT_EQ(result, TARVEN_ERROR_NO_SUCH_GLYPH);
            continue;
        }
        ASSERT_EQ(result, TARVEN_OK) << error.message;
        EXPECT_EQ(point, c.code_point);
        int code = 0;
        ASSERT_EQ(tarven_unicode_to_code(c.codepage, point, &code, &error), TARVEN_OK)
            << error.message;
        EXPECT_EQ(code, c.code);
    }
    int code = 0;
    tarven_error error{};
    EXPECT_EQ(tarven_unicode_to_code(TARVEN_CODEPAGE_CP437, 0x41, &code, &error), TARVEN_OK);
    EXPECT_EQ(code, 0x41);
    // E000 is a private use character that code page 437 does not contain. The message names both
    // the character and the code page.
    EXPECT_EQ(tarven_unicode_to_code(TARVEN_CODEPAGE_CP437, 0xE000, &code, &error),
              TARVEN_ERROR_NO_SUCH_GLYPH);
    EXPECT_STREQ(error.message, "no code stands for U+E000 in cp437");
    // Without a code page no code stands for an ordinary character, since the codes map into the
    // private use planes.
    EXPECT_EQ(tarven_unicode_to_code(TARVEN_CODEPAGE_NONE, 'A', &code, &error),
              TARVEN_ERROR_NO_SUCH_GLYPH);
    EXPECT_EQ(tarven_unicode_to_code(static_cast<tarven_codepage>(3), 'A', &code, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    std::uint32_t point = 0;
    // 40000 is above 32767, the largest code in the rows above, and is refused even by the page
    // that otherwise passes codes through.
    EXPECT_EQ(tarven_code_to_unicode(TARVEN_CODEPAGE_LATIN1, 40000, &point, &error),
              TARVEN_ERROR_NO_SUCH_GLYPH);
}

// ---- Glyph bytes --------------------------------------------------------------

TEST(GlyphBytes, RawFormAndPackedOfOneGlyph) {
    // The worked example of the linear transform, on a 64 x 48 grid.
    const Bytes glyph = {0x03, 0x00, 0x0A, 0x14, 0x1E, 0x05, 0x04, 0x28,
                         0x02, 0x00, 0x32, 0x2F, 0x00, 0x00, 0x00, 0x00};
    // The counts and the first point of a polyline stay as they are. Each later point becomes its
    // difference from the one before, modulo the grid: from 10 20 to 30 5 that is 20 and -15 + 48
    // = 33, the bytes 14 21. In the second polyline 50 47 to 0 0 gives 64 - 50 = 14 and 48 - 47 =
    // 1.
    const Bytes form = {0x03, 0x00, 0x0A, 0x14, 0x14, 0x21, 0x26, 0x23,
                        0x02, 0x00, 0x32, 0x2F, 0x0E, 0x01, 0x00, 0x00};
    const Bytes outline_bytes = linear_font({glyph});
    OpenFont outline(outline_bytes);
    OpenFont packed_font(packed(outline_bytes));
    for (const tarven_font* font : {outline.get(), packed_font.get()}) {
        std::size_t size = 0;
        // The size query: no buffer and a capacity of 0. The call reports
        // TARVEN_ERROR_BUFFER_TOO_SMALL but still sets the size needed, which the next lines use
        // to allocate exactly that much.
        EXPECT_EQ(tarven_get_glyph_bytes(font, 65, TARVEN_GLYPH_RAW, nullptr, 0, &size, nullptr),
                  TARVEN_ERROR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, glyph.size());
        Bytes out(size);
        ASSERT_EQ(tarven_get_glyph_bytes(font, 65, TARVEN_GLYPH_RAW, out.data(), out.size(), &size,
                                         nullptr),
                  TARVEN_OK);
        EXPECT_EQ(out, glyph);
        ASSERT_EQ(tarven_get_glyph_bytes(font, 65, TARVEN_GLYPH_FORM, out.data(), out.size(), &size,
                                         nullptr),
                  TARVEN_OK);
        EXPECT_EQ(out, form);
    }
    std::size_t size = 0;
    Bytes out(64);
    tarven_error error{};
    // Packed bytes exist in a packed font alone. An outline font refuses the request instead of
    // packing the glyph on the spot.
    EXPECT_EQ(tarven_get_glyph_bytes(outline.get(), 65, TARVEN_GLYPH_PACKED, out.data(), out.size(),
                                     &size, &error),
              TARVEN_ERROR_WRONG_KIND);
    ASSERT_EQ(tarven_get_glyph_bytes(packed_font.get(), 65, TARVEN_GLYPH_PACKED, out.data(),
                                     out.size(), &size, nullptr),
              TARVEN_OK);
    const Bytes& all = packed_font.bytes();
    // The pointer table follows the 12-byte header with 4 bytes per entry. A glyph reaches from
    // its own pointer to the next one, so for the single glyph here the bounds are the entries at
    // offsets 12 and 16.
    const std::uint32_t start = read_u32_at(all, 12);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(size)),
              Bytes(all.begin() + start, all.begin() + read_u32_at(all, 16)));
}

// ---- Errors -------------------------------------------------------------------

struct BadFont {
    const char* name;
    Bytes bytes;
    tarven_result expected;
};

std::vector<BadFont> bad_fonts() {
    // Damages real fonts or builds broken ones from raw fields, each aimed at one check made while
    // opening. The fonts have to be sound up to the damaged spot, or an earlier check would answer
    // with another result.
    const Bytes good = read_file(example_path("shapes-linear.tfn"));
    const Bytes good_packed = packed(good);
    Bytes decreasing = good;
    // The second pointer starts at offset 12 + 4 = 16. Clearing its low half puts it below the
    // first one, and pointers may not decrease.
    decreasing[16] = 0;
    decreasing[17] = 0;
    Bytes bad_table = good_packed;
    // The number of pointers is the number of glyphs plus one for the end of the last glyph. With
    // first code 65 and last code 67 that is 67 - 65 + 2 = 4. In a packed font the coding table
    // starts right after them, at 12 + 4 * 4 = 28.
    const int entry_count = (good[6] | good[7] << 8) - (good[4] | good[5] << 8) + 2;
    bad_table[12 + 4 * static_cast<std::size_t>(entry_count)] = 0; // node_count of the head entry
    // Declares 8192 points, which take 2 + 2 * 8192 = 16386 bytes, and one more byte is added. The
    // glyph is thus longer than the 16384 bytes allowed, which is already noticed while opening,
    // from the pointers.
    Bytes long_glyph;
    append_u16(long_glyph, 8192);
    long_glyph.resize(2 + 2 * 8192, 1);
    long_glyph.push_back(0);
    // Some rows sit close to valid input. Codes 65 to 60 are wrong although 65 to 64 would be an
    // empty font. Twenty bytes hold the header and two pointers of a longer table. In
    // PointsPastTheEnd the file is 12 + 8 + 2 = 22 bytes long while its last pointer says 90.
    return {
        {"Empty", {}, TARVEN_ERROR_TRUNCATED},
        {"ShortHeader", {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, TARVEN_ERROR_TRUNCATED},
        {"NoMagic", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0}, TARVEN_ERROR_BAD_MAGIC},
        {"GridZero", build_font_raw(0xFFFFFFFF, 65, 65, 0, 10, {20, 20}, {}),
         TARVEN_ERROR_BAD_HEADER},
        {"CodesBackwards", build_font_raw(0xFFFFFFFF, 65, 60, 10, 10, {16}, {}),
         TARVEN_ERROR_BAD_HEADER},
        {"CutPointerTable", Bytes(good.begin(), good.begin() + 20), TARVEN_ERROR_TRUNCATED},
        {"PointersDecrease", decreasing, TARVEN_ERROR_BAD_POINTER_TABLE},
        {"PointsPastTheEnd", build_font_raw(0xFFFFFFFF, 65, 65, 10, 10, {20, 90}, {0, 0}),
         TARVEN_ERROR_BAD_POINTER_TABLE},
        {"BrokenCodingTable", bad_table, TARVEN_ERROR_BAD_CODING_TABLE},
        {"CutInTheCodingTable",
         Bytes(good_packed.begin(), good_packed.begin() + 12 + 4 * entry_count + 5),
         TARVEN_ERROR_TRUNCATED},
        {"GlyphTooLong", linear_font({long_glyph}), TARVEN_ERROR_BAD_GLYPH},
    };
}

TEST(Errors, EveryDamagedFontHasItsResultAndAMessage) {
    for (const BadFont& bad : bad_fonts()) {
        SCOPED_TRACE(bad.name);
        tarven_font* font = reinterpret_cast<tarven_font*>(&font); // to see it set to null
        tarven_error error{};
        // The Empty row passes a size of 0, and data() of an empty vector may be null. The answer
        // must still be TARVEN_ERROR_TRUNCATED and not an invalid argument.
        EXPECT_EQ(tarven_open_memory(bad.bytes.data(), bad.bytes.size(), nullptr, &font, &error),
                  bad.expected);
        EXPECT_EQ(error.result, bad.expected);
        EXPECT_GT(std::strlen(error.message), 0u);
        EXPECT_EQ(font, nullptr);
    }
}

TEST(Errors, CallsOnGoodFontsThatCannotBeDone) {
    const Bytes outline_bytes = read_file(example_path("shapes-new.tfn"));
    OpenFont outline(outline_bytes);
    OpenFont packed_font(packed(outline_bytes));
    tarven_buffer buffer{};
    tarven_error error{};
    RecordingPen recorder;
    const tarven_pen pen = recorder.pen();
    std::size_t size = 0;
    // The calls run while this table is being built, in the order of its rows, and share `error`,
    // `buffer`, `size` and `recorder`. The loop below compares stored results, so a failure there
    // names the row but cannot show the message.
    const struct {
        const char* what;
        tarven_result result;
        tarven_result expected;
    } cases[] = {
        {"draw a new-format glyph", tarven_draw_glyph(outline.get(), 65, &pen, &error),
         TARVEN_ERROR_NO_DRAWING},
        {"a code below", tarven_draw_glyph(outline.get(), 64, &pen, &error),
         TARVEN_ERROR_NO_SUCH_GLYPH},
        {"a code above",
         tarven_get_glyph_bytes(packed_font.get(), 74, TARVEN_GLYPH_RAW, nullptr, 0, &size, &error),
         TARVEN_ERROR_NO_SUCH_GLYPH},
        {"pack a packed font", tarven_pack(packed_font.get(), &buffer, &error),
         TARVEN_ERROR_WRONG_KIND},
        {"unpack an outline font", tarven_unpack(outline.get(), &buffer, nullptr, &error),
         TARVEN_ERROR_WRONG_KIND},
        {"verify the wrong way round", tarven_verify(packed_font.get(), outline.get(), &error),
         TARVEN_ERROR_WRONG_KIND},
        {"no font", tarven_pack(nullptr, &buffer, &error), TARVEN_ERROR_INVALID_ARGUMENT},
        {"no pen", tarven_draw_glyph(outline.get(), 65, nullptr, &error),
         TARVEN_ERROR_INVALID_ARGUMENT},
        {"no size",
         tarven_get_glyph_bytes(outline.get(), 65, TARVEN_GLYPH_RAW, nullptr, 0, nullptr, &error),
         TARVEN_ERROR_INVALID_ARGUMENT},
        {"no such form",
         tarven_get_glyph_bytes(outline.get(), 65, static_cast<tarven_glyph_form>(7), nullptr, 0,
                                &size, &error),
         TARVEN_ERROR_INVALID_ARGUMENT},
        {"no place for a font",
         tarven_open_memory(outline_bytes.data(), 4, nullptr, nullptr, &error),
         TARVEN_ERROR_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    // Checked once after all the calls: none of the refused ones may have handed out a buffer or
    // reached the pen.
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(Errors, ThePackerRefusesWhatItRefuses) {
    // Coordinates on a grid 64 wide run from 0 to 63, so 64 is the first x outside it.
    Bytes off_grid = {tarven::MOVE_TO};
    append_point(off_grid, 64, 0); // the grid is 64 wide
    off_grid.push_back(tarven::END_GLYPH);
    Bytes no_code = {0x02, tarven::END_GLYPH};
    for (const auto& [glyph, text] : std::vector<std::pair<Bytes, std::string>>{
             {off_grid, "glyph 1 (code 66): Coordinates out of bounds"},
             {no_code, "glyph 1 (code 66): Error in the input data"}}) {
        // The font opens without complaint, because the contents of a glyph are examined by
        // packing and not by opening. The faulty glyph is the second one, hence glyph 1 and code
        // 66 in the messages.
        OpenFont font(cubic_font({{tarven::END_GLYPH}, glyph}));
        ASSERT_EQ(font.result(), TARVEN_OK);
        tarven_buffer buffer{};
        tarven_error error{};
        EXPECT_EQ(tarven_pack(font.get(), &buffer, &error), TARVEN_ERROR_BAD_GLYPH);
        // rfind with position 0 finds the text only at the very start, so this is a prefix check
        // that lets further detail follow.
        EXPECT_EQ(std::string(error.message).rfind(text, 0), 0u) << error.message;
        EXPECT_EQ(buffer.data, nullptr);
        // The program refuses it too.
        EXPECT_TRUE(packed_by_tarven_refuses(font.bytes()));
    }
}

// Verifies against two wrong partners: the packed form of a different font, where any error will
// do, and the right font with one bit changed, where the message has to point at a glyph.
TEST(Errors, AMismatchNamesWhereItLies) {
    const Bytes a = read_file(example_path("shapes-cubic.tfn"));
    const Bytes other = read_file(example_path("shapes-linear.tfn"));
    OpenFont outline(a);
    OpenFont wrong(packed(other));
    tarven_error error{};
    EXPECT_NE(tarven_verify(outline.get(), wrong.get(), &error), TARVEN_OK);
    EXPECT_GT(std::strlen(error.message), 0u);
    Bytes changed = packed(a);
    // The last byte of the file belongs to the packed glyph data and not to the tables, so the
    // font still opens and the damage surfaces when the glyph is decoded.
    changed.back() ^= 0x01;
    OpenFont damaged(changed);
    ASSERT_EQ(damaged.result(), TARVEN_OK);
    const tarven_result result = tarven_verify(outline.get(), damaged.get(), &error);
    // Which of the two it is depends on what the changed bit decodes to: other bytes that are
    // still a glyph, or bytes that are not.
    EXPECT_TRUE(result == TARVEN_ERROR_MISMATCH || result == TARVEN_ERROR_BAD_GLYPH)
        << tarven_result_name(result);
    EXPECT_NE(std::string(error.message).find("glyph"), std::string::npos) << error.message;
}

// Every prefix of a packed font, and every byte of it changed: open, draw
// every glyph, get every glyph's bytes, unpack; each call an error or a
// success, under the sanitizers nothing else.
TEST(Errors, DamagedPackedFontsGiveResultsNotFaults) {
    const Bytes outline_bytes = read_file(example_path("shapes-cubic.tfn"));
    const Bytes good = packed(outline_bytes);
    std::vector<Bytes> inputs;
    // Takes a prefix at every seventh length, 0, 7, 14 and so on, which covers cuts in the header,
    // the tables and the glyph data at a fraction of the time.
    for (std::size_t n = 0; n < good.size(); n += 7) {
        inputs.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
    }
    // The fixed seed makes the 300 changed fonts the same in every run, so a failure can be
    // repeated. Each differs from the good font in a single bit of one byte.
    std::mt19937 rng(19);
    for (int i = 0; i < 300; ++i) {
        Bytes changed = good;
        changed[rng() % changed.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        inputs.push_back(changed);
    }
    for (const Bytes& input : inputs) {
        OpenFont font(input);
        if (font.result() != TARVEN_OK) {
            EXPECT_GT(std::strlen(font.error().message), 0u);
            continue;
        }
        const tarven_font_info info = info_of(font.get());
        for (int code = info.first_code; code <= info.last_code; ++code) {
            tarven_result result = TARVEN_OK;
            // The results of drawing and of the glyph bytes are deliberately not checked, since a
            // damaged glyph may or may not still decode. The point is that the calls return.
            drawing_of(font.get(), code, &result);
            Bytes out(TARVEN_GLYPH_MAX);
            std::size_t size = 0;
            tarven_get_glyph_bytes(font.get(), code, TARVEN_GLYPH_FORM, out.data(), out.size(),
                                   &size, nullptr);
        }
        tarven_buffer buffer{};
        if (tarven_unpack(font.get(), &buffer, nullptr, nullptr) == TARVEN_OK) {
            tarven_buffer_free(&buffer);
        }
    }
}

// ---- Building -------------------------------------------------------------------

// Draws every glyph of `font` into a new builder of the same header through
// the builder's pen, and returns the outline font built.
Bytes copied_through_pens(const tarven_font* font, int flags) {
    // The order is fixed: begin, draw and end for each code, then write once. The default for
    // `flags` stands at the declaration further up and may not be repeated here.
    const tarven_font_info info = info_of(font);
    tarven_builder* builder = nullptr;
    EXPECT_EQ(tarven_builder_new(info.type, info.first_code, info.last_code, info.width,
                                 info.height, nullptr, &builder, nullptr),
              TARVEN_OK);
    // This pen feeds its calls to the builder, so tarven_draw_glyph_flags writes straight into the
    // glyph that was begun, with no calls recorded in between.
    const tarven_pen pen = tarven_builder_pen(builder);
    for (int code = info.first_code; code <= info.last_code; ++code) {
        EXPECT_EQ(tarven_builder_begin_glyph(builder, code, nullptr), TARVEN_OK);
        EXPECT_EQ(tarven_draw_glyph_flags(font, code, &pen, flags, nullptr, nullptr), TARVEN_OK);
        tarven_error error{};
        EXPECT_EQ(tarven_builder_end_glyph(builder, &error), TARVEN_OK) << error.message;
    }
    tarven_buffer buffer{};
    EXPECT_EQ(tarven_builder_write(builder, &buffer, nullptr), TARVEN_OK);
    // The written buffer does not depend on the builder, so it can be taken after the builder is
    // gone.
    tarven_builder_free(builder);
    return take(buffer);
}

TEST(Building, APenCopyOfAFontDrawsTheSame) {
    for (const std::string& name : example_names()) {
        SCOPED_TRACE(name);
        const Bytes original = read_file(example_path(name));
        OpenFont font(original);
        // Glyphs of the new type cannot be drawn, so there is nothing a pen could copy.
        if (info_of(font.get()).type == TARVEN_CUBIC_OUTLINE_NEW) {
            continue;
        }
        const Bytes copy = copied_through_pens(font.get());
        OpenFont copied(copy);
        ASSERT_EQ(copied.result(), TARVEN_OK);
        const tarven_font_info info = info_of(font.get());
        for (int code = info.first_code; code <= info.last_code; ++code) {
            EXPECT_EQ(drawing_of(copied.get(), code), drawing_of(font.get(), code)) << code;
        }
        // Polylines come back byte for byte; drawing codes lose their MARKs.
        if (info.type == TARVEN_LINEAR_OUTLINE) {
            EXPECT_EQ(copy, original);
        }
    }
}

// Fills the codes 65 to 67 in three ways: 65 by pen calls, 67 by raw bytes, and 66 not at all. A
// code left out must come out as a glyph of no bytes and not as an error.
TEST(Building, GlyphsOfPenCallsAndOfBytes) {
    tarven_builder* builder = nullptr;
    ASSERT_EQ(tarven_builder_new(TARVEN_CUBIC_OUTLINE, 65, 67, 64, 48, nullptr, &builder, nullptr),
              TARVEN_OK);
    tarven_error error{};
    ASSERT_EQ(tarven_builder_begin_glyph(builder, 65, &error), TARVEN_OK);
    EXPECT_EQ(tarven_builder_move_to(builder, 10, 20, &error), TARVEN_OK);
    EXPECT_EQ(tarven_builder_line_to(builder, 30, 5, &error), TARVEN_OK);
    EXPECT_EQ(tarven_builder_cubic_to(builder, 40, 10, 60, 30, 5, 47, &error), TARVEN_OK);
    // The pen is at 5 47 while the contour began at 10 20. Closing it makes the builder write the
    // line back, since a closed contour is stored as one whose last point equals its first.
    EXPECT_EQ(tarven_builder_end_contour(builder, 1, &error), TARVEN_OK);
    ASSERT_EQ(tarven_builder_end_glyph(builder, &error), TARVEN_OK) << error.message;
    const Bytes raw = {0x02, 0x00};
    // Bytes are set without beginning a glyph, and they are stored exactly as given.
    ASSERT_EQ(tarven_builder_set_glyph_bytes(builder, 67, raw.data(), raw.size(), &error),
              TARVEN_OK);
    tarven_buffer buffer{};
    ASSERT_EQ(tarven_builder_write(builder, &buffer, &error), TARVEN_OK);
    tarven_builder_free(builder);

    Bytes glyph = {tarven::MOVE_TO};
    append_point(glyph, 10, 20);
    glyph.push_back(tarven::LINE_TO);
    append_point(glyph, 30, 5);
    glyph.push_back(tarven::CURVE_TO);
    append_point(glyph, 40, 10);
    append_point(glyph, 60, 30);
    append_point(glyph, 5, 47);
    glyph.push_back(tarven::LINE_TO); // closed: back to the start
    append_point(glyph, 10, 20);
    glyph.push_back(tarven::END_GLYPH);
    EXPECT_EQ(take(buffer), cubic_font({glyph, {}, raw}));
}

TEST(Building, PenCallsTheGrammarCannotHold) {
    // Each function makes one drawing that the font type cannot store and returns the result of
    // the offending call. For the curve in polylines a valid move comes first, so that the error
    // is about the curve and not about a missing start.
    const struct {
        const char* what;
        tarven_font_type type;
        tarven_result (*draw)(tarven_builder*, tarven_error*);
    } cases[] = {
        {"a point off the grid", TARVEN_LINEAR_OUTLINE,
         [](tarven_builder* b, tarven_error* e) { return tarven_builder_move_to(b, 64, 0, e); }},
        {"a negative point", TARVEN_CUBIC_OUTLINE,
         [](tarven_builder* b, tarven_error* e) { return tarven_builder_move_to(b, 0, -1, e); }},
        {"a line before a move", TARVEN_CUBIC_OUTLINE,
         [](tarven_builder* b, tarven_error* e) { return tarven_builder_line_to(b, 1, 1, e); }},
        {"a curve in polylines", TARVEN_LINEAR_OUTLINE,
         [](tarven_builder* b, tarven_error* e) {
             tarven_builder_move_to(b, 1, 1, e);
             return tarven_builder_cubic_to(b, 1, 2, 3, 4, 5, 6, e);
         }},
        {"the new format", TARVEN_CUBIC_OUTLINE_NEW,
         [](tarven_builder* b, tarven_error* e) { return tarven_builder_move_to(b, 1, 1, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tarven_builder* builder = nullptr;
        // Even the new type gets its builder; what it refuses are the pen calls.
        ASSERT_EQ(tarven_builder_new(c.type, 65, 65, 64, 48, nullptr, &builder, nullptr),
                  TARVEN_OK);
        ASSERT_EQ(tarven_builder_begin_glyph(builder, 65, nullptr), TARVEN_OK);
        tarven_error error{};
        EXPECT_EQ(c.draw(builder, &error), TARVEN_ERROR_BAD_DRAWING);
        EXPECT_GT(std::strlen(error.message), 0u);
        // The error stays with the glyph, and ends it.
        EXPECT_EQ(tarven_builder_end_glyph(builder, &error), TARVEN_ERROR_BAD_DRAWING);
        // Ending the faulty glyph has closed it, so a second end returns the same result for a
        // different reason, and just the message tells them apart.
        EXPECT_EQ(tarven_builder_end_glyph(builder, &error), TARVEN_ERROR_BAD_DRAWING);
        EXPECT_STREQ(error.message, "no glyph begun");
        tarven_builder_free(builder);
    }
}

TEST(Building, LimitsOfTheFontAndOfAGlyph) {
    tarven_builder* builder = nullptr;
    tarven_error error{};
    // Codes 0 to 32766 would make 32767 glyphs, which is refused although both codes fit in 16
    // bits.
    EXPECT_EQ(
        tarven_builder_new(TARVEN_LINEAR_OUTLINE, 0, 32766, 10, 10, nullptr, &builder, &error),
        TARVEN_ERROR_BAD_HEADER);
    EXPECT_EQ(tarven_builder_new(TARVEN_LINEAR_OUTLINE, 65, 65, 257, 10, nullptr, &builder, &error),
              TARVEN_ERROR_BAD_HEADER);
    EXPECT_EQ(tarven_builder_new(static_cast<tarven_font_type>(3), 65, 65, 10, 10, nullptr,
                                 &builder, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    // A last code one below the first means a font without glyphs. It is valid, but no code can be
    // begun in it.
    ASSERT_EQ(tarven_builder_new(TARVEN_LINEAR_OUTLINE, 65, 64, 64, 48, nullptr, &builder, &error),
              TARVEN_OK); // no glyphs
    EXPECT_EQ(tarven_builder_begin_glyph(builder, 65, &error), TARVEN_ERROR_NO_SUCH_GLYPH);
    tarven_buffer buffer{};
    ASSERT_EQ(tarven_builder_write(builder, &buffer, &error), TARVEN_OK);
    EXPECT_EQ(take(buffer), linear_font({}));
    tarven_builder_free(builder);

    ASSERT_EQ(tarven_builder_new(TARVEN_LINEAR_OUTLINE, 65, 65, 10, 10, nullptr, &builder, &error),
              TARVEN_OK);
    ASSERT_EQ(tarven_builder_begin_glyph(builder, 65, &error), TARVEN_OK);
    // Beginning again while a glyph is open is refused, but the open glyph survives: the points
    // that follow still go into it.
    EXPECT_EQ(tarven_builder_begin_glyph(builder, 65, &error), TARVEN_ERROR_BAD_DRAWING);
    // 8191 points take 2 + 2 * 8191 + 2 = 16386 bytes.
    tarven_builder_move_to(builder, 0, 0, nullptr);
    // The move gives the first point and this loop 8190 more, 8191 in all. Taking i modulo 10
    // keeps x on the grid, which is 10 wide. No single call reports the excess; it shows when the
    // glyph is ended and its size is known.
    for (int i = 1; i < 8191; ++i) {
        ASSERT_EQ(tarven_builder_line_to(builder, i % 10, 0, nullptr), TARVEN_OK);
    }
    EXPECT_EQ(tarven_builder_end_glyph(builder, &error), TARVEN_ERROR_BAD_GLYPH);
    EXPECT_EQ(std::string(error.message),
              "code 65: the glyph would take 16386 bytes, more than 16384");
    // One byte above the limit of 16384, so the same limit holds for bytes given directly.
    const Bytes too_long(16385, 0);
    EXPECT_EQ(tarven_builder_set_glyph_bytes(builder, 65, too_long.data(), too_long.size(), &error),
              TARVEN_ERROR_BAD_GLYPH);
    tarven_builder_free(builder);
}

// ---- The caller's allocator -----------------------------------------------------

// Counts what it gives and takes back; fails every allocation from the
// `fail_from`-th on.
struct CountingAllocator {
    // Blocks given out and not yet returned, with their sizes. The map lets release() subtract the
    // right amount and recognise a pointer that did not come from here.
    std::map<void*, std::size_t> live;
    std::size_t allocations = 0;
    std::size_t live_bytes = 0;
    // The largest size_t, a number of allocations no test reaches, so by default nothing fails.
    std::size_t fail_from = static_cast<std::size_t>(-1);

    // The hooks keep a pointer to this object, so it has to outlive every font, builder and buffer
    // made with them and must not be moved meanwhile.
    tarven_allocator hooks() {
        tarven_allocator a{};
        a.user = this;
        a.allocate = [](void* user, std::size_t size) -> void* {
            auto* self = static_cast<CountingAllocator*>(user);
            // Allocations are numbered from 0 and refused ones count too: with `fail_from` 2 the
            // first two succeed and everything after fails.
            if (self->allocations++ >= self->fail_from) {
                return nullptr;
            }
            void* block = std::malloc(size);
            self->live[block] = size;
            self->live_bytes += size;
            return block;
        };
        a.release = [](void* user, void* block) {
            auto* self = static_cast<CountingAllocator*>(user);
            auto it = self->live.find(block);
            // ASSERT leaves the lambda at once, so an unknown block is reported and not passed on
            // to free().
            ASSERT_NE(it, self->live.end()) << "a block the allocator never gave";
            self->live_bytes -= it->second;
            self->live.erase(it);
            std::free(block);
        };
        return a;
    }
};

TEST(Allocator, HoldsTheFontsTablesAndTheBuffersGivenOut) {
    const Bytes outline_bytes = read_file(example_path("timesr.tfn"));
    const Bytes packed_bytes = packed(outline_bytes);
    CountingAllocator counter;
    const tarven_allocator hooks = counter.hooks();
    tarven_buffer buffer{};
    {
        // The inner scope closes the font before the buffer is looked at again, to show that the
        // buffer does not belong to the font.
        OpenFont font(packed_bytes, &hooks);
        ASSERT_EQ(font.result(), TARVEN_OK);
        EXPECT_GT(counter.allocations, 0u);
        // The tables and no more: the bytes are the caller's.
        const tarven_font_info info = info_of(font.get());
        // 4 bytes for each pointer, one more than there are glyphs, and 64 KB for everything else.
        // A copy of the font's bytes is not part of what opening should allocate.
        EXPECT_LT(counter.live_bytes, 4 * (info.glyph_count + 1) + 64 * 1024);
        ASSERT_EQ(tarven_unpack(font.get(), &buffer, nullptr, nullptr), TARVEN_OK);
        // The buffer's memory comes from the allocator the font was opened with, and its release
        // below goes back there, although the font is closed by then.
        EXPECT_EQ(counter.live.count(buffer.data), 1u);
    }
    EXPECT_EQ(counter.live.size(), 1u); // the buffer outlives the font
    EXPECT_EQ(take(buffer), outline_bytes);
    EXPECT_TRUE(counter.live.empty());
}

TEST(Allocator, EveryAllocationThatFailsIsNoMemoryAndLeavesNothing) {
    const Bytes outline_bytes = read_file(example_path("shapes-cubic.tfn"));
    bool done = false;
    // Repeats the same chain of calls with the failure one allocation later each time, until a run
    // needs no more than it is granted. So every allocation in the chain gets its turn to fail,
    // without the test knowing how many there are.
    for (std::size_t fail_from = 0; !done; ++fail_from) {
        CountingAllocator counter;
        counter.fail_from = fail_from;
        const tarven_allocator hooks = counter.hooks();
        tarven_font* font = nullptr;
        tarven_result result =
            tarven_open_memory(outline_bytes.data(), outline_bytes.size(), &hooks, &font, nullptr);
        tarven_buffer buffer{};
        if (result == TARVEN_OK) {
            result = tarven_pack(font, &buffer, nullptr);
            // Runs after a failed pack as well, when the buffer is still empty, and again after
            // the builder's write. Releasing an empty buffer has to be harmless.
            tarven_buffer_free(&buffer);
        }
        tarven_builder* builder = nullptr;
        if (result == TARVEN_OK) {
            result = tarven_builder_new(TARVEN_LINEAR_OUTLINE, 65, 70, 10, 10, &hooks, &builder,
                                        nullptr);
        }
        if (result == TARVEN_OK) {
            const Bytes glyph = {0, 0};
            result =
                tarven_builder_set_glyph_bytes(builder, 66, glyph.data(), glyph.size(), nullptr);
        }
        if (result == TARVEN_OK) {
            result = tarven_builder_write(builder, &buffer, nullptr);
            tarven_buffer_free(&buffer);
        }
        // Both calls are made even when an early failure left the pointer null, so a caller needs
        // one clean-up path and no checks.
        tarven_builder_free(builder);
        tarven_close(font);
        EXPECT_TRUE(result == TARVEN_OK || result == TARVEN_ERROR_NO_MEMORY)
            << tarven_result_name(result);
        EXPECT_TRUE(counter.live.empty()) << "after failing from allocation " << fail_from;
        done = result == TARVEN_OK;
    }
}

TEST(Allocator, WithoutItsFunctionsIsRefused) {
    // Gives an allocate function but leaves release null. Such an allocator is refused at the
    // start, since its blocks could not be given back.
    tarven_allocator half{};
    half.allocate = [](void*, std::size_t size) { return std::malloc(size); };
    tarven_font* font = nullptr;
    const Bytes bytes = linear_font({});
    EXPECT_EQ(tarven_open_memory(bytes.data(), bytes.size(), &half, &font, nullptr),
              TARVEN_ERROR_INVALID_ARGUMENT);
}

} // namespace

// ---- Files ----------------------------------------------------------------------

namespace {

TEST(Files, OpenPackUnpackThroughFiles) {
    TempDir dir;
    const Bytes outline_bytes = read_file(example_path("scripts.tfn"));
    tarven_font* outline = nullptr;
    tarven_error error{};
    ASSERT_EQ(tarven_open_file(example_path("scripts.tfn").c_str(), nullptr, &outline, &error),
              TARVEN_OK)
        << error.message;
    EXPECT_EQ(info_of(outline).file_size, outline_bytes.size());
    // The temporary OpenFont lives until the end of the full expression, so its font is still open
    // while drawing_of uses it.
    EXPECT_EQ(drawing_of(outline, 'S'), drawing_of(OpenFont(outline_bytes).get(), 'S'));

    const std::string packed_name = dir.file("scripts.tpk");
    ASSERT_EQ(tarven_pack_to_file(outline, packed_name.c_str(), 0, &error), TARVEN_OK)
        << error.message;
    EXPECT_EQ(read_file(packed_name), packed_by_tarven(outline_bytes));
    // An existing file stays unless it is to be replaced.
    write_file(packed_name, {1, 2, 3});
    EXPECT_EQ(tarven_pack_to_file(outline, packed_name.c_str(), 0, &error), TARVEN_ERROR_EXISTS);
    EXPECT_EQ(std::string(error.message), packed_name + ": already exists");
    EXPECT_EQ(read_file(packed_name), Bytes({1, 2, 3}));
    ASSERT_EQ(tarven_pack_to_file(outline, packed_name.c_str(), TARVEN_REPLACE, &error), TARVEN_OK);

    tarven_font* packed_font = nullptr;
    ASSERT_EQ(tarven_open_file(packed_name.c_str(), nullptr, &packed_font, &error), TARVEN_OK);
    EXPECT_EQ(tarven_verify(outline, packed_font, &error), TARVEN_OK) << error.message;
    const std::string back = dir.file("back.tfn");
    std::uint32_t warnings = 7;
    ASSERT_EQ(tarven_unpack_to_file(packed_font, back.c_str(), 0, &warnings, &error), TARVEN_OK);
    EXPECT_EQ(read_file(back), outline_bytes);
    EXPECT_EQ(warnings, 0u);
    tarven_close(packed_font);
    tarven_close(outline);
    // The folder must hold exactly the two results, so the refused attempt and the replacement
    // have left no helper file behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"back.tfn", "scripts.tpk"}));
}

// A file name goes into the one-line message with its line breaks and the
// bytes that are not UTF-8 written out.
TEST(Files, NamesInMessagesStayOneLineOfUtf8) {
    TempDir dir;
    OpenFont outline(read_file(example_path("futural.tfn")));
    ASSERT_EQ(outline.result(), TARVEN_OK);
    // A line break or tab would spoil a one-line message and is written as an escape. E9 alone and
    // a C3 with nothing after it are incomplete UTF-8 and appear as \xE9 and \xC3, while the
    // complete sequences C3 A9 and E2 82 AC pass unchanged.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"two\nlines", "two\\nlines"},
        {"back\r", "back\\r"},
        {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},
        {"cut \xC3", "cut \\xC3"},
        {"utf-8 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "utf-8 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"tab\t", "tab\\x09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The parent folder does not exist, so opening and writing fail whatever the platform
        // thinks of the odd name itself.
        const std::string missing = dir.file("no folder") + "/" + c.name;
        tarven_font* font = nullptr;
        tarven_error error{};
        EXPECT_EQ(tarven_open_file(missing.c_str(), nullptr, &font, &error),
                  TARVEN_ERROR_CANNOT_READ);
        const std::string message = error.message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.find('\r'), std::string::npos) << message;
        EXPECT_EQ(message.rfind(dir.file("no folder") + "/" + c.shown + ": ", 0), 0u) << message;
        EXPECT_EQ(tarven_pack_to_file(outline.get(), missing.c_str(), 0, &error),
                  TARVEN_ERROR_CANNOT_WRITE);
        EXPECT_EQ(std::string(error.message).rfind(dir.file("no folder") + "/" + c.shown + ": ", 0),
                  0u)
            << error.message;
    }
}

TEST(Files, NoNameStillSetsTheFontToNull) {
    // Holds its own address at first, which is not null, so the null seen afterwards must have
    // been written by the call.
    tarven_font* font = reinterpret_cast<tarven_font*>(&font);
    EXPECT_EQ(tarven_open_file(nullptr, nullptr, &font, nullptr), TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(font, nullptr);
}

TEST(Files, WhatCannotBeReadOrWritten) {
    TempDir dir;
    tarven_font* font = nullptr;
    tarven_error error{};
    const std::string missing = dir.file("missing.tfn");
    EXPECT_EQ(tarven_open_file(missing.c_str(), nullptr, &font, &error), TARVEN_ERROR_CANNOT_READ);
    EXPECT_EQ(std::string(error.message).rfind(missing + ": ", 0), 0u) << error.message;
    // A folder exists but cannot be read as a font; that is a reading error and not a truncated
    // font. The two-byte file below can be read, and so is truncated.
    EXPECT_EQ(tarven_open_file(dir.path().c_str(), nullptr, &font, &error),
              TARVEN_ERROR_CANNOT_READ);
    write_file(dir.file("short.tfn"), {0xFF, 0xFF});
    EXPECT_EQ(tarven_open_file(dir.file("short.tfn").c_str(), nullptr, &font, &error),
              TARVEN_ERROR_TRUNCATED);
    EXPECT_EQ(font, nullptr);

    OpenFont outline(read_file(example_path("shapes-linear.tfn")));
    const std::string no_folder = dir.file("none/out.tpk");
    EXPECT_EQ(tarven_pack_to_file(outline.get(), no_folder.c_str(), 0, &error),
              TARVEN_ERROR_CANNOT_WRITE);
    // Permission to replace covers files. A folder in the way is still an error.
    EXPECT_EQ(tarven_pack_to_file(outline.get(), dir.path().c_str(), TARVEN_REPLACE, &error),
              TARVEN_ERROR_CANNOT_WRITE);
    // 2 is not a flag, and the call is refused before the file is created, which the listing at
    // the end confirms.
    EXPECT_EQ(tarven_pack_to_file(outline.get(), dir.file("x").c_str(), 2, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    // A font the packer refuses leaves nothing behind.
    Bytes off_grid = {tarven::MOVE_TO};
    // Rows on a grid 48 high run from 0 to 47, so y = 48 is just outside.
    append_point(off_grid, 0, 48);
    off_grid.push_back(tarven::END_GLYPH);
    OpenFont refused(cubic_font({off_grid}));
    EXPECT_EQ(tarven_pack_to_file(refused.get(), dir.file("r.tpk").c_str(), 0, &error),
              TARVEN_ERROR_BAD_GLYPH);
    // The single entry is the file the test wrote itself: none of the failed calls may leave an
    // empty or partial file.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"short.tfn"}));
}

// A font opened from a file holds its tables, not its glyphs.
TEST(Files, AnOpenFileHoldsItsTablesOnly) {
    TempDir dir;
    std::vector<Bytes> glyphs(2000);
    std::mt19937 rng(7);
    for (Bytes& glyph : glyphs) {
        glyph = longest_glyph(tarven::LINEAR_OUTLINE, rng, 64, 48);
    }
    const Bytes outline_bytes = linear_font(glyphs); // about 32 MB
    write_file(dir.file("big.tfn"), outline_bytes);
    CountingAllocator counter;
    const tarven_allocator hooks = counter.hooks();
    tarven_font* font = nullptr;
    ASSERT_EQ(tarven_open_file(dir.file("big.tfn").c_str(), &hooks, &font, nullptr), TARVEN_OK);
    // For 2000 glyphs this allows 4 * 2001 + 1024 = 9028 bytes, against a font of about 32 MB, so
    // the glyphs have to be read from the file when they are needed.
    EXPECT_LE(counter.live_bytes, 4 * (glyphs.size() + 1) + 1024);
    tarven_buffer buffer{};
    ASSERT_EQ(tarven_pack(font, &buffer, nullptr), TARVEN_OK);
    tarven_font* packed_font = nullptr;
    const std::string packed_name = dir.file("big.tpk");
    write_file(packed_name, take(buffer));
    // Measured after take() has returned the packed buffer, with the outline font still open, so
    // the difference below is what the packed font alone holds. It is allowed 64 KB instead of 1
    // KB on top of its pointers, since it also has a coding table.
    const std::size_t before = counter.live_bytes;
    ASSERT_EQ(tarven_open_file(packed_name.c_str(), &hooks, &packed_font, nullptr), TARVEN_OK);
    EXPECT_LE(counter.live_bytes - before, 4 * (glyphs.size() + 1) + 64 * 1024);
    EXPECT_EQ(tarven_verify(font, packed_font, nullptr), TARVEN_OK);
    tarven_close(packed_font);
    tarven_close(font);
    EXPECT_TRUE(counter.live.empty());
}

// ---- Streams -----------------------------------------------------------------

// Bytes read through a reader that writes down what it was asked: it fails
// every read that reaches `fail_from` and on.
struct BytesReader {
    Bytes bytes;
    // A limit on where a read may end: one that ends exactly at `fail_from` still succeeds, one
    // that goes a byte further fails. The default is never exceeded.
    std::uint64_t fail_from = UINT64_MAX;
    std::uint64_t reads = 0;
    // The end of the farthest read asked for, failed reads included, so that a test can prove
    // nothing beyond the font was requested.
    std::uint64_t furthest = 0;
    int closes = 0;

    // The struct returned points back at this object, so the object has to live until the font is
    // closed and has counted its close.
    tarven_reader reader() {
        tarven_reader r{};
        r.user = this;
        r.read = [](void* user, std::uint64_t offset, void* out, std::size_t count) {
            auto& self = *static_cast<BytesReader*>(user);
            ++self.reads;
            self.furthest = std::max(self.furthest, offset + count);
            if (offset + count > self.fail_from || offset + count > self.bytes.size()) {
                // Any value other than 0 reports a failed read; nothing has been copied to `out`
                // in that case.
                return 5;
            }
            std::memcpy(out, self.bytes.data() + offset, count);
            return 0;
        };
        r.close = [](void* user) { ++static_cast<BytesReader*>(user)->closes; };
        return r;
    }
};

// Bytes written through a writer, in the pieces it was given; it refuses
// the piece `refuse_at` (counted from 0).
struct BytesWriter {
    Bytes bytes;
    std::size_t pieces = 0;
    std::size_t refuse_at = SIZE_MAX;

    tarven_writer writer() {
        tarven_writer w{};
        w.user = this;
        w.write = [](void* user, const void* piece, std::size_t count) {
            auto& self = *static_cast<BytesWriter*>(user);
            // An empty piece is refused as well, so a library that sent one would fail the test.
            // The count goes up for a refused piece too: refusing piece 3 leaves `pieces` at 4.
            if (count == 0 || self.pieces++ == self.refuse_at) {
                return 1;
            }
            const auto* at = static_cast<const std::uint8_t*>(piece);
            self.bytes.insert(self.bytes.end(), at, at + count);
            return 0;
        };
        return w;
    }
};

// Does through callbacks what the first test does in memory. The result must not depend on where
// the bytes come from or go to, so the writers are compared with bytes made through buffers.
TEST_P(Examples, OpenPackAndUnpackThroughCallbacks) {
    const Bytes outline_bytes = read_file(example_path(GetParam()));
    OpenFont in_memory(outline_bytes);
    ASSERT_EQ(in_memory.result(), TARVEN_OK);
    tarven_buffer buffer{};
    ASSERT_EQ(tarven_pack(in_memory.get(), &buffer, nullptr), TARVEN_OK);
    const Bytes packed_bytes = take(buffer);

    BytesReader outline_reader{outline_bytes};
    const tarven_reader r = outline_reader.reader();
    tarven_font* outline = nullptr;
    tarven_error error{};
    // A reader has no way to tell its length, so the size is passed beside it.
    ASSERT_EQ(tarven_open_reader(&r, outline_bytes.size(), nullptr, &outline, &error), TARVEN_OK)
        << error.message;
    EXPECT_EQ(info_of(outline).file_size, outline_bytes.size());
    const tarven_font_info info = info_of(outline);
    // Every fifth code is enough here, as the drawings of all codes are compared elsewhere.
    for (int code = info.first_code; code <= info.last_code; code += 5) {
        tarven_result a = TARVEN_OK, b = TARVEN_OK;
        EXPECT_EQ(drawing_of(outline, code, &a), drawing_of(in_memory.get(), code, &b));
        EXPECT_EQ(a, b);
    }
    BytesWriter packed_writer;
    const tarven_writer w = packed_writer.writer();
    ASSERT_EQ(tarven_pack_to_writer(outline, &w, &error), TARVEN_OK) << error.message;
    EXPECT_EQ(packed_writer.bytes, packed_bytes);

    BytesReader packed_reader{packed_bytes};
    const tarven_reader pr = packed_reader.reader();
    tarven_font* packed = nullptr;
    ASSERT_EQ(tarven_open_reader(&pr, packed_bytes.size(), nullptr, &packed, &error), TARVEN_OK)
        << error.message;
    EXPECT_EQ(tarven_verify(outline, packed, &error), TARVEN_OK) << error.message;
    BytesWriter outline_writer;
    const tarven_writer ow = outline_writer.writer();
    std::uint32_t warnings = 9;
    ASSERT_EQ(tarven_unpack_to_writer(packed, &ow, &warnings, &error), TARVEN_OK) << error.message;
    EXPECT_EQ(outline_writer.bytes, outline_bytes);
    EXPECT_EQ(warnings, 0u);
    // Unpacked as it is made: the header, then the glyphs.
    EXPECT_GT(outline_writer.pieces, 1u);

    // Read only within the bytes, closed once, when the font closes.
    EXPECT_LE(outline_reader.furthest, outline_bytes.size());
    EXPECT_LE(packed_reader.furthest, packed_bytes.size());
    // Opening, packing, verifying and unpacking leave both readers open, because further glyphs
    // may be read from them until the fonts close.
    EXPECT_EQ(outline_reader.closes + packed_reader.closes, 0);
    tarven_close(packed);
    tarven_close(outline);
    EXPECT_EQ(outline_reader.closes, 1);
    EXPECT_EQ(packed_reader.closes, 1);
}

TEST(Streams, AReaderThatFailsIsCannotReadAndClosedOnce) {
    const Bytes outline_bytes = read_file(example_path("futural.tfn"));
    // The first pointer gives the place where the header and the pointer table end. Failing one
    // byte before it breaks the reading of the tables; failing one byte after it lets the font
    // open and breaks the first glyph that needs more.
    const std::uint64_t tables = read_u32_at(outline_bytes, 12); // where glyph 0 starts
    struct Case {
        std::uint64_t fail_from;
        std::uint64_t size;
        tarven_result opened;
    };
    // The third case has a reader that works but a stated size of 10, less than the 12-byte
    // header, so the answer is truncated and not unreadable.
    for (const Case& c : std::vector<Case>{
             {0, outline_bytes.size(), TARVEN_ERROR_CANNOT_READ},
             {tables - 1, outline_bytes.size(), TARVEN_ERROR_CANNOT_READ},
             {UINT64_MAX, 10, TARVEN_ERROR_TRUNCATED},
             {tables + 1, outline_bytes.size(), TARVEN_OK},
         }) {
        SCOPED_TRACE(c.fail_from);
        BytesReader reader{outline_bytes, c.fail_from};
        const tarven_reader r = reader.reader();
        tarven_font* font = reinterpret_cast<tarven_font*>(&reader);
        tarven_error error{};
        EXPECT_EQ(tarven_open_reader(&r, c.size, nullptr, &font, &error), c.opened)
            << error.message;
        if (c.opened != TARVEN_OK) {
            EXPECT_EQ(font, nullptr);
            // Opening takes the reader over even when it fails: it closes it once before it
            // returns, and the caller must not do so again.
            EXPECT_EQ(reader.closes, 1);
            if (c.opened == TARVEN_ERROR_CANNOT_READ) {
                EXPECT_NE(std::string(error.message).find("the reader could not read"),
                          std::string::npos)
                    << error.message;
            }
            continue;
        }
        // The tables read, a glyph's bytes cannot be.
        RecordingPen recorder;
        const tarven_pen pen = recorder.pen();
        // The bytes are read before the first pen call, so a failed read leaves the pen untouched.
        // The font itself stays open, and its reader is closed by tarven_close.
        EXPECT_EQ(tarven_draw_glyph(font, 'A', &pen, &error), TARVEN_ERROR_CANNOT_READ);
        EXPECT_TRUE(recorder.calls.empty());
        tarven_buffer buffer{};
        EXPECT_EQ(tarven_pack(font, &buffer, &error), TARVEN_ERROR_CANNOT_READ);
        EXPECT_EQ(reader.closes, 0);
        tarven_close(font);
        EXPECT_EQ(reader.closes, 1);
    }
}

TEST(Streams, AWriterThatStopsIsCannotWriteAndWrongCallsAreRefused) {
    const Bytes outline_bytes = read_file(example_path("scripts.tfn"));
    OpenFont outline(outline_bytes);
    tarven_buffer buffer{};
    ASSERT_EQ(tarven_pack(outline.get(), &buffer, nullptr), TARVEN_OK);
    OpenFont packed(take(buffer));
    tarven_error error{};
    // Refuses the very first piece and then one in the middle, so both the start and the running
    // output are covered.
    for (std::size_t refuse_at : {std::size_t{0}, std::size_t{3}}) {
        BytesWriter writer;
        writer.refuse_at = refuse_at;
        const tarven_writer w = writer.writer();
        std::uint32_t warnings = 0;
        EXPECT_EQ(tarven_unpack_to_writer(packed.get(), &w, &warnings, &error),
                  TARVEN_ERROR_CANNOT_WRITE);
        EXPECT_EQ(std::string(error.message).rfind("the writer could not take ", 0), 0u)
            << error.message;
        EXPECT_EQ(writer.pieces, refuse_at + 1); // nothing more after the refusal
    }
    BytesWriter writer;
    writer.refuse_at = 0;
    tarven_writer w = writer.writer();
    EXPECT_EQ(tarven_pack_to_writer(outline.get(), &w, &error), TARVEN_ERROR_CANNOT_WRITE);

    // A font the packer refuses writes nothing at all.
    Bytes off_grid = {tarven::MOVE_TO};
    append_point(off_grid, 64, 0);
    off_grid.push_back(tarven::END_GLYPH);
    OpenFont refused(cubic_font({{tarven::END_GLYPH}, off_grid}));
    BytesWriter untouched;
    w = untouched.writer();
    EXPECT_EQ(tarven_pack_to_writer(refused.get(), &w, &error), TARVEN_ERROR_BAD_GLYPH);
    EXPECT_EQ(untouched.pieces, 0u);

    EXPECT_EQ(tarven_pack_to_writer(packed.get(), &w, &error), TARVEN_ERROR_WRONG_KIND);
    EXPECT_EQ(tarven_unpack_to_writer(outline.get(), &w, nullptr, &error), TARVEN_ERROR_WRONG_KIND);
    EXPECT_EQ(tarven_pack_to_writer(outline.get(), nullptr, &error), TARVEN_ERROR_INVALID_ARGUMENT);
    tarven_writer no_write{};
    EXPECT_EQ(tarven_unpack_to_writer(packed.get(), &no_write, nullptr, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(untouched.pieces, 0u);

    tarven_font* font = reinterpret_cast<tarven_font*>(&writer);
    EXPECT_EQ(tarven_open_reader(nullptr, 10, nullptr, &font, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(font, nullptr);
    BytesReader reader{outline_bytes};
    // The reader has a close but no read function. It is refused, yet still counts as handed over
    // and is closed. The counts below run on to 2 and 3 because the same object serves a bad
    // allocator and a missing place for the font.
    tarven_reader no_read = reader.reader();
    no_read.read = nullptr;
    EXPECT_EQ(tarven_open_reader(&no_read, outline_bytes.size(), nullptr, &font, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(reader.closes, 1); // handed over, and given back
    const tarven_reader r = reader.reader();
    const tarven_allocator half{nullptr, nullptr, nullptr};
    EXPECT_EQ(tarven_open_reader(&r, outline_bytes.size(), &half, &font, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(reader.closes, 2);
    EXPECT_EQ(tarven_open_reader(&r, outline_bytes.size(), nullptr, nullptr, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(reader.closes, 3);
}

// ---- Bytes the font takes over ---------------------------------------------------

struct Releases {
    // The blocks in the order of their release. After free() the pointers are just compared and
    // must not be followed.
    std::vector<void*> blocks;
    static void release(void* user, void* data) {
        static_cast<Releases*>(user)->blocks.push_back(data);
        std::free(data);
    }
};

// A copy of `bytes` from malloc, for the font to take over.
void* malloc_copy(const Bytes& bytes) {
    // The extra byte keeps the request above zero, since malloc(0) may return null.
    void* block = std::malloc(bytes.size() + 1);
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST(OwnedBytes, ReleasedOnceWhenTheFontClosesOrAtOnceWhenItDoesNotOpen) {
    const Bytes outline_bytes = read_file(example_path("futural.tfn"));
    Releases releases;
    void* data = malloc_copy(outline_bytes);
    tarven_font* font = nullptr;
    tarven_error error{};
    ASSERT_EQ(tarven_open_memory_owned(data, outline_bytes.size(), Releases::release, &releases,
                                       nullptr, &font, &error),
              TARVEN_OK)
        << error.message;
    // The font uses the caller's block itself while it is open, so releasing it before
    // tarven_close would leave the font without its bytes.
    EXPECT_TRUE(releases.blocks.empty());
    EXPECT_EQ(drawing_of(font, 'A'), drawing_of(OpenFont(outline_bytes).get(), 'A'));
    tarven_close(font);
    // Comparing the whole list checks both the pointer and the number of releases.
    EXPECT_EQ(releases.blocks, std::vector<void*>{data});

    // Every way a call fails gives the bytes back before it returns.
    Bytes bad = outline_bytes;
    // Turns over every bit of the first byte, which spoils the magic and leaves the size as it
    // was.
    bad[0] ^= 0xFF;
    const tarven_allocator half{nullptr, nullptr, nullptr};
    struct Case {
        const Bytes* bytes;
        const tarven_allocator* allocator;
        bool place;
        tarven_result expected;
    };
    for (const Case& c : std::vector<Case>{
             {&bad, nullptr, true, TARVEN_ERROR_BAD_MAGIC},
             {&outline_bytes, &half, true, TARVEN_ERROR_INVALID_ARGUMENT},
             {&outline_bytes, nullptr, false, TARVEN_ERROR_INVALID_ARGUMENT},
         }) {
        releases.blocks.clear();
        data = malloc_copy(*c.bytes);
        font = reinterpret_cast<tarven_font*>(&releases);
        EXPECT_EQ(tarven_open_memory_owned(data, c.bytes->size(), Releases::release, &releases,
                                           c.allocator, c.place ? &font : nullptr, &error),
                  c.expected);
        EXPECT_EQ(releases.blocks, std::vector<void*>{data});
        if (c.place) {
            EXPECT_EQ(font, nullptr);
        }
    }
    // Without a way to give them back the bytes are not taken.
    EXPECT_EQ(tarven_open_memory_owned(data = malloc_copy(outline_bytes), outline_bytes.size(),
                                       nullptr, nullptr, nullptr, &font, &error),
              TARVEN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(font, nullptr);
    std::free(data);
}

TEST(OwnedBytes, EveryAllocationThatFailsStillClosesTheReaderAndReleasesTheBytesOnce) {
    const Bytes outline_bytes = read_file(example_path("shapes-cubic.tfn"));
    OpenFont outline(outline_bytes);
    tarven_buffer buffer{};
    ASSERT_EQ(tarven_pack(outline.get(), &buffer, nullptr), TARVEN_OK);
    const Bytes packed_bytes = take(buffer);
    bool done = false;
    // As in the allocator test, the failure moves one allocation further each round. The reader
    // and the owned bytes share one counter, so rounds that get past the first half fail somewhere
    // in the second.
    for (std::size_t fail_from = 0; !done; ++fail_from) {
        SCOPED_TRACE(fail_from);
        CountingAllocator counter;
        counter.fail_from = fail_from;
        const tarven_allocator hooks = counter.hooks();
        BytesReader reader{packed_bytes};
        const tarven_reader r = reader.reader();
        tarven_font* font = nullptr;
        tarven_result result = tarven_open_reader(&r, packed_bytes.size(), &hooks, &font, nullptr);
        if (result == TARVEN_OK) {
            BytesWriter writer;
            const tarven_writer w = writer.writer();
            result = tarven_unpack_to_writer(font, &w, nullptr, nullptr);
            // A failed unpack may have written some pieces already, so the contents are checked
            // only when it reports success.
            EXPECT_TRUE(result != TARVEN_OK || writer.bytes == outline_bytes);
        }
        tarven_close(font);
        // Holds on either path: a failed open has closed the reader itself and leaves the font
        // null, and a successful one leaves that to tarven_close.
        EXPECT_EQ(reader.closes, 1);
        Releases releases;
        tarven_font* owner = nullptr;
        void* data = malloc_copy(packed_bytes);
        const tarven_result owned = tarven_open_memory_owned(
            data, packed_bytes.size(), Releases::release, &releases, &hooks, &owner, nullptr);
        tarven_close(owner);
        EXPECT_EQ(releases.blocks, std::vector<void*>{data});
        EXPECT_TRUE(result == TARVEN_OK || result == TARVEN_ERROR_NO_MEMORY)
            << tarven_result_name(result);
        EXPECT_TRUE(owned == TARVEN_OK || owned == TARVEN_ERROR_NO_MEMORY)
            << tarven_result_name(owned);
        EXPECT_TRUE(counter.live.empty());
        done = result == TARVEN_OK && owned == TARVEN_OK;
    }
}

} // namespace
