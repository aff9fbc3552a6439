// The exact bytes THttpClient sends, as the scenario server's echo route
// returns them: request line, header lines, empty line and the body of a
// POST, PUT or PATCH.
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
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

// Puts cookies into the client's store as answers from the URL would.
void StoreCookies(THttpClient& c, const std::string& url, const std::vector<std::string>& setCookies) {
  const std::string rest = url.substr(url.find("//") + 2);
  const size_t slash = rest.find('/');
  const TCookieRequest request =
      MakeCookieRequest(rest.substr(0, slash), rest.substr(slash), url.compare(0, 6, "https:") == 0);
  for (const std::string& line : setCookies) c.Cookies.SetCookie(line, request, std::time(nullptr));
}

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
      // Kept connections need HTTP/1.1 (a set Protocol is sent as it is);
      // compressed bodies are asked for in one line after Accept.
      {"KeepAliveAsksForHttp11", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.KeepAlive = true; },
       "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"KeepAliveKeepsTheSetProtocol", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.KeepAlive = true;
         c.Protocol = "HTTP/1.0";
       },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"CompressionAcceptsGzipAndDeflate", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.Compression = true;
         c.KeepAlive = true;
         c.ExtraHeaders.Add("X-After: accept-encoding");
       },
       "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate\r\n"
       "X-After: accept-encoding\r\n\r\n"},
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
      // Several lines in one entry stay allowed, as do blank entries (skipped)
      // and a user agent whose line ends are trimmed away.
      {"ExtraTextOfSeveralLines", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.ExtraHeaders.Add("X-A: 1\r\nX-B: 2\nX-C: 3");
         c.ExtraHeaders.Add("\r\n");
       },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\nX-A: 1\r\nX-B: 2\nX-C: 3\r\n\r\n"},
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
      // PUT and PATCH carry PostData as POST does; GET still sends none.
      {"PutWithAJsonBody", "http://127.0.0.1:%P/echo/items/7",
       [](THttpClient& c) {
         c.RequestMethod = "PUT";
         c.SetContentType("application/json");
         c.PostData = "{\"name\":\"caf\xC3\xA9\",\"n\":7}";
       },
       "PUT /echo/items/7 HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n"
       "Content-Type: application/json\r\nContent-Length: 22\r\nPragma: No-Cache\r\n\r\n"
       "{\"name\":\"caf\xC3\xA9\",\"n\":7}"},
      {"PatchInLowerCaseWithAJsonBody", "http://127.0.0.1:%P/echo/items/7",
       [](THttpClient& c) {
         c.RequestMethod = "patch";
         c.SetContentType("application/json");
         c.PostData = "{\"n\":8}";
         c.ExtraHeaders.Add("If-Match: \"v1\"");
       },
       "PATCH /echo/items/7 HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n"
       "Content-Type: application/json\r\nContent-Length: 7\r\nPragma: No-Cache\r\nIf-Match: \"v1\"\r\n\r\n{\"n\":8}"},
      {"PutWithoutData", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { c.RequestMethod = "PUT"; },
       "PUT /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\nPragma: No-Cache\r\n\r\n"},
      {"GetWithPostDataSendsNoBody", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.SetContentType("application/json");
         c.PostData = "{\"n\":8}";
       },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"PutsLookAlikeSendsNoBody", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.RequestMethod = "PUTX";
         c.PostData = "x";
       },
       "PUTX /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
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
      // No raw 8-bit byte on the request line: those of the URL go out
      // percent-encoded as they are, system code page or UTF-8.
      {"EightBitBytesOfThePathAndQueryPercentEncoded", "http://127.0.0.1:%P/echo/caf\xE9?q=\xFC&r=%41", nullptr,
       "GET /echo/caf%E9?q=%FC&r=%41 HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"EightBitBytesOfAProxiedUrlPercentEncoded", "http://origin.test/echo/\xC3\xA9",
       [](THttpClient& c) { c.SetProxy("127.0.0.1:" + ServerPort("KESTREL_SCENARIO_PORT")); },
       "GET http://origin.test/echo/%C3%A9 HTTP/1.0\r\nHost: origin.test\r\nAccept: */*\r\n\r\n"},
      // A UTF-8 URL's non-ASCII host goes out in its IDNA form, on the
      // request line, the Host line and to the name look-up (Server).
      {"Utf8UrlWithAnInternationalHost", "http://127.0.0.1:%P/",
       [](THttpClient& c) {
         c.Utf8Urls = true;
         c.SetURL("http://B\xC3\xBC" "cher.example:8080/echo/caf\xC3\xA9?q=\xC3\xBC");
         EXPECT_EQ("xn--bcher-kva.example:8080", c.Server);
         c.SetProxy("127.0.0.1:" + ServerPort("KESTREL_SCENARIO_PORT"));
       },
       "GET http://xn--bcher-kva.example:8080/echo/caf%C3%A9?q=%C3%BC HTTP/1.0\r\nHost: xn--bcher-kva.example:8080\r\n"
       "Accept: */*\r\n\r\n"},
      // Kept cookies go in one line after Kestrel's own lines and before the
      // script's, whose own Cookie line goes unchanged; with KeepCookies off
      // the store sends nothing.
      {"KeptCookiesBeforeTheScriptsLines", "http://127.0.0.1:%P/echo/a/b",
       [](THttpClient& c) {
         c.KeepCookies = true;
         StoreCookies(c, "http://127.0.0.1/echo/", {"b=2; Path=/echo/a", "a=1; Path=/", "s=1; Secure"});
         c.ExtraHeaders.Add("Cookie: own=1");
       },
       "GET /echo/a/b HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\nCookie: b=2; a=1\r\nCookie: own=1\r\n\r\n"},
      {"KeptCookiesAfterThePostLines", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.KeepCookies = true;
         StoreCookies(c, "http://127.0.0.1/", {"a=1"});
         c.RequestMethod = "POST";
         c.PostData = "x";
       },
       "POST /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1\r\nPragma: No-Cache\r\n"
       "Cookie: a=1\r\n\r\nx"},
      {"StoredCookiesUnsentWithoutKeepCookies", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) { StoreCookies(c, "http://127.0.0.1/", {"a=1"}); },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
      {"NoMatchingCookieNoLine", "http://127.0.0.1:%P/echo",
       [](THttpClient& c) {
         c.KeepCookies = true;
         StoreCookies(c, "http://localhost/", {"a=1"});
       },
       "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:%P\r\nAccept: */*\r\n\r\n"},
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

