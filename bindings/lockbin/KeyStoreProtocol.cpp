/*
 * Builds and reads the JSON that goes to and comes from the key store, with binary values as
 * Base64. KeyRequest and KeyFromReply are the two ends of fetching a campaign key; CipherRequest
 * and EncryptedFromReply those of having a content ciphered. A ciphered content takes three steps
 * in order: ReadCipheredContent parses it, KeyName checks the fields and names the key needed, and
 * OpenCipheredContent uses that key. No state is kept between calls.
 */
#include "KeyStoreProtocol.h"

#include <sstream>
#include <stdexcept>

namespace Lockbin {

const char* const kKeyPath = "/corvane/apps/keystore/get_campaign_key";
const char* const kCipherPath = "/corvane/apps/keystore/cipher_content";

namespace {

const char* const kDecipherPrefix = "KeyStoreClient::Decipher: ";

// A text member, decoded from Base64 (read in place: the members are long).
std::string Decoded(const JSONObject& object, const char* name) {
  const JSONObject& member = object[name];
  return JSONObject::fromBase64(member.GetType() == JSONObject::JST_STRING ? member.GetText()
                                                                          : member.toString());
}

}  // namespace

// Only the first line decides; the response serves the messages alone.
void keystore_check_header(const std::vector<std::string>& headerLines, const std::string& response) {
  if (headerLines.empty()) throw std::runtime_error("header is empty. Server response: " + response);
  std::istringstream statusLine(headerLines.front());
  std::string protocol;
  // Stays 0 when the line has no number in second place. "HTTP/1.1 403 Forbidden" gives 403, while
  // "garbage" gives 0 and ends in the last throw.
  int status = 0;
  statusLine >> protocol >> status;
  if (status == 200) return;
  if (status == 403)
    throw std::runtime_error("checkHeader: Access Forbidden. Server response: " + response);
  throw std::runtime_error("checkHeader: Error code is: " + headerLines.front() +
                           ". Server response: " + response);
}

std::string KeyRequest(const std::string& nodeId, const std::string& campaign, int version,
                       const std::string& privateKeyPath) {
  JSONObject request = JSONObject::MakeObject();
  request["nodeId"] = JSONObject(nodeId);
  request["campaign"] = JSONObject(campaign);
  request["version"] = JSONObject(version);
  // The signature covers these exact bytes, so the text is made once, signed, and sent as a JSON
  // string. Nesting it as an object would let the bytes change when it is written out again.
  const std::string signedText = request.Stringify(true);
  JSONObject body = JSONObject::MakeObject();
  body["request"] = JSONObject(signedText);
  body["signature"] = JSONObject(JSONObject::toBase64(sign(signedText, privateKeyPath)));
  return body.Stringify(true);
}

std::string KeyFromReply(const std::string& body, const std::string& privateKeyPath) {
  JSONObject reply;
  // Only the parsing is wrapped: faults of the envelope itself leave with the messages of open.
  try {
    reply = JSONObject::StaticParse(body);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(kDecipherPrefix) + "Error processing server response: " +
                             e.what() + "\nResponse was = " + body);
  }
  Envelope envelope;
  // Lengths are not checked here; open refuses a vector of the wrong size and a key that does not
  // unseal.
  envelope.iv = Decoded(reply, "iv");
  envelope.key = Decoded(reply, "ek");
  envelope.content = Decoded(reply, "data");
  return open(envelope, privateKeyPath);
}

std::string CipherRequest(const std::string& campaign, const Envelope& envelope) {
  JSONObject request = JSONObject::MakeObject();
  request["campaign"] = JSONObject(campaign);
  request["cipheredContent"] = JSONObject(JSONObject::toBase64(envelope.content));
  request["ek"] = JSONObject(JSONObject::toBase64(envelope.key));
  request["iv"] = JSONObject(JSONObject::toBase64(envelope.iv));
  return request.Stringify(true);
}

