// Decoding packed glyphs: where each font type's glyphs end, the shortest
// reading, and every way the bits can fail to decode. Also the packer's
// refusals as the format library's encoder reports them.
#include "coding.h"
#include "core_support.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "packing.h"
#include "worked_example.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tarven::core::Bytes;

// The worked example's table.
tarven::core::CodingTable worked_table() {
    // Four bytes make one entry, so the byte count over 4 is the table's size. Entry 0 is the
    // table's own header and not a node of the tree; the root is entry 1.
    tarven::core::CodingTable table(worked_example::TABLE.size() / 4);
    for (std::size_t k = 0; k < table.size(); ++k) {
        const std::uint8_t* entry = &worked_example::TABLE[4 * k];
        table[k] = {entry[0], entry[1], entry[2], entry[3]};
    }
    return table;
}

// 0x00 is code 0, 0xFF code 1.
tarven::core::CodingTable two_leaf_table() {
    // The first byte of entry 0 counts the internal nodes, here 1. Entry 1 is the root: its left
    // and right symbols, then its left and right child nodes. A child of 0 means that side is a
    // leaf, as entry 0 is never a node.
    return {{1, 0, 0, 0}, {0x00, 0xFF, 0, 0}};
}

// A packed font whose only glyph is `glyph`, with the given table.
struct OneGlyph {
    tarven::core::PackedFont font;
    Bytes file;
};

OneGlyph one_glyph(tarven::FontType type, const tarven::core::CodingTable& table,
                   const Bytes& glyph) {
    OneGlyph made;
    made.font.header.type = type;
    made.font.header.packed = true;
    made.font.header.width = 256;
    made.font.header.height = 256;
    made.font.header.entry_count = 2;
    made.font.coding_table = table;
    // Glyph k lies between pointers k and k + 1, counted from the start of the file. The file here
    // holds the glyph's bytes alone, without header or table, so the glyph starts at 0 and ends at
    // its own size. An empty glyph gives two equal pointers.
    made.font.pointers = {0, static_cast<std::uint32_t>(glyph.size())};
    made.file = glyph;
    return made;
}

struct DecodeCase {
    const char* name;
    tarven::FontType type;
    tarven::core::CodingTable table;
    Bytes glyph;
    Bytes form; // expected when `fault` is empty
    // Bits left behind the last code of the reading. 0xC0 in the worked table is 11 for 0x00 and
    // then 000000, so 6 bits are left.
    std::size_t filler_bits;
    // How many more codes those left bits could hold, each giving a longer reading: with 0xFE as
    // 00, the 6 bits behind 0xC0 hold 3. It is 0 for the cubic glyphs here, where END_GLYPH
    // settles the end.
    int further_readings;
    // Set where longer readings exist and the bytes themselves do not settle which one was meant.
    // A linear glyph that is just its terminator has 6 further readings and is still certain.
    bool uncertain;
    // A part of the expected message, or an empty string for a glyph that must decode. With a
    // fault given, the expected form and counts are not looked at.
    const char* fault;
};