// HEAD reads no body, so its request is checked in the transfer log: Host and
// Accept as for GET, so that a server of several sites answers for the right one.
TEST(HttpRequest, HeadNamesItsHostLikeGet) {
  REQUIRE_PORT(port, "KESTREL_SCENARIO_PORT");
  THttpClient c;
  PrepareClient(c);
  c.LogFileName = "http_head_log.txt";
  c.SetURL("http://127.0.0.1:" + port + "/echo/h.txt");
  c.RequestMethod = "Head";
  c.UserAgent = "UA";
  ASSERT_TRUE(c.Execute()) << c.LastError;
  EXPECT_EQ(c.RequestMethod, "HEAD");
  const std::vector<std::string> expectedSent = {"HEAD /echo/h.txt HTTP/1.0", "User-Agent: UA",
                                                 "Host: 127.0.0.1:" + port, "Accept: */*", "",
                                                 "HTTP/1.0 200 OK"};
  ASSERT_GE(c.LogLines.Count(), static_cast<int>(expectedSent.size()));
  for (size_t i = 0; i < expectedSent.size(); ++i) EXPECT_EQ(c.LogLines[static_cast<int>(i)], expectedSent[i]);
  c.LogFileName = "";
}

// A value that would end its line early and add request lines of the caller's
// choosing is refused before anything is looked up or sent; the value stays
// as the script set it, and a sound value makes the client work again.
struct RefusedCase {
  const char* name;
  const char* member;  // as a script names it
  std::string value;
};

void PrintTo(const RefusedCase& rc, std::ostream* os) { *os << rc.name; }

