/*
 * Turns a font that carries the table Trvn back into the outline font it was exported from.
 * import_own_sfnt unpacks WOFF2 where needed, indexes the sfnt tables, reads Trvn into the fields
 * and one glyph per code, and then fills the contours from CFF or glyf; Trvn comes first because
 * it says how many glyphs to expect. restore_own_font takes kept bytes as they stand and maps
 * other glyphs' contours back onto the grid, exactly where it can, through a Shape where it
 * cannot. The lower part handles what contours do not carry: the layout of the font's own file,
 * and Base64 text for binary data.
 */
#include "own_font.h"

#include "layout.h"
#include "outline.h"
#include "reader.h"
#include "shape.h"

#include <cmath>
#include <cstring>
#include <map>

#ifdef TARVEN_KIT_WOFF2_DECODE
#include <woff2/decode.h>
#include <woff2/output.h>
#endif

namespace kit {

namespace {

// Gives the readers' refusals one error kind and one opening, so `what` has to read as the end of
// that sentence.
Error not_ours(const std::string& what) {
    return Error{ErrorKind::BAD_SOURCE, "not as tarven-kit export writes it: " + what};
}

// ---- The sfnt container -------------------------------------------------------

struct Span {
    // For an sfnt table this counts from the start of the source; for an item of a CFF INDEX it
    // counts from the start of the CFF table. The two must not be mixed: read_cff adds the table's
    // own offset first.
    std::size_t offset = 0;
    std::size_t length = 0;
};

using Tables = std::map<std::uint32_t, Span>;

// Every span stored here has been checked against the size of the source, and table_reader and the
// pointer arithmetic further down rely on that. A tag listed twice keeps its last entry. On false,
// `tables` may already hold the entries read before the fault.
bool read_tables(const Bytes& source, Tables& tables) {
    Reader in(source);
    std::uint32_t version = 0;
    std::uint16_t count = 0;
    // The directory's records start at byte 12, behind the version, the count and three search
    // fields that are skipped unread.
    if (!in.read_u32_be(version) || !in.read_u16_be(count) || !in.seek(12)) {
        return false;
    }
    // The accepted versions are plain TrueType, OpenType with CFF outlines, and the older TrueType
    // tag. Which outline table is read does not depend on this value but on whether a CFF table is
    // present.
    if (version != 0x00010000 && version != tag_of("OTTO") && version != tag_of("true")) {
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        std::uint32_t tag = 0;
        std::uint32_t checksum = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        // The length is compared with what is left behind the offset, so no sum of the two can
        // wrap. With a source of 150 bytes and an offset of 100, a length of 50 passes and 51
        // fails. The checksum is read to step over it and is not compared.
        if (!in.read_u32_be(tag) || !in.read_u32_be(checksum) || !in.read_u32_be(offset) ||
            !in.read_u32_be(length) || offset > source.size() || length > source.size() - offset) {
            return false;
        }
        tables[tag] = Span{offset, length};
    }
    return true;
}

// A reader over one table.
Reader table_reader(const Bytes& source, const Span& span) {
    return Reader(source.data() + span.offset, span.length);
}

// Reads Trvn in the order in which the export lays it out: the fixed head, one short record per
// code, then optionally the layout and the kept glyph bytes. `glyphs` is sized here from the code
// range, and read_cff and read_glyf take their glyph count from that size.
std::optional<Error> read_own_table(const Bytes& source, const Span& span, OwnFields& fields,
                                    std::vector<OwnGlyph>& glyphs) {
    Reader in = table_reader(source, span);
    std::uint16_t version = 0;
    std::uint16_t type = 0;
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t unit = 0;
    std::int16_t baseline = 0;
    std::uint8_t strokes = 0;
    std::uint8_t curves = 0;
    if (!in.read_u16_be(version) || !in.read_u16_be(type) || !in.read_i16_be(first) ||
        !in.read_i16_be(last) || !in.read_u16_be(width) || !in.read_u16_be(height) ||
        !in.read_u16_be(unit) || !in.read_i16_be(baseline) || !in.read_u8(strokes) ||
        !in.read_u8(curves)) {
        return not_ours("its table Trvn is cut short");
    }
    // The head is checked as a whole before any of it is used, since the values size the glyph
    // list, are cast to enums and serve as divisors: a unit of 0 would divide by zero in Mapping.
    // last - first + 2 is the pointer table's entry count, one more than the glyphs: codes 32 to
    // 126 give 95 glyphs and 96 entries. A range with last one below first gives 1 entry and no
    // glyphs, which is accepted.
    if (version != OWN_TABLE_VERSION || type > tarven::CUBIC_OUTLINE || width < 1 ||
        width > tarven::MAX_GRID_SIZE || height < 1 || height > tarven::MAX_GRID_SIZE || unit < 1 ||
        strokes > 3 || curves > 1 || last - first + 2 < 1 ||
        last - first + 2 > tarven::MAX_ENTRY_COUNT) {
        return not_ours("its table Trvn holds values no export gives");
    }
    fields.type = static_cast<tarven::FontType>(type);
    fields.first_code = first;
    fields.last_code = last;
    fields.width = width;
    fields.height = height;
    fields.unit = unit;
    fields.baseline = baseline;
    fields.strokes = static_cast<OwnStrokes>(strokes);
    fields.quadratic = curves == 1;
    glyphs.resize(static_cast<std::size_t>(last - first + 1));
    for (OwnGlyph& glyph : glyphs) {
        std::int16_t shift = 0;
        std::uint8_t flags = 0;
        if (!in.read_i16_be(shift) || !in.read_u8(flags)) {
            return not_ours("its table Trvn is cut short");
        }
        glyph.present = true;
        glyph.shift = shift;
        glyph.no_bytes = (flags & OWN_NO_BYTES) != 0;
        // An empty value marks the glyph as one whose bytes follow. They stand behind the layout,
        // after all these records, so the second loop below fills them in.
        if ((flags & OWN_KEPT_BYTES) != 0) {
            glyph.kept = Bytes();
        }
        // Both direction bits are kept as they are; restore_own_font tells from them which way of
        // reversing to undo.
        glyph.reversed = flags & (OWN_REVERSED | OWN_REVERSED_CLOSED);
    }
    // An older export ends here; a newer one carries the layout and the
    // bytes of the glyphs that their contours do not give back.
    if (in.bytes_left() == 0) {
        return std::nullopt;
    }
    std::size_t taken = 0;
    // The reader's position counts from the start of the table, so the span's offset is added to
    // get a pointer into the source. read_layout works with a reader of its own and leaves this
    // one in place; `taken` moves it on to the kept bytes.
    if (!read_layout(source.data() + span.offset + in.position(), in.bytes_left(), fields.layout,
                     taken) ||
        !in.seek(in.position() + taken)) {
        return not_ours("its table Trvn holds a layout no export gives");
    }
    for (OwnGlyph& glyph : glyphs) {
        std::uint16_t length = 0;
        if (!glyph.kept) {
            continue;
        }
        // The length is held to the glyph buffer's size as well as to what is left of the table,
        // before any bytes are copied.
        if (!in.read_u16_be(length) || length > tarven::GLYPH_BUFFER_SIZE ||
            length > in.bytes_left()) {
            return not_ours("its table Trvn is cut short");
        }
        const std::uint8_t* at = source.data() + span.offset + in.position();
        glyph.kept = Bytes(at, at + length);
        in.seek(in.position() + length);
    }
    return std::nullopt;
}

// ---- CFF ------------------------------------------------------------------------

// The items of the INDEX at `at` of a CFF table, as spans of it; `end`
// behind it.
bool read_index(Reader& in, std::vector<Span>& items) {
    // The reader must stand on the INDEX's count, and is left just behind the INDEX on success, so
    // that consecutive ones can be read by calling this again. The spans count from the start of
    // the reader's data.
    std::uint16_t count = 0;
    if (!in.read_u16_be(count)) {
        return false;
    }
    items.clear();
    // An empty INDEX is its count alone, two bytes, with no offset size or offsets behind it.
    if (count == 0) {
        return true;
    }
    std::uint8_t size = 0;
    if (!in.read_u8(size) || size < 1 || size > 4) {
        return false;
    }
    std::vector<std::uint32_t> offsets;
    // There is one offset more than there are items, so that each item ends where the next one
    // starts and the last one has an end too.
    for (unsigned i = 0; i <= count; ++i) {
        std::uint32_t offset = 0;
        for (unsigned b = 0; b < size; ++b) {
            std::uint8_t byte = 0;
            if (!in.read_u8(byte)) {
                return false;
            }
            offset = offset << 8 | byte;
        }
        // Offsets start at 1 and may repeat but not fall. That keeps the subtraction for each
        // item's length from wrapping; two equal offsets make an item of no bytes.
        if (offset < 1 || (!offsets.empty() && offset < offsets.back())) {
            return false;
        }
        offsets.push_back(offset);
    }
    // Offsets count from the byte before the data, hence the 1 taken off here: an offset of 1
    // lands on the first byte behind the offset array.
    const std::size_t data = in.position() - 1;
    // As the offsets do not fall, checking the last one against the bytes left bounds every item.
    if (offsets.back() - 1 > in.bytes_left()) {
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        items.push_back(Span{data + offsets[i], offsets[i + 1] - offsets[i]});
    }
    return in.seek(data + offsets.back());
}

// The integer operands of each operator of a DICT.
bool read_dict(const std::uint8_t* bytes, std::size_t length,
               std::map<unsigned, std::vector<long>>& entries) {
    // Operands come before their operator, so they are gathered here until an operator claims them
    // and the list starts afresh. An operator met twice keeps its later operands, and operands
    // behind the last operator are dropped.
    std::vector<long> operands;
    std::size_t i = 0;
    auto byte = [&](std::size_t at) { return at < length ? bytes[at] : 0; };
    while (i < length) {
        const unsigned b = bytes[i];
        if (b <= 21) {
            unsigned op = b;
            if (b == 12) {
                if (i + 1 >= length) {
                    return false;
                }
                // Two-byte operators are filed under 1200 plus their second byte, clear of the
                // one-byte ones, which end at 21.
                op = 1200 + bytes[i + 1];
                ++i;
            }
            ++i;
            entries[op] = operands;
            operands.clear();
        } else if (b == 28) {
            if (i + 3 > length) {
                return false;
            }
            operands.push_back(static_cast<std::int16_t>(byte(i + 1) << 8 | byte(i + 2)));
            i += 3;
        } else if (b == 29) {
            if (i + 5 > length) {
                return false;
            }
            operands.push_back(
                static_cast<std::int32_t>(static_cast<std::uint32_t>(byte(i + 1)) << 24 |
                                          byte(i + 2) << 16 | byte(i + 3) << 8 | byte(i + 4)));
            i += 5;
        } else if (b == 30) {
            // A real number: kept as 0, as no offset is one.
            ++i;
            // A real number is packed as half-bytes and ends at the first half-byte of 15, which
            // may be either half of a byte. The loop stops on that byte and the step behind it
            // goes past it. The 0 keeps the operand count right.
            while (i < length && (bytes[i] & 0x0F) != 0x0F && (bytes[i] >> 4) != 0x0F) {
                ++i;
            }
            ++i;
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            operands.push_back(static_cast<long>(b) - 139);
            ++i;
        } else if (b >= 247 && b <= 250) {
            if (i + 2 > length) {
                return false;
            }
            // The two-byte forms carry on where the one-byte form stops at 107: bytes 247, 0 give
            // 108, and 248, 10 give 256 + 10 + 108 = 374. The branch below mirrors this for
            // negatives, from -108 down.
            operands.push_back((static_cast<long>(b) - 247) * 256 + byte(i + 1) + 108);
            i += 2;
        } else if (b >= 251 && b <= 254) {
            if (i + 2 > length) {
                return false;
            }
            operands.push_back(-(static_cast<long>(b) - 251) * 256 - byte(i + 1) - 108);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The contours of one Type 2 charstring that uses only what the export
// writes and its plain kin: moves, lines, curves, hints, endchar.
std::optional<Error> read_charstring(const std::uint8_t* bytes, std::size_t length,
                                     std::vector<FontContour>& contours) {
    // Operands pile up here until an operator uses them, and the stack is emptied after each
    // operator. x and y are the current point, to which each operator adds its offsets, and they
    // carry on from one contour to the next.
    std::vector<double> stack;
    double x = 0;
    double y = 0;
    bool width_done = false;
    int stems = 0;
    // Moves the current point and records it. It fails when no move has opened a contour yet, or
    // when the point is not whole: a single offset may be fractional, but an x of 1.5 is refused
    // as soon as it is reached.
    auto point = [&](double dx, double dy, FontPoint::Kind kind) -> bool {
        x += dx;
        y += dy;
        if (contours.empty() || x != std::floor(x) || y != std::floor(y)) {
            return false;
        }
        contours.back().push_back(FontPoint{static_cast<long>(x), static_cast<long>(y), kind});
        return true;
    };
    // The width, where a stack-clearing operator finds one number more.
    auto take_width = [&](std::size_t expected) {
        // The glyph's width may stand once, in front of the first stack-clearing operator's own
        // operands. With 3 numbers before rmoveto, which takes 2, the first is the width and is
        // dropped. Later calls remove nothing, so a surplus number there is left for the
        // operator's own check.
        if (!width_done && stack.size() > expected) {
            stack.erase(stack.begin());
        }
        width_done = true;
    };
    const Error bad = not_ours("a charstring it cannot read");
    std::size_t i = 0;
    while (i < length) {
        const unsigned b = bytes[i++];
        if (b == 28) {
            if (i + 2 > length) {
                return bad;
            }
            stack.push_back(static_cast<std::int16_t>(bytes[i] << 8 | bytes[i + 1]));
            i += 2;
            continue;
        }
        if (b >= 32 && b <= 246) {
            stack.push_back(static_cast<double>(b) - 139);
            continue;
        }
        if (b >= 247 && b <= 254) {
            if (i + 1 > length) {
                return bad;
            }
            // For the negative forms v is the size of the number and the sign is applied when it
            // is pushed: 251, 0 gives v = 108 and pushes -108.
            const double v =
                (static_cast<double>(b) - (b <= 250 ? 247 : 251)) * 256 + bytes[i] + 108;
            stack.push_back(b <= 250 ? v : -v);
            i += 1;
            continue;
        }
        if (b == 255) {
            if (i + 4 > length) {
                return bad;
            }
            const std::int32_t fixed =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[i]) << 24 |
                                          bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3]);
            // The four bytes are a 16.16 fixed-point number, so 0x00018000 becomes 1.5.
            stack.push_back(fixed / 65536.0);
            i += 4;
            continue;
        }
        if (stack.size() > 48) {
            return bad;
        }
        bool fine = true;
        switch (b) {
        case 1:  // hstem
        case 3:  // vstem
        case 18: // hstemhm
        case 23: // vstemhm
            // Stem hints come in pairs, so clearing the lowest bit gives the number of operands
            // without a width: 5 numbers mean a width and 2 stems. The stems are counted, though
            // unused as hints, because the length of a mask depends on them.
            take_width(stack.size() & ~std::size_t{1});
            stems += static_cast<int>(stack.size() / 2);
            break;
        case 19: // hintmask
        case 20: // cntrmask
            // Numbers standing before a mask are stem hints whose own operator was left out, so
            // they count as stems before the mask is measured.
            take_width(stack.size() & ~std::size_t{1});
            stems += static_cast<int>(stack.size() / 2);
            // The mask's bytes follow the operator, one bit for each stem, rounded up: 8 stems
            // take 1 byte, 9 take 2. Unless they are skipped with the right count, they would be
            // read as operators.
            i += static_cast<std::size_t>((stems + 7) / 8);
            break;
        case 21: // rmoveto
        case 22: // hmoveto
        case 4:  // vmoveto
            take_width(b == 21 ? 2 : 1);
            // take_width drops one number at most, so anything beyond a width still fails here.
            if (stack.size() != (b == 21 ? 2u : 1u)) {
                return bad;
            }
            // Each move opens a new contour with the moved-to point as its start. The contour is
            // not closed by a point: the line back to the start stays implied.
            contours.emplace_back();
            fine = point(b == 21   ? stack[0]
                         : b == 22 ? stack[0]
                                   : 0,
                         b == 21  ? stack[1]
                         : b == 4 ? stack[0]
                                  : 0,
                         FontPoint::ON);
            break;
        case 5: // rlineto
            fine = stack.size() % 2 == 0 && !stack.empty();
            for (std::size_t k = 0; fine && k < stack.size(); k += 2) {
                fine = point(stack[k], stack[k + 1], FontPoint::ON);
            }
            break;
        case 6: // hlineto
        case 7: // vlineto
            fine = !stack.empty();
            for (std::size_t k = 0; fine && k < stack.size(); ++k) {
                // The lines alternate between the axes, and the operator picks the axis of the
                // first. hlineto with 10, 20, 30 goes 10 across, 20 up and 30 across.
                const bool horizontal = (k % 2 == 0) == (b == 6);
                fine = point(horizontal ? stack[k] : 0, horizontal ? 0 : stack[k], FontPoint::ON);
            }
            break;
        case 8: // rrcurveto
            fine = stack.size() % 6 == 0 && !stack.empty();
            for (std::size_t k = 0; fine && k < stack.size(); k += 6) {
                fine = point(stack[k], stack[k + 1], FontPoint::CUBIC_CONTROL) &&
                       point(stack[k + 2], stack[k + 3], FontPoint::CUBIC_CONTROL) &&
                       point(stack[k + 4], stack[k + 5], FontPoint::ON);
            }
            break;
        case 14: // endchar
            take_width(0);
            // After the optional width endchar must find nothing on the stack; forms with more
            // operands are refused.
            return stack.empty() ? std::nullopt : std::optional<Error>(bad);
        default:
            return bad;
        }
        if (!fine) {
            return bad;
        }
        stack.clear();
    }
    // The data ran out without an endchar, which counts as damage even if the contours so far were
    // readable.
    return bad;
}

// Walks the header, the name INDEX and the top DICT to find the charstrings, then reads one
// charstring into each entry of `glyphs`, which must already have its size from Trvn.
std::optional<Error> read_cff(const Bytes& source, const Span& span,
                              std::vector<OwnGlyph>& glyphs) {
    Reader in = table_reader(source, span);
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t header_size = 0;
    std::vector<Span> names;
    std::vector<Span> top;
    const Error bad = not_ours("its CFF table cannot be read");
    if (!in.read_u8(major) || !in.read_u8(minor) || !in.read_u8(header_size) || major != 1 ||
        !in.seek(header_size) || !read_index(in, names) || !read_index(in, top) ||
        top.size() != 1) {
        return bad;
    }
    const std::uint8_t* table = source.data() + span.offset;
    std::map<unsigned, std::vector<long>> dict;
    // Operator 17 holds the offset of the charstrings from the start of the CFF table. Looking it
    // up when absent makes an empty list, which the size check then refuses.
    if (!read_dict(table + top[0].offset, top[0].length, dict) || dict[17].size() != 1 ||
        dict[17][0] < 0 || !in.seek(static_cast<std::size_t>(dict[17][0]))) {
        return bad;
    }
    std::vector<Span> charstrings;
    // A font of no glyphs has an empty one besides .notdef.
    if (!read_index(in, charstrings) ||
        charstrings.size() != glyphs.size() + (glyphs.empty() ? 2 : 1)) {
        return not_ours("its glyphs are not one for each code and .notdef");
    }
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        // Item 0 is .notdef, so the glyph of the k-th code is item k + 1.
        const Span& item = charstrings[k + 1];
        if (std::optional<Error> fault =
                read_charstring(table + item.offset, item.length, glyphs[k].contours)) {
            return fault;
        }
    }
    return std::nullopt;
}

// ---- glyf -----------------------------------------------------------------------

std::optional<Error> read_glyf(const Bytes& source, const Tables& tables,
                               std::vector<OwnGlyph>& glyphs) {
    // The three tables depend on each other: head says how wide the entries of loca are, and loca
    // says where in glyf each glyph lies.
    const Error bad = not_ours("its glyf table cannot be read");
    const auto head = tables.find(tag_of("head"));
    const auto loca = tables.find(tag_of("loca"));
    const auto glyf = tables.find(tag_of("glyf"));
    if (head == tables.end() || loca == tables.end() || glyf == tables.end()) {
        return bad;
    }
    Reader head_in = table_reader(source, head->second);
    std::int16_t long_offsets = 0;
    // Byte 50 of head holds the format of loca: 0 for 16-bit entries, otherwise 32-bit ones.
    if (!head_in.seek(50) || !head_in.read_i16_be(long_offsets)) {
        return bad;
    }
    Reader loca_in = table_reader(source, loca->second);
    std::vector<std::uint32_t> offsets;
    // loca must have an entry for .notdef, one for each code's glyph and a closing one for the
    // last glyph's end, so two more than there are codes.
    for (std::size_t g = 0; g <= glyphs.size() + 1; ++g) {
        std::uint32_t offset = 0;
        std::uint16_t half = 0;
        if (long_offsets != 0 ? !loca_in.read_u32_be(offset) : !loca_in.read_u16_be(half)) {
            return bad;
        }
        // Short entries store half the offset: 150 stands for byte 300.
        offsets.push_back(long_offsets != 0 ? offset : 2u * half);
    }
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        const std::uint32_t start = offsets[k + 1];
        const std::uint32_t end = offsets[k + 2];
        if (end < start || end > glyf->second.length) {
            return bad;
        }
        // Two equal offsets mean a glyph without an outline. It has no header to read, and its
        // contours stay empty.
        if (end == start) {
            continue;
        }
        Reader in(source.data() + glyf->second.offset + start, end - start);
        std::int16_t contour_count = 0;
        // A negative count marks a composite glyph, which is refused. The seek steps over the
        // bounding box to the list of contour ends at byte 10.
        if (!in.read_i16_be(contour_count) || contour_count < 0 || !in.seek(10)) {
            return not_ours("a glyph made of other glyphs");
        }
        std::vector<std::uint16_t> ends;
        for (int c = 0; c < contour_count; ++c) {
            std::uint16_t last = 0;
            // Each entry is the index of a contour's last point. As they must rise, every contour
            // gets at least one point, and the last entry plus one is the number of points.
            if (!in.read_u16_be(last) || (!ends.empty() && last <= ends.back())) {
                return bad;
            }
            ends.push_back(last);
        }
        std::uint16_t instructions = 0;
        if (!in.read_u16_be(instructions) || !in.seek(in.position() + instructions)) {
            return bad;
        }
        const std::size_t count = ends.empty() ? 0 : ends.back() + 1u;
        std::vector<std::uint8_t> flags;
        while (flags.size() < count) {
            std::uint8_t flag = 0;
            std::uint8_t repeat = 0;
            if (!in.read_u8(flag) || ((flag & 8) != 0 && !in.read_u8(repeat))) {
                return bad;
            }
            // Bit 8 says that a count of further repeats follows: a repeat of 3 yields the flag
            // four times. Repeats past the last point are cut off, as the flags may not outnumber
            // the points.
            for (unsigned r = 0; r <= repeat && flags.size() < count; ++r) {
                flags.push_back(flag);
            }
        }
        std::vector<long> xs;
        std::vector<long> ys;
        // All x offsets are stored before all y offsets, so the flags are walked twice, with a
        // different pair of bits for each axis.
        for (int axis = 0; axis < 2; ++axis) {
            const unsigned is_short = axis == 0 ? 2 : 4;
            const unsigned same = axis == 0 ? 16 : 32;
            long v = 0;
            for (std::uint8_t flag : flags) {
                if ((flag & is_short) != 0) {
                    std::uint8_t d = 0;
                    if (!in.read_u8(d)) {
                        return bad;
                    }
                    // In the one-byte form the second bit is the sign, set for plus. In the other
                    // form the same bit, when set, says the coordinate did not change and no bytes
                    // are stored, so v is recorded again as it is.
                    v += (flag & same) != 0 ? d : -static_cast<long>(d);
                } else if ((flag & same) == 0) {
                    std::int16_t d = 0;
                    if (!in.read_i16_be(d)) {
                        return bad;
                    }
                    v += d;
                }
                (axis == 0 ? xs : ys).push_back(v);
            }
        }
        std::size_t p = 0;
        for (std::uint16_t last : ends) {
            FontContour contour;
            // p runs on across the contours, since the points are numbered through the whole
            // glyph. With ends 3 and 7, the first contour takes points 0 to 3 and the second 4 to
            // 7.
            for (; p <= last; ++p) {
                contour.push_back(
                    FontPoint{xs[p], ys[p],
                              (flags[p] & 1) != 0 ? FontPoint::ON : FontPoint::QUADRATIC_CONTROL});
            }
            glyphs[k].contours.push_back(std::move(contour));
        }
    }
    return std::nullopt;
}