TEST(GlyphDecoding, EndsWhereEachFontTypeSays) {
    using tarven::CUBIC_OUTLINE;
    using tarven::CUBIC_OUTLINE_NEW;
    using tarven::LINEAR_OUTLINE;
    const tarven::core::CodingTable w = worked_table();
    const tarven::core::CodingTable t = two_leaf_table();
    // In the worked table 0xFE is 00, 0x01 is 01 and 0x00 is 11, so 0x53, 01 01 00 11, gives 0x01
    // 0x01 0xFE 0x00 and no filler. With two leaves each bit is one byte: 0x10 gives 0x00 0x00
    // 0x00 0xFF and leaves four bits. A drawing code with its point takes three bytes in a cubic
    // form, so that 0xFF is the next drawing code and ends the glyph, while in 0x40 0x08 the first
    // 0xFF is a coordinate.
    const DecodeCase cases[] = {
        {"15 bits and one filler bit",
         CUBIC_OUTLINE_NEW,
         w,
         {0xE2, 0x92},
         {0x00, 0x81, 0x02, 0xFE, 0x03},
         1,
         0,
         false,
         ""},
        {"exactly 8 bits", CUBIC_OUTLINE_NEW, w, {0x53}, {0x01, 0x01, 0xFE, 0x00}, 0, 0, false, ""},
        {"filler that reads as three more 0xFE",
         CUBIC_OUTLINE_NEW,
         w,
         {0xC0},
         {0x00},
         6,
         3,
         true,
         ""},
        {"the shortest reading stops early",
         CUBIC_OUTLINE_NEW,
         w,
         {0x10},
         {0xFE, 0x01},
         4,
         2,
         true,
         ""},
        {"an empty glyph", CUBIC_OUTLINE_NEW, w, {}, {}, 0, 0, false, ""},
        {"bits running out inside a code",
         CUBIC_OUTLINE_NEW,
         w,
         {0x02},
         {},
         0,
         0,
         false,
         "the bits run out inside a code, after 3 bytes"},
        {"exactly 16384 bytes", CUBIC_OUTLINE_NEW, t, Bytes(2048, 0xFF), Bytes(16384, 0xFF), 0, 0,
         false, ""},
        {"past 16384 bytes",
         CUBIC_OUTLINE_NEW,
         t,
         Bytes(2049, 0xFF),
         {},
         0,
         0,
         false,
         "decodes past 16384 bytes"},
        {"cubic: END_GLYPH and filler",
         CUBIC_OUTLINE,
         t,
         {0x10},
         {0x00, 0x00, 0x00, 0xFF},
         4,
         0,
         false,
         ""},
        {"cubic: 0xFF as a coordinate ends nothing",
         CUBIC_OUTLINE,
         t,
         {0x40, 0x08},
         {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
         3,
         0,
         false,
         ""},
        {"cubic: an empty code slot", CUBIC_OUTLINE, t, {}, {}, 0, 0, false, ""},
        {"cubic: no END_GLYPH",
         CUBIC_OUTLINE,
         t,
         {0x00},
         {},
         0,
         0,
         false,
         "the bits end before END_GLYPH, after 8 bytes"},
        {"cubic: filler not 0",
         CUBIC_OUTLINE,
         t,
         {0x11},
         {},
         0,
         0,
         false,
         "filler bits behind END_GLYPH are not 0"},
        {"cubic: a whole byte behind END_GLYPH",
         CUBIC_OUTLINE,
         t,
         {0x10, 0x00},
         {},
         0,
         0,
         false,
         "12 bits follow END_GLYPH"},
        {"linear: the terminator alone", LINEAR_OUTLINE, t, {0x00}, {0x00, 0x00}, 6, 6, false, ""},
        {"linear: a negative count ends the walk",
         LINEAR_OUTLINE,
         t,
         {0x40},
         {0x00, 0xFF},
         6,
         6,
         false,
         ""},
        {"linear: bytes behind the terminator",
         LINEAR_OUTLINE,
         t,
         {0x00, 0x80},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
         7,
         7,
         true,
         ""},
        {"linear: no terminator", LINEAR_OUTLINE, t, {0x80}, {0xFF}, 7, 7, true, ""},
        {"linear: no terminator and no clean end",
         LINEAR_OUTLINE,
         w,
         {0x02},
         {},
         0,
         0,
         false,
         "the bits run out inside a code"},
    };
    for (const DecodeCase& c : cases) {
        const OneGlyph made = one_glyph(c.type, c.table, c.glyph);
        const tarven::core::Result<tarven::core::DecodedGlyph> decoded =
            tarven::core::decode_glyph(made.font, made.file, 0);
        // A fault is matched by its kind and a part of its text, so the words around that part may
        // differ. The case ends here because a failed result has no value to compare.
        if (*c.fault != '\0') {
            ASSERT_FALSE(decoded.ok()) << c.name;
            EXPECT_EQ(decoded.error().kind, tarven::core::ErrorKind::BAD_GLYPH) << c.name;
            EXPECT_NE(decoded.error().message.find(c.fault), std::string::npos)
                << c.name << ": " << decoded.error().message;
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded.value().form, c.form) << c.name;
        EXPECT_EQ(decoded.value().filler_bits, c.filler_bits) << c.name;
        EXPECT_EQ(decoded.value().further_readings, c.further_readings) << c.name;
        EXPECT_EQ(decoded.value().end_uncertain, c.uncertain) << c.name;
    }
}

// Long glyphs are read a run of codes at a time far from their end and code
// by code near it: both give the forms the packer coded, up to 16384 bytes.
TEST(GlyphDecoding, LongGlyphsGiveTheirFormsBack) {
    for (tarven::FontType type :
         {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
        tarven::core::OutlineFont font = core_test::random_font(type, 4, 12);
        core_test::Random random(type + 20);
        for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
            Bytes& glyph = font.glyphs[k];
            glyph.clear();
            // Glyph 0 gets the whole buffer size, the longest form that still decodes; the others
            // get 500 to 8499 bytes.
            const int size = k == 0 ? tarven::GLYPH_BUFFER_SIZE : 500 + random.below(8000);
            if (type == tarven::CUBIC_OUTLINE_NEW) {
                // Any bytes will do for this type, which has no drawing codes to keep in order
                // here, so the glyph is filled to exactly `size` and the building below is
                // skipped.
                glyph = core_test::random_bytes(random, size);
                continue;
            }
            // Polylines or lines of small steps, up to `size` bytes.
            int x = 0;
            int y = 0;
            // A linear step adds a count of 2 bytes and ten points of 2 bytes, 22 in all, and the
            // terminator 2 more. Asking for 24 free bytes keeps the finished glyph within `size`.
            while (static_cast<int>(glyph.size()) + 24 <= size) {
                if (type == tarven::LINEAR_OUTLINE) {
                    tarven::core::append_u16(glyph, 10);
                    for (int i = 0; i < 10; ++i) {
                        // Steps of 0 to 2 wrapped at the width keep each point on the grid; the
                        // packer refuses a point off it. The same holds for y and the height.
                        x = (x + random.below(3)) % font.width;
                        y = (y + random.below(3)) % font.height;
                        glyph.insert(glyph.end(),
                                     {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
                    }
                } else {
                    // The glyph was cleared above, so it is empty just once, and the outline opens
                    // with a MOVE_TO before its first LINE_TO.
                    glyph.push_back(glyph.empty() ? tarven::MOVE_TO : tarven::LINE_TO);
                    x = (x + random.below(3)) % font.width;
                    y = (y + random.below(3)) % font.height;
                    const Bytes point = core_test::cubic_point(x, y);
                    glyph.insert(glyph.end(), point.begin(), point.end());
                }
            }
            // Both endings are needed for a sound glyph: a count of 0 closes the list of
            // polylines, and END_GLYPH closes a cubic outline.
            if (type == tarven::LINEAR_OUTLINE) {
                tarven::core::append_u16(glyph, 0);
            } else {
                glyph.push_back(tarven::END_GLYPH);
            }
        }
        const Bytes packed = tarven::core::pack_font(font).value();
        const tarven::core::PackedFont layout = tarven::core::read_packed_font(packed).value();
        const tarven::core::Grid grid{type, font.width, font.height};
        for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
            const tarven::core::Result<tarven::core::DecodedGlyph> decoded =
                tarven::core::decode_glyph(layout, packed, k);
            ASSERT_TRUE(decoded.ok()) << type << " " << k << ": " << decoded.error().message;
            // Decoding stops at the transformed bytes and does not undo the transform, so the
            // source glyph is put through the same transform before the two are compared.
            const Bytes form =
                tarven::core::forward_transform(grid, font.glyphs[k], static_cast<int>(k)).value();
            // The reading given is the shortest one, which can be shorter than what was packed. In
            // the worked table 0xFE 0x01 0xFE 0xFE packs to 0x10 and reads back as 0xFE 0x01, so
            // such glyphs are left out of the comparison.
            if (!decoded.value().end_uncertain) {
                EXPECT_EQ(decoded.value().form, form) << type << " " << k;
            }
        }
    }
}

// Two glyphs decoded side by side give what each gives alone, faults and
// what the reading tells of the end included, for sound and damaged bits.
// What decode() gives for `bits` is `decoded` and `fault`.
void expect_same_decoding(const tarven::core::Decoder& decoder, tarven::FontType type,
                          const tarven::core::GlyphBits& bits,
                          const tarven::core::DecodedGlyph& decoded,
                          const std::optional<tarven::core::Error>& fault) {
    tarven::core::DecodedGlyph alone;
    const std::optional<tarven::core::Error> alone_fault =
        decode_packed_glyph(decoder, type, bits, alone);
    // An ASSERT in a helper leaves the helper and not the test, so the caller goes on with the
    // next glyph. It also guards the lines below, which read both faults once one is known to
    // exist.
    ASSERT_EQ(alone_fault.has_value(), fault.has_value()) << type << " " << bits.length;
    if (alone_fault) {
        EXPECT_EQ(alone_fault->message, fault->message);
        // After a fault just the messages have to agree; what was written to the two glyphs by
        // then is not compared.
        return;
    }
    EXPECT_EQ(alone.form, decoded.form) << type << " " << bits.length;
    EXPECT_EQ(alone.code_bits, decoded.code_bits);
    EXPECT_EQ(alone.filler_bits, decoded.filler_bits);
    EXPECT_EQ(alone.further_readings, decoded.further_readings);
    EXPECT_EQ(alone.zero_symbol, decoded.zero_symbol);
    EXPECT_EQ(alone.end_uncertain, decoded.end_uncertain);
    EXPECT_EQ(alone.bytes_behind_end, decoded.bytes_behind_end);
    EXPECT_EQ(alone.terminated, decoded.terminated);
}

// Glyphs decoded in groups, side by side in the decoder's lanes, give what
// each glyph decoded alone gives: every form, end and fault, for groups of
// every size, on whole fonts and on fonts with flipped bits.
TEST(GlyphDecoding, GroupsGiveWhatSingleGlyphsGive) {
    for (tarven::FontType type :
         {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
        tarven::core::OutlineFont font = core_test::random_font(type, 8, 30, true);
        core_test::Random random(type + 40);
        for (Bytes& glyph : font.glyphs) {
            if (type == tarven::CUBIC_OUTLINE_NEW) {
                glyph = core_test::random_bytes(random, random.below(3000));
            }
        }
        const Bytes packed = tarven::core::pack_font(font).value();
        const tarven::core::PackedFont layout = tarven::core::read_packed_font(packed).value();
        const tarven::core::Decoder decoder(layout.coding_table);
        constexpr std::size_t GROUP = tarven::core::GlyphDecoding::GROUP;
        // One stretch of FORM_ROOM bytes for each lane, enough for a full group. It is made once
        // and used again by every call below, so nothing may be expected of its contents between
        // calls.
        std::vector<std::uint8_t> room(GROUP * tarven::core::FORM_ROOM);
        for (int flips = 0; flips < 40; ++flips) {
            Bytes damaged = packed;
            // The first pass leaves the font whole; each later one flips a single bit in a fresh
            // copy, so damage does not add up.
            if (flips > 0) {
                // Bits are numbered from the start of the file with the highest bit of a byte
                // first, and the choice begins at the first glyph. The header, pointers and table
                // stay as they were, so `layout`, read from the sound font, still fits the damaged
                // one. With glyphs from byte 24 and a draw of 11 the bit is 203: byte 25, mask
                // 0x10.
                const int bit =
                    8 * static_cast<int>(layout.pointers[0]) +
                    random.below(8 * static_cast<int>(packed.size() - layout.pointers[0]));
                damaged[static_cast<std::size_t>(bit / 8)] ^=
                    static_cast<std::uint8_t>(0x80 >> (bit % 8));
            }
            tarven::core::MemorySource source(damaged);
            // The size runs from 1 to GROUP and starts over, so partly filled groups are decoded
            // as well as full ones.
            const std::size_t group = 1 + static_cast<std::size_t>(flips) % GROUP;
            for (std::size_t k = 0; k < layout.glyph_count(); k += group) {
                // The last group takes what is left when the glyph count is no multiple of the
                // group size. Only the first `count` places of the arrays below are then used.
                const std::size_t count = std::min(group, layout.glyph_count() - k);
                tarven::core::GlyphBits bits[GROUP];
                tarven::core::DecodedGlyph together[GROUP];
                std::optional<tarven::core::Error> faults[GROUP];
                for (std::size_t j = 0; j < count; ++j) {
                    // Loading must succeed even for damaged fonts, since it is the decoding that
                    // is meant to meet the flipped bit.
                    ASSERT_FALSE(load_packed_glyph(decoder, source, layout, k + j, bits[j]));
                }
                decode_packed_glyphs(decoder, type, count, bits, together, faults, room.data());
                for (std::size_t j = 0; j < count; ++j) {
                    expect_same_decoding(decoder, type, bits[j], together[j], faults[j]);
                }
            }
        }
    }
}

// A random tree of `leaves` leaves (2 to 256), as a coding table: each new
// internal node takes the place of a random leaf, or of a leaf of the newest
// node with chance `deep` in 8, which grows codes up to 255 bits. The bytes
// 0x00, 0x01, 0x02, 0xFE and 0xFF, which end glyphs, are leaves wherever
// there is room for them.
tarven::core::CodingTable random_table(core_test::Random& random, int leaves, int deep) {
    // A side of a node that has no child yet: side 0 is the left, 1 the right. What is still open
    // at the end becomes a leaf.
    struct Slot {
        std::size_t node;
        int side;
    };
    // A tree of n leaves has n - 1 internal nodes, and entry 0 comes on top, so the table has as
    // many entries as leaves. 256 leaves give a node count of 255, which still fits the first
    // byte.
    tarven::core::CodingTable table(static_cast<std::size_t>(leaves));
    table[0] = {static_cast<std::uint8_t>(leaves - 1), static_cast<std::uint8_t>(random.next()),
                static_cast<std::uint8_t>(random.next()), static_cast<std::uint8_t>(random.next())};
    std::vector<Slot> slots = {{1, 0}, {1, 1}};
    for (std::size_t node = 2; node < table.size(); ++node) {
        // The newest node's two sides are the last two slots, as they are pushed last. With `deep`
        // at 8 each node hangs from the one before, a chain whose longest code has as many bits as
        // there are nodes; with 0 any open side is equally likely.
        const std::size_t pick =
            random.below(8) < deep
                ? slots.size() - 1 - static_cast<std::size_t>(random.below(2))
                : static_cast<std::size_t>(random.below(static_cast<int>(slots.size())));
        // A copy, because the erase below moves the slots and a reference would then name another
        // one. One slot goes and two come for each node, so the two at the start grow to `leaves`
        // by the end.
        const Slot slot = slots[pick];
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(pick));
        (slot.side == 0 ? table[slot.node].left_node : table[slot.node].right_node) =
            static_cast<std::uint8_t>(node);
        slots.push_back({node, 0});
        slots.push_back({node, 1});
    }
    std::vector<std::uint8_t> values = {0x00, 0x01, 0x02, 0xFE, 0xFF};
    for (int v = 3; v < 0xFE; ++v) {
        values.push_back(static_cast<std::uint8_t>(v));
    }
    // With fewer than five leaves just the first values of the list fit: two leaves take 0x00 and
    // 0x01.
    const std::size_t fixed = std::min<std::size_t>(5, slots.size());
    // Shuffles the values from `fixed` on among themselves and leaves the ones before it in front,
    // so that they are among those handed out.
    for (std::size_t i = values.size() - 1; i > fixed; --i) {
        std::swap(values[i], values[fixed + static_cast<std::size_t>(
                                                random.below(static_cast<int>(i - fixed + 1)))]);
    }
    // Mixes the front values too, so that which of them gets which leaf changes from tree to tree.
    for (std::size_t i = 0; i < fixed; ++i) {
        std::swap(values[i],
                  values[static_cast<std::size_t>(random.below(static_cast<int>(fixed)))]);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        (slots[i].side == 0 ? table[slots[i].node].left_symbol
                            : table[slots[i].node].right_symbol) = values[i];
    }
    return table;
}

// Every byte value a code of 8 bits, in random order: the tree of 256
// leaves in which node i has nodes 2i and 2i + 1 below it, from node 128 on
// two leaves.
tarven::core::CodingTable eight_bit_table(core_test::Random& random) {
    tarven::core::CodingTable table(256);
    table[0] = {255, static_cast<std::uint8_t>(random.next()),
                static_cast<std::uint8_t>(random.next()), static_cast<std::uint8_t>(random.next())};
    std::vector<std::uint8_t> values(256);
    for (int v = 0; v < 256; ++v) {
        values[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    }
    for (std::size_t i = values.size() - 1; i > 0; --i) {
        std::swap(values[i],
                  values[static_cast<std::size_t>(random.below(static_cast<int>(i + 1)))]);
    }
    // Node 127 has nodes 254 and 255 below it, the last that exist. Seven steps lead from node 1
    // to a node from 128 on and the eighth picks its leaf; node 255 takes values 254 and 255, so
    // each value is used once.
    for (std::size_t node = 1; node < 256; ++node) {
        if (node < 128) {
            table[node].left_node = static_cast<std::uint8_t>(2 * node);
            table[node].right_node = static_cast<std::uint8_t>(2 * node + 1);
        } else {
            table[node].left_symbol = values[2 * (node - 128)];
            table[node].right_symbol = values[2 * (node - 128) + 1];
        }
    }
    return table;
}

// A form of about `length` bytes of the tree's byte values: polylines, drawing
// codes or plain bytes as `type` reads them, with random bytes between.
Bytes random_form(core_test::Random& random, tarven::FontType type,
                  const tarven::core::CodeSet& codes, int length) {
    // A code length of 0 marks a byte value the tree lacks. Drawing from the others keeps the form
    // packable with these codes.
    std::vector<std::uint8_t> alphabet;
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        if (codes[v].length != 0) {
            alphabet.push_back(static_cast<std::uint8_t>(v));
        }
    }
    const auto any = [&] { return alphabet[random.below(static_cast<int>(alphabet.size()))]; };
    const auto has = [&](std::uint8_t v) { return codes[v].length != 0; };
    Bytes form;
    // The length is checked before a step is added, and a step adds up to 6 bytes, so the form can
    // pass `length` by 5.
    while (static_cast<int>(form.size()) < length) {
        const int pick = random.below(4);
        if (type == tarven::LINEAR_OUTLINE && pick == 0 && has(0x00) && has(0x02)) {
            // A polyline of two points: the count 2, low byte first, then four coordinate bytes.
            // Both count bytes need a code in this tree.
            form.insert(form.end(), {0x02, 0x00, any(), any(), any(), any()});
        } else if (type == tarven::LINEAR_OUTLINE && pick == 1 && has(0x00) &&
                   random.below(16) == 0) {
            // A terminator in the midst of the form, kept rare by the draw of 1 in 16, since
            // whatever follows it lies behind the glyph's end.
            form.insert(form.end(), {0x00, 0x00});
        } else if (type == tarven::CUBIC_OUTLINE && pick == 0 && has(0x01)) {
            form.insert(form.end(), {0x01, any(), any()});
        } else if (type == tarven::CUBIC_OUTLINE && pick == 1 && has(0xFF) &&
                   random.below(16) == 0) {
            form.push_back(0xFF);
        } else {
            form.push_back(any());
        }
    }
    // One cubic form in four gets no END_GLYPH here, so the missing end is met too. A form of
    // length 0 can come out as this one byte.
    if (type == tarven::CUBIC_OUTLINE && has(0xFF) && random.below(4) != 0) {
        form.push_back(0xFF);
    }
    return form;
}

// The bits of `packed` as Decoder::load gives them.
tarven::core::GlyphBits bits_of(const tarven::core::Decoder& decoder, const Bytes& packed) {
    tarven::core::GlyphBits bits;
    // The full length is kept even where fewer bytes are loaded, so a glyph longer than the
    // decoder's reach still shows its true size.
    bits.length = packed.size();
    const std::size_t loaded = std::min(packed.size(), decoder.reach());
    bits.data.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(loaded));
    // Zero bytes follow the loaded ones, PADDING of them, and they do not count in `length`.
    bits.data.resize(loaded + tarven::core::Decoder::PADDING, 0);
    return bits;
}

// Random trees with codes of 1 to 255 bits, and trees whose codes all have
// 8 bits, glyphs of 0 to 16384 bytes of every font type, whole, cut short,
// flipped or followed by more bits: decoded in groups of every size, each
// glyph gives what it gives alone.
TEST(GlyphDecoding, GroupsOfRandomCodesGiveWhatSingleGlyphsGive) {
    core_test::Random random(77);
    constexpr std::size_t GROUP = tarven::core::GlyphDecoding::GROUP;
    std::vector<std::uint8_t> room(GROUP * tarven::core::FORM_ROOM);
    // The eight sizes and the nine values of `deep` go round at different paces, so a size meets
    // another depth each time: two leaves come with 0 in round 0 and with 8 in round 8. From round
    // 24 on the tree is the even one and the size goes unused.
    const int leaf_counts[] = {2, 3, 5, 9, 40, 130, 256, 256};
    for (int round = 0; round < 32; ++round) {
        const int leaves = leaf_counts[round % 8];
        const tarven::core::CodingTable table =
            round < 24 ? random_table(random, leaves, round % 9) : eight_bit_table(random);
        ASSERT_FALSE(tarven::core::check_coding_table(table)) << round;
        const tarven::core::Decoder decoder(table);
        const tarven::core::CodeSet codes = tarven::core::assign_codes(table);
        tarven::core::CodeTable coder;
        coder.set_codes(codes.data());
        for (tarven::FontType type :
             {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
            tarven::core::GlyphBits bits[GROUP];
            for (std::size_t j = 0; j < GROUP; ++j) {
                const int sizes[] = {0,
                                     1,
                                     7,
                                     random.below(400),
                                     random.below(3000),
                                     tarven::GLYPH_BUFFER_SIZE - random.below(2),
                                     tarven::GLYPH_BUFFER_SIZE + 1};
                // With codes above 40 bits the two sizes near the buffer's end are left out: 16384
                // bytes at 255 bits each would pack to 522240 bytes.
                const int length = sizes[random.below(decoder.longest_code() > 40 ? 5 : 7)];
                Bytes packed;
                tarven::core::pack_form(coder, random_form(random, type, codes, length), packed);
                switch (random.below(6)) {
                case 0: // cut short
                    // Takes off 1 to 3 bytes, but no more than there are, as an empty form can
                    // pack to nothing.
                    packed.resize(packed.size() -
                                  std::min<std::size_t>(packed.size(), 1 + random.below(3)));
                    break;
                case 1: // a bit flipped
                    if (!packed.empty()) {
                        packed[random.below(static_cast<int>(packed.size()))] ^=
                            static_cast<std::uint8_t>(1u << random.below(8));
                    }
                    break;
                case 2: // more bits behind
                    for (int extra = 1 + random.below(40); extra > 0; --extra) {
                        packed.push_back(static_cast<std::uint8_t>(random.next()));
                    }
                    break;
                case 3: // no codes at all
                    packed = core_test::random_bytes(random, random.below(200));
                    break;
                // Draws 4 and 5 leave the glyph whole, so about a third of them are sound in their
                // bits.
                default:
                    break;
                }
                bits[j] = bits_of(decoder, packed);
            }
            const std::size_t group = 1 + static_cast<std::size_t>(random.below(GROUP));
            tarven::core::DecodedGlyph together[GROUP];
            std::optional<tarven::core::Error> faults[GROUP];
            decode_packed_glyphs(decoder, type, group, bits, together, faults, room.data());
            for (std::size_t j = 0; j < group; ++j) {
                expect_same_decoding(decoder, type, bits[j], together[j], faults[j]);
            }
        }
    }
}

// END_GLYPH far from a cubic glyph's end is met in a run of codes: the
// glyph is read again code by code to say how many bits follow it.
TEST(GlyphDecoding, EndGlyphFarFromTheEndIsNamedExactly) {
    // 0x00 is code 0, 0xFF code 1: END_GLYPH, then 99 codes of 0x00.
    const tarven::core::CodingTable table = two_leaf_table();
    Bytes glyph(13, 0x00);
    // The first bit is the code of 0xFF, END_GLYPH at once. Behind it come 7 bits of this byte and
    // 12 bytes of 8 bits, the 103 that the message must name.
    glyph[0] = 0x80;
    const OneGlyph made = one_glyph(tarven::CUBIC_OUTLINE, table, glyph);
    const tarven::core::Result<tarven::core::DecodedGlyph> decoded =
        tarven::core::decode_glyph(made.font, made.file, 0);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().message.find("103 bits follow END_GLYPH"), std::string::npos)
        << decoded.error().message;
}

TEST(FormatPacking, RefusesWhatThePackerRefuses) {
    tarven::core::OutlineFont font = core_test::random_font(tarven::CUBIC_OUTLINE, 3, 4);
    // On a grid 64 wide the last column is 63, so the point (64, 0) below is off it by one.
    font.width = 64;
    font.height = 48;
    struct Case {
        const char* name;
        std::size_t glyph;
        Bytes bytes;
        const char* fault;
    };
    const Case cases[] = {
        {"off the grid", 1, core_test::concat({{0x00}, core_test::cubic_point(64, 0), {0xFF}}),
         "glyph 1 (code "},
        {"no drawing code", 2, {0x02, 0xFF}, "Error in the input data"},
        {"too long", 3, Bytes(16385, 0xFF), "Data too long !"},
    };
    for (const Case& c : cases) {
        tarven::core::OutlineFont bad = font;
        // Each glyph starts as a lone END_GLYPH, which packs, so the refusal can only come from
        // the one that is replaced next.
        bad.glyphs = {{0xFF}, {0xFF}, {0xFF}, {0xFF}};
        bad.glyphs[c.glyph] = c.bytes;
        const tarven::core::Result<Bytes> packed = tarven::core::pack_font(bad);
        ASSERT_FALSE(packed.ok()) << c.name;
        EXPECT_NE(packed.error().message.find(c.fault), std::string::npos)
            << c.name << ": " << packed.error().message;
    }
}

TEST(FormatPacking, AFontWithoutGlyphsIs24Bytes) {
    tarven::core::OutlineFont font;
    // A last code one below the first is how a font without glyphs is written: 4 - 5 + 1 is 0.
    font.first_code = 5;
    font.last_code = 4;
    const Bytes packed = tarven::core::pack_font(font).value();
    // 12 bytes of header, one pointer and a table of two entries. The pointer is 0x18, 24, the end
    // of the file, since even without glyphs there is one pointer more than glyphs. The table
    // still has its smallest tree, one node with the leaves 0xFE and 0xFF.
    EXPECT_EQ(packed,
              (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0x05, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00,
                     0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00}));
    EXPECT_TRUE(tarven::core::unpack_font(packed).value().font.glyphs.empty());
}

} // namespace
