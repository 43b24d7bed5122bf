#include "SNMPOid.h"

#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace NSNMP {

namespace {

// The MIB node that stands for exactly these numbers, or null. Called under the MIB lock.
tree* ExactNode(const std::vector<oid>& ids) {
  if (ids.empty()) return nullptr;
  tree* node = get_tree(ids.data(), ids.size(), get_tree_head());
  tree* step = node;
  for (size_t i = ids.size(); i-- > 0;) {
    if (!step || step->subid != ids[i]) return nullptr;
    step = step->parent;
  }
  return step ? nullptr : node;
}

// Names, numbers, dots, module separators and quoted index texts (a quote
// opens only after a dot and closes before a dot or the end). net-snmp reads
// a text it cannot resolve, quotes and all, as a regular expression to search
// the tree for; a text such as "7++++..." makes that search take all the
// memory there is, so no part of a text may hold a regular expression's
// operators.
bool IsOidText(const std::string& text) {
  char quote = 0;
  char previous = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (std::strchr("\\^$|?*+()[]{}", c) || !std::isprint(static_cast<unsigned char>(c))) {
        return false;
      }
      previous = c;
      continue;
    }
    if (previous == '"' || previous == '\'') {
      if (c != '.') return false;
    } else if (c == '"' || c == '\'') {
      if (previous != '.') return false;
      quote = c;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != ':' && c != '-' &&
               c != '_') {
      return false;
    }
    previous = c;
  }
  return !quote;
}

}  // namespace

CSNMPOid::CSNMPOid(const std::string& text) {
  if (text.empty() || text.size() > kMaxTextLength || !IsOidText(text)) return;
  oid ids[MAX_OID_LEN];
  size_t length = MAX_OID_LEN;
  std::lock_guard<std::mutex> lock(MibMutex());
  if (snmp_parse_oid(text.c_str(), ids, &length)) m_ids.assign(ids, ids + length);
}

CSNMPOid::CSNMPOid(std::vector<oid> ids) : m_ids(std::move(ids)) {}

std::string CSNMPOid::GetDescription() const {
  u_char* buffer = nullptr;
  size_t size = 0;
  size_t length = 0;
  int overflow = 0;
  {
    std::lock_guard<std::mutex> lock(MibMutex());
    netsnmp_sprint_realloc_objid_tree(&buffer, &size, &length, 1, &overflow, m_ids.data(),
                                      m_ids.size());
  }
  std::unique_ptr<u_char, decltype(&free)> owner(buffer, &free);
  return buffer ? std::string(reinterpret_cast<char*>(buffer), length) : std::string();
}

std::vector<CSNMPOid> CSNMPOid::GetChildren() const {
  std::vector<oid> subids;
  {
    std::lock_guard<std::mutex> lock(MibMutex());
    if (tree* node = ExactNode(m_ids))
      for (tree* child = node->child_list; child; child = child->next_peer)
        subids.push_back(child->subid);
  }
  std::sort(subids.begin(), subids.end());
  subids.erase(std::unique(subids.begin(), subids.end()), subids.end());
  std::vector<CSNMPOid> children;
  children.reserve(subids.size());
  for (oid subid : subids) {
    std::vector<oid> ids = m_ids;
    ids.push_back(subid);
    children.emplace_back(std::move(ids));
  }
  return children;
}

int CSNMPOid::GetType() const {
  std::lock_guard<std::mutex> lock(MibMutex());
  tree* node = ExactNode(m_ids);
  return node ? node->type : 0;
}

int CSNMPOid::GetSyntax() const {
  if (m_ids.empty()) return 0;
  std::lock_guard<std::mutex> lock(MibMutex());
  tree* node = get_tree(m_ids.data(), m_ids.size(), get_tree_head());
  return node ? node->type : 0;
}

bool CSNMPOid::IsTableEntry() const {
  std::lock_guard<std::mutex> lock(MibMutex());
  tree* node = ExactNode(m_ids);
  return node && (node->indexes || node->augments);
}

bool CSNMPOid::IsPrefixOf(const CSNMPOid& other) const {
  return m_ids.size() <= other.m_ids.size() &&
         std::equal(m_ids.begin(), m_ids.end(), other.m_ids.begin());
}

}  // namespace NSNMP