// ---- Back onto the grid -------------------------------------------------------------

struct Mapping {
    // Held by reference, so a Mapping must not outlive the fields it was made from.
    const OwnFields& fields;
    int shift;
    // Undoes the export's scale and shift. With 10 units per grid unit, a shift of 3 and a
    // baseline of 20, the font point (50, 50) comes back as x = 5 - 3 = 2 and y = 20 - 5 = 15. y
    // is subtracted from the baseline because the grid's y grows downward and the font's upward.
    double x(long v) const { return static_cast<double>(v) / fields.unit - shift; }
    double y(long v) const { return fields.baseline - static_cast<double>(v) / fields.unit; }
    bool exact(const FontPoint& p) const {
        // Shift and baseline are whole grid units, so a point is on the grid exactly when both
        // coordinates are multiples of the unit.
        return p.x % fields.unit == 0 && p.y % fields.unit == 0;
    }
    GridPoint grid(const FontPoint& p) const {
        // For an exact point the rounding merely clears away what the division in floating point
        // may leave; for others it would move the point, so callers test exact() first.
        return GridPoint{static_cast<int>(std::lround(x(p.x))),
                         static_cast<int>(std::lround(y(p.y)))};
    }
    Point design(const FontPoint& p) const { return Point{x(p.x), y(p.y)}; }
};