std::string EncryptedFromReply(const std::string& body) {
  // A parse error passes on as it is, without a prefix.
  const JSONObject reply = JSONObject::StaticParse(body);
  const JSONObject& encrypted = reply["encrypted"];
  // An empty text here would pass for a ciphered empty content.
  if (encrypted.GetType() != JSONObject::JST_STRING)
    throw std::runtime_error("KeyStoreClient::Cipher: the server response holds no encrypted text");
  return encrypted.GetText();
}

bool ReadCipheredContent(const char* content, size_t size, JSONObject& fields) {
  // The size goes first, so content[0] is not read from an empty content.
  if (size == 0 || content[0] != '@') return false;
  try {
    // Any JSON value is accepted after the "@", so "@123" gives true and is refused later by
    // KeyName. A lone "@" leaves nothing to parse and counts as plain.
    fields = JSONObject::StaticParse(content + 1, size - 1);
  } catch (const JSONObject::ParseError&) {
    return false;
  }
  return true;
}

// *version is written only after the checks have passed and keyVersion has been read; a throw
// leaves it as it was. Campaign "sales" with keyVersion 1 gives "sales_1".
std::string KeyName(const std::string& campaign, const JSONObject& fields, int* version) {
  // "@" and any JSON passes for a ciphered content: the message names what
  // this content holds in place of a known algorithm.
  if (fields.GetType() != JSONObject::JST_OBJ)
    throw std::runtime_error("a ciphered content that is not a JSON object is not supported");
  const JSONObject& algorithm = fields["algorithm"];
  if (algorithm.IsNull()) throw std::runtime_error("a ciphered content without \"algorithm\" is not supported");
  if (algorithm.GetType() != JSONObject::JST_STRING || algorithm.GetText() != "aes256") {
    // Texts as they are, other values as JSON.
    const std::string text = algorithm.GetType() == JSONObject::JST_STRING ? algorithm.GetText() : algorithm.Stringify();
    throw std::runtime_error(text + " is not supported");
  }
  *version = fields["keyVersion"].toInt();
  return campaign + "_" + std::to_string(*version);
}

std::string OpenCipheredContent(const JSONObject& fields, const std::string& key) {
  const std::string iv = Decoded(fields, "initVector");
  // The padding text and the content are enciphered separately under the same key and vector. The
  // padding comes first, so a fault in it ends the call before the content is deciphered.
  const std::string paddingText = decipher(Decoded(fields, "paddingInfo"), key, iv);
  // 64 bits keep the sum below from overflowing: two amounts of 2147483647 add up to 4294967294,
  // too much for a 32-bit int.
  long long left = 0;
  long long right = 0;
  // The deciphered text stays out of the messages: it may hold content bytes,
  // and the value library's type errors quote the values they fail on.
  const std::string prefix = std::string(kDecipherPrefix) + "Error processing paddingInfo: ";
  try {
    const JSONObject padding = JSONObject::StaticParse(paddingText);
    left = padding["leftPadding"].toInt();
    right = padding["rightPadding"].toInt();
  } catch (const JSONObject::ParseError& e) {
    throw std::runtime_error(prefix + e.what());
  } catch (const std::runtime_error&) {
    throw std::runtime_error(prefix + "leftPadding and rightPadding must be integers");
  }
  std::string plain = decipher(Decoded(fields, "encrypted"), key, iv);
  const long long size = static_cast<long long>(plain.size());
  // The signs are tested on their own, because a negative amount could pass the sum test and then
  // turn into a huge size_t. Amounts that use up the whole content are allowed and leave an empty
  // text.
  if (left < 0 || right < 0 || left + right > size)
    throw std::runtime_error(std::string(kDecipherPrefix) + "paddingInfo does not fit the content");
  // The tail goes first, while size still matches the text. With 14 bytes, left 2 and right 4, the
  // first erase keeps 10 bytes and the second leaves 8. A right of 0 erases at the end, which is
  // valid and removes nothing.
  plain.erase(static_cast<size_t>(size - right));
  plain.erase(0, static_cast<size_t>(left));
  return plain;
}

}  // namespace Lockbin
