#include "codec.h"
#include "forms.h"
#include "glyph_grammar.h"
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define DECODER_BMI2 1
#define DECODER_INLINE inline __attribute__((always_inline))
#else
#define DECODER_INLINE inline
#endif

namespace kit {
namespace {

constexpr std::size_t MAX_FORM = tarven::GLYPH_BUFFER_SIZE;

Error glyph_error(const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH, message};
}

// Why a glyph's bits did not read as a form.
enum class Fault {
    END,             // no bits left where a code belongs
    INSIDE_CODE,     // the bits end inside a code
    TOO_LONG,        // the form would grow past 16384 bytes
    NO_END_GLYPH,    // CUBIC_OUTLINE: the bits end before END_GLYPH
    FILLER_TOO_LONG, // CUBIC_OUTLINE: 8 or more bits behind END_GLYPH
    FILLER_NOT_ZERO, // CUBIC_OUTLINE: filler bits behind END_GLYPH that are not 0
};

// Decodes codes into a form of at most 16384 bytes. The text of a fault is
// made only once one is met.
class FormReader {
  public:
    FormReader(const Decoder& decoder, const GlyphBits& bits, Bytes& form)
        : decoder_(decoder), bits_{bits.data.data(), 0, bits.bit_count()}, form_(form) {
        const std::uint64_t loaded = (bits.data.size() - Decoder::PADDING) * 8;
        const std::uint64_t usable = std::min(loaded, bits.bit_count());
        run_stop_ = usable >= 64 ? usable - 64 : 0;
        runs_ = usable >= 64;
    }
    // Codes read by table runs, far from the end of the bits; 0 when none
    // can be read that way: near the end, or before a long code.
    bool runnable() const {
        return runs_ && bits_.position <= run_stop_ && size_ + Decoder::RUN_ROOM <= MAX_FORM;
    }
    std::size_t run() {
        if (!runnable()) {
            return 0;
        }
        const std::size_t count =
            decoder_.read_run(bits_, run_stop_, out_ + size_, MAX_FORM - size_);
        size_ += count;
        return count;
    }
    // Runs of this glyph and of `other` side by side, one group of codes of
    // each in turn, so that the two chains of look-ups overlap; until either
    // can run no further.
    void run_beside(FormReader& other) {
        while (runnable() && other.runnable()) {
            std::size_t count = 0;
            std::size_t other_count = 0;
            decoder_.read_runs_beside(bits_, run_stop_, out_ + size_, MAX_FORM - size_, count,
                                      other.bits_, other.run_stop_, other.out_ + other.size_,
                                      MAX_FORM - other.size_, other_count);
            size_ += count;
            other.size_ += other_count;
            // A long code stops both: it is read alone, and both go on.
            bool read_long = false;
            for (FormReader* reader : {this, &other}) {
                std::uint8_t symbol = 0;
                if (reader->runnable() && reader->decoder_.long_code_at(reader->bits_)) {
                    if (!reader->next(symbol)) {
                        return;
                    }
                    read_long = true;
                }
            }
            if (!read_long) {
                return;
            }
        }
    }
    // No more runs for this glyph.
    void stop_runs() { runs_ = false; }
    const std::uint8_t* form() const { return out_; }
    // One more code into the form; false, with the fault kept, when there is
    // none.
    bool next(std::uint8_t& symbol) {
        const Decoder::Status status = decoder_.read(bits_, symbol);
        if (status != Decoder::Status::SYMBOL) {
            fault_ = status == Decoder::Status::END ? Fault::END : Fault::INSIDE_CODE;
            return false;
        }
        if (size_ == MAX_FORM) {
            fault_ = Fault::TOO_LONG;
            return false;
        }
        out_[size_++] = symbol;
        return true;
    }
    // Reads codes up to the first clean end.
    bool to_clean_end() {
        while (run() > 0) {
        }
        Decoder::Cursor bits = bits_;
        std::size_t size = size_;
        bool ended = true;
        for (;;) {
            if (runs_ && bits.position <= run_stop_ && size + Decoder::RUN_ROOM <= MAX_FORM) {
                const std::size_t count =
                    decoder_.read_run(bits, run_stop_, out_ + size, MAX_FORM - size);
                size += count;
                if (count > 0) {
                    continue;
                }
            }
            if (bits.left() < 8 && bits.clean_end()) {
                break;
            }
            std::uint8_t symbol = 0;
            const Decoder::Status status = decoder_.read(bits, symbol);
            if (status != Decoder::Status::SYMBOL) {
                fault_ = status == Decoder::Status::END ? Fault::END : Fault::INSIDE_CODE;
                ended = false;
                break;
            }
            if (size == MAX_FORM) {
                fault_ = Fault::TOO_LONG;
                ended = false;
                break;
            }
            out_[size++] = symbol;
        }
        bits_ = bits;
        size_ = size;
        return ended;
    }
    bool fail(Fault fault) {
        fault_ = fault;
        return false;
    }
    Error error() const {
        switch (fault_) {
        case Fault::END:
            return glyph_error("the bits end after " + std::to_string(size_) +
                               " bytes, before the glyph does");
        case Fault::INSIDE_CODE:
            return glyph_error("the bits run out inside a code, after " + std::to_string(size_) +
                               " bytes");
        case Fault::TOO_LONG:
            return glyph_error("decodes past 16384 bytes");
        case Fault::NO_END_GLYPH:
            return glyph_error("the bits end before END_GLYPH, after " + std::to_string(size_) +
                               " bytes");
        case Fault::FILLER_TOO_LONG:
            return glyph_error(std::to_string(bits_.left()) +
                               " bits follow END_GLYPH, more than 7 filler bits");
        case Fault::FILLER_NOT_ZERO:
            return glyph_error("filler bits behind END_GLYPH are not 0");
        }
        return glyph_error("does not decode");
    }
    Decoder::Cursor& bits() { return bits_; }
    std::size_t size() const { return size_; }
    void rewind(std::uint64_t position, std::size_t size) {
        bits_.position = position;
        size_ = size;
    }
    void finish(DecodedGlyph& out) {
        form_.assign(out_, out_ + size_);
        out.filler_bits = static_cast<std::size_t>(bits_.left());
        out.code_bits = static_cast<std::size_t>(bits_.position);
    }

