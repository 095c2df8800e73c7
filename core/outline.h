// The drawing data of one glyph stream with absolute grid coordinates:
// LINEAR_OUTLINE polylines and CUBIC_OUTLINE drawing codes read back by the
// readers of the two grammars with the packer's rules, written from points,
// drawn through a pen, and built from pen calls.
#pragma once

#include "font.h"

#include <optional>
#include <string>
#include <vector>

namespace tarven {
namespace core {

// A position on the grid: 0 <= x < width, 0 <= y < height.
struct GridPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GridPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const GridPoint& other) const { return !(*this == other); }
};

using Polyline = std::vector<GridPoint>;

struct LinearGlyph {
    std::vector<Polyline> polylines;
    std::string fault; // empty when the stream is well formed
    int end = 0;       // offset behind the terminating count, when there is one
};

// The polylines up to the terminating zero count. A stream that ends early
// or holds a negative count keeps what came before and says so in `fault`;
// of a polyline that the end cuts short, the points wholly within the glyph
// are kept, as the packer converts them. An empty glyph reads as none,
// without fault.
LinearGlyph read_linear_glyph(const Bytes& glyph);

struct DrawingStep {
    DrawingCode code = MOVE_TO;
    GridPoint points[3]; // MOVE_TO, LINE_TO: points[0]; CURVE_TO: all three
};

struct CubicGlyph {
    std::vector<DrawingStep> steps; // MARK and END_GLYPH left out
    std::string fault;              // empty when the stream is well formed
    // A line or curve before any MOVE_TO, which starts from (0, 0) as the
    // packer takes it; named in `fault` too.
    bool starts_without_move = false;
    int marks = 0; // MARK codes passed over
    int end = 0;   // offset behind END_GLYPH, when there is one
};

// The drawing codes up to END_GLYPH. An unknown code or a stream that ends
// early keeps what came before and says so in `fault`. A line or curve
// before any MOVE_TO starts from (0, 0), as the packer takes it, and is
// named in `fault` too. An empty glyph reads as none, without fault.
CubicGlyph read_cubic_glyph(const Bytes& glyph);

// The LINEAR_OUTLINE stream of `polylines`: the count and points of each
// polyline that has any, then a zero count; coordinates 0 to 255. BAD_GLYPH
// "the glyph would take N bytes, more than 16384" where it would.
Result<Bytes> write_linear_glyph(const std::vector<Polyline>& polylines);

// The CUBIC_OUTLINE stream of `steps` (MOVE_TO, LINE_TO and CURVE_TO with
// 16-bit coordinates), then END_GLYPH; BAD_GLYPH as above where it would pass
// 16384 bytes.
Result<Bytes> write_cubic_glyph(const std::vector<DrawingStep>& steps);

// The values along one axis where the cubic p0..p3 turns back between its
// ends (where its derivative is zero for 0 < t < 1): at most two, written
// to `values`, their count returned. The ink of a curve spans its ends and
// these.
int cubic_extremes(double p0, double p1, double p2, double p3, double (&values)[2]);

// Takes a glyph's contours: each a move_to, then lines and curves from the
// point before, then its end; open for strokes, closed where the contour
// comes back to where it started. Each call returns false to stop the
// drawing.
class Pen {
  public:
    virtual bool move_to(GridPoint p) = 0;
    virtual bool line_to(GridPoint p) = 0;
    virtual bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) = 0;
    virtual bool end_contour(bool closed) = 0;

  protected:
    // A pen is never destroyed through a Pen, only as what it is.
    ~Pen() = default;
};

// What a walk of one glyph's stream found beside its drawing.
struct GlyphReading {
    bool whole = false;   // read to its terminator or END_GLYPH, or empty
    bool empty = false;   // an empty glyph, which draws nothing
    bool stopped = false; // the pen ended the drawing
    std::string fault;    // why it does not read to its end, as the readers say
    // CUBIC_OUTLINE: a line or curve before any MOVE_TO, which starts from
    // (0, 0) as the packer takes it; named in `fault` when nothing worse is.
    bool starts_without_move = false;
    int marks = 0; // MARK codes passed over
    int end = 0;   // offset behind the terminating count or END_GLYPH
};

// Draws what of the LINEAR_OUTLINE or CUBIC_OUTLINE stream `glyph` reads
// through `pen`, as draw_glyph does, and a damaged glyph up to where it stops
// meaning anything (of a polyline that the end cuts short, the points wholly
// within the glyph). The one walk of each grammar: the readers above and
// draw_glyph are its callers. A CUBIC_OUTLINE_NEW glyph draws nothing and
// does not read, the NO_DRAWING message in `fault`.
GlyphReading walk_glyph(FontType type, const Bytes& glyph, Pen& pen);

// Draws the outline stream `glyph` of a font of `type` through `pen`:
// LINEAR_OUTLINE polylines as contours of lines (a polyline of one point is
// a move_to and its end), CUBIC_OUTLINE drawing codes from MOVE_TO to the
// next MOVE_TO or END_GLYPH (a line or curve before any MOVE_TO starts one
// at (0, 0), as the packer takes it; MARK draws nothing). An empty glyph
// draws nothing. A glyph that does
// not read as its grammar is a BAD_GLYPH error and nothing is drawn; a
// CUBIC_OUTLINE_NEW glyph is NO_DRAWING; a pen that returns false ends the
// drawing with STOPPED.
std::optional<Error> draw_glyph(FontType type, const Bytes& glyph, Pen& pen);

// Pen calls into the outline stream of one glyph of a font of `type` on a
// width x height grid: the encode side that importers need. Curves have no
// place in LINEAR_OUTLINE glyphs and CUBIC_OUTLINE_NEW glyphs have no
// drawing grammar: such calls, points off the grid and a line before any
// move_to are BAD_DRAWING errors, which stay with the builder and end it.
// A closed contour that does not end where it started gets a line back to
// its start.
class GlyphBuilder final : public Pen {
  public:
    GlyphBuilder(FontType type, int width, int height)
        : type_(type), width_(width), height_(height) {}
    bool move_to(GridPoint p) override;
    bool line_to(GridPoint p) override;
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override;
    bool end_contour(bool closed) override;
    // The first error, if any.
    const std::optional<Error>& fault() const { return fault_; }
    // The glyph's stream: the contours drawn, an open contour ended as open.
    Result<Bytes> finish();

  private:
    bool fail(const std::string& message);
    bool on_grid(GridPoint p, const char* call);
    bool in_contour(const char* call);

    FontType type_;
    int width_;
    int height_;
    std::vector<Polyline> polylines_;
    std::vector<DrawingStep> steps_;
    bool open_ = false; // a contour is begun and not ended
    GridPoint start_;
    GridPoint current_;
    std::optional<Error> fault_;
};

} // namespace core
} // namespace tarven
