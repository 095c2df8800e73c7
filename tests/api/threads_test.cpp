// One open font read from many threads at once: every call that reads a
// font (information, drawing, glyph bytes, packing, unpacking, verifying) on
// the same handles, each thread's results compared with those of one thread
// alone. Built with ThreadSanitizer too (scripts/test), where a data race is
// a failure.
#include "api_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Handles {
    Bytes outline_bytes;
    std::unique_ptr<OpenFont> outline;
    std::unique_ptr<OpenFont> packed;
    tarven_font* packed_file = nullptr; // the packed font read from a file
    ~Handles() { tarven_close(packed_file); }
};

// Everything the reading calls give for one font pair.
std::vector<std::string> everything(const Handles& fonts) {
    std::vector<std::string> out;
    tarven_font_info info{};
    tarven_get_info(fonts.outline->get(), &info, nullptr);
    const tarven_font* const all[] = {fonts.outline->get(), fonts.packed->get(), fonts.packed_file};
    for (const tarven_font* font : all) {
        for (int code = info.first_code; code <= info.last_code; ++code) {
            tarven_result result = TARVEN_OK;
            for (const std::string& call : drawing_of(font, code, &result)) {
                out.push_back(call);
            }
            out.push_back(tarven_result_name(result));
            for (tarven_glyph_form form : {TARVEN_GLYPH_RAW, TARVEN_GLYPH_FORM}) {
                Bytes bytes(TARVEN_GLYPH_MAX);
                std::size_t size = 0;
                result = tarven_get_glyph_bytes(font, code, form, bytes.data(), bytes.size(), &size,
                                                nullptr);
                out.emplace_back(tarven_result_name(result));
                out.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(size));
            }
        }
    }
    tarven_buffer buffer{};
    tarven_pack(fonts.outline->get(), &buffer, nullptr);
    const Bytes packed = take(buffer);
    out.emplace_back(packed.begin(), packed.end());
    tarven_unpack(fonts.packed_file, &buffer, nullptr, nullptr);
    const Bytes unpacked = take(buffer);
    out.emplace_back(unpacked.begin(), unpacked.end());
    out.push_back(
        tarven_result_name(tarven_verify(fonts.outline->get(), fonts.packed_file, nullptr)));
    return out;
}

TEST(Threads, ReadOneFontAtOnceAndAgree) {
    TempDir dir;
    std::vector<std::unique_ptr<Handles>> fonts;
    for (const std::string& name : example_names()) {
        auto handles = std::make_unique<Handles>();
        handles->outline_bytes = read_file(example_path(name));
        handles->outline = std::make_unique<OpenFont>(handles->outline_bytes);
        ASSERT_EQ(handles->outline->result(), TARVEN_OK);
        tarven_buffer buffer{};
        ASSERT_EQ(tarven_pack(handles->outline->get(), &buffer, nullptr), TARVEN_OK);
        const Bytes packed = take(buffer);
        handles->packed = std::make_unique<OpenFont>(packed);
        write_file(dir.file(name + ".tpk"), packed);
        ASSERT_EQ(tarven_open_file(dir.file(name + ".tpk").c_str(), nullptr, &handles->packed_file,
                                   nullptr),
                  TARVEN_OK);
        fonts.push_back(std::move(handles));
    }
    std::vector<std::vector<std::string>> expected;
    for (const auto& handles : fonts) {
        expected.push_back(everything(*handles));
    }
    constexpr int THREADS = 8;
    std::atomic<int> differences{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 2 * fonts.size(); ++round) {
                // Each thread starts at another font, so that all of them
                // are read by several threads at once.
                const std::size_t f = (round + static_cast<std::size_t>(t)) % fonts.size();
                if (everything(*fonts[f]) != expected[f]) {
                    ++differences;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(differences.load(), 0);
}

} // namespace
