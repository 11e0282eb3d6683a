// Guard bytes around allocations, where AddressSanitizer is not there to
// watch them. guardCheck stops the run when the bytes just before or after
// the block that p starts (a block from operator new) have been written.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TONSCAPE_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONSCAPE_HAS_ASAN 1
#endif
#endif
#ifndef TONSCAPE_HAS_ASAN
#define TONSCAPE_HAS_ASAN 0
#endif

constexpr size_t kGuardBytes = 64;
void guardCheck(const void* p, const char* what);
