#include "glyph_decoding.h"
#include "glyph_grammar.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define DECODER_UNROLL _Pragma("GCC unroll 4")
#else
#define DECODER_UNROLL
#endif

namespace tarven {
namespace core {
namespace {

constexpr std::size_t MAX_FORM = GLYPH_BUFFER_SIZE;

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
    // `out` has room for MAX_FORM bytes.
    FormReader(const Decoder& decoder, const GlyphBits& bits, Bytes& form, std::uint8_t* out)
        : decoder_(decoder), bits_{bits.data.data(), 0, bits.bit_count()}, form_(form), out_(out) {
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
            return glyph_error("the bits end after " + count_of(size_, "byte", "bytes") +
                               ", before the glyph does");
        case Fault::INSIDE_CODE:
            return glyph_error("the bits run out inside a code, after " +
                               count_of(size_, "byte", "bytes"));
        case Fault::TOO_LONG:
            return glyph_error("decodes past 16384 bytes");
        case Fault::NO_END_GLYPH:
            return glyph_error("the bits end before END_GLYPH, after " +
                               count_of(size_, "byte", "bytes"));
        case Fault::FILLER_TOO_LONG:
            return glyph_error(std::to_string(bits_.left()) +
                               " bits follow END_GLYPH, more than 7 filler bits");
        case Fault::FILLER_NOT_ZERO:
            return glyph_error("filler bits behind END_GLYPH are not 0");
        }
        return glyph_error("does not decode");
    }
    Decoder::Cursor& bits() { return bits_; }
    std::uint64_t position() const { return bits_.position; }
    std::uint64_t run_stop() const { return run_stop_; }
    std::uint8_t* out() const { return out_; }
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
    std::uint8_t* out_;
    std::size_t size_ = 0;
    Fault fault_ = Fault::END;
    std::uint64_t run_stop_ = 0;
    bool runs_ = false;
};

// Where the codes of a CUBIC_OUTLINE form read so far stand: the first
// END_GLYPH where a drawing code belongs, or else the last code boundary.
struct CodeScan {
    std::size_t boundary = 0;
    bool ended = false;
};

// Bytes from a drawing code to the next, as the core's walker of drawing
// codes steps: a byte that is no drawing code counts as a code without
// points; 0 for END_GLYPH.
constexpr std::array<std::uint8_t, 256> code_steps() {
    std::array<std::uint8_t, 256> steps{};
    for (int code = 0; code < 256; ++code) {
        const int points = points_of(static_cast<std::uint8_t>(code));
        steps[code] = static_cast<std::uint8_t>(
            code == END_GLYPH ? 0 : 1 + (points > 0 ? 2 * FORM_COORDINATE_SIZE * points : 0));
    }
    return steps;
}
constexpr std::array<std::uint8_t, 256> CODE_STEPS = code_steps();

// Bytes written behind a form for scan_codes: END_GLYPH wherever a walk
// that passes the form's end can land.
constexpr std::size_t SCAN_ROOM = 8;

// CodeScan of up to four forms, each followed by SCAN_ROOM bytes of room,
// side by side: each walk is a chain of loads, and the four overlap.
void scan_codes(std::size_t count, std::uint8_t* const* form, const std::size_t* size,
                CodeScan* scan) {
    static const std::uint8_t none = END_GLYPH;
    const std::uint8_t* walk[4];
    std::size_t at[4];
    std::size_t boundary[4];
    DECODER_UNROLL
    for (std::size_t j = 0; j < 4; ++j) {
        walk[j] = &none;
        if (j < count) {
            std::memset(form[j] + size[j], END_GLYPH, SCAN_ROOM);
            walk[j] = form[j];
        }
        at[j] = 0;
        boundary[j] = 0;
    }
    for (;;) {
        std::uint8_t steps[4];
        DECODER_UNROLL
        for (std::size_t j = 0; j < 4; ++j) {
            steps[j] = CODE_STEPS[walk[j][at[j]]];
        }
        if ((steps[0] | steps[1] | steps[2] | steps[3]) == 0) {
            break;
        }
        DECODER_UNROLL
        for (std::size_t j = 0; j < 4; ++j) {
            boundary[j] = steps[j] != 0 ? at[j] : boundary[j];
            at[j] += steps[j];
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        scan[j] = CodeScan{boundary[j], at[j] < size[j]};
    }
}

// CodeScan of up to four LINEAR_OUTLINE forms, each followed by SCAN_ROOM
// bytes of room, side by side: the boundary is the count of the first
// polyline that is not wholly within the form, or its end; `ended` is left
// to the walk from there.
void scan_polylines(std::size_t count, std::uint8_t* const* form, const std::size_t* size,
                    CodeScan* scan) {
    static const std::uint8_t none[2] = {0, 0};
    const std::uint8_t* walk[4];
    std::size_t end[4];
    std::size_t at[4];
    DECODER_UNROLL
    for (std::size_t j = 0; j < 4; ++j) {
        walk[j] = none;
        end[j] = 0;
        if (j < count) {
            // A count of 0 where the form ends.
            std::memset(form[j] + size[j], 0, SCAN_ROOM);
            walk[j] = form[j];
            end[j] = size[j];
        }
        at[j] = 0;
    }
    for (;;) {
        bool going = false;
        DECODER_UNROLL
        for (std::size_t j = 0; j < 4; ++j) {
            const auto points = static_cast<std::int16_t>(walk[j][at[j]] | walk[j][at[j] + 1] << 8);
            const std::size_t next = at[j] + 2 + 2 * static_cast<std::size_t>(points);
            const bool whole = (points > 0) & (next <= end[j]);
            at[j] = whole ? next : at[j];
            going |= whole;
        }
        if (!going) {
            break;
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        scan[j] = CodeScan{at[j], false};
    }
}

// CUBIC_OUTLINE: up to END_GLYPH where a drawing code belongs, as the
// core's walker of drawing codes tells.
//
// `scan`, where given, tells of the codes already read in the lanes.
bool decode_cubic(FormReader& reader, const CodeScan* scan = nullptr) {
    DrawingCodeWalker walk;
    std::uint8_t symbol = 0;
    // Codes already read in the lanes: from a code boundary on, the walk
    // stands where it stands after all of them.
    const std::size_t scanned = scan != nullptr ? scan->boundary : 0;
    if (scan != nullptr && scan->ended) {
        reader.stop_runs();
        reader.rewind(0, 0);
        return decode_cubic(reader);
    }
    walk.add_all(reader.form() + scanned, reader.size() - scanned);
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
//
// `scan`, where given, tells of the codes already read in the lanes.
bool decode_linear(FormReader& reader, DecodedGlyph& out, const CodeScan* scan = nullptr) {
    PolylineWalker walk;
    Decoder::Cursor& bits = reader.bits();
    bool shortest_found = false;
    std::uint64_t shortest_position = 0;
    std::size_t shortest_size = 0;
    // Codes already read in the lanes: from a polyline's count on, the walk
    // stands where it stands after all of them.
    const std::size_t scanned = scan != nullptr ? scan->boundary : 0;
    std::size_t end_size = scanned + walk.add_all(reader.form() + scanned, reader.size() - scanned);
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

} // namespace

bool load_glyph_bits(const Decoder& decoder, Source& file, std::uint64_t offset,
                     std::uint64_t length, GlyphBits& bits) {
    const std::size_t reach = decoder.reach();
    constexpr std::size_t PADDING = Decoder::PADDING;
    bits.offset = offset;
    bits.length = length;
    const std::size_t loaded = bits.length < reach ? static_cast<std::size_t>(bits.length) : reach;
    bits.data.resize(loaded + PADDING);
    std::memset(bits.data.data() + loaded, 0, PADDING);
    return loaded == 0 || file.read(bits.offset, bits.data.data(), loaded);
}

std::optional<Error> load_packed_glyph(const Decoder& decoder, Source& file, const PackedFont& font,
                                       std::size_t k, GlyphBits& bits) {
    if (!load_glyph_bits(decoder, file, font.pointers[k], font.pointers[k + 1] - font.pointers[k],
                         bits)) {
        return Error{ErrorKind::CANNOT_READ,
                     glyph_label(static_cast<int>(k), font.header.first_code) + ": " +
                         file.failure()};
    }
    return std::nullopt;
}

namespace {

// Reads the rest of a glyph of `type` after what `reader` holds, and what
// the reading tells of its end.
std::optional<Error> finish_glyph(FormReader& reader, FontType type, const GlyphBits& bits,
                                  const Decoder& decoder, DecodedGlyph& out,
                                  const CodeScan* scan = nullptr) {
    bool decoded = false;
    switch (type) {
    case CUBIC_OUTLINE:
        decoded = decode_cubic(reader, scan);
        break;
    case LINEAR_OUTLINE:
        decoded = decode_linear(reader, out, scan);
        break;
    case CUBIC_OUTLINE_NEW:
        decoded = reader.to_clean_end();
        break;
    }
    if (!decoded) {
        return reader.error();
    }
    reader.finish(out);
    if (type == CUBIC_OUTLINE) {
        return std::nullopt;
    }
    if (out.form.empty()) {
        out.terminated = type != LINEAR_OUTLINE || bits.length == 0;
    }
    out.further_readings = static_cast<int>(out.filler_bits / decoder.zero_code_length());
    out.zero_symbol = decoder.zero_code_symbol();
    out.end_uncertain = type == LINEAR_OUTLINE ? out.bytes_behind_end > 0 || !out.terminated
                                               : out.further_readings > 0;
    return std::nullopt;
}

} // namespace

std::optional<Error> decode_packed_glyph(const Decoder& decoder, FontType type,
                                         const GlyphBits& bits, DecodedGlyph& out) {
    out = DecodedGlyph{std::move(out.form)};
    std::uint8_t room[MAX_FORM];
    FormReader reader(decoder, bits, out.form, room);
    return finish_glyph(reader, type, bits, decoder, out);
}

void decode_packed_glyphs(const Decoder& decoder, FontType type, std::size_t count,
                          const GlyphBits* bits, DecodedGlyph* out, std::optional<Error>* faults,
                          std::uint8_t* room) {
    using Lane = Decoder::Lane;
    constexpr std::size_t LANE_STEP_ROOM = Decoder::LANE_STEP_ROOM;
    constexpr int GROUP_LANES = Decoder::GROUP_LANES;
    std::vector<FormReader> readers;
    readers.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        out[j] = DecodedGlyph{std::move(out[j].form)};
        readers.emplace_back(decoder, bits[j], out[j].form, room + j * FORM_ROOM);
    }
    if (decoder.bytewise()) {
        // Far from its end a glyph's codes are its bytes.
        for (std::size_t j = 0; j < count; ++j) {
            FormReader& reader = readers[j];
            if (!reader.runnable()) {
                continue;
            }
            const std::size_t n =
                std::min<std::size_t>(reader.run_stop() / 8, MAX_FORM - LANE_STEP_ROOM);
            decoder.translate_bytes(bits[j].data.data(), n, reader.out());
            reader.rewind(8 * static_cast<std::uint64_t>(n), n);
        }
    } else {
        // Far from their ends the glyphs go through the lanes, each lane taking
        // the next glyph as soon as its own leaves; the rest of each glyph is
        // read as decode_packed_glyph reads it.
        Lane lanes[GROUP_LANES];
        std::size_t glyph_of[GROUP_LANES];
        std::size_t waiting = 0;
        const auto take = [&](int lane) {
            while (waiting < count) {
                const std::size_t j = waiting++;
                const FormReader& reader = readers[j];
                if (reader.runnable() && reader.size() + LANE_STEP_ROOM <= MAX_FORM) {
                    lanes[lane] =
                        Lane{bits[j].data.data(), reader.position(), reader.run_stop(),
                             reader.out(),        reader.size(),     MAX_FORM - LANE_STEP_ROOM};
                    glyph_of[lane] = j;
                    return true;
                }
            }
            return false;
        };
        int active = 0;
        while (active < GROUP_LANES && take(active)) {
            ++active;
        }
        while (active > 0) {
            decoder.run_lanes(active, lanes);
            for (int i = 0; i < active;) {
                Lane& lane = lanes[i];
                bool goes_on = lane.position <= lane.stop && lane.size <= lane.limit;
                if (goes_on && decoder.starts_long_lane_code(lane.data, lane.position)) {
                    // A long code, read alone; where it cannot be read, the rest
                    // of the glyph tells why.
                    Decoder::Cursor cursor{lane.data, lane.position, bits[glyph_of[i]].bit_count()};
                    std::uint8_t symbol = 0;
                    goes_on = decoder.read(cursor, symbol) == Decoder::Status::SYMBOL;
                    if (goes_on) {
                        lane.out[lane.size++] = symbol;
                        lane.position = cursor.position;
                    }
                }
                if (goes_on) {
                    ++i;
                    continue;
                }
                readers[glyph_of[i]].rewind(lane.position, lane.size);
                if (take(i)) {
                    ++i;
                } else {
                    --active;
                    lanes[i] = lanes[active];
                    glyph_of[i] = glyph_of[active];
                }
            }
        }
    }
    CodeScan scans[GlyphDecoding::GROUP];
    const bool scanned = type != CUBIC_OUTLINE_NEW && count <= GlyphDecoding::GROUP;
    if (scanned) {
        std::uint8_t* forms[GlyphDecoding::GROUP];
        std::size_t sizes[GlyphDecoding::GROUP];
        for (std::size_t j = 0; j < count; ++j) {
            forms[j] = readers[j].out();
            sizes[j] = readers[j].size();
        }
        for (std::size_t j = 0; j < count; j += 4) {
            const std::size_t four = std::min<std::size_t>(4, count - j);
            if (type == CUBIC_OUTLINE) {
                scan_codes(four, forms + j, sizes + j, scans + j);
            } else {
                scan_polylines(four, forms + j, sizes + j, scans + j);
            }
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        faults[j] =
            finish_glyph(readers[j], type, bits[j], decoder, out[j], scanned ? &scans[j] : nullptr);
    }
}

GlyphDecoding::GlyphDecoding(Source& file, const PackedFont& font, const Decoder& decoder)
    : file_(file), font_(font), decoder_(decoder), room_(GROUP * FORM_ROOM) {}

void GlyphDecoding::start_at(std::size_t k) {
    next_ = k;
    first_ = 0;
    ready_ = 0;
}

std::optional<Error> GlyphDecoding::next(const DecodedGlyph*& glyph) {
    const std::size_t k = next_++;
    if (k < first_ || k >= first_ + ready_) {
        first_ = k;
        const std::size_t count = std::min(GROUP, font_.glyph_count() - k);
        std::size_t loaded = 0;
        while (loaded < count) {
            faults_[loaded] = load_packed_glyph(decoder_, file_, font_, k + loaded, bits_[loaded]);
            if (faults_[loaded]) {
                break;
            }
            ++loaded;
        }
        decode_packed_glyphs(decoder_, font_.header.type, loaded, bits_, glyphs_, faults_,
                             room_.data());
        for (std::size_t j = 0; j < loaded; ++j) {
            std::optional<Error>& fault = faults_[j];
            if (fault && fault->kind != ErrorKind::CANNOT_READ) {
                fault->message = glyph_label(static_cast<int>(k + j), font_.header.first_code) +
                                 ": " + fault->message;
            }
        }
        // A glyph that could not be read is given as its fault.
        ready_ = loaded < count ? loaded + 1 : loaded;
    }
    glyph = &glyphs_[k - first_];
    return faults_[k - first_];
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
    std::optional<Error> fault = load_packed_glyph(decoder, source, font, k, bits);
    if (!fault) {
        fault = decode_packed_glyph(decoder, font.header.type, bits, glyph);
    }
    if (fault) {
        return Error{fault->kind, label + ": " + fault->message};
    }
    return glyph;
}

} // namespace core
} // namespace tarven
