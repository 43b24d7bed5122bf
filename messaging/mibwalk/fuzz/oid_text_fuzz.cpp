// Object identifier texts through the MIB tree: any text either names nothing
// or gives an identifier whose name reads back as the same identifier.
#include "TestMibInitialize.h"

#include <SNMPSession.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const NSNMP::CSNMPOid id(text);
  if (!id.isValid()) return 0;
  const NSNMP::CSNMPOid again(id.GetDescription());
  if (!(again == id)) abort();
  for (const NSNMP::CSNMPOid& child : id.GetChildren())
    if (!id.IsPrefixOf(child) || child.Ids().size() != id.Ids().size() + 1) abort();
  id.GetType();
  id.IsTableEntry();
  return 0;
}