  private:
    const Decoder& decoder_;
    Decoder::Cursor bits_;
    Bytes& form_;
    // The form as it is read, left uninitialised: only what is read counts.
    std::uint8_t out_[MAX_FORM];
    std::size_t size_ = 0;
    Fault fault_ = Fault::END;
    std::uint64_t run_stop_ = 0;
    bool runs_ = false;
};

// CUBIC_OUTLINE: up to END_GLYPH where a drawing code belongs, as the
// core's walker of drawing codes tells.
bool decode_cubic(FormReader& reader) {
    tarven::core::DrawingCodeWalker walk;
    std::uint8_t symbol = 0;
    // Codes already read beside another glyph's.
    walk.add_all(reader.form(), reader.size());
    if (walk.ended()) {
        reader.stop_runs();
        reader.rewind(0, 0);
        return decode_cubic(reader);
    }
    while (!walk.ended() && reader.bits().left() > 0) {
        const std::size_t from = reader.size();
        if (const std::size_t count = reader.run()) {
            walk.add_all(reader.form() + from, count);
            if (walk.ended()) {
                // END_GLYPH far from the end: its place, and what follows,
                // code by code.
                reader.stop_runs();
                reader.rewind(0, 0);
                return decode_cubic(reader);
            }
            continue;
        }
        if (!reader.next(symbol)) {
            return false;
        }
        walk.add(symbol);
    }
    if (reader.size() > 0 && !walk.ended()) {
        return reader.fail(Fault::NO_END_GLYPH);
    }
    if (reader.bits().left() >= 8) {
        return reader.fail(Fault::FILLER_TOO_LONG);
    }
    if (!reader.bits().clean_end()) {
        return reader.fail(Fault::FILLER_NOT_ZERO);
    }
    return true;
}

// LINEAR_OUTLINE: polylines up to a count of 0 or less, as the core's walker
// of polylines tells, then the shortest clean reading. Where the bits end
// before that count, the shortest clean reading met on the way.
bool decode_linear(FormReader& reader, DecodedGlyph& out) {
    tarven::core::PolylineWalker walk;
    Decoder::Cursor& bits = reader.bits();
    bool shortest_found = false;
    std::uint64_t shortest_position = 0;
    std::size_t shortest_size = 0;
    // Codes already read beside another glyph's.
    std::size_t end_size = walk.add_all(reader.form(), reader.size());
    std::uint8_t symbol = 0;
    while (!walk.ended()) {
        const std::size_t from = reader.size();
        if (const std::size_t count = reader.run()) {
            // Codes behind the terminating count belong to the form as well.
            end_size = from + walk.add_all(reader.form() + from, count);
            continue;
        }
        if (!shortest_found && bits.clean_end()) {
            shortest_found = true;
            shortest_position = bits.position;
            shortest_size = reader.size();
        }
        if (bits.left() == 0 || !reader.next(symbol)) {
            // A failed code ends the glyph only where a clean end came before.
            if (!shortest_found) {
                return false;
            }
            out.terminated = false;
            reader.rewind(shortest_position, shortest_size);
            return true;
        }
        walk.add(symbol);
        end_size = reader.size();
    }
    if (!reader.to_clean_end()) {
        return false;
    }
    out.bytes_behind_end = reader.size() - end_size;
    return true;
}

// ---- Runs of codes ---------------------------------------------------------
//
// Built twice on x86-64 with GCC or Clang, as the core's coder is: once for
// any such processor and once with BMI2, whose shifts by a variable count
// leave the flags alone, so that the look-ups of two glyphs side by side do
// not wait on each other through them; the processor picks at run time.

constexpr int LOOKUP = Decoder::LOOKUP_BITS;

// The 64 bits from `position` on, the first in the top bit.
DECODER_INLINE std::uint64_t window_at(const std::uint8_t* data, std::uint64_t position) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + (position >> 3), sizeof word);
#if defined(__GNUC__) || defined(__clang__)
    word = __builtin_bswap64(word);
