// What travels between this node and the key store, apart from the sockets:
// the key and cipher requests, the status check of a reply, and ciphered
// contents ("@" followed by a JSON object) with their deciphering once the
// campaign key is known. Failures throw std::runtime_error with the text the
// Lua side gets back.
#pragma once

#include "JSONObject.h"
#include "KeyStoreCrypto.h"

#include <string>
#include <vector>

namespace Lockbin {

extern const char* const kKeyPath;     // "/corvane/apps/keystore/get_campaign_key"
extern const char* const kCipherPath;  // "/corvane/apps/keystore/cipher_content"

// Passes a 200 reply; fails on no header line, on 403 and on any other status.
void keystore_check_header(const std::vector<std::string>& headerLines, const std::string& response);

// {"request": R, "signature": S}: R the text of {"nodeId", "campaign",
// "version"}, S the Base64 of its signature with the node's private key.
std::string KeyRequest(const std::string& nodeId, const std::string& campaign, int version,
                       const std::string& privateKeyPath);
// The campaign key out of a key reply {"iv", "ek", "data"} (Base64 texts of an
// envelope sealed for the node).
std::string KeyFromReply(const std::string& body, const std::string& privateKeyPath);

// {"campaign", "cipheredContent", "ek", "iv"} for an envelope sealed for the key store.
std::string CipherRequest(const std::string& campaign, const Envelope& envelope);
// The "encrypted" text of a cipher reply.
std::string EncryptedFromReply(const std::string& body);

// The JSON object of a ciphered content into fields; false for a plain
// content (empty, not starting with "@", or "@" and no JSON after it).
bool ReadCipheredContent(const char* content, size_t size, JSONObject& fields);
// Checks "algorithm" and gives the cache name of the campaign key: the
// campaign, "_" and "keyVersion"; its version goes to *version.
std::string KeyName(const std::string& campaign, const JSONObject& fields, int* version);
// The plain content of the fields under the campaign key: the padding amounts
// and the padded content deciphered, the paddings dropped.
std::string OpenCipheredContent(const JSONObject& fields, const std::string& key);

}  // namespace Lockbin