// The polylines of strokes written out and back (p0..pn, pn-1..p1), or of
// open UFO contours; none when a contour is neither.
std::optional<std::vector<Polyline>> strokes_of(const OwnGlyph& glyph, const Mapping& map,
                                                bool out_and_back) {
    // With `out_and_back` clear, glyph.open must already have an entry for each contour. One
    // contour that does not fit makes the whole glyph fail, and the caller then takes the
    // outline's edges instead.
    std::vector<Polyline> polylines;
    for (std::size_t c = 0; c < glyph.contours.size(); ++c) {
        const FontContour& contour = glyph.contours[c];
        std::size_t keep = contour.size();
        if (out_and_back && contour.size() > 1) {
            // A stroke of n lines written out and back has 2n points, as neither its far end nor
            // its start is repeated. An odd count can therefore be no such stroke, apart from the
            // single point let through above.
            if (contour.size() % 2 != 0) {
                return std::nullopt;
            }
            // Half the points and one more are the way out. For p0 p1 p2 p3 p2 p1 that is 6 / 2 +
            // 1 = 4, and the loop compares point 1 with 5 and point 2 with 4. The turning point
            // has no partner and is not compared.
            keep = contour.size() / 2 + 1;
            for (std::size_t i = 1; i + 1 < keep; ++i) {
                if (contour[i].x != contour[contour.size() - i].x ||
                    contour[i].y != contour[contour.size() - i].y) {
                    return std::nullopt;
                }
            }
        }
        Polyline polyline;
        for (std::size_t i = 0; i < keep; ++i) {
            if (contour[i].kind != FontPoint::ON || !map.exact(contour[i])) {
                return std::nullopt;
            }
            polyline.push_back(map.grid(contour[i]));
        }
        // A contour that closes on itself has its last line implied, whereas a polyline needs the
        // start point repeated at its end.
        if (!out_and_back && !glyph.open[c] && !contour.empty()) {
            polyline.push_back(polyline.front());
        }
        polylines.push_back(std::move(polyline));
    }
    return polylines;
}

