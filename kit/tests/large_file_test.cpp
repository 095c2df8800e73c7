// Offsets past 2 GiB in both programs: an outline font whose glyphs lie
// behind a hole of more than 2 GiB, as a sparse file, is packed by tarven and
// by tarven-kit pack to the same bytes, verified, described and unpacked to
// its glyphs again.
#include "core_support.h"
#include "library.h"
#include "packing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kit::Bytes;

constexpr std::uint64_t GLYPHS_AT = (std::uint64_t{1} << 31) + 12345;

TEST(LargeFile, GlyphsPastTwoGibibytes) {
    TempDir folder;
    const kit::OutlineFont font = core_test::random_font(tarven::CUBIC_OUTLINE, 9, 60);
    // The font as its writer lays it out, its glyphs then moved behind the
    // hole and the pointer table moved with them.
    Bytes laid_out = kit::write_outline_font(font);
    const std::size_t entries = font.glyphs.size() + 1;
    const std::size_t table_end = 12 + 4 * entries;
    const std::uint32_t first = static_cast<std::uint32_t>(laid_out[12]) |
                                static_cast<std::uint32_t>(laid_out[13]) << 8 |
                                static_cast<std::uint32_t>(laid_out[14]) << 16 |
                                static_cast<std::uint32_t>(laid_out[15]) << 24;
    ASSERT_EQ(first, table_end);
    for (std::size_t k = 0; k < entries; ++k) {
        std::uint8_t* entry = &laid_out[12 + 4 * k];
        const std::uint64_t offset = (entry[0] | entry[1] << 8 | entry[2] << 16 |
                                      static_cast<std::uint64_t>(entry[3]) << 24) -
                                     table_end + GLYPHS_AT;
        for (int i = 0; i < 4; ++i) {
            entry[i] = static_cast<std::uint8_t>(offset >> (8 * i));
        }
    }
    const std::string outline = folder.file("far.tfn");
    const int fd = open(outline.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, laid_out.data(), table_end, 0), static_cast<ssize_t>(table_end));
    const std::size_t glyph_bytes = laid_out.size() - table_end;
    ASSERT_EQ(pwrite(fd, laid_out.data() + table_end, glyph_bytes, static_cast<off_t>(GLYPHS_AT)),
              static_cast<ssize_t>(glyph_bytes));
    close(fd);
    struct stat status {};
    ASSERT_EQ(stat(outline.c_str(), &status), 0);
    ASSERT_GT(static_cast<std::uint64_t>(status.st_size), GLYPHS_AT);

    const std::string packed = folder.file("far.tpk");
    const ChildResult tarven = run_program({TARVEN_BINARY, outline, packed});
    ASSERT_EQ(tarven.exit_status, 0) << tarven.out;
    EXPECT_EQ(read_file(packed), kit::pack_font(font).value());

    const ChildResult pack =
        run_program({TARVEN_KIT_BINARY, "pack", "-o", folder.file("kit"), outline});
    EXPECT_EQ(pack.exit_status, 0) << pack.err;
    EXPECT_EQ(read_file(folder.file("kit/far.tpk")), read_file(packed));

    const ChildResult verify = run_program({TARVEN_KIT_BINARY, "verify", outline, packed});
    EXPECT_EQ(verify.exit_status, 0) << verify.err;
    const ChildResult info = run_program({TARVEN_KIT_BINARY, "info", outline});
    EXPECT_EQ(info.exit_status, 0) << info.err;

    const std::string back = folder.file("back.tfn");
    const ChildResult unpack = run_program({TARVEN_KIT_BINARY, "unpack", packed, back});
    ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
    const kit::OutlineFont unpacked = kit::read_outline_font(read_file(back)).value();
    EXPECT_EQ(unpacked.glyphs, font.glyphs);
}

} // namespace
