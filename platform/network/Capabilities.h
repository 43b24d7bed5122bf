// The capability list carried by Welcome and Capabilities frames.
#pragma once

#include "Frame.h"

#include <set>
#include <string>

namespace NNetwork {
namespace Wire {

inline void WriteCapabilities(FrameBuilder& frame, const std::set<std::string>& names) {
  frame.U32(static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) frame.Text16(name);
}

inline std::set<std::string> ReadCapabilities(FrameReader& reader) {
  std::set<std::string> names;
  for (uint32_t count = reader.U32(); count > 0; --count) names.insert(reader.Text16());
  return names;
}

}  // namespace Wire
}  // namespace NNetwork
