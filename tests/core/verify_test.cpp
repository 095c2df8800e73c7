// verify: each way a pair can differ is found and named, including a packed
// font that decodes right but is not what the packer makes.
#include "core_support.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "packing.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using tarven::core::Bytes;

// Glyph 1 is fixed by hand because a case in the test below patches one of its coordinates at a
// known byte; the other three come from the generator with a fixed seed. Codes 65 to 68 give four
// glyphs, so glyph 1 is code 66.
tarven::core::OutlineFont cubic_font() {
    tarven::core::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE;
    font.first_code = 65;
    font.last_code = 68;
    font.width = 64;
    font.height = 48;
    core_test::Random random(9);
    for (int k = 0; k < 4; ++k) {
        font.glyphs.push_back(core_test::random_cubic_glyph(random, 64, 48, false));
    }
    font.glyphs[1] = core_test::concat(
        {{0x00}, core_test::cubic_point(5, 6), {0x01}, core_test::cubic_point(7, 8), {0xFF}});
    return font;
}

// The same forms coded with every node's children swapped: a packed font
// that decodes to the right glyphs but is not what the packer makes.
Bytes mirrored(const tarven::core::OutlineFont& font) {
    const Bytes packed = tarven::core::pack_font(font).value();
    const tarven::core::PackedFont layout = tarven::core::read_packed_font(packed).value();
    tarven::core::CodingTable table = layout.coding_table;
    // Symbols and nodes are swapped together, so each child keeps its own meaning and only its
    // side changes. Entry 0 is left as it is.
    for (std::size_t k = 1; k < table.size(); ++k) {
        std::swap(table[k].left_symbol, table[k].right_symbol);
        std::swap(table[k].left_node, table[k].right_node);
    }
    tarven::core::CodeTable coder;
    // The codes are derived from the swapped table, so the bits written below agree with the table
    // stored in the file.
    coder.set_codes(tarven::core::assign_codes(table).data());
    const std::size_t table_offset = tarven::core::coding_table_offset(layout.header.entry_count);
    // Copies all that stands before the coding table. The glyph offsets in it still fit the old
    // streams and are overwritten one by one below.
    Bytes out(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(table_offset));
    for (const tarven::CodingTableEntry& e : table) {
        // The order of these four bytes is the file's entry layout. Byte 2 is left_node, which is
        // where the mirrored case expects the first difference: 2 after the swap, 3 from the
        // packer.
        out.insert(out.end(), {e.left_symbol, e.right_symbol, e.left_node, e.right_node});
    }
    const tarven::core::Grid grid{font.type, font.width, font.height};
    for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
        // Taken before the glyph's code is appended, so it is the file position where that code
        // starts.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        for (int i = 0; i < 4; ++i) {
            // Offsets start at byte 12, four bytes each, lowest byte first: glyph 1 has bytes 16
            // to 19, and an offset of 0x0123 is stored as 23 01 00 00.
            out[12 + 4 * k + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(offset >> (8 * i));
        }
        const Bytes form =
            tarven::core::forward_transform(grid, font.glyphs[k], static_cast<int>(k)).value();
        tarven::core::pack_form(coder, form, out);
    }
    const std::uint32_t end = static_cast<std::uint32_t>(out.size());
    // One more offset follows those of the glyphs and holds the end of the last one; with four
    // glyphs it is at byte 28.
    const std::size_t closing = 12 + 4 * font.glyphs.size();
    for (int i = 0; i < 4; ++i) {
        out[closing + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(end >> (8 * i));
    }
    return out;
}