// The contours in grid units as a shape: closed contours of lines, cubic and
// quadratic curves (TrueType's implied points between two controls
// included).
Shape shape_of(const OwnGlyph& glyph, const Mapping& map) {
    Shape shape;
    for (std::size_t c = 0; c < glyph.contours.size(); ++c) {
        const FontContour& points = glyph.contours[c];
        if (points.empty()) {
            continue;
        }
        Contour contour;
        std::size_t first = 0;
        while (first < points.size() && points[first].kind != FontPoint::ON) {
            ++first;
        }
        const bool all_off = first == points.size();
        const FontPoint& start = all_off ? points[0] : points[first];
        contour.start = all_off ? Point{(map.design(points[0]).x + map.design(points.back()).x) / 2,
                                        (map.design(points[0]).y + map.design(points.back()).y) / 2}
                                : map.design(start);
        std::vector<Point> pending;
        const bool closed = glyph.open.empty() || !glyph.open[c];
        const std::size_t n = points.size();
        // Each pass handles the next point behind the start, and the last one comes back to the
        // start itself, so that controls still pending there become the closing curve. An open
        // contour stops before that pass.
        for (std::size_t step = 1; step <= n; ++step) {
            const std::size_t i = (first + step) % n;
            if (step == n && !closed) {
                break;
            }
            const FontPoint& p = all_off && step == n ? points[0] : points[i];
            const Point d = step == n ? contour.start : map.design(p);
            if (p.kind == FontPoint::QUADRATIC_CONTROL && step < n) {
                if (!pending.empty()) {
                    // Two quadratic controls in a row imply a point on the curve halfway between
                    // them: controls (0, 0) and (4, 2) meet at (2, 1). The curve up to there is
                    // finished and the new control starts the next.
                    const Point mid{(pending.back().x + d.x) / 2, (pending.back().y + d.y) / 2};
                    Segment segment;
                    segment.kind = SegmentKind::QUADRATIC;
                    segment.control[0] = pending.back();
                    segment.end = mid;
                    contour.segments.push_back(segment);
                    pending.clear();
                }
                pending.push_back(d);
                continue;
            }
            if (p.kind == FontPoint::CUBIC_CONTROL && step < n) {
                pending.push_back(d);
                continue;
            }
            Segment segment;
            segment.end = d;
            // The number of pending controls decides the segment: none leaves the default kind,
            // one makes a quadratic curve, two a cubic.
            if (pending.size() == 1) {
                segment.kind = SegmentKind::QUADRATIC;
                segment.control[0] = pending[0];
            } else if (pending.size() >= 2) {
                segment.kind = SegmentKind::CUBIC;
                segment.control[0] = pending[0];
                segment.control[1] = pending[1];
            }
            // In the last pass a segment without controls would be the straight line back to the
            // start. It is left out, as the shape's contours are closed by implication; a closing
            // curve is written.
            if (step < n || !pending.empty() || segment.end.x != contour.start.x ||
                segment.end.y != contour.start.y) {
                contour.segments.push_back(segment);
            }
            pending.clear();
        }
        shape.push_back(std::move(contour));
    }
    return shape;
}

