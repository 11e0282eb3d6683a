// Guard bytes around every allocation of operator new, for builds without
// AddressSanitizer (which has its own, finer redzones): a known pattern on
// both sides of each block, checked when the block is freed and whenever a
// test asks. A write just outside a buffer then stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "guard_alloc.h"

#if !TONSCAPE_HAS_ASAN

namespace {

constexpr size_t kHeader = 16;  // keeps the block 16-byte aligned
constexpr uint8_t kPattern = 0xA5;

uint8_t* base(const void* p) { return const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - kGuardBytes - kHeader; }

void* allocate(size_t n) {
    auto* b = static_cast<uint8_t*>(std::malloc(kHeader + 2 * kGuardBytes + n));
    if (!b) throw std::bad_alloc();
    std::memcpy(b, &n, sizeof n);
    std::memset(b + kHeader, kPattern, kGuardBytes);
    std::memset(b + kHeader + kGuardBytes + n, kPattern, kGuardBytes);
    return b + kHeader + kGuardBytes;
}

void release(void* p) {
    if (!p) return;
    guardCheck(p, "freed block");
    std::free(base(p));
}

}  // namespace

void guardCheck(const void* p, const char* what) {
    if (!p) return;
    const uint8_t* b = base(p);
    size_t n;
    std::memcpy(&n, b, sizeof n);
    const uint8_t* before = b + kHeader;
    const uint8_t* after = b + kHeader + kGuardBytes + n;
    for (size_t i = 0; i < kGuardBytes; ++i)
        if (before[i] != kPattern || after[i] != kPattern) {
            std::fprintf(stderr, "guard bytes overwritten %s %s (block of %zu bytes)\n",
                         before[i] != kPattern ? "before" : "after", what, n);
            std::abort();
        }
}

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try { return allocate(n); } catch (...) { return nullptr; }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try { return allocate(n); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#else

void guardCheck(const void*, const char*) {}

#endif
