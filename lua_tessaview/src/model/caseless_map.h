// An ordered map from text to T whose keys ignore letter case: agents,
// campaigns and VCCs are looked up whatever case a request spells them in.
#pragma once

#include <algorithm>
#include <map>
#include <string>

namespace NTessaview {

struct caseless_compare {
  // strcasecmp's order taken over every byte: a zero byte is part of a name,
  // so a request for "v1\0x" never finds the VCC "v1". Below, at or above 0.
  static int Compare(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
      const int x = Lower(a[i]);
      const int y = Lower(b[i]);
      if (x != y) return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }

  bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) < 0; }

private:
  static int Lower(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
  }
};

// Keys that differ only in case are one key; an entry keeps the spelling it
// was first inserted with.
template <typename T>
class caseless_map : public std::map<std::string, T, caseless_compare> {};

}  // namespace NTessaview
