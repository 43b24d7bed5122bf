// An ordered map from text to T whose keys ignore letter case: agents,
// campaigns and VCCs are looked up whatever case a request spells them in.
#pragma once

#include <map>
#include <string>
#include <strings.h>

namespace NTessaview {

struct caseless_compare {
  // Compared as zero-terminated strings, like the keys' C forms.
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Keys that differ only in case are one key; an entry keeps the spelling it
// was first inserted with.
template <typename T>
class caseless_map : public std::map<std::string, T, caseless_compare> {};

}  // namespace NTessaview