// The CUBIC_OUTLINE stream of contours that lie on the grid exactly: a
// MOVE_TO for each, a LINE_TO for each point on the curve, a CURVE_TO for
// each two controls and their end; none where they do not.
std::optional<Bytes> exact_cubic_glyph(const OwnGlyph& glyph, const Mapping& map) {
    // This is the way to get a cubic glyph back without rounding. Any contour it cannot express
    // makes it return none, and restore_own_font then encodes the glyph from its shape.
    std::vector<DrawingStep> steps;
    for (const FontContour& contour : glyph.contours) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const FontPoint& p = contour[i];
            // Quadratic points have no step of their own in this stream, and a contour has to
            // begin on the curve because its first point becomes the MOVE_TO.
            if (!map.exact(p) || p.kind == FontPoint::QUADRATIC_CONTROL ||
                (i == 0 && p.kind != FontPoint::ON)) {
                return std::nullopt;
            }
            const GridPoint g = map.grid(p);
            if (g.x < -32768 || g.x > 32767 || g.y < -32768 || g.y > 32767) {
                return std::nullopt;
            }
            DrawingStep step;
            step.points[0] = g;
            if (i == 0) {
                step.code = tarven::MOVE_TO;
            } else if (p.kind == FontPoint::ON) {
                step.code = tarven::LINE_TO;
            } else if (i + 2 < contour.size() && contour[i + 1].kind == FontPoint::CUBIC_CONTROL &&
                       contour[i + 2].kind == FontPoint::ON && map.exact(contour[i + 1]) &&
                       map.exact(contour[i + 2])) {
                step.code = tarven::CURVE_TO;
                step.points[1] = map.grid(contour[i + 1]);
                step.points[2] = map.grid(contour[i + 2]);
                // The curve used up two more points, its second control and its end. Both must be
                // within the contour, so a curve that ends on the start by implication does not
                // pass here.
                i += 2;
            } else {
                return std::nullopt;
            }
            steps.push_back(step);
        }
    }
    Result<Bytes> bytes = write_cubic_glyph(steps);
    if (!bytes.ok()) {
        return std::nullopt;
    }
    return std::move(bytes.value());
}

} // namespace