#else
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) {
        swapped = swapped << 8 | ((word >> (8 * i)) & 0xFF);
    }
    word = swapped;
#endif
    return word << (position & 7);
}

// Decoder::read_run over its table of runs.
DECODER_INLINE std::size_t run_codes(const std::uint32_t* runs, Decoder::Cursor& bits,
                                     std::uint64_t stop, std::uint8_t* out, std::size_t room) {
    std::uint64_t position = bits.position;
    std::size_t count = 0;
    while (position <= stop && count + Decoder::RUN_ROOM <= room) {
        // Four look-ups of at most LOOKUP_BITS bits each: 44 of the 57 bits
        // or more that one load gives.
        std::uint64_t window = window_at(bits.data, position);
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t run = runs[window >> (64 - LOOKUP)];
            if (run == 0) {
                bits.position = position;
                return count;
            }
            out[count] = static_cast<std::uint8_t>(run >> 8);
            out[count + 1] = static_cast<std::uint8_t>(run >> 16);
            count += run >> 24;
            window <<= run & 0xFF;
            position += run & 0xFF;
        }
    }
    bits.position = position;
    return count;
}

// Decoder::read_runs_beside over its table of runs. Every value of both
// glyphs in a variable of its own, so that both chains stay in registers.
DECODER_INLINE void runs_beside(const std::uint32_t* runs, Decoder::Cursor& first,
                                std::uint64_t first_stop, std::uint8_t* first_out,
                                std::size_t first_room, std::size_t& first_count,
                                Decoder::Cursor& second, std::uint64_t second_stop,
                                std::uint8_t* second_out, std::size_t second_room,
                                std::size_t& second_count) {
    std::uint64_t position_a = first.position;
    std::uint64_t position_b = second.position;
    std::size_t count_a = 0;
    std::size_t count_b = 0;
    bool going = true;
    while (going && position_a <= first_stop && position_b <= second_stop &&
           count_a + Decoder::RUN_ROOM <= first_room &&
           count_b + Decoder::RUN_ROOM <= second_room) {
        std::uint64_t window_a = window_at(first.data, position_a);
        std::uint64_t window_b = window_at(second.data, position_b);
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t run_a = runs[window_a >> (64 - LOOKUP)];
            const std::uint32_t run_b = runs[window_b >> (64 - LOOKUP)];
            if (run_a == 0 || run_b == 0) {
                going = false;
                break;
            }
            first_out[count_a] = static_cast<std::uint8_t>(run_a >> 8);
            first_out[count_a + 1] = static_cast<std::uint8_t>(run_a >> 16);
            second_out[count_b] = static_cast<std::uint8_t>(run_b >> 8);
            second_out[count_b + 1] = static_cast<std::uint8_t>(run_b >> 16);
            count_a += run_a >> 24;
            count_b += run_b >> 24;
            window_a <<= run_a & 0xFF;
            window_b <<= run_b & 0xFF;
            position_a += run_a & 0xFF;
            position_b += run_b & 0xFF;
        }
    }
    first.position = position_a;
    second.position = position_b;
    first_count = count_a;
    second_count = count_b;
}

