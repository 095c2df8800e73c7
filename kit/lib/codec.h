// Packed glyphs: decoding them with the coding table, by table look-up, and
// the whole packed font that the packer makes of an outline font.
#pragma once

#include "coder.h"
#include "forms.h"
#include "layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define KIT_DECODER_INLINE __attribute__((always_inline))
#else
#define KIT_DECODER_INLINE
#endif

namespace kit {

struct DecodedGlyph {
    Bytes form;                  // the packed-stream form read
    std::size_t code_bits = 0;   // bits of the codes read
    std::size_t filler_bits = 0; // bits behind them: fewer than 8, all 0
    // The filler also reads as this many more codes of the all-zero code
    // (of byte value zero_symbol), each giving a longer valid reading.
    int further_readings = 0;
    std::uint8_t zero_symbol = 0;
    // LINEAR_OUTLINE: a count of 0 or less ended the polylines (false: the
    // bits ended first); bytes_behind_end bytes were read behind that count.
    bool terminated = true;
    std::size_t bytes_behind_end = 0;
    // The packed form cannot tell where this glyph ends, and the shortest
    // reading decided: LINEAR_OUTLINE bytes behind the terminating count or
    // no terminator at all; CUBIC_OUTLINE_NEW filler that reads as codes.
    bool end_uncertain = false;
};

// The bits of one packed glyph as the decoder reads them.
struct GlyphBits {
    std::uint64_t offset = 0; // of the glyph's first byte in the file
    std::uint64_t length = 0; // the glyph's size in bytes
    // Its first bytes, as many as decoding can reach (Decoder::reach()),
    // then zeros for the decoder's 8-byte loads.
    Bytes data;
    std::uint64_t bit_count() const { return length * 8; }
};

// Reads codes by table: one look-up of the next LOOKUP_BITS bits gives the
// byte value and length of every code that short; a longer code goes on from
// the node that look-up reached, a bit at a time.
class Decoder {
  public:
    static constexpr int LOOKUP_BITS = 11;
    // Zero bytes behind a glyph's loaded bytes.
    static constexpr std::size_t PADDING = 8;

    // `table` must have passed check_coding_table.
    explicit Decoder(const CodingTable& table);

    int longest_code() const { return longest_code_; }
    int zero_code_length() const { return zero_code_length_; }
    std::uint8_t zero_code_symbol() const { return zero_code_symbol_; }
    // Bytes of a packed glyph that decoding can reach: it stops after 16385
    // codes at the latest.
    std::size_t reach() const { return reach_; }

    // Packed glyph k of `font`: its bytes within reach() from `file`.
    std::optional<Error> load(Source& file, const PackedFont& font, std::size_t k,
                              GlyphBits& bits) const;

    // Decodes a glyph of `type` into `out`. CUBIC_OUTLINE: up to END_GLYPH,
    // which must be followed by fewer than 8 bits, all 0 (or no bits at all:
    // an empty glyph). LINEAR_OUTLINE: up to the terminating count, then the
    // shortest reading whose leftover bits are fewer than 8 and all 0; with no
    // terminator, the shortest such reading. CUBIC_OUTLINE_NEW: the shortest
    // such reading. BAD_GLYPH, its message naming no glyph, when the bits run
    // out inside a code, no reading ends cleanly or the form grows past 16384
    // bytes.
    std::optional<Error> decode(tarven::FontType type, const GlyphBits& bits,
                                DecodedGlyph& out) const;
    // Bytes of room that decoding one glyph of a group needs.
    static constexpr std::size_t FORM_ROOM = tarven::GLYPH_BUFFER_SIZE + 64;
    // Glyphs decoded as decode() gives them, at most GROUP_LANES at a time
    // side by side: independent chains of look-ups that the processor
    // overlaps, each taking as many codes as one look-up of LANE_BITS bits
    // holds. `room` holds count * FORM_ROOM bytes.
    static constexpr int GROUP_LANES = 4;
    static constexpr int LANE_BITS = 12;
    void decode_group(tarven::FontType type, std::size_t count, const GlyphBits* bits,
                      DecodedGlyph* out, std::optional<Error>* faults, std::uint8_t* room) const;

    // A place in the bits of a glyph.
    struct Cursor {
        const std::uint8_t* data; // GlyphBits::data
        std::uint64_t position;   // bits read
        std::uint64_t bit_count;
        std::uint64_t left() const { return bit_count - position; }
        // Fewer than 8 bits left, all of them 0: a reading may end here.
        bool clean_end() const;
    };
    enum class Status {
        SYMBOL,      // one whole code was read
        END,         // no bits were left
        INSIDE_CODE, // the bits ran out inside a code; the cursor is unchanged
    };

    // Reads one code.
    Status read(Cursor& bits, std::uint8_t& symbol) const {
        if (bits.position >= bits.bit_count) {
            return Status::END;
        }
        const std::uint64_t window = bits_at(bits.data, bits.position);
        const std::uint16_t entry = lookup_[window >> (64 - LOOKUP_BITS)];
        const unsigned length = entry >> 8;
        if (length == 0) {
            return read_long(bits, static_cast<std::uint8_t>(entry), symbol);
        }
        if (length > bits.left()) {
            return Status::INSIDE_CODE;
        }
        bits.position += length;
        symbol = static_cast<std::uint8_t>(entry);
        return Status::SYMBOL;
    }

