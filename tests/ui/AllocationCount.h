// Heap allocations on the calling thread while f runs (malloc, calloc, realloc, and operator
// new through them), and the frees.
#pragma once

#include <functional>

namespace qh::test {

struct Allocations {
    long made = 0;
    long freed = 0;
};

// False where allocations cannot be counted (the sanitizer builds).
bool CountingAllocations();
Allocations AllocationsDuring(const std::function<void()>& f);

}  // namespace qh::test
