/*
 * Reads the configuration afresh from a file on each fetch and appends announcements to a second
 * file beside it, reporting failures as exceptions.
 */
#include "ConfigurationConnection.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// An empty path leaves the name as it is, without a leading slash.
CConfigurationConnectionFile::CConfigurationConnectionFile(const std::string& path,
                                                           const std::string& name)
    : m_file(path.empty() ? name : path + "/" + name) {}

JSONObject CConfigurationConnectionFile::Fetch() {
  std::ifstream in(m_file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + m_file + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return JSONObject::StaticParse(text.str());
}

void CConfigurationConnectionFile::Announce(const JSONObject& message) {
  std::ofstream out(m_file + ".announcements", std::ios::binary | std::ios::app);
  out << message.Stringify(false) << '\n';
  // Flushing first makes a failed write visible to the check below.
  out.flush();
  if (!out) {
    throw std::runtime_error("cannot write " + m_file + ".announcements");
  }
}
