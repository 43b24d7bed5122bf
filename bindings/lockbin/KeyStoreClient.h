// One node's client of the key store: deciphers "@" contents with campaign
// keys fetched from the key store (signed with this node's private key, sealed
// for this node) and cached by campaign and version, and has contents ciphered
// by the key store (sealed with the key store's public key). The key files are
// read anew at every use. Failures throw std::runtime_error.
//
// One mutex serialises deciphering (the key exchange included), the cipher
// exchange and SetServer; it is never held while Lua runs.
#pragma once

#include "CPPurl.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Lockbin {

class KeyStoreClient {
public:
  // Checks the key files; an empty keystorePublicKey leaves ciphering off and
  // an empty nodeId takes the machine's host name.
  KeyStoreClient(const std::string& privateKeyPath, const std::string& keystorePublicKey,
                 const std::string& nodeId);

  void SetServer(const std::string& ip, uint16_t port);
  // The key store's "@" text for the content.
  std::string Cipher(const std::string& campaign, const std::string& content);
  // False when the content is plain and passes as it is; else the plain content in *plain.
  bool Decipher(const std::string& campaign, const char* content, size_t size, std::string& plain);

private:
  std::string Url(const char* path) const;
  // POSTs a JSON body and gives the reply's body once its status is 200.
  std::string Exchange(const char* path, const std::string& body);
  std::string FetchKey(const std::string& campaign, int version);

  std::string m_nodeId;
  std::string m_privateKeyPath;
  std::string m_keystorePublicKey;
  std::string m_serverIp;
  uint16_t m_serverPort = 0;
  CPPurl m_cppurl;
  std::map<std::string, std::string> m_cachedKeys;  // "<campaign>_<version>" to key bytes
  std::mutex m_mutex;
};

}  // namespace Lockbin
