// Benchmark support: the number of C++ allocations (operator new) so far in a
// program that links support/CountingNew.cpp, which replaces the global
// operator new and delete.
#pragma once

#include <cstddef>

std::size_t CxxAllocations();
