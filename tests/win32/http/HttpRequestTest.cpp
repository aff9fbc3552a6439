// The exact bytes THttpClient sends, as the scenario server's echo route
// returns them: request line, header lines, empty line and the POST body.
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct RequestCase {
  const char* name;
  const char* url;  // "%P" is the scenario server's port
  std::function<void(THttpClient&)> setup;
  const char* expected;  // the exact request bytes
};

void PrintTo(const RequestCase& rc, std::ostream* os) { *os << rc.name; }

const std::vector<RequestCase>& RequestCases() {
  static const std::vector<RequestCase> cases = {
      {"PlainGet", "http://127.0.0.1:%P/echo/a/b.html", nullptr,
       "GET /echo/a/b.html HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"QueryStaysInTheTarget", "http://127.0.0.1:%P/echo/d.d/f.txt?x=/y&z=1", nullptr,
       "GET /echo/d.d/f.txt?x=/y&z=1 HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"CapitalSchemeAndEmptyAccept", "HTTP://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.Accept = ""; },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"OwnAccept", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.Accept = "text/html, */*;q=0.1"; },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: text/html, */*;q=0.1\r\n\r\n"},
      {"Protocol", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.Protocol = "HTTP/1.1"; },
       "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"UserAgentTrimmed", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.UserAgent = " \t Kestrel test/1.0 \r\n"; },
       "GET /echo HTTP/1.0\r\nUser-Agent: Kestrel test/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"BlankUserAgentOmitted", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.UserAgent = " \t "; },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"BothAuthorizationLines", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.AuthentHeader = "Aladdin:open sesame";
         c.ProxyPassword = "p:q";
         c.UserAgent = "UA";
       },
       "GET /echo HTTP/1.0\r\nProxy-Authorization: Basic cDpx\r\n"
       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nUser-Agent: UA\r\n"
       "Host: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"ExtraLinesBlankOnesSkipped", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.ExtraHeaders.Add("X-One: 1");
         c.ExtraHeaders.Add("");
         c.ExtraHeaders.Add(" \t ");
         c.ExtraHeaders.Add("Cookie: a=b ");
         c.ExtraHeaders.Add("  X-Lead: kept");
       },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\nX-One: 1\r\nCookie: a=b \r\n"
       "  X-Lead: kept\r\n\r\n"},
      {"PostWithData", "http://127.0.0.1:%P/echo/form",
       [](THttpClient& c) {
         c.RequestMethod = "POST";
         c.SetContentType("Text/Plain; Charset=ISO-8859-1");
         c.PostData = "a=1&b=%C3\xE9";
         c.ExtraHeaders.Add("X-After: post lines");
       },
       "POST /echo/form HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n"
       "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Length: 10\r\nPragma: No-Cache\r\n"
       "X-After: post lines\r\n\r\na=1&b=%C3\xE9"},
      {"PostWithoutData", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.RequestMethod = "POST"; },
       "POST /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\nPragma: No-Cache\r\n\r\n"},
      {"PostWithoutContentType", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.RequestMethod = "post";
         c.SetContentType("");
         c.PostData = "x";
       },
       "POST /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\nContent-Length: 1\r\nPragma: No-Cache\r\n\r\nx"},
      {"OtherMethodsLikeGetWithoutBody", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.RequestMethod = "delete";
         c.PostData = "ignored";
       },
       "DELETE /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"EmptyMethodIsGet", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.RequestMethod = ""; },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"OwnRequestURI", "http://127.0.0.1:%P/ignored",
       [](THttpClient& c) { c.RequestURI = "/echo/own"; },
       "GET /echo/own HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      // With a proxy (here the scenario server itself) the request line carries
      // the whole URL and Host names the origin server; no name is looked up.
      {"ProxyRequestLine", "http://origin.test:8080/echo/p.html?q=1",
       [](THttpClient& c) { c.SetProxy("127.0.0.1:" + ServerPort("KESTREL_SCENARIO_PORT")); },
       "GET http://origin.test:8080/echo/p.html?q=1 HTTP/1.0\r\nHost: origin.test:8080\r\nAccept: */*\r\n\r\n"},
      {"ProxySetBeforeAndAfterTheURL", "http://origin.test/echo",
       [](THttpClient& c) {
         c.SetProxy("127.0.0.1:1");
         c.SetURL("http://origin.test/echo");
         c.SetProxy("127.0.0.1:" + ServerPort("KESTREL_SCENARIO_PORT"));
         c.ProxyPassword = "u:p";
       },
       "GET http://origin.test/echo HTTP/1.0\r\nProxy-Authorization: Basic dTpw\r\n"
       "Host: origin.test\r\nAccept: */*\r\n\r\n"},
  };
  return cases;
}

class EchoedRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(EchoedRequest, ExactBytes) {
  REQUIRE_PORT(port, "KESTREL_SCENARIO_PORT");
  const RequestCase& rc = GetParam();
  THttpClient c;
  PrepareClient(c);
  c.SetURL(WithPort(rc.url, port));
  if (rc.setup) rc.setup(c);
  ASSERT_TRUE(c.Execute()) << c.LastError;
  EXPECT_EQ(c.Headers[0], "HTTP/1.0 200 OK");
  EXPECT_EQ(BodyText(c), WithPort(rc.expected, port));
}

INSTANTIATE_TEST_SUITE_P(Http, EchoedRequest, ::testing::ValuesIn(RequestCases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// The POST body goes out as one more line: its CR LF follows the Content-Length
// bytes, and the transfer log records it as one entry, like every line sent.
TEST(HttpRequest, PostBodyIsALineOfTheLog) {
  REQUIRE_PORT(port, "KESTREL_SCENARIO_PORT");
  THttpClient c;
  PrepareClient(c);
  c.LogFileName = "http_request_log.txt";
  c.SetURL("http://127.0.0.1:" + port + "/echo");
  c.RequestMethod = "POST";
  c.PostData = "k=v";
  ASSERT_TRUE(c.Execute()) << c.LastError;
  const std::vector<std::string> expectedSent = {"POST /echo HTTP/1.0",
                                                 "Host: 127.0.0.1:" + port,
                                                 "Accept: */*",
                                                 "Content-Type: application/x-www-form-urlencoded",
                                                 "Content-Length: 3",
                                                 "Pragma: No-Cache",
                                                 "",
                                                 "k=v"};
  ASSERT_GE(c.LogLines.Count(), static_cast<int>(expectedSent.size()));
  for (size_t i = 0; i < expectedSent.size(); ++i) EXPECT_EQ(c.LogLines[static_cast<int>(i)], expectedSent[i]);
  EXPECT_EQ(c.LogLines[static_cast<int>(expectedSent.size())], "HTTP/1.0 200 OK");
  c.LogFileName = "";  // nothing to write at destruction
}

// HEAD reads no body, so its request is checked in the transfer log: no Host
// and no Accept line.
TEST(HttpRequest, HeadHasNoHostAndNoAccept) {
  REQUIRE_PORT(port, "KESTREL_SCENARIO_PORT");
  THttpClient c;
  PrepareClient(c);
  c.LogFileName = "http_head_log.txt";
  c.SetURL("http://127.0.0.1:" + port + "/echo/h.txt");
  c.RequestMethod = "Head";
  c.UserAgent = "UA";
  ASSERT_TRUE(c.Execute()) << c.LastError;
  EXPECT_EQ(c.RequestMethod, "HEAD");
  ASSERT_GE(c.LogLines.Count(), 4);
  EXPECT_EQ(c.LogLines[0], "HEAD /echo/h.txt HTTP/1.0");
  EXPECT_EQ(c.LogLines[1], "User-Agent: UA");
  EXPECT_EQ(c.LogLines[2], "");
  EXPECT_EQ(c.LogLines[3], "HTTP/1.0 200 OK");
  c.LogFileName = "";
}

TEST(HttpRequest, EventsFireInOrder) {
  REQUIRE_PORT(port, "KESTREL_SCENARIO_PORT");
  THttpClient c;
  PrepareClient(c);
  std::vector<std::string> events;
  c.OnSetExtraHeaders = [&](TObject*) {
    events.push_back("SetExtraHeaders");
    c.ExtraHeaders.Add("X-From-Event: 1");
  };
  c.OnSending = [&](TObject*) { events.push_back("Sending"); };
  c.OnQuerySent = [&](TObject*) { events.push_back("QuerySent"); };
  c.OnRecvdHeaders = [&](TObject*) { events.push_back("RecvdHeaders"); };
  c.OnReceiving = [&](TObject*, int total) { events.push_back("Receiving " + std::to_string(total)); };
  c.SetURL("http://127.0.0.1:" + port + "/echo");
  ASSERT_TRUE(c.Execute()) << c.LastError;
  const std::string expected = WithPort("GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\nX-From-Event: 1\r\n\r\n", port);
  EXPECT_EQ(BodyText(c), expected);
  EXPECT_EQ(events, (std::vector<std::string>{"SetExtraHeaders", "Sending", "QuerySent", "RecvdHeaders",
                                              "Receiving " + std::to_string(expected.size())}));
}

}  // namespace
