/*
 * Turns a source font into an OutlineFont on an integer grid. import_font chooses the route by
 * content: a font of the kit's own keeps its type, grid and codes, JHF text goes to
 * import_hershey, and the rest goes to FreeType. The latter two work in two passes: they gather
 * one box around the chosen glyphs and derive one fit from it, then apply that fit and encode
 * glyph by glyph. A code without a glyph gets an empty one and is counted as missing, so glyph
 * positions keep following the codes. The options must be checked before these two run.
 */
#include "importer.h"

#include "freetype_source.h"
#include "hershey.h"
#include "library.h"
#include "own_font.h"
#include "shape.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kit {

namespace {

Error usage_error(const std::string& what) {
    return Error{ErrorKind::BAD_SOURCE, what};
}

// A grid side the font's own units need: the span and one, at most 256.
int native_side(double low, double high) {
    // Both ends of the span are grid positions, hence the one more: from -12 to 9 is a span of 21
    // and needs 22. The clamp comes before the cast, so a huge span cannot overflow the int.
    const double side = std::ceil(high - low) + 1;
    return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(tarven::MAX_GRID_SIZE)));
}

// The casts narrow without a test, so the values must already fit in 16 bits.
OutlineFont new_font(const ImportOptions& options, tarven::FontType type, int width, int height) {
    OutlineFont font;
    font.type = type;
    font.first_code = static_cast<std::int16_t>(options.first_code);
    font.last_code = static_cast<std::int16_t>(options.last_code);
    font.width = static_cast<std::int16_t>(width);
    font.height = static_cast<std::int16_t>(height);
    return font;
}

Result<Imported> import_hershey(const Bytes& source, const ImportOptions& options) {
    if (options.type && *options.type != tarven::LINEAR_OUTLINE) {
        return usage_error("a Hershey font holds strokes, not filled outlines: use --type linear");
    }
    Result<std::vector<HersheyGlyph>> parsed = parse_jhf(source);
    if (!parsed.ok()) {
        return parsed.error();
    }
    const std::vector<HersheyGlyph>& all = parsed.value();
    // These point into `parsed`, which therefore has to stay alive and unchanged until the
    // encoding below is done.
    std::vector<const HersheyGlyph*> chosen;
    Box box;
    double left = 0;
    double right = 0;
    bool has_bounds = false;
    for (int code = options.first_code; code <= options.last_code; ++code) {
        const std::optional<char32_t> point = code_point_of(options.codepage, code);
        const HersheyGlyph* glyph = nullptr;
        // The order of the tests matters: char32_t is unsigned, so subtracting 32 from a smaller
        // code point would wrap round to a huge index. 'A', 65, takes glyph 33.
        if (point && *point >= JHF_FIRST_CODE_POINT && *point - JHF_FIRST_CODE_POINT < all.size()) {
            glyph = &all[*point - JHF_FIRST_CODE_POINT];
            // The first glyph sets the bounds outright; comparing with the initial 0 would stretch
            // them to include 0 even where no glyph reaches it.
            left = has_bounds ? std::min(left, static_cast<double>(glyph->left)) : glyph->left;
            right = has_bounds ? std::max(right, static_cast<double>(glyph->right)) : glyph->right;
            has_bounds = true;
            for (const std::vector<Point>& stroke : glyph->strokes) {
                for (const Point& p : stroke) {
                    box.add(p);
                }
            }
        }
        // A null pointer holds the place of a missing glyph, so that chosen[i] belongs to code
        // first_code + i.
        chosen.push_back(glyph);
    }
    if (has_bounds) {
        // The advance counts in x; glyphs without strokes give no height.
        if (box.empty) {
            box.add(Point{left, 0});
        }
        // Both points reuse the smallest y already in the box, so they can widen it but not make
        // it taller.
        box.add(Point{left, box.min.y});
        box.add(Point{right, box.min.y});
    }
    const int width = options.width.value_or(native_side(box.min.x, box.max.x));
    const int height = options.height.value_or(native_side(box.min.y, box.max.y));
    // One fit serves all glyphs, which keeps their sizes relative to each other and their common
    // baseline.
    const Fit fit = fit_box(box, width, height);

    Imported imported;
    imported.source = SourceKind::HERSHEY;
    imported.font = new_font(options, tarven::LINEAR_OUTLINE, width, height);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const int code = options.first_code + static_cast<int>(i);
        if (chosen[i] == nullptr) {
            ++imported.missing;
            imported.font.glyphs.emplace_back(); // an empty glyph
            continue;
        }
        Shape strokes;
        for (const std::vector<Point>& stroke : chosen[i]->strokes) {
            Contour contour;
            contour.start = stroke.front();
            // The first point is the contour's start, so a stroke of n points gives n - 1
            // segments, and a stroke of one point gives none.
            for (std::size_t k = 1; k < stroke.size(); ++k) {
                Segment segment;
                segment.end = stroke[k];
                contour.segments.push_back(segment);
            }
            strokes.push_back(contour);
        }
        Result<Bytes> glyph = encode_linear_glyph(
            code, flatten_shape(apply_fit(strokes, fit), FLATTEN_TOLERANCE, width, height));
        // One glyph that cannot be encoded fails the whole import; no partly filled font is
        // returned.
        if (!glyph.ok()) {
            return glyph.error();
        }
        imported.font.glyphs.push_back(std::move(glyph.value()));
    }
    return imported;
}

