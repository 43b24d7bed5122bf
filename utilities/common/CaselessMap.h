#pragma once
// An ordered map from text to a value whose keys compare without regard to
// ASCII letter case: "Orders" and "ORDERS" are one entry, and the key text of
// the first insertion stays. Iteration follows the same caseless order.
//
//   CaselessMap<int> counts;
//   counts["Orders"] = 1;
//   counts["ORDERS"] += 1;   // the same entry, still keyed "Orders"

#include <CaselessCompare.h>

#include <map>
#include <string>

// Every byte of a key counts: "a\0b" and "a" are two entries.
struct CValuesCollection_ComparisonFn : CaselessLess {};

template <class T>
using CaselessMap = std::map<std::string, T, CValuesCollection_ComparisonFn>;