void SetMember(THttpClient& c, const std::string& member, const std::string& value) {
  if (member == "RequestMethod") c.RequestMethod = value;
  else if (member == "Protocol") c.Protocol = value;
  else if (member == "UserAgent") c.UserAgent = value;
  else if (member == "Accept") c.Accept = value;
  else if (member == "ContentType") c.SetContentType(value);
  else c.ExtraHeaders.Add(value);
}

std::string MemberValue(const THttpClient& c, const std::string& member) {
  if (member == "RequestMethod") return c.RequestMethod;
  if (member == "Protocol") return c.Protocol;
  if (member == "UserAgent") return c.UserAgent;
  if (member == "Accept") return c.Accept;
  if (member == "ContentType") return c.ContentType();
  return c.ExtraHeaders.Count() == 1 ? c.ExtraHeaders[0] : "<not one line>";
}

// A value of the member that a GET to the echo route can carry.
std::string SoundValue(const std::string& member) {
  if (member == "RequestMethod") return "GET";
  if (member == "Protocol") return "HTTP/1.0";
  if (member == "AddExtraHeader") return "X-Sound: 1";
  return "text/plain";
}

const std::vector<RefusedCase>& RefusedCases() {
  using namespace std::string_literals;
  static const std::vector<RefusedCase> cases = {
      {"MethodWithCrLf", "RequestMethod", "GET /echo HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET"},
      {"ProtocolWithLf", "Protocol", "HTTP/1.0\nX-Injected: 1"},
      {"UserAgentWithCrLfInside", "UserAgent", "UA\r\nX-Injected: 1"},
      {"UserAgentWithNulInside", "UserAgent", "UA\0X-Injected: 1"s},
      {"AcceptWithLoneCr", "Accept", "text/html\rX-Injected: 1"},
      {"AcceptEndingInCrLf", "Accept", "text/html\r\n"},
      // Checked whatever the method, though only POST, PUT and PATCH send it.
      {"ContentTypeWithCrLf", "ContentType", "text/plain\r\nx-injected: 1"},
      {"ExtraTextWithBlankLine", "AddExtraHeader", "X-A: 1\r\n\r\nGET /smuggled HTTP/1.0"},
      {"ExtraTextEndingInCrLf", "AddExtraHeader", "X-A: 1\r\n"},
      {"ExtraTextStartingWithLf", "AddExtraHeader", "\nX-A: 1"},
      {"ExtraTextWithBlanksLine", "AddExtraHeader", "X-A: 1\n \t\nX-B: 2"},
      {"ExtraTextWithTwoLoneCrs", "AddExtraHeader", "X-A: 1\r\rX-B: 2"},
      {"ExtraTextWithNul", "AddExtraHeader", "X-A: 1\0X-B: 2"s},
  };
  return cases;
}

class RefusedHeaderValue : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedHeaderValue, NothingIsSentAndTheValueStays) {
  REQUIRE_PORT(port, "KESTREL_SCENARIO_PORT");
  const RefusedCase& rc = GetParam();
  THttpClient c;
  PrepareClient(c);
  c.LogFileName = "http_refused_log.txt";
  int opened = 0;
  std::string reported;
  c.OnOpen = [&](TObject*) { ++opened; };
  c.OnError = [&](TObject*, std::string& text) { reported = text; };
  c.SetURL("http://127.0.0.1:" + port + "/echo");
  SetMember(c, rc.member, rc.value);

  EXPECT_FALSE(c.Execute());
  const std::string expected = std::string("Invalid request header value in ") + rc.member;
  EXPECT_EQ(c.LastError, expected);
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(c.LogLines.Count(), 0);
  EXPECT_EQ(MemberValue(c, rc.member), rc.value);
  // Again: the refusal does not depend on a first attempt.
  EXPECT_FALSE(c.Execute());
  EXPECT_EQ(c.LastError, expected);

  c.ExtraHeaders.Clear();
  SetMember(c, rc.member, SoundValue(rc.member));
  ASSERT_TRUE(c.Execute()) << c.LastError;
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(BodyText(c).find("X-Injected"), std::string::npos) << BodyText(c);
  EXPECT_EQ(BodyText(c).substr(0, 20), "GET /echo HTTP/1.0\r\n");
  c.LogFileName = "";
}

INSTANTIATE_TEST_SUITE_P(Http, RefusedHeaderValue, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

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
