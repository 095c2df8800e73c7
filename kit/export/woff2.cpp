// WOFF2: the TrueType export made in memory, then compressed by Google's
// libwoff2 (Debian's libwoff-dev), which works on whole fonts in memory.
#include "writers.h"

#ifdef TARVEN_KIT_WOFF2
#include <woff2/encode.h>
#endif

namespace kit {

namespace {

#ifdef TARVEN_KIT_WOFF2
// The inner TrueType writer does the glyph work and writes into font_; nothing reaches out_ until
// finish() has the complete font to compress.
class Woff2Writer : public FormatWriter {
  public:
    // truetype_ writes to font_, so font_ must stay declared before it: members are built in that
    // order and destroyed in reverse.
    explicit Woff2Writer(Sink& out) : out_(out), truetype_(opentype_writer(font_, true)) {}

    std::optional<Error> begin(const ExportFont& font) override {
        font_description_ = &font;
        return truetype_->begin(font);
    }
    std::unique_ptr<PreparedGlyph> prepare(const ExportGlyph& glyph) const override {
        // The result belongs to the inner writer and goes back to its glyph() unchanged.
        return truetype_->prepare(glyph);
    }
    std::optional<Error> glyph(const ExportGlyph& glyph) override {
        return truetype_->glyph(glyph);
    }
    std::optional<Error> finish(ExportReport& report) override {
        // Must run first, as it completes the font in memory. The size it reports is replaced
        // below by the compressed one.
        if (std::optional<Error> fault = truetype_->finish(report)) {
            return fault;
        }
        const Bytes& font = font_.bytes();
        Bytes packed(woff2::MaxWOFF2CompressedSize(font.data(), font.size()));
        // Goes in as the buffer's capacity and comes back as the compressed size, so only that
        // many bytes are written.
        std::size_t length = packed.size();
        bool converted = false;
        // libwoff2 tells its sizes on standard error.
        font_description_->options.quietly([&]() {
            converted = woff2::ConvertTTFToWOFF2(font.data(), font.size(), packed.data(), &length);
        });
        if (!converted) {
            return Error{ErrorKind::BAD_GLYPH, "libwoff2 cannot compress the TrueType font"};
        }
        // Frees the uncompressed font before the write; `font` refers to the same bytes and must
        // not be read after this.
        font_.bytes().clear();
        font_.bytes().shrink_to_fit();
        if (!out_.write(packed.data(), length)) {
            return write_error(out_);
        }
        report.bytes = length;
        return std::nullopt;
    }

  private:
    Sink& out_;
    const ExportFont* font_description_ = nullptr;
    MemorySink font_;
    std::unique_ptr<FormatWriter> truetype_;
};
#endif

} // namespace

bool woff2_available() {
#ifdef TARVEN_KIT_WOFF2
    return true;
#else
    return false;
#endif
}

// Gives null exactly where woff2_available() is false, so callers must check before using the
// writer.
std::unique_ptr<FormatWriter> woff2_writer(Sink& out) {
#ifdef TARVEN_KIT_WOFF2
    return std::make_unique<Woff2Writer>(out);
#else
    (void)out;
    return nullptr;
#endif
}

} // namespace kit