bool is_woff2(const Bytes& source) {
    return source.size() >= 4 && source[0] == 'w' && source[1] == 'O' && source[2] == 'F' &&
           source[3] == '2';
}

// Lets a caller tell a build that cannot read WOFF2 from a file that is damaged, since
// woff2_to_sfnt returns none for both.
bool woff2_import_available() {
#ifdef TARVEN_KIT_WOFF2_DECODE
    return true;
#else
    return false;
#endif
}

std::optional<Bytes> woff2_to_sfnt(const Bytes& source) {
#ifdef TARVEN_KIT_WOFF2_DECODE
    // The header's size of the font is the file's word: the output grows as
    // the decoder writes, up to it, and no font of 32766 glyphs needs more
    // than this.
    constexpr std::size_t MOST = std::size_t{1} << 30;
    // A result of 0 means that the header could not be read.
    const std::size_t told = woff2::ComputeWOFF2FinalSize(source.data(), source.size());
    if (told == 0 || told > MOST) {
        return std::nullopt;
    }
    std::string sfnt;
    woff2::WOFF2StringOut out(&sfnt);
    // The writer refuses to grow past the size the header told, so a stream that unpacks to more
    // makes the conversion fail.
    out.SetMaxSize(told);
    if (!woff2::ConvertWOFF2ToTTF(source.data(), source.size(), &out)) {
        return std::nullopt;
    }
    // Cuts the string to what the decoder reports as written.
    sfnt.resize(out.Size());
    return Bytes(sfnt.begin(), sfnt.end());
#else
    (void)source;
    return std::nullopt;
#endif
}

// Tells an export by its table Trvn alone, without looking into it, so true does not promise that
// import_own_sfnt succeeds. A WOFF2 source has to be unpacked in full to find out, and one that
// cannot be unpacked counts as not an export.
bool is_own_sfnt(const Bytes& source) {
    Tables tables;
    if (is_woff2(source)) {
        const std::optional<Bytes> sfnt = woff2_to_sfnt(source);
        return sfnt && read_tables(*sfnt, tables) && tables.count(OWN_TABLE_TAG) != 0;
    }
    return read_tables(source, tables) && tables.count(OWN_TABLE_TAG) != 0;
}

// Each stage needs the one before it: the container must be a plain sfnt for the table directory,
// and Trvn must be read before the outlines so that `glyphs` has its size.
Result<Imported> import_own_sfnt(const Bytes& packed) {
    std::optional<Bytes> unpacked;
    if (is_woff2(packed)) {
        unpacked = woff2_to_sfnt(packed);
        if (!unpacked) {
            return not_ours("a WOFF2 font that libwoff2 cannot decompress");
        }
    }
    // Refers to the unpacked bytes or to the caller's without copying, so `unpacked` has to stay
    // alive as long as `source` is used.
    const Bytes& source = unpacked ? *unpacked : packed;
    Tables tables;
    if (!read_tables(source, tables) || tables.count(OWN_TABLE_TAG) == 0) {
        return not_ours("no table Trvn");
    }
    OwnFields fields;
    std::vector<OwnGlyph> glyphs;
    if (std::optional<Error> fault =
            read_own_table(source, tables.at(OWN_TABLE_TAG), fields, glyphs)) {
        return *fault;
    }
    // The tag ends in a space, as all tags have four characters. Where there is a CFF table the
    // outlines come from it and glyf is not looked at.
    const auto cff = tables.find(tag_of("CFF "));
    std::optional<Error> fault = cff != tables.end() ? read_cff(source, cff->second, glyphs)
                                                     : read_glyf(source, tables, glyphs);
    if (fault) {
        return *fault;
    }
    return restore_own_font(fields, glyphs);
}

