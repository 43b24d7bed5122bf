#pragma once
// The order of names compared without regard to ASCII letter case: that of
// strcasecmp in the C locale, but over every byte, so that a zero byte is part
// of a name and "a\0b" is another name than "a", never one cut short.
//
//   std::map<std::string, int, CaselessLess> counts;   // "Orders" == "ORDERS"

#include <algorithm>
#include <string>

// Below, at or above 0, as strcasecmp.
inline int CaselessCompare(const std::string& a, const std::string& b) {
  auto lower = [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : int(byte);
  };
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int x = lower(a[i]);
    const int y = lower(b[i]);
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct CaselessLess {
  bool operator()(const std::string& a, const std::string& b) const { return CaselessCompare(a, b) < 0; }
};
