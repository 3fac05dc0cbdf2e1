// Replaces the global operator new and delete with versions that count every
// heap allocation, so a test or benchmark can show that a path allocates
// nothing. Include it in exactly one file of a program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace VelkorTest {

inline std::atomic<long long> allocationCount{0};

// Heap allocations made by the program so far.
inline long long Allocations() { return allocationCount.load(std::memory_order_relaxed); }

}  // namespace VelkorTest

// The replacements pair malloc with free; GCC cannot see that through the
// inlined operators and warns of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    VelkorTest::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