Result<Imported> import_freetype(const Bytes& source, const ImportOptions& options) {
    const tarven::FontType type = options.type.value_or(tarven::CUBIC_OUTLINE);
    std::vector<std::optional<char32_t>> points;
    std::vector<int> codes;
    for (int code = options.first_code; code <= options.last_code; ++code) {
        // Codes that the code page leaves without a character are passed on as empty, which keeps
        // `points`, `codes` and the returned glyphs in step.
        points.push_back(code_point_of(options.codepage, code));
        codes.push_back(code);
    }
    Result<FaceGlyphs> loaded = load_face_glyphs(source, points, codes);
    if (!loaded.ok()) {
        return loaded.error();
    }
    const FaceGlyphs& face = loaded.value();
    Box box;
    for (const FaceGlyph& glyph : face.glyphs) {
        if (glyph.present) {
            box.add(glyph.shape);
            // The ascender and descender count upward, while the shapes have y downward. With 800
            // and -200 the box reaches from -800 to 200, so the line height and the advance are
            // fitted along with the outlines. Absent glyphs add nothing.
            box.add(Point{0, -face.ascender});
            box.add(Point{glyph.advance, -face.descender});
        }
    }
    const int width = options.width.value_or(DEFAULT_OUTLINE_GRID);
    const int height = options.height.value_or(DEFAULT_OUTLINE_GRID);
    const Fit fit = fit_box(box, width, height);

    Imported imported;
    imported.source = SourceKind::FREETYPE;
    imported.font = new_font(options, type, width, height);
    for (std::size_t i = 0; i < face.glyphs.size(); ++i) {
        if (!face.glyphs[i].present) {
            ++imported.missing;
            imported.font.glyphs.emplace_back(); // an empty glyph
            continue;
        }
        const Shape grid_shape = apply_fit(face.glyphs[i].shape, fit);
        // Linear glyphs need their curves broken into points first; the cubic encoder is given the
        // fitted shape with its curves.
        Result<Bytes> glyph =
            type == tarven::LINEAR_OUTLINE
                ? encode_linear_glyph(codes[i],
                                      flatten_shape(grid_shape, FLATTEN_TOLERANCE, width, height))
                : encode_cubic_glyph(codes[i], grid_shape, width, height);
        if (!glyph.ok()) {
            return glyph.error();
        }
        imported.font.glyphs.push_back(std::move(glyph.value()));
    }
    return imported;
}

} // namespace

std::optional<Error> check_import_options(const ImportOptions& options) {
    if (options.first_code < 0 || options.first_code > 32767) {
        return usage_error("the first code must lie in 0..32767");
    }
    if (options.last_code < options.first_code) {
        return usage_error("the last code must not come before the first");
    }
    // The codes number last - first + 1, and one further entry is counted on top: 32..126 is 95
    // codes and 96 entries.
    if (options.last_code - options.first_code + 2 > tarven::MAX_ENTRY_COUNT) {
        return usage_error("at most 32766 codes fit in one font");
    }
    for (const std::optional<int>& size : {options.width, options.height}) {
        if (size && (*size < 1 || *size > tarven::MAX_GRID_SIZE)) {
            return usage_error("the grid's width and height must lie in 1..256");
        }
    }
    if (options.type && *options.type == tarven::CUBIC_OUTLINE_NEW) {
        return usage_error("CUBIC_OUTLINE_NEW glyphs cannot be made from outlines");
    }
    return std::nullopt;
}

namespace {

// Options that a font of tarven-kit's own does not take: it has its own.
std::optional<Error> refuse_own_options(const ImportOptions& options) {
    // Just the first option found is named in the message, in the order type, grid, codes.
    std::string given;
    if (options.type) {
        given = "--type";
    } else if (options.width) {
        given = "--grid";
    } else if (options.codes_given) {
        given = "--first and --last";
    }
    if (given.empty()) {
        return std::nullopt;
    }
    return usage_error("a font that tarven-kit export wrote comes back with its own type, grid "
                       "and codes: " +
                       given + " cannot change them");
}

} // namespace

// check_import_options is not called here: once the conflicting options are refused, the options
// are not used any further.
Result<Imported> import_folder(const FolderReader& read, const ImportOptions& options) {
    if (std::optional<Error> error = refuse_own_options(options)) {
        return *error;
    }
    return import_own_ufo(read);
}

Result<Imported> import_font(const Bytes& source, const ImportOptions& options) {
    // This test comes first because the general route would fit the outlines to a grid anew
    // instead of bringing back the font's own.
    if (is_own_sfnt(source)) {
        if (std::optional<Error> error = refuse_own_options(options)) {
            return *error;
        }
        return import_own_sfnt(source);
    }
    if (std::optional<Error> error = check_import_options(options)) {
        return *error;
    }
    if (looks_like_jhf(source)) {
        return import_hershey(source, options);
    }
    // There is no test for this last route: a source that nothing above recognised ends here, and
    // load_face_glyphs reports what is wrong with it.
    return import_freetype(source, options);
}

} // namespace kit