#if defined(DECODER_BMI2)
__attribute__((target("bmi2"))) std::size_t run_codes_bmi2(const std::uint32_t* runs,
                                                           Decoder::Cursor& bits,
                                                           std::uint64_t stop, std::uint8_t* out,
                                                           std::size_t room) {
    return run_codes(runs, bits, stop, out, room);
}

__attribute__((target("bmi2"))) void
runs_beside_bmi2(const std::uint32_t* runs, Decoder::Cursor& first, std::uint64_t first_stop,
                 std::uint8_t* first_out, std::size_t first_room, std::size_t& first_count,
                 Decoder::Cursor& second, std::uint64_t second_stop, std::uint8_t* second_out,
                 std::size_t second_room, std::size_t& second_count) {
    runs_beside(runs, first, first_stop, first_out, first_room, first_count, second, second_stop,
                second_out, second_room, second_count);
}

bool has_bmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2");
}
#endif

} // namespace

bool Decoder::Cursor::clean_end() const {
    const std::uint64_t rest = left();
    if (rest >= 8) {
        return false;
    }
    // The rest lies in the glyph's last byte, whose low `rest` bits it is.
    return rest == 0 || (data[(bit_count >> 3) - 1] & ((1u << rest) - 1)) == 0;
}

Decoder::Decoder(const CodingTable& table) : table_(table) {
    fill(1, 0, 0);
    constexpr std::uint32_t MASK = (1u << LOOKUP_BITS) - 1;
    for (std::uint32_t i = 0; i <= MASK; ++i) {
        const std::uint32_t first = lookup_[i];
        const std::uint32_t length = first >> 8;
        if (length == 0) {
            continue;
        }
        std::uint32_t run = length | (first & 0xFF) << 8 | 1u << 24;
        const std::uint32_t second = lookup_[(i << length) & MASK];
        const std::uint32_t second_length = second >> 8;
        if (second_length != 0 && length + second_length <= LOOKUP_BITS) {
            run = (length + second_length) | (first & 0xFF) << 8 | (second & 0xFF) << 16 | 2u << 24;
        }
        runs_[i] = run;
    }
    zero_code_length_ = kit::zero_code_length(table_);
    zero_code_symbol_ = kit::zero_code_symbol(table_);
    reach_ = ((MAX_FORM + 1) * static_cast<std::size_t>(longest_code_) + 7) / 8 + 2 * PADDING;
}

void Decoder::fill(std::uint8_t node, int depth, std::uint32_t prefix) {
    const tarven::CodingTableEntry& entry = table_[node];
    const int length = depth + 1;
    for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint8_t child = side == 0 ? entry.left_node : entry.right_node;
        const std::uint32_t code = prefix << 1 | side;
        if (child == 0) {
            // A leaf no deeper than LOOKUP_BITS: every look-up index that
            // starts with its code.
            const std::uint8_t symbol = side == 0 ? entry.left_symbol : entry.right_symbol;
            const int free_bits = LOOKUP_BITS - length;
            const auto value = static_cast<std::uint16_t>(length << 8 | symbol);
            for (std::uint32_t i = 0; i < (1u << free_bits); ++i) {
                lookup_[code << free_bits | i] = value;
            }
            longest_code_ = std::max(longest_code_, length);
        } else if (length == LOOKUP_BITS) {
            lookup_[code] = child;
            // The depth of the deepest leaf below, by walking down.
            std::size_t pending[tarven::CODING_TABLE_SIZE];
            int depth_of[tarven::CODING_TABLE_SIZE];
            std::size_t count = 0;
            pending[count] = child;
            depth_of[child] = length;
            ++count;
            while (count > 0) {
                const std::size_t at = pending[--count];
                for (std::uint8_t below : {table_[at].left_node, table_[at].right_node}) {
                    if (below == 0) {
                        longest_code_ = std::max(longest_code_, depth_of[at] + 1);
                    } else {
                        depth_of[below] = depth_of[at] + 1;
                        pending[count++] = below;
                    }
                }
            }
        } else {
            fill(child, length, code);
        }
    }
}

