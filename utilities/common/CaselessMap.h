// An ordered map whose text keys compare without regard to ASCII letter case,
// as HTTP header names and lock names do: "Accept" and "accept" are one entry,
// and the key text of the first insertion stays.
#pragma once

#include <strings.h>

#include <map>
#include <string>

struct CValuesCollection_ComparisonFn {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

template <typename TValue>
using CaselessMap = std::map<std::string, TValue, CValuesCollection_ComparisonFn>;
