// MIB loading and the MIB directories: the library-wide calls of CSNMPSession
// that read or change the MIB tree, all under the MIB lock.
#include "SNMPSession.h"

#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-includes.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace NSNMP {

namespace {

// The module a MIB file defines: the name before its first "DEFINITIONS",
// comments skipped; empty when the file is no MIB.
std::string ModuleNameOfFile(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::string previous;
  for (int lines = 0; lines < 200 && std::getline(file, line); ++lines) {
    const size_t comment = line.find("--");
    std::istringstream words(line.substr(0, comment));
    std::string word;
    while (words >> word) {
      if (word == "DEFINITIONS") return previous;
      previous = word;
    }
  }
  return std::string();
}

bool InModule(const tree* node, int modid) {
  for (int i = 0; i < node->number_modules; ++i)
    if (node->module_list[i] == modid) return true;
  return node->modid == modid;
}

// The numbers of a node, from the root down.
std::vector<oid> IdsOf(const tree* node) {
  std::vector<oid> ids;
  for (; node; node = node->parent) ids.insert(ids.begin(), node->subid);
  return ids;
}

}  // namespace

void CSNMPSession::AddMIBDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(MibMutex());
  // Listed in the search path too, so that GetAllMIBs finds its files.
  netsnmp_set_mib_directory(("+" + path).c_str());
  add_mibdir(path.c_str());
}

void CSNMPSession::AddMIBModule(const std::string& name) {
  std::lock_guard<std::mutex> lock(MibMutex());
  netsnmp_read_module(name.c_str());
}

std::vector<CSNMPOid> CSNMPSession::GetRootsFromMIB(const std::string& path) {
  std::vector<CSNMPOid> roots;
  const std::string module = ModuleNameOfFile(path);
  if (module.empty()) return roots;
  std::lock_guard<std::mutex> lock(MibMutex());
  if (!read_mib(path.c_str())) return roots;
  const int modid = which_module(module.c_str());
  if (modid < 0) return roots;
  std::function<void(tree*)> visit = [&](tree* node) {
    for (; node; node = node->next_peer) {
      if (InModule(node, modid) && !(node->parent && InModule(node->parent, modid)))
        roots.emplace_back(IdsOf(node));
      visit(node->child_list);
    }
  };
  visit(get_tree_head());
  std::sort(roots.begin(), roots.end());
  return roots;
}

std::map<std::string, std::string> CSNMPSession::GetAllMIBs() {
  std::string directories;
  {
    std::lock_guard<std::mutex> lock(MibMutex());
    if (const char* path = netsnmp_get_mib_directory()) directories = path;
  }
  std::map<std::string, std::string> modules;
  std::istringstream list(directories);
  std::string directory;
  while (std::getline(list, directory, ENV_SEPARATOR_CHAR)) {
    if (!directory.empty() && directory[0] == '+') directory.erase(0, 1);
    DIR* dir = opendir(directory.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      const std::string path = directory + "/" + entry->d_name;
      struct stat info;
      if (entry->d_name[0] == '.' || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        continue;
      const std::string module = ModuleNameOfFile(path);
      if (!module.empty()) modules.emplace(module, path);
    }
    closedir(dir);
  }
  return modules;
}

}  // namespace NSNMP
