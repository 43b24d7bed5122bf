#pragma once
// An ordered map from text to a value whose keys compare without regard to
// ASCII letter case: "Orders" and "ORDERS" are one entry, and the key text of
// the first insertion stays. Iteration follows the same caseless order.
//
//   CaselessMap<int> counts;
//   counts["Orders"] = 1;
//   counts["ORDERS"] += 1;   // the same entry, still keyed "Orders"

#include <strings.h>

#include <map>
#include <string>

struct CValuesCollection_ComparisonFn {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

template <class T>
using CaselessMap = std::map<std::string, T, CValuesCollection_ComparisonFn>;