// Each case damages a fresh copy of one good pair, then checks the culprit and a part of the
// message.
TEST(Verify, PassesTheRightPairAndNamesEveryDifference) {
    const tarven::core::OutlineFont font = cubic_font();
    const Bytes outline = tarven::core::write_outline_font(font);
    const Bytes packed = tarven::core::pack_font(font).value();
    // The untouched pair must pass first, or a failure below would prove nothing about the change
    // made.
    ASSERT_TRUE(tarven::core::verify_pair(outline, packed).ok);

    struct Case {
        const char* name;
        // Edits the font before it is written as the outline file; the packed file still comes
        // from the unchanged font.
        std::function<void(tarven::core::OutlineFont&)> change_outline; // before packing
        std::function<void(Bytes& outline, Bytes& packed)> change_files;
        tarven::core::Culprit culprit;
        // Only a part of the expected message, so that sizes and positions around it need not be
        // spelled out.
        std::string fault;
    };
    const auto none = [](tarven::core::OutlineFont&) {};
    const auto keep = [](Bytes&, Bytes&) {};
    const Case cases[] = {
        {"another grid", none, [](Bytes& o, Bytes&) { o[8] = 65; }, tarven::core::Culprit::PAIR,
         "header field width differs: outline 65, packed 64"},
        {"another type", none, [](Bytes& o, Bytes&) { o[3] = 0xFF; }, tarven::core::Culprit::PAIR,
         "the outline font is LINEAR_OUTLINE, the packed font CUBIC_OUTLINE"},
        {"one coordinate changed", none,
         [](Bytes& o, Bytes&) {
             // Glyph 1's LINE_TO x, byte 6 of the glyph, becomes 9.
             const std::size_t glyph = o[16] | o[17] << 8;
             o[glyph + 6] = 9;
         },
         tarven::core::Culprit::PAIR,
         "glyph 1 (code 66), byte 4 of its packed-stream form (code from file byte"},
        {"bytes behind END_GLYPH in the outline only", none,
         [&](Bytes& o, Bytes&) {
             // Works on a copy, since the shared font is used by later cases. Writing the whole
             // font again lets the offsets follow the longer glyph.
             tarven::core::OutlineFont other = font;
             other.glyphs[1].push_back(0x33);
             o = tarven::core::write_outline_font(other);
         },
         tarven::core::Culprit::PAIR, "checksum_low24 is"},
        {"a mirrored code", none, [&](Bytes&, Bytes& p) { p = mirrored(font); },
         tarven::core::Culprit::PAIR,
         "(coding table entry 1 byte 2) is 0x02, the packer makes 0x03"},
        {"bytes behind the last glyph", none, [](Bytes&, Bytes& p) { p.push_back(0); },
         tarven::core::Culprit::PAIR, "bytes long, the packer makes"},
        {"a glyph the packer refuses",
         [](tarven::core::OutlineFont& f) {
             // The y of 50 lies outside the grid height of 48.
             f.glyphs[2] = core_test::concat({{0x00}, core_test::cubic_point(1, 50), {0xFF}});
         },
         keep, tarven::core::Culprit::OUTLINE,
         "glyph 2 (code 67): the packer refuses it: Coordinates out of bounds"},
        {"a damaged packed font", none, [](Bytes&, Bytes& p) { p.pop_back(); },
         tarven::core::Culprit::PACKED, "points past the end of the file"},
        {"a damaged outline font", none, [](Bytes& o, Bytes&) { o.resize(5); },
         tarven::core::Culprit::OUTLINE, "inside its 12-byte header"},
    };
    for (const Case& c : cases) {
        tarven::core::OutlineFont changed = font;
        c.change_outline(changed);
        Bytes o = tarven::core::write_outline_font(changed);
        Bytes p = packed;
        c.change_files(o, p);
        const tarven::core::VerifyOutcome outcome = tarven::core::verify_pair(o, p);
        ASSERT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.culprit, c.culprit) << c.name;
        EXPECT_NE(outcome.error.message.find(c.fault), std::string::npos)
            << c.name << ": " << outcome.error.message;
    }
    // The mirrored code decodes to the right forms: only the bytes tell.
    EXPECT_TRUE(tarven::core::unpack_font(mirrored(font)).ok());
    // Also shows that mirrored() kept table, codes and offsets consistent, so its case above fails
    // for the different code and not for a broken file.
    EXPECT_EQ(tarven::core::unpack_font(mirrored(font)).value().font.glyphs, font.glyphs);
}

} // namespace
