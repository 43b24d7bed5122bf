// Test support: the key store's side of the ciphering, in C++, for the unit
// tests, the fuzz target and the benchmark: RSA key files, AES-256-CBC
// enciphering, "@" contents and key replies sealed for a node.
#pragma once

#include <string>

namespace LockbinTesting {

// A fresh RSA key pair written as PEM files dir/<name>.pem (private) and
// dir/<name>_pub.pem (public).
void WriteKeyPair(const std::string& dir, const std::string& name);

// AES-256-CBC with standard padding.
std::string Encipher(const std::string& plain, const std::string& key, const std::string& iv);

struct ContentParts {
  int keyVersion = 1;
  std::string iv = std::string(16, '\x07');
  std::string paddingInfo;  // the plain padding text; empty: built from the amounts
  std::string left;         // filler bytes before the content
  std::string right;        // and after it
};
// "@" and the JSON object of the content under the key.
std::string CipheredContent(const std::string& content, const std::string& key,
                            const ContentParts& parts = ContentParts());

// The key store's reply {"iv", "ek", "data"} delivering key to the node whose
// public key is in the file at nodePublicKeyPath.
std::string KeyReply(const std::string& key, const std::string& nodePublicKeyPath);

// A temporary directory removed with its files at destruction.
class CTempDir {
public:
  CTempDir();
  ~CTempDir();
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

}  // namespace LockbinTesting