void Decoder::read_runs_beside(Cursor& first, std::uint64_t first_stop, std::uint8_t* first_out,
                               std::size_t first_room, std::size_t& first_count, Cursor& second,
                               std::uint64_t second_stop, std::uint8_t* second_out,
                               std::size_t second_room, std::size_t& second_count) const {
#if defined(DECODER_BMI2)
    static const bool bmi2 = has_bmi2();
    if (bmi2) {
        runs_beside_bmi2(runs_.data(), first, first_stop, first_out, first_room, first_count,
                         second, second_stop, second_out, second_room, second_count);
        return;
    }
#endif
    runs_beside(runs_.data(), first, first_stop, first_out, first_room, first_count, second,
                second_stop, second_out, second_room, second_count);
}

std::size_t Decoder::read_run(Cursor& bits, std::uint64_t stop, std::uint8_t* out,
                              std::size_t room) const {
#if defined(DECODER_BMI2)
    static const bool bmi2 = has_bmi2();
    if (bmi2) {
        return run_codes_bmi2(runs_.data(), bits, stop, out, room);
    }
#endif
    return run_codes(runs_.data(), bits, stop, out, room);
}

Decoder::Status Decoder::read_long(Cursor& bits, std::uint8_t node, std::uint8_t& symbol) const {
    // Every code that reaches this node is longer than the look-up.
    if (bits.left() <= LOOKUP_BITS) {
        return Status::INSIDE_CODE;
    }
    for (std::uint64_t at = bits.position + LOOKUP_BITS; at < bits.bit_count; ++at) {
        const unsigned bit = (bits.data[at >> 3] >> (7 - (at & 7))) & 1u;
        const tarven::CodingTableEntry& entry = table_[node];
        const std::uint8_t child = bit == 0 ? entry.left_node : entry.right_node;
        if (child == 0) {
            symbol = bit == 0 ? entry.left_symbol : entry.right_symbol;
            bits.position = at + 1;
            return Status::SYMBOL;
        }
        node = child;
    }
    return Status::INSIDE_CODE;
}

std::optional<Error> Decoder::load(Source& file, const PackedFont& font, std::size_t k,
                                   GlyphBits& bits) const {
    bits.offset = font.pointers[k];
    bits.length = font.pointers[k + 1] - font.pointers[k];
    const std::size_t loaded =
        bits.length < reach_ ? static_cast<std::size_t>(bits.length) : reach_;
    bits.data.assign(loaded + PADDING, 0);
    if (loaded > 0 && !file.read(bits.offset, bits.data.data(), loaded)) {
        return Error{ErrorKind::CANNOT_READ,
                     glyph_label(static_cast<int>(k), font.header.first_code) + ": " +
                         file.failure()};
    }
    return std::nullopt;
}

