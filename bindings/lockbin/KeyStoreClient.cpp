/*
 * Talks to the key store over HTTP and opens ciphered contents locally. Decipher finds the key by
 * campaign and version and calls FetchKey only when it is not cached; Cipher seals the content and
 * posts it. Both go through Exchange, which uses the shared m_cppurl and server address without
 * locking, so its callers must hold m_mutex.
 */
#include "KeyStoreClient.h"

#include "JSONObject.h"
#include "KeyStoreCrypto.h"
#include "KeyStoreProtocol.h"

#include <unistd.h>

#include <stdexcept>

namespace Lockbin {

namespace {

const unsigned int kTimeoutSeconds = 10;

std::string HostName() {
  char name[101] = {};  // one byte more than gethostname may fill: always terminated
  gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace

KeyStoreClient::KeyStoreClient(const std::string& privateKeyPath, const std::string& keystorePublicKey,
                               const std::string& nodeId)
    : m_privateKeyPath(privateKeyPath), m_keystorePublicKey(keystorePublicKey) {
  m_cppurl.SetTimeout(kTimeoutSeconds);
  // Read only as a check, the result being unused: a bad key file fails the construction instead
  // of the first exchange.
  readPrivateKey(m_privateKeyPath);
  if (!m_keystorePublicKey.empty()) readPublicKey(m_keystorePublicKey);
  m_nodeId = nodeId.empty() ? HostName() : nodeId;
}

void KeyStoreClient::SetServer(const std::string& ip, uint16_t port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_serverIp = ip;
  m_serverPort = port;
}

std::string KeyStoreClient::Url(const char* path) const {
  return "http://" + m_serverIp + ":" + std::to_string(m_serverPort) + path;
}

std::string KeyStoreClient::Exchange(const char* path, const std::string& body) {
  const std::string& response = m_cppurl.Post(Url(path), body.data(), body.size(), "application/json");
  keystore_check_header(m_cppurl.GetLastHeader(), response);
  return response;
}

std::string KeyStoreClient::FetchKey(const std::string& campaign, int version) {
  const std::string request = KeyRequest(m_nodeId, campaign, version, m_privateKeyPath);
  return KeyFromReply(Exchange(kKeyPath, request), m_privateKeyPath);
}

std::string KeyStoreClient::Cipher(const std::string& campaign, const std::string& content) {
  if (m_keystorePublicKey.empty())
    throw std::runtime_error(
        "KeyStoreClient::Cipher: you need the keystore public key to send a message to cipher");
  {
    // Held just for this check, so that sealing runs without the lock. If SetServer changes the
    // address meanwhile, the exchange uses the new one.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_serverIp.empty())
      throw std::runtime_error("KeyStoreClient::Cipher: you must call SetServer before try to cipher");
  }
  const std::string request = CipherRequest(campaign, seal(content, m_keystorePublicKey));
  std::lock_guard<std::mutex> lock(m_mutex);
  return EncryptedFromReply(Exchange(kCipherPath, request));
}

bool KeyStoreClient::Decipher(const std::string& campaign, const char* content, size_t size,
                              std::string& plain) {
  JSONObject fields;
  // Plain content returns before the lock and the server check, so it passes even when no server
  // is set.
  if (!ReadCipheredContent(content, size, fields)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_serverIp.empty()) throw std::runtime_error("you must call SetServer before try to decipher");
  int version = 0;
  // Also fills in the version, which FetchKey needs on a miss.
  const std::string keyName = KeyName(campaign, fields, &version);
  const auto cached = m_cachedKeys.find(keyName);
  if (cached != m_cachedKeys.end()) {
    plain = OpenCipheredContent(fields, cached->second);
    return true;
  }
  // The lock stays held during the fetch: a second thread wanting the same key waits and, if this
  // one succeeds, finds it cached.
  const std::string key = FetchKey(campaign, version);
  plain = OpenCipheredContent(fields, key);
  m_cachedKeys.emplace(keyName, key);  // only a key that deciphered a whole content
  return true;
}

}  // namespace Lockbin
