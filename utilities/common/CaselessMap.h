#pragma once
// An ordered map from text to a value whose keys compare without regard to
// ASCII letter case: "Orders" and "ORDERS" are one entry, and the key text of
// the first insertion stays. Iteration follows the same caseless order.
//
//   CaselessMap<int> counts;
//   counts["Orders"] = 1;
//   counts["ORDERS"] += 1;   // the same entry, still keyed "Orders"

#include <algorithm>
#include <map>
#include <string>

struct CValuesCollection_ComparisonFn {
  // strcasecmp's order over every byte of the keys: a zero byte is part of a
  // key, so "a\0b" and "a" are two entries, not one cut short.
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
      const unsigned char x = Lower(a[i]);
      const unsigned char y = Lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }

  static unsigned char Lower(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
  }
};

template <class T>
using CaselessMap = std::map<std::string, T, CValuesCollection_ComparisonFn>;