namespace {

// Reads the rest of a glyph of `type` after what `reader` holds, and what
// the reading tells of its end.
std::optional<Error> finish_glyph(FormReader& reader, tarven::FontType type, const GlyphBits& bits,
                                  const Decoder& decoder, DecodedGlyph& out) {
    bool decoded = false;
    switch (type) {
    case tarven::CUBIC_OUTLINE:
        decoded = decode_cubic(reader);
        break;
    case tarven::LINEAR_OUTLINE:
        decoded = decode_linear(reader, out);
        break;
    case tarven::CUBIC_OUTLINE_NEW:
        decoded = reader.to_clean_end();
        break;
    }
    if (!decoded) {
        return reader.error();
    }
    reader.finish(out);
    if (type == tarven::CUBIC_OUTLINE) {
        return std::nullopt;
    }
    if (out.form.empty()) {
        out.terminated = type != tarven::LINEAR_OUTLINE || bits.length == 0;
    }
    out.further_readings = static_cast<int>(out.filler_bits / decoder.zero_code_length());
    out.zero_symbol = decoder.zero_code_symbol();
    out.end_uncertain = type == tarven::LINEAR_OUTLINE ? out.bytes_behind_end > 0 || !out.terminated
                                                       : out.further_readings > 0;
    return std::nullopt;
}

} // namespace

std::optional<Error> Decoder::decode(tarven::FontType type, const GlyphBits& bits,
                                     DecodedGlyph& out) const {
    out = DecodedGlyph{std::move(out.form)};
    FormReader reader(*this, bits, out.form);
    return finish_glyph(reader, type, bits, *this, out);
}

void Decoder::decode_pair(tarven::FontType type, const GlyphBits& first, DecodedGlyph& first_out,
                          std::optional<Error>& first_fault, const GlyphBits& second,
                          DecodedGlyph& second_out, std::optional<Error>& second_fault) const {
    first_out = DecodedGlyph{std::move(first_out.form)};
    second_out = DecodedGlyph{std::move(second_out.form)};
    FormReader first_reader(*this, first, first_out.form);
    FormReader second_reader(*this, second, second_out.form);
    first_reader.run_beside(second_reader);
    first_fault = finish_glyph(first_reader, type, first, *this, first_out);
    second_fault = finish_glyph(second_reader, type, second, *this, second_out);
}

std::optional<Error> GlyphDecoding::next(const DecodedGlyph*& glyph) {
    const std::size_t k = next_++;
    if (second_ready_) {
        second_ready_ = false;
        glyph = &glyphs_[1];
        return faults_[1];
    }
    glyph = &glyphs_[0];
    const auto named = [this](std::size_t index, std::optional<Error>& fault) {
        if (fault && fault->kind != ErrorKind::CANNOT_READ) {
            fault->message = glyph_label(static_cast<int>(index), font_.header.first_code) + ": " +
                             fault->message;
        }
    };
    if (std::optional<Error> fault = decoder_.load(file_, font_, k, bits_[0])) {
        return fault;
    }
    const tarven::FontType type = font_.header.type;
    if (k + 1 < font_.glyph_count()) {
        second_ready_ = true;
        faults_[1] = decoder_.load(file_, font_, k + 1, bits_[1]);
        if (!faults_[1]) {
            decoder_.decode_pair(type, bits_[0], glyphs_[0], faults_[0], bits_[1], glyphs_[1],
                                 faults_[1]);
            named(k, faults_[0]);
            named(k + 1, faults_[1]);
            return faults_[0];
        }
    }
    faults_[0] = decoder_.decode(type, bits_[0], glyphs_[0]);
    named(k, faults_[0]);
    return faults_[0];
}

Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k) {
    const std::string label = glyph_label(static_cast<int>(k), font.header.first_code);
    if (k + 1 >= font.pointers.size() || font.pointers[k + 1] > file.size()) {
        return glyph_error(label + ": outside the file");
    }
    const Decoder decoder(font.coding_table);
    MemorySource source(file);
    GlyphBits bits;
    DecodedGlyph glyph;
    std::optional<Error> fault = decoder.load(source, font, k, bits);
    if (!fault) {
        fault = decoder.decode(font.header.type, bits, glyph);
    }
    if (fault) {
        return Error{fault->kind, label + ": " + fault->message};
    }
    return glyph;
}

Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read) {
    PackerCode result;
    tarven::core::ByteCounter counter;
    Bytes glyph;
    Bytes form(tarven::GLYPH_BUFFER_SIZE);
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        const auto index = static_cast<int>(k);
        int form_length = 0;
        const bool fits = glyph.size() <= static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE);
        if (glyph.empty()) {
            continue; // an empty form, no bytes to add
        }
        if (!fits || tarven::core::transform_and_count(
                         grid, glyph.data(), static_cast<int>(glyph.size()), index, form.data(),
                         form_length, counter, result.raw_checksum)) {
            // The refusal again, to tell where it lies.
            Bytes unused;
            const std::optional<Error> fault = forward_transform(grid, glyph, index, unused);
            return Error{ErrorKind::BAD_GLYPH,
                         glyph_label(index, first_code) + ": " + (fault ? fault->message : "")};
        }
        result.form_bytes += static_cast<std::uint64_t>(form_length);
    }
    counter.total(result.counts.data());
    result.table = build_coding_table(result.counts, result.raw_checksum);
    result.coder.set_codes(assign_codes(result.table).data());
    return result;
}

