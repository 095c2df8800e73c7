// web_bench FONT ROUNDS: the calls of the WebAssembly binding
// (bindings/js/binding.cpp) built natively, on one thread, timed on the
// font in memory: open; fields (every glyph read, as `info`); then for an
// outline font pack, for a packed one unpack. Prints one JSON object of the
// median seconds of each over ROUNDS rounds. bench/web_bench.js times the
// same calls in WebAssembly under Node; bench/web_compare sets the two side
// by side.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

struct Reply {
    std::int32_t kind;
    std::uintptr_t value;
    std::uint32_t size;
    std::uint8_t* data;
};

extern "C" {
void* tw_alloc(std::uint32_t size);
void tw_free_reply(Reply* reply);
Reply* tw_open(std::uint8_t* bytes, std::uint32_t size);
void tw_close(std::uintptr_t handle);
Reply* tw_fields(std::uintptr_t handle, const char* name);
Reply* tw_pack(std::uintptr_t handle, int told);
Reply* tw_unpack(std::uintptr_t handle, int told);
}

namespace {

using Clock = std::chrono::steady_clock;

// The answer's size; ends the run on an error.
std::uint32_t checked(Reply* reply, const char* what) {
    if (reply == nullptr || reply->kind != -1) {
        std::fprintf(stderr, "web_bench: %s failed: %.*s\n", what,
                     reply == nullptr ? 0 : static_cast<int>(reply->size),
                     reply == nullptr ? "" : reinterpret_cast<const char*>(reply->data));
        std::exit(1);
    }
    const std::uint32_t size = reply->size;
    tw_free_reply(reply);
    return size;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
    if (rounds < 1) {
        std::fputs("usage: web_bench FONT ROUNDS\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::perror(argv[1]);
        return 1;
    }
    const bool packed = file.size() >= 4 && (static_cast<unsigned char>(file[3]) == 0xFE ||
                                             static_cast<unsigned char>(file[3]) == 0xFC ||
                                             static_cast<unsigned char>(file[2]) == 0x03);
    std::vector<double> open_times, field_times, work_times;
    std::uint32_t out_size = 0;
    for (int round = 0; round < rounds; ++round) {
        // Opening takes in a copy of the file, as the page's does.
        Clock::time_point start = Clock::now();
        auto* bytes = static_cast<std::uint8_t*>(tw_alloc(static_cast<std::uint32_t>(file.size())));
        std::memcpy(bytes, file.data(), file.size());
        Reply* opened = tw_open(bytes, static_cast<std::uint32_t>(file.size()));
        const std::uintptr_t handle = opened != nullptr ? opened->value : 0;
        checked(opened, "open");
        open_times.push_back(seconds_since(start));
        start = Clock::now();
        checked(tw_fields(handle, "font"), "fields");
        field_times.push_back(seconds_since(start));
        start = Clock::now();
        out_size =
            checked(packed ? tw_unpack(handle, 0) : tw_pack(handle, 0), packed ? "unpack" : "pack");
        work_times.push_back(seconds_since(start));
        tw_close(handle);
    }
    std::printf("{\"bytes\": %zu, \"open\": %.6f, \"fields\": %.6f, \"%s\": %.6f, \"out\": %u}\n",
                file.size(), median(open_times), median(field_times), packed ? "unpack" : "pack",
                median(work_times), out_size);
    return 0;
}