// Works on fields and glyphs regardless of the container they came from. glyphs[k] belongs to
// first_code + k, and every path through the loop that does not return an error adds exactly one
// entry to font.glyphs, or later glyphs would slip to the wrong code.
Result<Imported> restore_own_font(const OwnFields& fields, const std::vector<OwnGlyph>& glyphs) {
    Imported imported;
    imported.source = SourceKind::OWN_EXPORT;
    OutlineFont& font = imported.font;
    font.type = fields.type;
    font.first_code = static_cast<std::int16_t>(fields.first_code);
    font.last_code = static_cast<std::int16_t>(fields.last_code);
    font.width = static_cast<std::int16_t>(fields.width);
    font.height = static_cast<std::int16_t>(fields.height);
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        // A copy, because the contours may be turned round and the open marks filled in below.
        OwnGlyph glyph = glyphs[k];
        const int code = fields.first_code + static_cast<int>(k);
        // Entries that are already there keep their values; the stroke form fills in the missing
        // ones. strokes_of and shape_of index this list by contour, so it has to be complete
        // before either is called.
        glyph.open.resize(glyph.contours.size(), fields.strokes == OwnStrokes::OPEN);
        // The direction has to be put right before the contours are read as strokes or steps,
        // since both depend on which point follows the start.
        if (glyph.reversed != 0) {
            for (FontContour& contour : glyph.contours) {
                restore_contour(contour, glyph.reversed == OWN_REVERSED_CLOSED);
            }
        }
        if (!glyph.present) {
            ++imported.missing;
        }
        // Kept bytes win over everything the contours say, as they are there for glyphs whose
        // contours do not give the bytes back.
        if (glyph.present && glyph.kept) {
            font.glyphs.push_back(*glyph.kept);
            continue;
        }
        if (glyph.no_bytes || !glyph.present) {
            font.glyphs.emplace_back(); // an empty glyph
            continue;
        }
        const Mapping map{fields, glyph.shift};
        if (fields.type == tarven::LINEAR_OUTLINE) {
            std::optional<std::vector<Polyline>> polylines =
                fields.strokes == OwnStrokes::OUTLINE
                    ? std::nullopt
                    : strokes_of(glyph, map, fields.strokes == OwnStrokes::SINGLE);
            // No polylines means that the strokes were not recognised, or were widened to
            // outlines. A glyph without contours gives an empty list instead, which fits and is
            // encoded as it is.
            bool bytes_fit = polylines.has_value();
            for (const Polyline& polyline : polylines.value_or(std::vector<Polyline>())) {
                for (const GridPoint& p : polyline) {
                    // Coordinates of a linear glyph must lie within 0 to 255. A single point
                    // outside sends the whole glyph the other way, not just its own polyline.
                    bytes_fit = bytes_fit && p.x >= 0 && p.x <= 255 && p.y >= 0 && p.y <= 255;
                }
            }
            if (!bytes_fit) {
                // Widened strokes: the outlines' edges, as other fonts import.
                Shape shape = shape_of(glyph, map);
                // shape_of leaves a straight line back to the start implied, so it is written out
                // here as an edge of its own. Where a curve has already reached the start, the
                // added line has no length.
                for (Contour& contour : shape) {
                    Segment closing;
                    closing.end = contour.start;
                    contour.segments.push_back(closing);
                }
                polylines = flatten_shape(shape, FLATTEN_TOLERANCE, fields.width, fields.height);
            }
            Result<Bytes> bytes = encode_linear_glyph(code, *polylines);
            if (!bytes.ok()) {
                return bytes.error();
            }
            font.glyphs.push_back(std::move(bytes.value()));
            continue;
        }
        // The exact stream is tried first because it returns the grid points unchanged. Glyphs
        // with quadratic curves, or with points between grid positions, go through
        // encode_cubic_glyph instead.
        std::optional<Bytes> exact = exact_cubic_glyph(glyph, map);
        if (exact) {
            font.glyphs.push_back(std::move(*exact));
            continue;
        }
        Result<Bytes> bytes =
            encode_cubic_glyph(code, shape_of(glyph, map), fields.width, fields.height);
        if (!bytes.ok()) {
            return bytes.error();
        }
        font.glyphs.push_back(std::move(bytes.value()));
    }
    // This has to wait until all glyphs are in place, as the file is built from the finished font.
    // For a back-to-back layout `file` stays unset.
    if (fields.layout.kind != OwnLayout::BACK_TO_BACK) {
        imported.file = file_in_layout(font, fields.layout);
    }
    return imported;
}

// ---- What the outlines cannot carry ---------------------------------------------

