// What libtarven keeps on the C++ heap between calls: nothing. Every
// operator new of the process is counted here, the library's too (its
// calls to the C++ runtime go to the program's operators).
#include "api_support.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> live_bytes{0};

// Each block carries its size in front, at an alignment for any type.
constexpr std::size_t HEAD = alignof(std::max_align_t);

void* counted_new(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEAD));
    if (block == nullptr) {
        return nullptr;
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    live_bytes += static_cast<long long>(size);
    return block + HEAD;
}

void counted_delete(void* pointer) noexcept {
    if (pointer != nullptr) {
        unsigned char* block = static_cast<unsigned char*>(pointer) - HEAD;
        live_bytes -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
        std::free(block);
    }
}

void* counted_new_or_throw(std::size_t size) {
    if (void* pointer = counted_new(size)) {
        return pointer;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return counted_new_or_throw(size);
}
void* operator new[](std::size_t size) {
    return counted_new_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void operator delete(void* pointer) noexcept {
    counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
    counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    counted_delete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    counted_delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    counted_delete(pointer);
}

// A file replaced through a call leaves nothing on the heap: the entry that
// kept its temporary name for the interrupt guard goes with it.
TEST(Heap, ReplacingAFileKeepsNothingOfIt) {
    TempDir dir;
    OpenFont outline(read_file(example_path("futural.tfn")));
    ASSERT_EQ(outline.result(), TARVEN_OK);
    const std::string packed = dir.file("futural.tpk");
    const std::string unpacked = dir.file("futural.tfn");
    tarven_error error{};
    // Whatever a first write sets up once, before the heap is counted.
    ASSERT_EQ(tarven_pack_to_file(outline.get(), packed.c_str(), 0, &error), TARVEN_OK)
        << error.message;
    OpenFont packed_font(read_file(packed));
    ASSERT_EQ(packed_font.result(), TARVEN_OK);
    ASSERT_EQ(tarven_unpack_to_file(packed_font.get(), unpacked.c_str(), 0, nullptr, &error),
              TARVEN_OK)
        << error.message;
    const long long before = live_bytes;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(tarven_pack_to_file(outline.get(), packed.c_str(), TARVEN_REPLACE, &error),
                  TARVEN_OK)
            << error.message;
        ASSERT_EQ(tarven_unpack_to_file(packed_font.get(), unpacked.c_str(), TARVEN_REPLACE,
                                        nullptr, &error),
                  TARVEN_OK)
            << error.message;
        const long long after = live_bytes;
        EXPECT_EQ(after, before) << "after replacing both files " << i << " times";
    }
}
