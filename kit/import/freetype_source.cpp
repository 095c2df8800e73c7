/*
 * Reads the outlines of the requested code points from a font in memory through FreeType, or
 * returns a fixed error when built without it. load_face_glyphs opens the font in a Session, looks
 * up and loads the glyphs one after another, and hands each outline to FT_Outline_Decompose. That
 * calls the on_ functions, which append contours and segments to the Shape passed as the user
 * pointer. A code point that the font lacks becomes an absent entry, while a glyph that fails to
 * load ends the whole call with an error.
 */
#include "freetype_source.h"

#include <string>

#ifdef TARVEN_KIT_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace kit {

#ifdef TARVEN_KIT_FREETYPE

namespace {

// FreeType's y grows upward, so it is negated here: (100, 700) becomes (100, -700). The numbers
// are whole font units because the glyphs are loaded unscaled.
Point from_font(const FT_Vector* v) {
    return {static_cast<double>(v->x), -static_cast<double>(v->y)};
}

Shape& shape_of(void* user) {
    return *static_cast<Shape*>(user);
}

// A segment with no contour before it stops the walk.
int add_segment(void* user, const Segment& segment) {
    Shape& shape = shape_of(user);
    // A nonzero return makes FT_Outline_Decompose stop and pass the value on, which
    // load_face_glyphs reports as an outline that cannot be read. The test also keeps back() off
    // an empty shape.
    if (shape.empty()) {
        return 1;
    }
    shape.back().segments.push_back(segment);
    return 0;
}

// FreeType announces a new contour this way and has no call for its end; the segments that follow
// go to the last contour in the shape.
int on_move(const FT_Vector* to, void* user) {
    Contour contour;
    contour.start = from_font(to);
    shape_of(user).push_back(contour);
    return 0;
}

int on_line(const FT_Vector* to, void* user) {
    Segment segment;
    segment.kind = SegmentKind::LINE;
    segment.end = from_font(to);
    return add_segment(user, segment);
}

int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    Segment segment;
    segment.kind = SegmentKind::QUADRATIC;
    segment.control[0] = from_font(control);
    segment.end = from_font(to);
    return add_segment(user, segment);
}

int on_cubic(const FT_Vector* control0, const FT_Vector* control1, const FT_Vector* to,
             void* user) {
    Segment segment;
    segment.kind = SegmentKind::CUBIC;
    segment.control[0] = from_font(control0);
    segment.control[1] = from_font(control1);
    segment.end = from_font(to);
    return add_segment(user, segment);
}

// Owns the library and the face for one load.
class Session {
  public:
    // Runs on every return from load_face_glyphs, also after a partly failed start, hence the null
    // tests. The face goes first: FT_Done_FreeType frees the faces still open, and face_ would
    // then be dangling.
    ~Session() {
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
    }
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

Error source_error(const std::string& what) {
    return Error{ErrorKind::BAD_SOURCE, what};
}

} // namespace

bool freetype_available() {
    return true;
}

Result<FaceGlyphs> load_face_glyphs(const Bytes& source,
                                    const std::vector<std::optional<char32_t>>& code_points,
                                    const std::vector<int>& codes) {
    Session session;
    if (FT_Init_FreeType(&session.library_) != 0) {
        return source_error("FreeType cannot start");
    }
    // FreeType reads the bytes in place and does not copy them, so `source` must outlive the
    // session.
    if (source.empty() ||
        FT_New_Memory_Face(session.library_, source.data(), static_cast<FT_Long>(source.size()), 0,
                           &session.face_) != 0) {
        return source_error("not a font that FreeType opens");
    }
    FT_Face face = session.face_;
    if (!FT_IS_SCALABLE(face)) {
        return source_error("the font holds no outlines");
    }
    // FT_Get_Char_Index looks codes up in the selected character map; with another encoding
    // selected, the code points would find wrong glyphs.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        return source_error("the font has no Unicode character map");
    }
    FaceGlyphs result;
    result.ascender = face->ascender;
    result.descender = face->descender;
    // The braces zero the struct's shift and delta, which would otherwise scale and move the
    // coordinates given to the callbacks.
    FT_Outline_Funcs funcs{};
    funcs.move_to = on_move;
    funcs.line_to = on_line;
    funcs.conic_to = on_conic;
    funcs.cubic_to = on_cubic;
    for (std::size_t i = 0; i < code_points.size(); ++i) {
        FaceGlyph glyph;
        // Index 0 is FreeType's answer for an unmapped character, so a missing code point and one
        // that the font lacks take the same path and stay absent. `codes` must be at least as long
        // as `code_points`.
        const FT_UInt index =
            code_points[i] ? FT_Get_Char_Index(face, static_cast<FT_ULong>(*code_points[i])) : 0;
        if (index != 0) {
            const std::string where = "code " + std::to_string(codes[i]) + ": ";
            // Without scaling, the outline and the advance come in font units, and no character
            // size has to be set first.
            if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) {
                return source_error(where + "FreeType cannot load the glyph");
            }
            if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
                return source_error(where + "the glyph is not an outline");
            }
            if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &glyph.shape) != 0) {
                return source_error(where + "the glyph's outline cannot be read");
            }
            glyph.present = true;
            glyph.advance = static_cast<double>(face->glyph->metrics.horiAdvance);
        }
        // Absent glyphs are added too, so that glyphs[i] answers code_points[i].
        result.glyphs.push_back(std::move(glyph));
    }
    return result;
}

#else

bool freetype_available() {
    return false;
}

Result<FaceGlyphs> load_face_glyphs(const Bytes&, const std::vector<std::optional<char32_t>>&,
                                    const std::vector<int>&) {
    return Error{ErrorKind::BAD_SOURCE, "this build reads Hershey JHF files only (no FreeType)"};
}

#endif

} // namespace kit
