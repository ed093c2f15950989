// The sanitizer builds: their runtimes own the allocator, so nothing is counted.
#include "tests/ui/AllocationCount.h"

bool qh::test::CountingAllocations() {
    return false;
}

qh::test::Allocations qh::test::AllocationsDuring(const std::function<void()>& f) {
    f();
    return {};
}
