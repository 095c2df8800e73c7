// Export of a LINEAR_OUTLINE or CUBIC_OUTLINE font (outline or packed) to
// the formats that drawing, cutting and font programs read: SVG fonts, UFO 3
// folders, OpenType (CFF), TrueType and WOFF2. Bytes in through a Source,
// files out through a Sink or a FolderSink; no I/O of its own.
#pragma once

#include "library.h"
#include "placement.h"
#include "source.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kit {

enum class ExportFormat { SVG, UFO, OPENTYPE, TRUETYPE, WOFF2 };

// How strokes (LINEAR_OUTLINE) become OpenType and TrueType contours.
enum class StrokeForm {
    SINGLE,  // each stroke out along itself and back: a contour of no area
    OUTLINE, // each stroke expanded to a filled outline of the pen's width
    OPEN,    // each stroke as a contour that stops at its last point
};

// Runs a call into a library that writes lines of its own to standard
// error, which the program may hold back.
using QuietRunner = std::function<void(const std::function<void()>&)>;

struct ExportOptions {
    ExportFormat format = ExportFormat::SVG;
    ExportCodepage codepage;
    std::string family;
    std::string style = "Regular";
    std::optional<int> spacing; // grid units between glyphs; default_spacing() without
    StrokeForm strokes = StrokeForm::OUTLINE;
    std::optional<double> pen; // grid units, for StrokeForm::OUTLINE; default_pen() without
    double tolerance = 0.1;    // grid units a TrueType curve may stray from the cubic
    QuietRunner quietly = [](const std::function<void()>& call) { call(); };
    // The glyphs are read and drawn in pieces on up to this many threads
    // (pieces.h) and written in order: the same output for any number.
    unsigned threads = 1;
};

// The pen of --strokes outline for a width x height grid, in grid units:
// as wide against the grid as render's sheets and `render --text` draw
// strokes, so that text set in the export looks like the kit's own.
double default_pen(int width, int height);
constexpr double DEFAULT_TOLERANCE = 0.1;
constexpr double MIN_TOLERANCE = 1.0 / 16;

// "svg", "ufo", "otf", "ttf", "woff2": the name's extension (any case), or
// the value of --format.
std::optional<ExportFormat> parse_export_format(const std::string& name);
const char* export_format_name(ExportFormat format);
// True when this build can write the format with these options.
bool export_available(ExportFormat format, StrokeForm strokes, std::string& why_not);

// Files written into a new folder: names relative to it, '/' between parts.
class FolderSink {
  public:
    virtual ~FolderSink() = default;
    virtual bool add_folder(const std::string& name) = 0;
    virtual bool add_file(const std::string& name, const Bytes& bytes) = 0;
    virtual std::string failure() const = 0;
};

struct ExportReport {
    std::size_t glyphs = 0;  // the font's glyphs, .notdef not counted
    std::uint64_t bytes = 0; // written
};

// Warning lines, one per glyph and matter, handed on as they arise.
using WarningTaker = std::function<void(const std::string&)>;

// Writes the font in `font` as options.format asks: UFO into `folder`, every
// other format into `file`. The first fault of the font, of its codes in the
// code page, of its points in the format, or of writing, ends it.
// `progress` hears of every glyph written.
Result<ExportReport> export_font(Source& font, const ExportOptions& options, Sink* file,
                                 FolderSink* folder, const WarningTaker& warn,
                                 const ProgressCall& progress = {});

} // namespace kit
