// The HTTP service client against the recording server: what may reach a
// log line, and the limits that a response or a request must keep.

#include "HttpClient.h"

#include "QuilletCaptureTest.h"
#include "RecordingHttpServer.h"

#include <gtest/gtest.h>

namespace {

TEST(LoggableUrl, DropsUserInfoQueryAndFragment) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://ann:secret@example.com:8080/a/b?token=t#top", "http://example.com:8080/a/b"},
      {"https://user@example.com?key=1", "https://example.com"},
      {"http://example.com/p@th", "http://example.com/p@th"},
      {"http://a:b@c@example.com/x", "http://example.com/x"},
      {"HTTP://example.com#frag", "HTTP://example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.logged, NHttpClient::LoggableUrl(c.url)) << c.url;
}

class HttpClientTest : public QuilletCaptureTest {
protected:
  JSONObject Request(const std::string& url) {
    JSONObject request = JSONObject::MakeObject();
    request["url"] = url;
    request["timeout"] = 60;  // not the default 30 s: a loaded machine reads 16 MB slowly
    return request;
  }
  CRecordingHttpServer m_server;
  NHttpClient::CHttpClient m_client{"http", "test"};
};

TEST_F(HttpClientTest, AFailedTransferLogsTheUrlWithoutSecrets) {
  m_client.SetLogger(NLibQuillet2Cpp::CLogger("Webfetch"));
  JSONObject request = Request("http://ann:secret@127.0.0.1:1/path?token=hidden");
  EXPECT_THROW(m_client.CallFromJson(request), std::runtime_error);
  ASSERT_EQ(1u, m_records.size());
  const std::string& line = m_records[0].message;
  EXPECT_EQ(0u, line.rfind("[CHttpClient] GET http://127.0.0.1:1/path failed: ", 0)) << line;
  EXPECT_EQ(std::string::npos, line.find("secret"));
  EXPECT_EQ(std::string::npos, line.find("hidden"));
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsAndTheClientGoesOn) {
  JSONObject big = Request(m_server.Url("/bytes/" + std::to_string(NHttpClient::CHttpClient::MaxBodySize + 1)));
  try {
    m_client.CallFromJson(big);
    FAIL() << "no error for a body over the limit";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("CPPurl: the response body exceeds 16777216 bytes", error.what());
  }
  JSONObject fits = Request(m_server.Url("/bytes/" + std::to_string(NHttpClient::CHttpClient::MaxBodySize)));
  EXPECT_EQ(NHttpClient::CHttpClient::MaxBodySize, m_client.CallFromJson(fits)["body"].GetText().size());
}

TEST_F(HttpClientTest, RequestsThatWouldChangeTheWireAreRefusedBeforeSending) {
  const char* headers[][2] = {{"X-A", "1\r\nX-Injected: 1"}, {"X-A\nB", "1"}, {"X A", "1"}, {"", "1"}};
  for (const auto& header : headers) {
    JSONObject request = Request(m_server.Url("/h"));
    request["headers"][header[0]] = header[1];
    EXPECT_THROW(m_client.CallFromJson(request), std::invalid_argument) << header[0];
  }
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http://127.0.0.1/a\r\nX: 1", "//127.0.0.1/"}) {
    JSONObject request = Request(url);
    EXPECT_THROW(m_client.CallFromJson(request), std::invalid_argument) << url;
  }
  EXPECT_TRUE(m_server.Requests().empty());
}

}  // namespace
