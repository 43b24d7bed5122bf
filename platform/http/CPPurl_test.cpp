#include "CPPurl.h"
#include "RecordingHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

class CPPurlTest : public ::testing::Test {
protected:
  CRecordingHttpServer m_server;
  CPPurl m_curl;
};

TEST_F(CPPurlTest, MapFormsAreEscapedInKeyOrder) {
  CPPurl::t_params params{{"b", "x y"}, {"a", "1&2"}, {"z", std::string("\0=", 2)}};
  EXPECT_EQ("reply to POST /form", m_curl.Post(m_server.Url("/form"), params));
  RecordedRequest request = m_server.Last();
  EXPECT_EQ("a=1%262&b=x%20y&z=%00%3D", request.body);
  EXPECT_EQ("application/x-www-form-urlencoded", request.headers["content-type"]);
}

TEST_F(CPPurlTest, EachMethodSendsItsWordAndBody) {
  const std::string raw("\0raw\0body", 9);
  const CPPurl::t_params params{{"k", "v"}};
  const CPPurl::t_headers extra{"X-Extra: 1"};
  struct Case {
    const char* method;
    std::function<const std::string&(const std::string&)> call;
    std::string body;
    const char* contentType;
  } cases[] = {
      {"GET", [&](const std::string& url) -> const std::string& { return m_curl.Get(url, extra); }, "", ""},
      {"PUT", [&](const std::string& url) -> const std::string& { return m_curl.Put(url, params, extra); }, "k=v", "application/x-www-form-urlencoded"},
      {"PATCH", [&](const std::string& url) -> const std::string& { return m_curl.Patch(url, params, extra); }, "k=v", "application/x-www-form-urlencoded"},
      {"DELETE", [&](const std::string& url) -> const std::string& { return m_curl.Delete(url, CPPurl::t_params(), extra); }, "", "application/x-www-form-urlencoded"},
      {"POST", [&](const std::string& url) -> const std::string& { return m_curl.Post(url, raw.data(), raw.size(), "application/octet-stream", extra); }, raw, "application/octet-stream"},
      {"PUT", [&](const std::string& url) -> const std::string& { return m_curl.Put(url, raw.data(), raw.size(), "text/x-a", extra); }, raw, "text/x-a"},
      {"PATCH", [&](const std::string& url) -> const std::string& { return m_curl.Patch(url, raw.data(), raw.size(), "text/x-b", extra); }, raw, "text/x-b"},
      {"DELETE", [&](const std::string& url) -> const std::string& { return m_curl.Delete(url, raw.data(), raw.size(), "text/x-c", extra); }, raw, "text/x-c"},
      {"DELETE", [&](const std::string& url) -> const std::string& { return m_curl.Delete(url, extra); }, "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = "/call/" + std::to_string(++n);
    const std::string& reply = c.call(m_server.Url(path));
    // Nothing of the previous transfer's body is left.
    EXPECT_EQ(std::string("reply to ") + c.method + " " + path, reply) << path;
    RecordedRequest request = m_server.Last();
    EXPECT_EQ(c.method, request.method) << path;
    EXPECT_EQ(c.body, request.body) << path;
    EXPECT_EQ(c.contentType, request.headers["content-type"]) << path;
    EXPECT_EQ("1", request.headers["x-extra"]) << path;
  }
  EXPECT_EQ(CURLE_OK, m_curl.GetLastErrorCode());
}

TEST_F(CPPurlTest, ErrorStatusesReturnTheirBodyAndHeaderLines) {
  EXPECT_EQ("not found here", m_curl.Get(m_server.Url("/status/404")));
  std::vector<std::string> header = m_curl.GetLastHeader();
  ASSERT_GE(header.size(), 3u);
  EXPECT_EQ("HTTP/1.1 404 Not Found\r\n", header.front());
  EXPECT_NE(std::find(header.begin(), header.end(), "X-Recorded: yes\r\n"), header.end());
  EXPECT_EQ("\r\n", header.back());
}

TEST_F(CPPurlTest, HeadAndOptionsSendTheirWordAndHeadReadsNoBody) {
  EXPECT_EQ("", m_curl.Head(m_server.Url("/bytes/300"), {"X-Extra: 1"}));
  EXPECT_EQ("HEAD", m_server.Last().method);
  EXPECT_EQ("1", m_server.Last().headers["x-extra"]);
  EXPECT_EQ("HTTP/1.1 200 OK\r\n", m_curl.GetLastHeader().front());
  EXPECT_EQ("reply to OPTIONS /any", m_curl.Options(m_server.Url("/any")));
  EXPECT_EQ("OPTIONS", m_server.Last().method);
  // The connection is reused after the header-only answer.
  EXPECT_EQ(300u, m_curl.Get(m_server.Url("/bytes/300")).size());
}

TEST_F(CPPurlTest, ABodyOverTheLimitFailsTheTransferAndTheNextOneWorks) {
  m_curl.SetMaxBodySize(1000);
  EXPECT_EQ(1000u, m_curl.Get(m_server.Url("/bytes/1000")).size());
  try {
    m_curl.Get(m_server.Url("/bytes/1001"));
    FAIL() << "no error for a body over the limit";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("CPPurl: the response body exceeds 1000 bytes", error.what());
  }
  EXPECT_EQ("reply to GET /after", m_curl.Get(m_server.Url("/after")));
}

TEST_F(CPPurlTest, LargePostKeepsOnlyTheFinalResponseHeader) {
  std::string big(1024 * 1024 + 17, 'b');
  big[100] = '\0';
  EXPECT_EQ("reply to POST /big",
            m_curl.Post(m_server.Url("/big"), big.data(), big.size(), "application/octet-stream"));
  RecordedRequest request = m_server.Last();
  EXPECT_TRUE(request.sentContinue);  // so an interim response did arrive
  EXPECT_EQ(big, request.body);
  std::vector<std::string> header = m_curl.GetLastHeader();
  ASSERT_FALSE(header.empty());
  EXPECT_EQ("HTTP/1.1 200 OK\r\n", header.front());
  for (const std::string& line : header) EXPECT_EQ(std::string::npos, line.find("100 Continue"));
}

TEST_F(CPPurlTest, MultipartPostCarriesParametersThenTheAttachment) {
  const std::string data("PK\0\x01", 4);
  m_curl.PostAttach(m_server.Url("/upload"), {{"b", "two"}, {"a", "one"}}, data.data(), data.size(),
                    "report.zip", "application/zip");
  RecordedRequest request = m_server.Last();
  EXPECT_EQ(0u, request.headers["content-type"].find("multipart/form-data; boundary="));
  const std::string& body = request.body;
  size_t a = body.find("name=\"a\"\r\n\r\none\r\n");
  size_t b = body.find("name=\"b\"\r\n\r\ntwo\r\n");
  size_t attach = body.find("name=\"attach\"; filename=\"report.zip\"\r\nContent-Type: application/zip\r\n\r\n" + data + "\r\n");
  ASSERT_NE(std::string::npos, a);
  ASSERT_NE(std::string::npos, b);
  ASSERT_NE(std::string::npos, attach);
  EXPECT_LT(a, b);
  EXPECT_LT(b, attach);
}

TEST_F(CPPurlTest, TransferFailuresThrowLibcurlsText) {
  CPPurl refused;
  std::string closedUrl;
  {
    CRecordingHttpServer gone;
    closedUrl = gone.Url("/");
  }
  try {
    refused.Get(closedUrl);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("127.0.0.1")) << error.what();
  }
  EXPECT_EQ(CURLE_COULDNT_CONNECT, refused.GetLastErrorCode());

  // Only http and https are spoken.
  EXPECT_THROW(m_curl.Get("file:///etc/hostname"), std::runtime_error);
  EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, m_curl.GetLastErrorCode());
}

TEST_F(CPPurlTest, TimeOutEndsASlowTransfer) {
  m_curl.SetTimeout(1);
  auto start = Clock::now();
  EXPECT_THROW(m_curl.Get(m_server.Url("/slow")), std::runtime_error);
  double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, m_curl.GetLastErrorCode());
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 2.5);
  // The object is usable afterwards.
  EXPECT_EQ("reply to GET /fast", m_curl.Get(m_server.Url("/fast")));
}

TEST_F(CPPurlTest, EscapeAndUnescapeKeepEveryByte) {
  struct Case {
    std::string plain;
    std::string escaped;
  } cases[] = {{"", ""},
               {"abc-._~", "abc-._~"},
               {"a b&c=d/é", "a%20b%26c%3Dd%2F%C3%A9"},
               {std::string("x\0y", 3), "x%00y"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.escaped, m_curl.Escape(c.plain));
    EXPECT_EQ(c.plain, m_curl.UnEscape(c.escaped));
  }
}

}  // namespace
