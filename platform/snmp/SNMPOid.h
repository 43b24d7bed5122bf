// An object identifier, made from its text through the loaded MIBs
// ("LUAMIBSCOPE-TEST-MIB::intValue.0", "intValue.0", ".1.3.6.1") or from its
// numbers, with what the MIB tree knows of it.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

#include <string>
#include <vector>

namespace NSNMP {

class CSNMPOid {
 public:
  // The longest text read as a name; a longer one names nothing. An
  // identifier has at most 128 numbers (MAX_OID_LEN), so even its widest
  // form, every number of ten digits behind a module and object name, stays
  // under 1600 bytes. Every name of the SNMP layer is read here: the bound
  // keeps a huge text from holding the caller, and the MIB lock, while
  // net-snmp searches the tree with it.
  static constexpr size_t kMaxTextLength = 4096;

  explicit CSNMPOid(const std::string& text);
  explicit CSNMPOid(std::vector<oid> ids);

  // False when the text named no object identifier.
  bool isValid() const { return !m_ids.empty(); }
  // Its text form through the MIBs, "MODULE::name.index", or the numbers
  // where no MIB names it.
  std::string GetDescription() const;
  // The MIB tree's children of this exact node in ascending order; none for a
  // leaf or a node the MIBs do not define.
  std::vector<CSNMPOid> GetChildren() const;
  // The MIB node type of this exact node (20 an SMIv1 trap, 21 an SMIv2
  // notification); 0 when the MIBs do not define it.
  int GetType() const;
  // The MIB type of the deepest node the MIBs define on this identifier's path
  // (for an instance, its object's syntax: TYPE_INTEGER, ... of net-snmp's
  // parse.h); 0 when they define none.
  int GetSyntax() const;
  // True when the MIBs define this exact node as a table row (it has an INDEX).
  bool IsTableEntry() const;

  const std::vector<oid>& Ids() const { return m_ids; }
  bool IsPrefixOf(const CSNMPOid& other) const;
  bool operator<(const CSNMPOid& other) const { return m_ids < other.m_ids; }
  bool operator==(const CSNMPOid& other) const { return m_ids == other.m_ids; }

 private:
  std::vector<oid> m_ids;
};

}  // namespace NSNMP