void pack_form(const tarven::core::CodeTable& coder, const Bytes& form, Bytes& out) {
    const std::size_t start = out.size();
    out.resize(start + coder.room_for(form.size()));
    tarven::core::BitState state;
    std::uint8_t* end =
        tarven::core::put_codes(coder, form.data(), form.size(), state, out.data() + start);
    // Every byte value of a form the code was built from has a code.
    end = tarven::core::flush_bits(state, end);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out) {
    const Grid grid{header.type, header.width, header.height};
    Result<PackerCode> code = build_packer_code(grid, glyph_count, header.first_code, read);
    if (!code.ok()) {
        return code.error();
    }
    const PackerCode& packer = code.value();
    const int entry_count = static_cast<int>(glyph_count) + 1;
    Bytes head;
    append_header(head, tarven::PACKED_MAGIC[header.type], header.first_code, header.last_code,
                  font_of(header));
    head.resize(head.size() + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count, 0);
    for (const tarven::CodingTableEntry& entry : packer.table) {
        head.insert(head.end(),
                    {entry.left_symbol, entry.right_symbol, entry.left_node, entry.right_node});
    }
    if (!out.write(head.data(), head.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    Bytes pointers;
    std::uint64_t offset = head.size();
    Bytes glyph;
    Bytes form;
    Bytes packed;
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (offset > 0xFFFFFFFFu) {
            return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
        }
        append_u32(pointers, static_cast<std::uint32_t>(offset));
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        // The first pass took every glyph, so every transform succeeds.
        forward_transform(grid, glyph, static_cast<int>(k), form);
        packed.clear();
        pack_form(packer.coder, form, packed);
        if (!out.write(packed.data(), packed.size())) {
            return Error{ErrorKind::CANNOT_WRITE, out.failure()};
        }
        offset += packed.size();
    }
    if (offset > 0xFFFFFFFFu) {
        return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
    }
    append_u32(pointers, static_cast<std::uint32_t>(offset));
    if (!out.write_at(tarven::POINTER_TABLE_OFFSET, pointers.data(), pointers.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    return std::nullopt;
}

Result<Bytes> pack_font(const OutlineFont& font) {
    const int entry_count = static_cast<int>(font.glyphs.size()) + 1;
    if (font.width <= 0 || font.width > tarven::MAX_GRID_SIZE || font.height <= 0 ||
        font.height > tarven::MAX_GRID_SIZE) {
        return Error{ErrorKind::BAD_HEADER,
                     "Unsupported input font size: " + std::to_string(font.width) + " x " +
                         std::to_string(font.height)};
    }
    if (entry_count > tarven::MAX_ENTRY_COUNT ||
        font.last_code - font.first_code + 2 != entry_count) {
        return Error{ErrorKind::BAD_HEADER, "code range " + std::to_string(font.first_code) +
                                                " to " + std::to_string(font.last_code) +
                                                " does not fit " +
                                                std::to_string(font.glyphs.size()) + " glyphs"};
    }
    HeaderFields header;
    header.type = font.type;
    header.first_code = font.first_code;
    header.last_code = font.last_code;
    header.width = font.width;
    header.height = font.height;
    header.entry_count = entry_count;
    MemorySink out;
    const std::optional<Error> fault = pack_font(
        header, font.glyphs.size(),
        [&font](std::size_t k, Bytes& glyph) -> std::optional<Error> {
            glyph = font.glyphs[k];
            return std::nullopt;
        },
        out);
    if (fault) {
        return *fault;
    }
    return std::move(out.bytes());
}

} // namespace kit
