// An ordered map from text to T whose keys ignore letter case: agents,
// campaigns and VCCs are looked up whatever case a request spells them in.
#pragma once

#include <CaselessCompare.h>

#include <map>
#include <string>

namespace NTessaview {

// Every byte of a name counts: a request for "v1\0x" never finds the VCC "v1".
using caseless_compare = CaselessLess;

// Keys that differ only in case are one key; an entry keeps the spelling it
// was first inserted with.
template <typename T>
class caseless_map : public std::map<std::string, T, caseless_compare> {};

}  // namespace NTessaview