namespace {

// Writes the low 32 bits, highest byte first: 300 becomes 0, 0, 1, 44.
void put_u32_be(Bytes& out, std::size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_span(Bytes& out, const Bytes& bytes) {
    put_u32_be(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// `bytes` must be the start of the data that `in` reads, since the position is used as an index
// into it. The length is checked against the bytes left before the copy.
bool read_span(Reader& in, const std::uint8_t* bytes, Bytes& span) {
    std::uint32_t length = 0;
    if (!in.read_u32_be(length) || length > in.bytes_left()) {
        return false;
    }
    span.assign(bytes + in.position(), bytes + in.position() + length);
    return in.seek(in.position() + length);
}

} // namespace

Bytes layout_bytes(const OwnLayout& layout) {
    // The braces make a list of one byte, the kind itself; a back-to-back layout is nothing more
    // than that byte. What follows must stay in the order in which read_layout takes it.
    Bytes out{layout.kind};
    if (layout.kind == OwnLayout::GAP_AND_TRAILER) {
        put_span(out, layout.gap);
        put_span(out, layout.trailer);
    } else if (layout.kind == OwnLayout::WHOLE) {
        put_span(out, layout.whole);
    }
    return out;
}

bool read_layout(const std::uint8_t* bytes, std::size_t length, OwnLayout& layout,
                 std::size_t& taken) {
    Reader in(bytes, length);
    std::uint8_t kind = 0;
    if (!in.read_u8(kind) || kind > OwnLayout::WHOLE) {
        return false;
    }
    // Starts from an empty layout, so that nothing the caller had in it before survives in the
    // spans this kind does not use.
    layout = OwnLayout{};
    layout.kind = static_cast<OwnLayout::Kind>(kind);
    const bool fine =
        layout.kind == OwnLayout::BACK_TO_BACK ||
        (layout.kind == OwnLayout::GAP_AND_TRAILER
             ? read_span(in, bytes, layout.gap) && read_span(in, bytes, layout.trailer)
             : read_span(in, bytes, layout.whole));
    // Counts the kind byte too: a gap of 3 bytes with an empty trailer takes 1 + 4 + 3 + 4 = 12.
    // It is set even when the result is false, and then has no use.
    taken = in.position();
    return fine;
}

OwnLayout layout_of(int entry_count, std::uint64_t first, std::uint64_t end, std::uint64_t size,
                    const std::function<bool(std::uint64_t, std::uint8_t*, std::size_t)>& read) {
    // The offset just behind the pointer table, which is where the first glyph stands in a file
    // that write_outline_font makes.
    const std::uint64_t tables = coding_table_offset(entry_count);
    OwnLayout layout;
    if (first == tables && end == size) {
        return layout;
    }
    const auto take = [&](std::uint64_t from, std::uint64_t to, Bytes& bytes) {
        bytes.resize(static_cast<std::size_t>(to - from));
        // An empty range succeeds without a call to `read`, so a font with only a gap or only a
        // trailer needs one read.
        return bytes.empty() || read(from, bytes.data(), bytes.size());
    };
    // These comparisons keep both ranges from having a negative length. If the first glyph lies
    // inside the tables, or the last ends beyond the file, gap and trailer cannot describe the
    // file, and all of it is kept.
    if (first >= tables && first <= end && end <= size) {
        layout.kind = OwnLayout::GAP_AND_TRAILER;
        if (take(tables, first, layout.gap) && take(end, size, layout.trailer)) {
            return layout;
        }
    } else {
        layout.kind = OwnLayout::WHOLE;
        if (take(0, size, layout.whole)) {
            return layout;
        }
    }
    // Reached when `read` failed: the caller gets the back-to-back layout and no other sign of the
    // failure.
    return OwnLayout{};
}

Bytes file_in_layout(const OutlineFont& font, const OwnLayout& layout) {
    // A file kept whole is returned as it was, and `font` plays no part in it.
    if (layout.kind == OwnLayout::WHOLE) {
        return layout.whole;
    }
    Bytes file = write_outline_font(font);
    if (layout.kind == OwnLayout::BACK_TO_BACK) {
        return file;
    }
    // One pointer for each glyph and one more, matching the entry count that layout_of was given.
    const int entries = static_cast<int>(font.glyphs.size()) + 1;
    const std::size_t tables = coding_table_offset(entries);
    // The gap pushes all glyph data back, so each pointer grows by its length: with a gap of 8
    // bytes, a pointer of 400 becomes 408. The bytes are stored lowest first, hence the loop from
    // 3 down. The trailer lies behind the glyphs and moves no pointer.
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = tarven::POINTER_TABLE_OFFSET + tarven::POINTER_SIZE * i;
        std::uint32_t pointer = 0;
        for (int b = 3; b >= 0; --b) {
            pointer = pointer << 8 | file[at + b];
        }
        store_u32(file, at, static_cast<std::uint32_t>(pointer + layout.gap.size()));
    }
    // The gap goes in behind the pointer table, so the pointers changed above stay where they are.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(tables), layout.gap.begin(),
                layout.gap.end());
    file.insert(file.end(), layout.trailer.begin(), layout.trailer.end());
    return file;
}

namespace {

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64_of(const Bytes& bytes) {
    std::string out;
    // Takes three bytes at a time as 24 bits and writes them as four characters of 6 bits. Missing
    // bytes count as 0 and their characters become '=': the single byte 0x4D gives the indices 19
    // and 16, so "TQ==".
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        const std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16 |
                                    (left > 1 ? bytes[at + 1] << 8 : 0) |
                                    (left > 2 ? bytes[at + 2] : 0);
        out += BASE64[group >> 18 & 63];
        out += BASE64[group >> 12 & 63];
        out += left > 1 ? BASE64[group >> 6 & 63] : '=';
        out += left > 2 ? BASE64[group & 63] : '=';
    }
    return out;
}

// Blanks and line breaks may stand anywhere, as property lists wrap their data. Empty text gives
// empty bytes, which is a success and not the same as none.
std::optional<Bytes> bytes_of_base64(const std::string& text) {
    Bytes out;
    std::uint32_t group = 0;
    int sextets = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            continue;
        }
        // strchr also finds the string's own end, so a zero character would pass as index 64
        // without this test.
        const char* found = c == '\0' ? nullptr : std::strchr(BASE64, c);
        if (c == '=') {
            ++padding;
            group <<= 6;
        } else if (found == nullptr || padding > 0) {
            return std::nullopt;
        } else {
            group = group << 6 | static_cast<std::uint32_t>(found - BASE64);
        }
        if (++sextets == 4) {
            // At most two '=' are possible in all, which also makes a padded group the last one:
            // four more of them would exceed the limit.
            if (padding > 2) {
                return std::nullopt;
            }
            // One byte is certain, and each '=' takes one of the other two away. The unused low
            // bits of a padded group are dropped unchecked, so "TR==" gives the same byte as
            // "TQ==".
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            if (padding < 2) {
                out.push_back(static_cast<std::uint8_t>(group >> 8));
            }
            if (padding < 1) {
                out.push_back(static_cast<std::uint8_t>(group));
            }
            group = 0;
            sextets = 0;
        }
    }
    // A group of fewer than four characters is left over, so text whose padding was left off is
    // refused.
    if (sextets != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace kit
