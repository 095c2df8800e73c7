// The worked example of docs/format.md, checked against the library: the
// outline font's bytes open and give the forms shown, pack into the packed
// font shown, which unpacks to them again and draws as shown.
#include "api_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines of each fenced block that follows a line
// "<!-- worked-example: NAME -->".
std::map<std::string, std::vector<std::string>> worked_example() {
    std::ifstream in(std::string(TARVEN_SOURCE_DIR) + "/docs/format.md");
    std::map<std::string, std::vector<std::string>> blocks;
    std::string line;
    const std::string marker = "<!-- worked-example: ";
    while (std::getline(in, line)) {
        if (line.rfind(marker, 0) != 0) {
            continue;
        }
        const std::string name =
            line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
        std::getline(in, line); // the opening fence
        while (std::getline(in, line) && line.rfind("```", 0) != 0) {
            blocks[name].push_back(line);
        }
    }
    return blocks;
}

// The leading bytes of a line, two hexadecimal digits each, up to its
// comment.
Bytes hex_of(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    Bytes bytes;
    while (words >> word && word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1])) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
    }
    return bytes;
}

Bytes hex_of(const std::vector<std::string>& lines) {
    Bytes bytes;
    for (const std::string& line : lines) {
        const Bytes part = hex_of(line);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

TEST(FormatDocument, TheWorkedExampleIsWhatTheLibraryDoes) {
    auto blocks = worked_example();
    ASSERT_EQ(blocks.size(), 4u) << "docs/format.md lacks a block of its worked example";
    const Bytes outline_bytes = hex_of(blocks["outline"]);
    const Bytes packed_bytes = hex_of(blocks["packed"]);
    ASSERT_EQ(outline_bytes.size(), 48u);
    OpenFont outline(outline_bytes);
    ASSERT_EQ(outline.result(), TARVEN_OK) << outline.error().message;

    ASSERT_EQ(blocks["forms"].size(), 2u);
    for (int k = 0; k < 2; ++k) {
        Bytes form(TARVEN_GLYPH_MAX);
        std::size_t size = 0;
        ASSERT_EQ(tarven_get_glyph_bytes(outline.get(), 65 + k, TARVEN_GLYPH_FORM, form.data(),
                                         form.size(), &size, nullptr),
                  TARVEN_OK);
        form.resize(size);
        EXPECT_EQ(form, hex_of(blocks["forms"][static_cast<std::size_t>(k)])) << "glyph " << k;
    }

    tarven_buffer buffer{};
    ASSERT_EQ(tarven_pack(outline.get(), &buffer, nullptr), TARVEN_OK);
    EXPECT_EQ(take(buffer), packed_bytes);
    EXPECT_EQ(packed_by_tarven(outline_bytes), packed_bytes);

    OpenFont packed(packed_bytes);
    ASSERT_EQ(packed.result(), TARVEN_OK) << packed.error().message;
    ASSERT_EQ(tarven_unpack(packed.get(), &buffer, nullptr, nullptr), TARVEN_OK);
    EXPECT_EQ(take(buffer), outline_bytes);
    for (const std::string& line : blocks["drawing"]) {
        const int code = std::stoi(line);
        std::string drawn;
        for (const std::string& call : drawing_of(packed.get(), code)) {
            drawn += (drawn.empty() ? "" : ", ") + call;
        }
        EXPECT_EQ(std::to_string(code) + ": " + drawn, line);
    }
}

} // namespace
