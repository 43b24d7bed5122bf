// The global operator new that counts, with the delete operators that match
// it. They are kept out of the benchmarks' own files: where the compiler sees
// the replaced delete, it inlines its free() after a call of new and reports a
// mismatched pair.
#include "support/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_cxxAllocations{0};

}  // namespace

std::size_t CxxAllocations() { return g_cxxAllocations; }

void* operator new(std::size_t size) {
  ++g_cxxAllocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