    // Bytes of room that read_run needs beyond what it reads.
    static constexpr std::size_t RUN_ROOM = 8;
    // Reads codes into `out` while the cursor stands at or before `stop`,
    // which lies at least 64 bits before the end of the glyph's loaded bits,
    // and `room` holds RUN_ROOM bytes more than are read. Stops before a
    // code longer than LOOKUP_BITS. Returns the number of codes read.
    std::size_t read_run(Cursor& bits, std::uint64_t stop, std::uint8_t* out,
                         std::size_t room) const;

    // The 64 bits of `data` from bit `position` on, the first in the top
    // bit; the 8 bytes from position / 8 on must be readable. Inlined into
    // every loop of the decoder, each lane's ones included.
    KIT_DECODER_INLINE static std::uint64_t bits_at(const std::uint8_t* data,
                                                    std::uint64_t position) {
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

  private:
    Status read_long(Cursor& bits, std::uint8_t node, std::uint8_t& symbol) const;
    void fill(std::uint8_t node, int depth, std::uint32_t prefix);

    CodingTable table_;
    // Indexed by the next LOOKUP_BITS bits: code length << 8 | byte value, or
    // 0 << 8 | node for a code longer than LOOKUP_BITS.
    std::array<std::uint16_t, 1u << LOOKUP_BITS> lookup_{};
    // Indexed alike: the one or two whole codes that the next LOOKUP_BITS
    // bits start with, their bits in all | first value << 8 | second value
    // << 16 | their number << 24; 0 where a longer code starts.
    std::array<std::uint32_t, 1u << LOOKUP_BITS> runs_{};
    // Indexed by the next LANE_BITS bits: the one to three whole codes they
    // start with, their values in bytes 0 to 2 and (their bits in all +
    // 64 * their number) in byte 3; 0 where a code longer than LANE_BITS
    // starts.
    std::array<std::uint32_t, 1u << LANE_BITS> lanes_{};
    // Every byte value has a code of 8 bits: the codes of a glyph, which
    // starts on a byte, are its bytes, each read through byte_symbols_.
    bool bytewise_ = false;
    std::array<std::uint8_t, 256> byte_symbols_{};
    int longest_code_ = 1;
    int zero_code_length_ = 1;
    std::uint8_t zero_code_symbol_ = 0;
    std::size_t reach_ = 0;
};

// The packed glyphs of a font decoded in order, glyph 0 first, a group at a
// time (Decoder::decode_group). A fault names its glyph.
class GlyphDecoding {
  public:
    static constexpr std::size_t GROUP = 8;
    GlyphDecoding(Source& file, const PackedFont& font, const Decoder& decoder);
    // The next glyph, valid until the next call.
    std::optional<Error> next(const DecodedGlyph*& glyph);

  private:
    Source& file_;
    const PackedFont& font_;
    const Decoder& decoder_;
    std::size_t next_ = 0;
    // Glyphs first_ to first_ + ready_ - 1 are in glyphs_ and faults_.
    std::size_t first_ = 0;
    std::size_t ready_ = 0;
    GlyphBits bits_[GROUP];
    DecodedGlyph glyphs_[GROUP];
    std::optional<Error> faults_[GROUP];
    std::vector<std::uint8_t> room_;
};

// Decodes packed glyph k of a font held in `file`, as Decoder::decode, with
// the glyph named in an error.
Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k);

// Glyph k of an outline font, read into `glyph`.
using GlyphReader = std::function<std::optional<Error>(std::size_t k, Bytes& glyph)>;

// The code that the packer builds for an outline font, from its first pass.
struct PackerCode {
    CodingTable table;
    tarven::core::CodeTable coder; // the codes of `table`, as the core's coder takes them
    ByteCounts counts{};
    std::uint32_t raw_checksum = 0;
    std::uint64_t form_bytes = 0;
};

// The packer's first pass over `glyph_count` glyphs: each transformed and its
// bytes counted, then the code built, all by the format core. BAD_GLYPH naming the glyph, with the
// packer's message ("Data too long !", "Coordinates out of bounds", ...),
// where the packer refuses one; a reading fault as `read` gives it.
Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read);

// Appends the packed glyph of `form` through the core's coder. Every byte
// value of `form` must have a code.
void pack_form(const tarven::core::CodeTable& coder, const Bytes& form, Bytes& out);

// The packed font that the packer makes of the outline font with `header`
// (its packed magic chosen by type) and `glyph_count` glyphs, byte for byte,
// into `out`.
std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out);

// The same for a font in memory. BAD_HEADER or BAD_GLYPH (with the packer's
// message) where the packer refuses it.
Result<Bytes> pack_font(const OutlineFont& font);

} // namespace kit

#undef KIT_DECODER_INLINE
