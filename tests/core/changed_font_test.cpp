// An outline font that changes between the two passes over its glyphs, as a
// file changed in place while it is packed: pack_font and info see it, as
// the packer's two phases do, and refuse it with one reason, whether the
// change leaves a byte without a code, makes a glyph the packer refuses, or
// only swaps two bytes.
#include "core_support.h"
#include "font_builder.h"
#include "info.h"
#include "layout.h"
#include "packing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarven::core::Bytes;

// Serves `before` until a read reaches `last_glyph` (the start of the last
// glyph, read once by the first pass), `after` from the next read on.
class ChangingSource : public tarven::core::Source {
  public:
    ChangingSource(Bytes before, Bytes after, std::uint64_t last_glyph)
        : before_(std::move(before)), after_(std::move(after)), last_glyph_(last_glyph) {}
    bool length(std::uint64_t& bytes) override {
        bytes = before_.size();
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        const Bytes& now = changed_ ? after_ : before_;
        if (offset > now.size() || count > now.size() - offset) {
            return false;
        }
        if (count > 0) {
            std::memcpy(out, now.data() + offset, count);
        }
        changed_ = changed_ || offset + count > last_glyph_;
        return true;
    }
    std::string failure() const override { return "past the end"; }

  private:
    Bytes before_;
    Bytes after_;
    std::uint64_t last_glyph_;
    bool changed_ = false;
};

struct Change {
    const char* name;
    tarven::FontType type;
    std::vector<std::pair<std::size_t, std::uint8_t>> writes; // offset in glyph 1, new byte
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

// Glyph 0 keeps 0x41 behind its terminator as it is, and glyph 1 0x41 and
// 0x43: neither has 0x42. The cubic font's glyph 1 is a MOVE_TO and a
// LINE_TO. A third glyph, unchanged, is read last.
FontLayout font(tarven::FontType type) {
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[type];
    if (type == tarven::CUBIC_OUTLINE) {
        layout.glyphs = {{0xFF}, {0x00, 3, 0, 4, 0, 0x01, 5, 0, 6, 0, 0xFF}, {0xFF}};
    } else {
        layout.glyphs = {{0x00, 0x00, 0x41}, {0x00, 0x00, 0x41, 0x43, 0x41}, {0x01, 0x00, 5, 6}};
    }
    return layout;
}

class ChangedFont : public testing::TestWithParam<Change> {
  protected:
    void SetUp() override {
        const FontLayout layout = font(GetParam().type);
        before = build_font(layout);
        after = before;
        const std::size_t glyph_1 = 12 + 4 * (layout.glyphs.size() + 1) + layout.glyphs[0].size();
        for (const auto& [offset, value] : GetParam().writes) {
            after[glyph_1 + offset] = value;
        }
        last_glyph = before.size() - layout.glyphs.back().size();
    }
    Bytes before;
    Bytes after;
    std::uint64_t last_glyph = 0;
};

TEST_P(ChangedFont, IsRefusedByPacking) {
    ChangingSource source(before, after, last_glyph);
    const tarven::core::Result<tarven::core::OutlineFile> layout =
        tarven::core::read_outline_file(source);
    ASSERT_TRUE(layout.ok());
    tarven::core::MemorySink out;
    const std::optional<tarven::core::Error> fault = tarven::core::pack_font(
        layout.value().header, layout.value().glyph_count(),
        [&](std::size_t k, Bytes& glyph) {
            return tarven::core::read_outline_glyph(source, layout.value(), k, glyph);
        },
        out);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->kind, tarven::core::ErrorKind::CANNOT_READ);
    EXPECT_EQ(fault->message, "changed while it was packed");

    // Unchanged, the same font packs.
    ChangingSource same(before, before, last_glyph);
    tarven::core::MemorySink made;
    EXPECT_FALSE(tarven::core::pack_font(
        layout.value().header, layout.value().glyph_count(),
        [&](std::size_t k, Bytes& glyph) {
            return tarven::core::read_outline_glyph(same, layout.value(), k, glyph);
        },
        made));
}

TEST_P(ChangedFont, IsRefusedByInfo) {
    ChangingSource source(before, after, last_glyph);
    const tarven::core::Result<tarven::core::FontInfo> info = tarven::core::describe_font(source);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().kind, tarven::core::ErrorKind::CANNOT_READ);
    EXPECT_EQ(info.error().message, "changed while it was read");
    ChangingSource same(before, before, last_glyph);
    EXPECT_TRUE(tarven::core::describe_font(same).ok());
}

// 0x42 has no code; 0x77 is no drawing code, which the packer refuses; the
// swap keeps every byte value and the checksum.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFont,
    testing::Values(Change{"ByteWithoutACode", tarven::LINEAR_OUTLINE, {{2, 0x42}}},
                    Change{"RefusedGlyph", tarven::CUBIC_OUTLINE, {{5, 0x77}}},
                    Change{"SwappedBytes", tarven::LINEAR_OUTLINE, {{2, 0x43}, {3, 0x41}}}),
    [](const testing::TestParamInfo<Change>& param) { return std::string(param.param.name); });

} // namespace
