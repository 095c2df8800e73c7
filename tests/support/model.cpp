/*
 * Turns the bytes of an outline font into the packed font and the console text of packing it, all
 * in memory. pack checks the header and offsets, has packed_stream turn each glyph into a byte
 * stream, and counts the bytes of those streams. code_tree builds the Huffman table from the
 * counts and codes_of reads the bit strings off it. The streams are kept and encoded in a second
 * pass, because the codes exist only once the last glyph has been counted. Malformed input leaves
 * through require or a direct throw as std::invalid_argument.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace model {
namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::invalid_argument(what);
    }
}

// Reads two bytes, low one first, as two's complement: 0xFE, 0xFF gives 65534, which becomes -2.
int signed16(std::uint8_t low, std::uint8_t high) {
    int value = low | high << 8;
    return value >= 0x8000 ? value - 0x10000 : value;
}

std::uint32_t unsigned32(const Bytes& bytes, std::size_t at) {
    require(at + 4 <= bytes.size(), "font ends inside a field");
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void put32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A coordinate after the previous one on an axis of `size` positions.
std::uint8_t difference(int coordinate, int previous, int size) {
    // Wraps a step backwards around the axis: from 190 to 5 with size 200, -185 becomes 15. Linear
    // glyphs may hold points off the grid, where one addition may not be enough, so the mask still
    // brings the result to a byte: from 250 to 0 with size 100, -150 becomes 106.
    int d = coordinate - previous;
    if (d < 0) {
        d += size;
    }
    return static_cast<std::uint8_t>(d & 0xFF);
}

Bytes linear_stream(int width, int height, const Bytes& glyph) {
    // Starting from a copy carries over the counts, first points and terminator. The loop reads
    // from glyph and writes only to out, so a difference is taken from absolute points and not
    // from one already replaced.
    Bytes out = glyph;
    if (glyph.empty()) {
        return out;
    }
    std::size_t at = 0;
    for (;;) {
        // A glyph that runs out without a zero count fails here too, since no two bytes are left
        // to read.
        require(at + 2 <= glyph.size(), "polyline count cut short");
        int count = signed16(glyph[at], glyph[at + 1]);
        at += 2;
        if (count == 0) {
            return out; // whatever follows the terminator stays as it is
        }
        // Must come before the cast in the next check, where a negative count would turn into a
        // huge unsigned number.
        require(count > 0, "negative polyline count");
        require(at + 2 * static_cast<std::size_t>(count) <= glyph.size(), "polyline cut short");
        // Point i sits at at + 2i; every point after the first is replaced by
        // its difference from the absolute point before it.
        for (int i = 1; i < count; ++i) {
            std::size_t point = at + 2 * static_cast<std::size_t>(i);
            out[point] = difference(glyph[point], glyph[point - 2], width);
            out[point + 1] = difference(glyph[point + 1], glyph[point - 1], height);
        }
        at += 2 * static_cast<std::size_t>(count);
    }
}

// Rewrites two-byte coordinates as one byte each, so a move shrinks from 5 bytes to 3 and a curve
// from 13 to 7. Moves stay absolute; lines and curves become differences from the current point.
Bytes cubic_stream(int width, int height, const Bytes& glyph) {
    Bytes out;
    if (glyph.empty()) {
        return out; // an empty glyph stays empty
    }
    std::size_t at = 0;
    int current_x = 0;
    int current_y = 0;
    bool moved = false;
    for (;;) {
        require(at < glyph.size(), "no end code");
        std::uint8_t code = glyph[at++];
        out.push_back(code);
        // The end code is already in out; returning here drops whatever follows it in the glyph.
        if (code == 0xFF) {
            return out;
        }
        if (code == 0xFE) {
            continue;
        }
        int points = 0;
        if (code == 0x00 || code == 0x01) {
            points = 1;
        } else if (code == 0x03) {
            points = 3;
        } else {
            throw std::invalid_argument("not a drawing code");
        }
        // Differences need a point to start from, and only a move gives an absolute one.
        require(code == 0x00 || moved, "line or curve before the first move");
        for (int p = 0; p < points; ++p) {
            require(at + 4 <= glyph.size(), "point cut short");
            int x = signed16(glyph[at], glyph[at + 1]);
            int y = signed16(glyph[at + 2], glyph[at + 3]);
            at += 4;
            // With both sizes at most 256, as pack demands, this makes a coordinate fit one byte,
            // and one addition in difference is enough to wrap it.
            require(x >= 0 && x < width && y >= 0 && y < height, "point off the grid");
            if (code == 0x00) {
                out.push_back(static_cast<std::uint8_t>(x));
                out.push_back(static_cast<std::uint8_t>(y));
                moved = true;
            } else {
                out.push_back(difference(x, current_x, width));
                out.push_back(difference(y, current_y, height));
            }
            // Updated after each point, not after each code, so the second point of a curve is
            // relative to its first and the third to its second.
            current_x = x;
            current_y = y;
        }
    }
}

// The two table positions used at byte position i of glyph `index`.
std::pair<int, int> scramble_positions(int index, std::size_t i) {
    // The remainder of a negative number is negative in C++, so 17 is added and the remainder
    // taken again: index 2 and i 5 give -3, then 14. The sum for b gets no such correction and
    // relies on index not being negative; pack counts glyphs from 0.
    int a = static_cast<int>(((index - static_cast<long>(i)) % 17 + 17) % 17);
    int b = static_cast<int>((index + static_cast<long>(i)) % 19);
    return {a, b};
}

// Keeps the length and changes each byte by its position and glyph index alone. The order of the
// four steps matters: unscramble undoes them from the last to the first, so a change here needs
// its mirror image there.
Bytes scrambled_stream(const Bytes& glyph, int index) {
    Bytes out;
    for (std::size_t i = 0; i < glyph.size(); ++i) {
        auto [a, b] = scramble_positions(index, i);
        int value = glyph[i];
        value = (value - b) & 0xFF;
        value ^= tarven::scramble_table_a[a];
        value ^= tarven::scramble_table_b[b];
        value = (value + a) & 0xFF;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

const char* type_text(tarven::FontType type) {
    switch (type) {
    case tarven::LINEAR_OUTLINE:
        return "outline using linear functions";
    case tarven::CUBIC_OUTLINE:
        return "outline using cubic Bezier polynomials";
    case tarven::CUBIC_OUTLINE_NEW:
        return "outline using cubic Bezier polynomials (new format)";
    }
    return "";
}

// One entry of the list that code_tree merges. A node of 0 marks a leaf, for which symbol counts;
// otherwise node is the table record of a merged pair and symbol is a filler. Zero is free for
// this because record 0 holds no pair.
struct Pending {
    std::uint32_t weight;
    std::uint8_t symbol;
    std::uint8_t node;
};

// Follows the records down, adding a bit per level. Bytes 0 and 1 of a record are the left and
// right symbols, bytes 2 and 3 the left and right child records, with 0 for a leaf. The depth
// limit ends the recursion when records point at each other in a circle; the at most 255 pairs of
// a real table cannot nest that deep. Symbols not reached keep an empty code.
void walk(const std::vector<TableEntry>& table, int node, const std::string& path, Codes& codes,
          int depth) {
    require(node > 0 && static_cast<std::size_t>(node) < table.size() && depth < 256,
            "not a code tree");
    const TableEntry& entry = table[static_cast<std::size_t>(node)];
    if (entry[2] != 0) {
        walk(table, entry[2], path + "0", codes, depth + 1);
    } else {
        codes[entry[0]] = path + "0";
    }
    if (entry[3] != 0) {
        walk(table, entry[3], path + "1", codes, depth + 1);
    } else {
        codes[entry[1]] = path + "1";
    }
}

} // namespace

std::string code_text(int code) {
    char text[32];
    // At most 11 characters of a number, four backspaces and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "%4d\b\b\b\b", code);
    return text;
}

// The linear and cubic forms use the grid size and ignore glyph_index; the scrambled form does the
// reverse.
Bytes packed_stream(tarven::FontType type, int width, int height, const Bytes& glyph,
                    int glyph_index) {
    switch (type) {
    case tarven::LINEAR_OUTLINE:
        return linear_stream(width, height, glyph);
    case tarven::CUBIC_OUTLINE:
        return cubic_stream(width, height, glyph);
    case tarven::CUBIC_OUTLINE_NEW:
        return scrambled_stream(glyph, glyph_index);
    }
    throw std::invalid_argument("font type");
}

Bytes unscramble(const Bytes& stream, int glyph_index) {
    Bytes glyph;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        auto [a, b] = scramble_positions(glyph_index, i);
        int value = stream[i];
        value = (value - a) & 0xFF;
        value ^= tarven::scramble_table_b[b];
        value ^= tarven::scramble_table_a[a];
        value = (value + b) & 0xFF;
        glyph.push_back(static_cast<std::uint8_t>(value));
    }
    return glyph;
}

// Builds the table by merging the two lightest entries until one is left. Weights 1, 2 and 4 give
// three records: record 2 pairs the first two symbols, and record 1 pairs that node with the
// third, so the codes are 00, 01 and 1.
std::vector<TableEntry> code_tree(const Counts& counts, std::uint32_t raw_checksum) {
    std::vector<Pending> list;
    for (int v = 0; v < 256; ++v) {
        list.push_back({counts[static_cast<std::size_t>(v)], static_cast<std::uint8_t>(v), 0});
    }
    // Shell sort with gaps 128, 64, ..., 1; only strictly heavier entries
    // move behind lighter ones.
    for (int gap = 128; gap >= 1; gap /= 2) {
        for (int i = gap; i < 256; ++i) {
            for (int j = i - gap; j >= 0 && list[static_cast<std::size_t>(j)].weight >
                                                list[static_cast<std::size_t>(j + gap)].weight;
                 j -= gap) {
                std::swap(list[static_cast<std::size_t>(j)],
                          list[static_cast<std::size_t>(j + gap)]);
            }
        }
    }
    // The unused symbols are now in front and get no code. Two entries stay even if their counts
    // are zero, so at least one pair is merged and record 1 exists.
    while (list.size() > 2 && list.front().weight == 0) {
        list.erase(list.begin());
    }
    const std::size_t n = list.size();
    std::vector<TableEntry> table(n, TableEntry{0, 0, 0, 0});
    // Record 0 is a header: the number of pairs, which is at most 255 and fits a byte, and the low
    // 24 bits of the checksum, lowest byte first.
    table[0] = {static_cast<std::uint8_t>(n - 1), static_cast<std::uint8_t>(raw_checksum),
                static_cast<std::uint8_t>(raw_checksum >> 8),
                static_cast<std::uint8_t>(raw_checksum >> 16)};
    // Merging n entries takes n - 1 pairs, numbered downwards, so the last one, the root, lands in
    // record 1, where codes_of starts.
    std::size_t id = n - 1;
    while (list.size() >= 2) {
        Pending left = list[0];
        Pending right = list[1];
        table[id] = {left.symbol, right.symbol, left.node, right.node};
        list.erase(list.begin(), list.begin() + 2);
        Pending merged{left.weight + right.weight, 0, static_cast<std::uint8_t>(id)};
        // In front of everything when nothing left is lighter; otherwise
        // behind every entry that is not heavier.
        auto place = list.begin();
        // The place among equal weights depends on what is in front: a merged 4 goes before 4, 4,
        // 6, but between the 4 and the 6 of 3, 4, 6.
        if (!list.empty() && list.front().weight < merged.weight) {
            place = std::find_if(list.begin(), list.end(),
                                 [&](const Pending& p) { return p.weight > merged.weight; });
        }
        list.insert(place, merged);
        --id;
    }
    return table;
}

Codes codes_of(const std::vector<TableEntry>& table) {
    Codes codes;
    walk(table, 1, "", codes, 0);
    return codes;
}

Bytes bits_to_bytes(const std::string& bits) {
    Bytes bytes;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::string piece = bits.substr(i, 8);
        // Only the last piece can be shorter than 8, and "101" becomes 10100000, or 160. An empty
        // string yields no bytes.
        piece.resize(8, '0');
        int value = 0;
        for (char bit : piece) {
            value = value * 2 + (bit == '1' ? 1 : 0);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string summary_text(tarven::FontType type, const std::string& input_name,
                         const std::string& output_name, bool replace) {
    std::string text;
    if (replace) {
        text += "\nFile \"" + output_name + "\" exists. Replace it (Y/N) ? Y\n";
    }
    text += "\nInput  font name:\t" + input_name + "\n";
    text += "Output font name:\t" + output_name + "\n";
    text += std::string("Font type:\t\t") + type_text(type) + "\n";
    return text;
}

std::string phase1_up_to(int first_code, int glyph_count) {
    std::string text =
        "\nPhase 1 - Statistics\n   Reading table of pointers..." + ERASE + "   Reading char  no. ";
    for (int k = 0; k < glyph_count; ++k) {
        text += code_text(first_code + k);
    }
    return text;
}

std::string report(const std::string& message, const std::string& module_name, int line) {
    return "\n" + message + "\n\nFile=\"" + module_name + "\", Line=" + std::to_string(line) + "\n";
}

Run pack(const Bytes& font, const std::string& input_name, const std::string& output_name,
         bool replace) {
    require(font.size() >= 12, "no header");
    tarven::FontType type;
    switch (unsigned32(font, 0)) {
    case 0xFFFFFFFFu:
        type = tarven::LINEAR_OUTLINE;
        break;
    case 0xFDFFFFFFu:
        type = tarven::CUBIC_OUTLINE;
        break;
    case 0x0001FDFDu:
        type = tarven::CUBIC_OUTLINE_NEW;
        break;
    default:
        throw std::invalid_argument("not an outline font");
    }
    // Indexed by type below, so the order must follow the values of FontType.
    const std::uint32_t packed_magic[] = {0xFEFFFFFFu, 0xFCFFFFFFu, 0x0003FDFDu};
    const int first_code = signed16(font[4], font[5]);
    const int last_code = signed16(font[6], font[7]);
    const int width = signed16(font[8], font[9]);
    const int height = signed16(font[10], font[11]);
    require(width >= 1 && width <= 256 && height >= 1 && height <= 256, "grid size");
    // One offset per character and a closing one: codes 65 to 90 need 27 offsets for 26 glyphs. A
    // last code just below the first gives one offset and no glyphs, which is accepted.
    const int entries = last_code - first_code + 2;
    require(entries >= 1 && entries <= 32767, "entry count");

    std::vector<std::uint32_t> offsets;
    for (int k = 0; k < entries; ++k) {
        offsets.push_back(unsigned32(font, 12 + 4 * static_cast<std::size_t>(k)));
    }

    // Phase 1: every glyph's bytes as they stand between its two offsets.
    Counts counts{};
    std::uint32_t checksum = 0;
    std::vector<Bytes> streams;
    for (int k = 0; k + 1 < entries; ++k) {
        std::uint32_t begin = offsets[static_cast<std::size_t>(k)];
        std::uint32_t end = offsets[static_cast<std::size_t>(k) + 1];
        // The order is tested first, because the unsigned subtraction would wrap if end lay before
        // begin.
        require(begin <= end && end - begin <= 16384 && end <= font.size(), "glyph bounds");
        Bytes glyph(font.begin() + begin, font.begin() + end);
        for (std::uint8_t b : glyph) {
            // The checksum covers the glyph as it stands in the font, while the counts below cover
            // its stream, since that is what gets encoded.
            checksum += b;
        }
        streams.push_back(packed_stream(type, width, height, glyph, k));
        for (std::uint8_t b : streams.back()) {
            ++counts[b];
        }
    }
    std::vector<TableEntry> table = code_tree(counts, checksum);
    Codes codes = codes_of(table);

    Run run;
    run.original_length = offsets.back();
    std::uint64_t code_bits = 0;
    for (int v = 0; v < 256; ++v) {
        code_bits += static_cast<std::uint64_t>(counts[static_cast<std::size_t>(v)]) *
                     codes[static_cast<std::size_t>(v)].size();
    }
    // The length to print, which differs from the size of run.packed: the bits of all glyphs are
    // rounded up to bytes once, and the coding table is left out.
    run.packed_length = (code_bits + 7) / 8 + 12 + 4 * static_cast<std::uint64_t>(entries);
    // Guards the division; reduction stays 0 for a length of 0. Adding half the original length
    // rounds to the nearest percent: 350 of 800 gives 35400 / 800 = 44, a reduction of 56. The
    // cast makes the subtraction signed, so a font that grows gets a negative figure.
    if (run.original_length != 0) {
        run.reduction =
            100 - static_cast<long long>((run.packed_length * 100 + run.original_length / 2) /
                                         run.original_length);
    }

    // The packed font.
    Bytes glyph_data;
    std::vector<std::uint32_t> packed_offsets;
    // Offsets count from the start of the packed font, so the header, the offsets and the table
    // come first: 27 offsets and 40 records put the data at 12 + 108 + 160 = 280.
    const std::uint32_t data_start =
        static_cast<std::uint32_t>(12 + 4 * entries + 4 * table.size());
    for (const Bytes& stream : streams) {
        packed_offsets.push_back(data_start + static_cast<std::uint32_t>(glyph_data.size()));
        std::string bits;
        for (std::uint8_t b : stream) {
            require(!codes[b].empty(), "byte without a code");
            bits += codes[b];
        }
        // Converted glyph by glyph, so each starts on a byte of its own and an offset can point at
        // it.
        Bytes packed_glyph = bits_to_bytes(bits);
        glyph_data.insert(glyph_data.end(), packed_glyph.begin(), packed_glyph.end());
    }
    // The closing offset marks the end of the last glyph and equals the size of the whole packed
    // font.
    packed_offsets.push_back(data_start + static_cast<std::uint32_t>(glyph_data.size()));
    put32(run.packed, packed_magic[type]);
    // The character range and grid size, bytes 4 to 11, are carried over unchanged.
    run.packed.insert(run.packed.end(), font.begin() + 4, font.begin() + 12);
    for (std::uint32_t offset : packed_offsets) {
        put32(run.packed, offset);
    }
    for (const TableEntry& entry : table) {
        run.packed.insert(run.packed.end(), entry.begin(), entry.end());
    }
    run.packed.insert(run.packed.end(), glyph_data.begin(), glyph_data.end());

    // The console.
    run.summary = summary_text(type, input_name, output_name, replace);
    std::string& t = run.transcript;
    t = run.summary + phase1_up_to(first_code, entries - 1);
    t += ERASE + "\n";
    t += "    Original length = " + std::to_string(run.original_length) + "\n";
    t += "      Packed length = " + std::to_string(run.packed_length) + "\n";
    t += "   Reduction factor = " + std::to_string(run.reduction) + "%\n\n";
    t += "Phase 2 - Packing\n";
    t += "   Writing table of pointers..." + ERASE;
    t += "   Writing table of pointers..." + ERASE;
    t += "   Writing Huffman coding table..." + ERASE;
    t += "   Writing char no. ";
    for (int k = 0; k + 1 < entries; ++k) {
        t += code_text(first_code + k);
    }
    t += ERASE + "   Updating table of pointers..." + ERASE;
    t += "\nFile \"" + output_name + "\" successfully generated\n";
    return run;
}

} // namespace model
