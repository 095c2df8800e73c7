// Packed-stream forms: made of outline glyphs by the format core's
// transforms, and turned back into outline glyphs.
#pragma once

#include "font.h"
#include "transform.h"

#include <cstdint>
#include <optional>

namespace tarven {
namespace core {

// The packed-stream form of one outline glyph: the core's transform. Where
// the packer refuses the glyph: BAD_GLYPH with the packer's own message
// ("Coordinates out of bounds", "Error in the input data", "Data too long !")
// and the place.
Result<Bytes> forward_transform(const Grid& grid, const Bytes& glyph, int glyph_index);
// The same into `form`, whose room is kept from glyph to glyph.
std::optional<Error> forward_transform(const Grid& grid, const Bytes& glyph, int glyph_index,
                                       Bytes& form);

struct InverseGlyph {
    Bytes glyph;
    // LINEAR_OUTLINE only: the form holds an off-grid absolute point or a
    // difference of S or more, which no glyph on the grid gives, so the
    // glyph cannot be the original.
    bool off_grid = false;
    // The form of `glyph` differs from the form it came from (no coordinate
    // byte gives that difference).
    bool not_reproducible = false;
};

// The outline glyph whose packed-stream form is `form`. LINEAR_OUTLINE: c = p
// + d, less S when that reaches S. CUBIC_OUTLINE: the same for differences,
// 16-bit coordinates; a form that the packer cannot make (no END_GLYPH,
// off-grid points, no drawing code where one belongs, more than 16384 bytes
// of outline stream) is a BAD_GLYPH error. CUBIC_OUTLINE_NEW: the scramble
// undone.
Result<InverseGlyph> inverse_transform(const Grid& grid, const Bytes& form, int glyph_index);
// The same into `out`, whose room is kept from glyph to glyph.
std::optional<Error> inverse_transform(const Grid& grid, const Bytes& form, int glyph_index,
                                       InverseGlyph& out);

// inverse_transform by the general walk alone, item by item and counter by
// counter, without the quick ways taken for forms the packer makes of
// on-grid glyphs; the two give the same for every form.
std::optional<Error> inverse_transform_by_items(const Grid& grid, const Bytes& form,
                                                int glyph_index, InverseGlyph& out);

// The coordinate byte c that follows p at difference d on an axis of s grid
// positions: p + d, less s when that reaches s, where that byte gives d back
// under the packer's rule; otherwise the smallest byte that does. `exact`
// turns false when none does. The same few steps for any bytes.
std::uint8_t undelta(int p, int d, int s, bool& exact);

} // namespace core
} // namespace tarven
