/*
 * Checks the cryptography and the key-store messages against real key files and contents built on
 * the spot, with no server involved. The fixture makes two key pairs in a temporary directory
 * before the first test, and the tests share them and add further files beside them. Failures are
 * mostly compared by their whole message, since that text is what callers receive. FailureOf turns
 * a throw into a string, so tables can pair each faulty input with its expected text.
 */
#include "ContentBuilder.h"
#include "KeyStoreCrypto.h"
#include "KeyStoreProtocol.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Lockbin;
using LockbinTesting::ContentParts;

namespace {

// Node and key-store key pairs, made once for the whole program.
class KeyStoreCryptoTest : public ::testing::Test {
protected:
  // Runs once before the first test of the fixture, so the slow key generation is not repeated.
  // The tests use node.pem and keystore.pem as private keys, and node_pub.pem and keystore_pub.pem
  // as their public halves.
  static void SetUpTestSuite() {
    s_dir = new LockbinTesting::CTempDir;
    LockbinTesting::WriteKeyPair(s_dir->Path(), "node");
    LockbinTesting::WriteKeyPair(s_dir->Path(), "keystore");
  }
  static void TearDownTestSuite() { delete s_dir; }

  // Valid only between the suite's set-up and tear-down, as s_dir is null before that and dangling
  // after it.
  static std::string Path(const std::string& name) { return s_dir->File(name); }
  static void WriteFile(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a test reads it.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  static LockbinTesting::CTempDir* s_dir;
  // 32 and 16 bytes are the sizes decipher demands; fixed values make each run give the same
  // result.
  const std::string m_key = std::string(32, '\x2a');
  const std::string m_iv = std::string(16, '\x11');
};

LockbinTesting::CTempDir* KeyStoreCryptoTest::s_dir = nullptr;

// Gives the message of a std::runtime_error, or a text that no expected message equals, so a
// missing throw shows up as a mismatch. Exceptions of other types are not caught here and fail the
// test.
template <class Call>
std::string FailureOf(const Call& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST_F(KeyStoreCryptoTest, KeyFilesFailWithThePathAndNeverAskForAPassPhrase) {
  {
    // An encrypted private key: without a pass-phrase callback OpenSSL would prompt.
    PKey key = readPrivateKey(Path("node.pem"));
    FILE* file = std::fopen(Path("locked.pem").c_str(), "wb");
    ASSERT_TRUE(file);
    // With no pass-phrase buffer and no callback, OpenSSL takes the last argument as a
    // zero-terminated pass phrase. That parameter is not const, hence the cast.
    PEM_write_PrivateKey(file, key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>("secret"));
    // Closing flushes the file, which is read again further down.
    std::fclose(file);
  }
  WriteFile("garbage.pem", "not a key\n");
  const std::string missing = Path("missing.pem");
  struct Case {
    bool isPrivate;
    std::string path;
    std::string message;
  };
  // Besides missing, locked and garbage files, the last two cases hand each reader a sound file of
  // the other kind: a public key read as private, and a private key read as public.
  const std::vector<Case> cases = {
      {true, missing, "can not open privateKey in path " + missing},
      {false, missing, "can not open publicKey in path " + missing},
      {true, Path("locked.pem"), "invalid PEM file in path " + Path("locked.pem")},
      {true, Path("garbage.pem"), "invalid PEM file in path " + Path("garbage.pem")},
      {true, Path("node_pub.pem"), "invalid PEM file in path " + Path("node_pub.pem")},
      {false, Path("node.pem"), "invalid PEM file in path " + Path("node.pem")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, FailureOf([&] { c.isPrivate ? readPrivateKey(c.path) : readPublicKey(c.path); }))
        << c.path;
  }
  // The same files load through their proper readers, so the refusals above come from the kind of
  // key and not from damaged files.
  EXPECT_TRUE(readPrivateKey(Path("node.pem")));
  EXPECT_TRUE(readPublicKey(Path("node_pub.pem")));
}

TEST_F(KeyStoreCryptoTest, KeyRequestCarriesTheRequestTextAndItsSignature) {
  const JSONObject body = JSONObject::StaticParse(KeyRequest("node-1", "sales", 3, Path("node.pem")));
  // The request is JSON inside a JSON string: this is the unescaped text, which is parsed a second
  // time for its fields and used byte for byte in the signature check.
  const std::string request = body["request"].toString();
  const JSONObject fields = JSONObject::StaticParse(request);
  EXPECT_EQ("node-1", fields["nodeId"].toString());
  EXPECT_EQ("sales", fields["campaign"].toString());
  // The version must travel as a JSON number; the text "3" would not do.
  EXPECT_EQ(JSONObject::JST_INT, fields["version"].GetType());
  EXPECT_EQ(3, fields["version"].toInt());

  const std::string signature = JSONObject::fromBase64(body["signature"].toString());
  const PKey publicKey = readPublicKey(Path("node_pub.pem"));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Checks the signature through OpenSSL's verify calls and the public half of the key, so sign is
  // not tested against itself. The assertion stops the test here, as the verification below needs
  // a context that has been set up.
  ASSERT_EQ(1, EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()));
  EXPECT_EQ(1, EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                signature.size(), reinterpret_cast<const unsigned char*>(request.data()),
                                request.size()));
}

TEST_F(KeyStoreCryptoTest, EnvelopesOpenWithTheMatchingPrivateKeyOnly) {
  // An empty content never enters the update loop. The second holds zero bytes, so its length is
  // given, or the string would end at the first one. The third is 6250 whole blocks, which calls
  // for a full extra block of padding.
  for (const std::string& content : {std::string(), std::string("a\0b\0", 4), std::string(100000, 'x')}) {
    const Envelope envelope = seal(content, Path("keystore_pub.pem"));
    EXPECT_EQ(16u, envelope.iv.size());
    EXPECT_EQ(content, open(envelope, Path("keystore.pem")));
  }
  Envelope envelope = seal("campaign key", Path("keystore_pub.pem"));
  // The node's key is valid but not the one sealed for, so the fault shows up only while opening.
  EXPECT_EQ("can not open encrypted data", FailureOf([&] { open(envelope, Path("node.pem")); }));
  // The matching private key is used again below, so that only the shortened vector can be the
  // cause.
  envelope.iv.resize(8);
  EXPECT_EQ("invalid IV size", FailureOf([&] { open(envelope, Path("keystore.pem")); }));
}

TEST_F(KeyStoreCryptoTest, DecipherChecksSizesAndTheFinalBlock) {
  // The text fills one block exactly, so the padding adds another and data is 32 bytes long.
  const std::string data = LockbinTesting::Encipher("sixteen bytes!!!", m_key, m_iv);
  EXPECT_EQ("sixteen bytes!!!", decipher(data, m_key, m_iv));
  std::string tampered = data;
  // Changing one bit of the last block scrambles that whole block once deciphered, padding
  // included. About one random block in 256 still ends like valid padding, but key, vector and
  // text are fixed, so the outcome does not vary between runs.
  tampered.back() ^= 1;
  // The calls are stored and run later by FailureOf, one by one. The first three pass the size
  // checks and fail while deciphering: a wrong key, a changed last block, and 20 bytes, which is
  // no whole number of blocks. The last two are stopped by the size checks.
  const std::vector<std::pair<std::function<std::string()>, std::string>> cases = {
      {[&] { return decipher(data, std::string(32, 'w'), m_iv); }, "can not decipher content"},
      {[&] { return decipher(tampered, m_key, m_iv); }, "can not decipher content"},
      {[&] { return decipher(data.substr(0, 20), m_key, m_iv); }, "can not decipher content"},
      {[&] { return decipher(data, m_key.substr(0, 16), m_iv); }, "invalid key size"},
      {[&] { return decipher(data, m_key, m_iv.substr(0, 8)); }, "invalid IV size"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, FailureOf(c.first));
}

TEST_F(KeyStoreCryptoTest, HeaderCheckPassesOnly200) {
  EXPECT_NO_THROW(keystore_check_header({"HTTP/1.1 200 OK\r\n", "\r\n"}, "body"));
  // Covers no line at all, the status with its own message, another status, and a line without a
  // number. The header line is quoted with its line end, so "\r\n" stands in the middle of the
  // expected text.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "header is empty. Server response: body"},
      {{"HTTP/1.1 403 Forbidden\r\n", "\r\n"}, "checkHeader: Access Forbidden. Server response: body"},
      {{"HTTP/1.1 500 Internal Server Error\r\n"},
       "checkHeader: Error code is: HTTP/1.1 500 Internal Server Error\r\n. Server response: body"},
      {{"garbage\r\n"}, "checkHeader: Error code is: garbage\r\n. Server response: body"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, FailureOf([&] { keystore_check_header(c.first, "body"); }));
}

TEST_F(KeyStoreCryptoTest, KeyRepliesOpenForTheNode) {
  EXPECT_EQ(m_key, KeyFromReply(LockbinTesting::KeyReply(m_key, Path("node_pub.pem")), Path("node.pem")));
  // An HTML page in place of JSON, as a web server might send.
  const std::string message = FailureOf([&] { KeyFromReply("<html>", Path("node.pem")); });
  // Position 0 pins the start of the message and leaves the parser's further details open.
  EXPECT_EQ(0u, message.find("KeyStoreClient::Decipher: Error processing server response: JSON parse error"))
      << message;
  EXPECT_NE(std::string::npos, message.find("\nResponse was = <html>"));
}

TEST_F(KeyStoreCryptoTest, CipherRepliesMustHoldAnEncryptedText) {
  // The text is handed back unparsed, and an empty one is accepted too: only the type of the
  // member is checked.
  EXPECT_EQ("@{}", EncryptedFromReply(R"({"encrypted": "@{}"})"));
  EXPECT_EQ("", EncryptedFromReply(R"({"encrypted": ""})"));
  // A missing member, a number and a null are told apart from an empty text and refused.
  for (const char* reply : {"{}", R"({"encrypted": 5})", R"({"encrypted": null})"})
    EXPECT_EQ("KeyStoreClient::Cipher: the server response holds no encrypted text",
              FailureOf([&] { EncryptedFromReply(reply); }));
  EXPECT_EQ(0u, FailureOf([&] { EncryptedFromReply("oops"); }).find("JSON parse error"));
}

TEST_F(KeyStoreCryptoTest, CipheredContentsAreReadOrPassedThrough) {
  JSONObject fields;
  // Two of these start with "@" but have no JSON after it, and in the last one the "@" is not the
  // first character.
  for (const std::string plain : {"", "plain", "@", "@not json", "x@{}"})
    EXPECT_FALSE(ReadCipheredContent(plain.data(), plain.size(), fields)) << plain;
  const std::string content = LockbinTesting::CipheredContent("hi", m_key);
  ASSERT_TRUE(ReadCipheredContent(content.data(), content.size(), fields));
  int version = 0;
  EXPECT_EQ("sales_1", KeyName("sales", fields, &version));
  EXPECT_EQ(1, version);

  // The refused algorithm is named as it came, so an empty one leaves a message that starts with a
  // space. The last two inputs are valid JSON, which ReadCipheredContent would let through after
  // an "@"; KeyName has to stop them.
  const std::vector<std::pair<std::string, std::string>> algorithms = {
      {R"({"algorithm": "des"})", "des is not supported"},
      {R"({"algorithm": 5})", "5 is not supported"},
      {R"({"algorithm": ""})", " is not supported"},
      {R"({})", "a ciphered content without \"algorithm\" is not supported"},
      {R"({"algorithm": null})", "a ciphered content without \"algorithm\" is not supported"},
      {R"(123)", "a ciphered content that is not a JSON object is not supported"},
      {R"(["aes256"])", "a ciphered content that is not a JSON object is not supported"},
  };
  for (const auto& c : algorithms)
    EXPECT_EQ(c.second, FailureOf([&] { KeyName("sales", JSONObject::StaticParse(c.first), &version); }));
}

TEST_F(KeyStoreCryptoTest, PaddingsAreDroppedWhenTheyFit) {
  // The length is given because of the zero byte inside, which must survive the deciphering and
  // trimming.
  const std::string text("con\0tent", 8);
  struct Case {
    std::string left, right, paddingInfo, expected;
  };
  const std::string misfit = "KeyStoreClient::Decipher: paddingInfo does not fit the content";
  // In the third case 2 bytes of padding and 8 of text make 10, and all are dropped. Then 8 of 8
  // leaves an empty text, while 4 and 5 make 9 and do not fit. Without the sign checks, a left of
  // -1 would erase everything, and a right of -3 would erase from position 11 of 8 and throw
  // another type of exception. The last pair would overflow a 32-bit sum.
  const std::vector<Case> cases = {
      {"", "", "", text},
      {"ab", "cdef", "", text},
      {"ab", "", R"({"leftPadding": 10, "rightPadding": 0})", text.substr(8)},
      {"", "", R"({"leftPadding": 8, "rightPadding": 0})", ""},
      {"", "", R"({"leftPadding": 4, "rightPadding": 5})", misfit},
      {"", "", R"({"leftPadding": -1, "rightPadding": 0})", misfit},
      {"", "", R"({"leftPadding": 0, "rightPadding": -3})", misfit},
      {"", "", R"({"leftPadding": 2147483647, "rightPadding": 2147483647})", misfit},
  };
  for (const Case& c : cases) {
    ContentParts parts;
    parts.left = c.left;
    parts.right = c.right;
    parts.paddingInfo = c.paddingInfo;
    const std::string content = LockbinTesting::CipheredContent(text, m_key, parts);
    JSONObject fields;
    ASSERT_TRUE(ReadCipheredContent(content.data(), content.size(), fields));
    std::string result;
    // The plain text and the failure message land in the same string, so one comparison serves
    // both kinds of case.
    try {
      result = OpenCipheredContent(fields, m_key);
    } catch (const std::runtime_error& e) {
      result = e.what();
    }
    EXPECT_EQ(c.expected, result) << c.paddingInfo;
  }
}

TEST_F(KeyStoreCryptoTest, PaddingFaultsKeepDecipheredBytesOutOfTheMessage) {
  ContentParts parts;
  // Deciphers properly but is not JSON, so the parser's own message becomes part of the failure;
  // the test makes sure that it does not quote the input.
  parts.paddingInfo = "secret-bytes";
  std::string content = LockbinTesting::CipheredContent("x", m_key, parts);
  JSONObject fields;
  ASSERT_TRUE(ReadCipheredContent(content.data(), content.size(), fields));
  std::string message = FailureOf([&] { OpenCipheredContent(fields, m_key); });
  EXPECT_EQ(0u, message.find("KeyStoreClient::Decipher: Error processing paddingInfo: JSON parse error")) << message;
  EXPECT_EQ(std::string::npos, message.find("secret"));

  // Valid JSON of the wrong type takes the other path, where a fixed sentence replaces the
  // library's message. Comparing the whole text proves that the value is not in it.
  parts.paddingInfo = R"({"leftPadding": "secret"})";
  content = LockbinTesting::CipheredContent("x", m_key, parts);
  ASSERT_TRUE(ReadCipheredContent(content.data(), content.size(), fields));
  EXPECT_EQ("KeyStoreClient::Decipher: Error processing paddingInfo: leftPadding and rightPadding must be integers",
            FailureOf([&] { OpenCipheredContent(fields, m_key); }));

  // With a wrong key the call already fails on deciphering the padding text, so no parsing takes
  // place.
  EXPECT_EQ("can not decipher content", FailureOf([&] { OpenCipheredContent(fields, std::string(32, 'w')); }));
}

}  // namespace
