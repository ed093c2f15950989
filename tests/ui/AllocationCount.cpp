// Counts the heap allocations the UI thread makes while a test says so, by standing in for the
// C library's allocator (operator new goes through it as well). Left out of the sanitizer
// builds, whose runtimes own the allocator.
#include "tests/ui/AllocationCount.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
thread_local bool t_counting = false;
thread_local long t_count = 0;
thread_local long t_freed = 0;
}  // namespace

extern "C" void* malloc(std::size_t n) {
    if (t_counting)
        ++t_count;
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    if (t_counting)
        ++t_count;
    return __libc_calloc(n, size);
}
extern "C" void free(void* p) {
    if (t_counting && p != nullptr)
        ++t_freed;
    __libc_free(p);
}
extern "C" void* realloc(void* p, std::size_t n) {
    if (t_counting)
        ++t_count;
    return __libc_realloc(p, n);
}

bool qh::test::CountingAllocations() {
    return true;
}

qh::test::Allocations qh::test::AllocationsDuring(const std::function<void()>& f) {
    const long made = t_count, freed = t_freed;
    t_counting = true;
    f();
    t_counting = false;
    return {t_count - made, t_freed - freed};
}
