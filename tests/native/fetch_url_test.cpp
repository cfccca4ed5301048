#include <gtest/gtest.h>

#include "ai/tools/address_policy.h"
#include "ai/tools/fetch_url_tool.h"
#include "ai/tools/page_text.h"
#include "peers/chat_service.h"
#include "peers/http_responder.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using fetch::IpAddress;
using fetch::UrlVetting;
using Outcome = UrlVetting::Outcome;

const char kRefused[] = "Access to local/private addresses is not allowed";
// Two mebibytes, 2 * 1024 * 1024. A body of exactly this size is accepted; one byte more is
// refused.
constexpr size_t kLimit = 2097152;

TEST(FetchAddressPolicy, JudgesTheAddressTextBeforeAnyLookup) {
  const std::pair<std::string, Outcome> table[] = {
      // the plain patterns, anywhere in the address
      {"http://LocalHost:8080/", Outcome::Refused},
      {"http://127.0.0.1/", Outcome::Refused},
      {"https://example.com/?next=http://10.0.0.1/", Outcome::Refused},
      {"http://[::1]/", Outcome::Refused},
      {"http://[fd00::5]/", Outcome::Refused},
      // numeric forms the patterns miss
      {"http://2130706433/", Outcome::Refused},     // decimal 127.0.0.1
      {"http://017700000001/", Outcome::Refused},   // octal
      {"http://0x7f000001/", Outcome::Refused},     // hex
      {"http://0x7f.1/", Outcome::Refused},         // short, hex part
      {"http://0177.0.0.1/", Outcome::Refused},     // octal part
      {"http://10.1/", Outcome::Refused},           // short
      {"http://3232235777/", Outcome::Refused},     // 192.168.1.1
      {"http://user@10.0.0.1/", Outcome::Refused},  // the user name hides the pattern
      {"http://a:b@127.0.0.1:81/", Outcome::Refused},
      {"http://[::ffff:127.0.0.1]/", Outcome::Refused},  // IPv4-mapped
      {"http://[::ffff:7f00:1]/", Outcome::Refused},
      {"http://[64:ff9b::a00:1]/", Outcome::Refused},  // NAT64 of 10.0.0.1
      {"http://[FE80::1]/", Outcome::Refused},
      {"http://[ff02::1]/", Outcome::Refused},
      {"http://[::]/", Outcome::Refused},
      // the ranges beyond private networks
      {"http://100.64.0.1/", Outcome::Refused},
      {"http://100.127.255.255/", Outcome::Refused},
      {"http://198.18.0.1/", Outcome::Refused},
      {"http://198.19.255.1/", Outcome::Refused},
      {"http://224.0.0.1/", Outcome::Refused},
      {"http://239.255.255.250/", Outcome::Refused},
      {"http://255.255.255.255/", Outcome::Refused},
      {"http://0.1.2.3/", Outcome::Refused},
      {"http://172.31.0.1/", Outcome::Refused},
      // public addresses and names
      {"http://93.184.216.34/", Outcome::Numeric},
      {"http://100.63.255.255/", Outcome::Numeric},
      {"http://100.128.0.1/", Outcome::Numeric},
      {"http://198.20.0.1/", Outcome::Numeric},
      {"http://172.32.0.1/", Outcome::Numeric},
      {"https://[2606:4700::1111]/", Outcome::Numeric},
      {"https://[::ffff:8.8.8.8]/", Outcome::Numeric},
      {"https://[64:ff9b::808:808]/", Outcome::Numeric},
      {"https://user@example.com/path", Outcome::Name},
      {"https://10.example.com/", Outcome::Refused},  // the patterns are plain texts
      {"http://exa mple.com/", Outcome::Unparsable},
  };
  for (const auto& [url, outcome] : table) {
    // The outcomes are cast to int so that a mismatch prints as numbers.
    EXPECT_EQ(static_cast<int>(fetch::vet_url(url).outcome), static_cast<int>(outcome)) << url;
  }
  // User name and password are left out of the host, which keeps its letter case. Without a port
  // in the address, http gives 80.
  auto named = fetch::vet_url("https://user:pw@Example.COM:8443/x");
  EXPECT_EQ(named.target.host, "Example.COM");
  EXPECT_EQ(named.target.port, 8443);
  EXPECT_EQ(fetch::vet_url("http://93.184.216.34/").target.port, 80);
}

TEST(FetchPageText, ExtractStripAndDecode) {
  // Tags match in any letter case. The result starts right after the opening text, which has no
  // bracket, so attributes and ">" stay in it. The closing tag must come after the opening one.
  EXPECT_EQ(fetch::extract_between("a<TITLE x>T</Title>b", "<title", "</title>"), " x>T");
  EXPECT_EQ(fetch::extract_between("<title>never closed", "<title", "</title>"), std::nullopt);
  EXPECT_EQ(fetch::extract_between("</title><title>", "<title", "</title>"), std::nullopt);

  // A block ends at the first closing tag, so the nested style leaves "3</style>4" behind, and an
  // unclosed block runs to the end of the page. The tag name matches as a prefix, which is why
  // NAVBAR is removed as nav.
  const std::tuple<std::string, std::string, std::string> blocks[] = {
      {"<script>a</script>b<script>c", "script", "b"},
      {"x<NAVBAR>menu</nav>y", "nav", "xy"},
      {"<style>1<style>2</style>3</style>4", "style", "3</style>4"},
      {"plain", "svg", "plain"},
  };
  for (const auto& [html, tag, out] : blocks) EXPECT_EQ(fetch::strip_tag_blocks(html, tag), out) << html;

  // Text from "<" to the next ">" is dropped and each ">" becomes a space, so "a < b > c" keeps
  // the space on either side plus that one: three in all. Entities are decoded afterwards, "&amp;"
  // before "&lt;", so "&amp;lt;" ends as "<". Unlisted ones such as "&copy;" stay as they are.
  const std::pair<std::string, std::string> tags[] = {
      {"a > b", "a   b"},
      {"a < b", "a "},
      {"a < b > c", "a   c"},
      {"<p>Home &amp; Away</p>", " Home & Away "},
      {"&amp;lt; &quot;q&quot; &#39;s&#39; x&nbsp;y &copy;", "< \"q\" 's' x y &copy;"},
  };
  for (const auto& [html, out] : tags) EXPECT_EQ(fetch::strip_html_tags(html), out) << html;
}

TEST(FetchPageText, TheAnswerAndItsBudget) {
  std::string page =
      "<html><head><TITLE> Home &amp; Away </TITLE><style>p{}</style></head><body><nav>menu</nav>"
      "<header>top</header>\r\n<p>Home &amp; Away</p>\r\n   \n<script>x()</script>  second line  \n"
      "<footer>bottom</footer><noscript>n</noscript><svg><path/></svg></body></html>";
  // The title appears twice: in the Title line with its entity as written, and in the text
  // decoded, because title is not among the removed blocks. Lines are trimmed and empty ones
  // dropped.
  EXPECT_EQ(fetch::page_answer("https://p.example/", page),
            "Title: Home &amp; Away\n\nURL: https://p.example/\n\nHome & Away\nHome & Away\nsecond line");
  EXPECT_EQ(fetch::page_answer("https://p.example/", "just text"), "URL: https://p.example/\n\njust text");

  // 100 bytes of header lines, 20000 of content: cut at 14900.
  std::string url = "https://p.example/" + std::string(75, 'u');
  std::string header = "URL: " + url + "\n\n";
  // "URL: " is 5 bytes, the address 18 + 75 and the two newlines 2, so 100. Header and content
  // share 15000 bytes, which leaves 14900; the truncation notice comes on top.
  ASSERT_EQ(header.size(), 100u);
  std::string content(20000, 'c');
  EXPECT_EQ(fetch::page_answer(url, content), header + std::string(14900, 'c') + "\n\n[Content truncated]");
  // A cut inside a character moves back to its start.
  std::string wide = std::string(14899, 'c') + "é" + std::string(100, 'c');
  // The "é" takes bytes 14899 and 14900, counted from zero, so a cut at 14900 would split it, and
  // the content ends at 14899.
  EXPECT_EQ(fetch::page_answer(url, wide), header + std::string(14899, 'c') + "\n\n[Content truncated]");

  // The address alone uses up the 15000 bytes, so a notice replaces the content. A page with no
  // text left after stripping gets no notice, as nothing was withheld.
  std::string long_url = "https://p.example/" + std::string(15000, 'x');
  EXPECT_EQ(fetch::page_answer(long_url, "content"), "URL: " + long_url + "\n\n\n\n[Content too large to display]");
  EXPECT_EQ(fetch::page_answer(long_url, "<p> </p>"), "URL: " + long_url + "\n\n");
}

// A connector that records where each connection was pinned and sends it
// to the stand-in on loopback instead.
struct LoopbackConnector {
  uint16_t port;
  // Held by shared_ptr, so that every copy of the connector adds to the list that the test reads.
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

  HttpConnector connector() const {
    // Captures copies of the members instead of this, so the function does not depend on where the
    // struct lives.
    return [port = port, asked = asked](const HttpEndpoint& pinned) {
      asked->push_back(pinned.address);
      return HttpEndpoint{"127.0.0.1", port};
    };
  }
};

// Knows the one name pages.example and fails for others as a lookup would. The texts must be valid
// addresses, since the result of parse is used without a check.
fetch::HostResolver resolving_to(std::vector<std::string> addresses) {
  return [addresses](const std::string& host) -> Result<std::vector<IpAddress>> {
    if (host != "pages.example") return fail("Could not resolve host: " + host);
    std::vector<IpAddress> out;
    for (const auto& text : addresses) out.push_back(*IpAddress::parse(text));
    return out;
  };
}

// Refusals and HTTP errors come back as ordinary text with is_error false, so this helper serves
// the failing fetches as well and checks that flag each time.
std::string run(const FetchUrlTool& tool, Json arguments) {
  ToolContext context{"", AppHandle(std::make_shared<AppServices>()), AiConfig{}, nullptr};
  auto outcome = tool.execute(std::move(arguments), context);
  EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome));
  const auto& result = std::get<ToolResult>(outcome);
  EXPECT_FALSE(result.is_error);
  return result.content;
}

class FetchPipeline : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the server must exist before its port is
  // read, and loopback_ before the tool takes its connector.
  FetchPipeline() : loopback_{server_.port()}, tool_(resolving_to({"93.184.216.34"}), loopback_.connector()) {}

  // The address says port 8080 although the connector goes to the server's real port, so 8080 in
  // the Host header shows that the header follows the URL.
  std::string fetch(const std::string& path) { return run(tool_, Json{{"url", "http://pages.example:8080" + path}}); }

  peers::HttpResponder server_;
  LoopbackConnector loopback_;
  FetchUrlTool tool_;
};

TEST_F(FetchPipeline, FetchesThroughTheVettedAddressWithItsOwnHeader) {
  server_.script(peers::body_reply(200, "<title>T</title><p>Body</p>", "text/html; charset=utf-8"));
  // The two spaces in "T  Body" stand for the closing title tag and the opening p tag, one space
  // each.
  EXPECT_EQ(fetch("/a?b=1"), "Title: T\n\nURL: http://pages.example:8080/a?b=1\n\nT  Body");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a?b=1");
  EXPECT_EQ(requests[0].header("Host"), "pages.example:8080");
  EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (compatible; Quirel/1.0)");
  EXPECT_EQ(*loopback_.asked, std::vector<std::string>{"93.184.216.34"});

  // "中文" in GBK, as the reply names it.
  server_.script(peers::body_reply(200, "<p>\xD6\xD0\xCE\xC4</p>", "text/html; charset=gbk"));
  EXPECT_EQ(fetch("/zh"), "URL: http://pages.example:8080/zh\n\n中文");
}

TEST_F(FetchPipeline, RedirectsAndErrorStatusesAreAnswersNotFollowed) {
  auto moved = peers::body_reply(301, "moved", "text/html");
  moved.headers.emplace_back("Location", "http://pages.example:8080/elsewhere");
  server_.script(moved);
  EXPECT_EQ(fetch("/old"), "HTTP error: 301 Moved Permanently");
  server_.script(peers::body_reply(404, "nope", "text/html"));
  EXPECT_EQ(fetch("/missing"), "HTTP error: 404 Not Found");
  // Two fetches made two requests, so the redirect was not followed, even to the same host.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(FetchPipeline, BodiesAboveTwoMebibytesAreRefusedWithOrWithoutALength) {
  server_.script(peers::body_reply(200, std::string(kLimit, 'a'), "text/plain"));
  std::string whole = fetch("/exact");
  // The notice is 21 bytes long: two newlines and 19 characters. A body at the limit is read whole
  // and shortened only for the answer.
  EXPECT_EQ(whole.substr(whole.size() - 21), "\n\n[Content truncated]");

  // Declares one byte more than the limit and then stalls: the body is
  // never waited for.
  peers::ScriptedReply declared;
  declared.chunks = {std::string(kLimit, 'a')};
  declared.fault = peers::Fault::StallAfterChunks;
  server_.script(declared);
  auto start = std::chrono::steady_clock::now();
  // Only 2097152 bytes are ever sent, so the number reported comes from the declared length.
  EXPECT_EQ(fetch("/declared"), "Response too large: 2097153 bytes (max 2MB)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // before the 15 s fetch limit: never waited for

  // No length, one byte too many, then an endless stream: reading stops at
  // the limit plus one byte.
  peers::ScriptedReply endless;
  // Chunked encoding announces no total, so the size is known only by counting. The chunks hold
  // 3145729 bytes together, but the answer names 2097153, the point where reading stopped.
  endless.chunks = {std::string(kLimit, 'b'), "b", std::string(1 << 20, 'b')};
  endless.chunked_encoding = true;
  endless.fault = peers::Fault::StallAfterChunks;
  server_.script(endless);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch("/endless"), "Response too large: 2097153 bytes (max 2MB)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // before the 15 s fetch limit: never waited for

  peers::ScriptedReply broken;
  broken.chunks = {"<p>part"};
  broken.fault = peers::Fault::ResetAfterChunks;
  server_.script(broken);
  // A connection lost in the middle of the body gives an error, not the part of the page that had
  // arrived.
  EXPECT_EQ(fetch("/broken").rfind("Failed to read response: ", 0), 0u);
}

TEST_F(FetchPipeline, RefusalsComeBeforeAnyConnection) {
  const std::pair<Json, std::string> table[] = {
      {Json{{"url", "  "}}, "Please provide a URL to fetch"},
      {Json{{"url", 5}}, "Please provide a URL to fetch"},
      {Json::object(), "Please provide a URL to fetch"},
      {Json{{"url", "HTTPS://pages.example/"}}, "Only http and https URLs are allowed"},
      {Json{{"url", " http://pages.example/"}}, "Only http and https URLs are allowed"},
      {Json{{"url", "ftp://pages.example/"}}, "Only http and https URLs are allowed"},
      {Json{{"url", "http://localhost/"}}, kRefused},
      {Json{{"url", "http://2130706433/"}}, kRefused},
  };
  for (const auto& [arguments, answer] : table) EXPECT_EQ(run(tool_, arguments), answer) << arguments.dump();

  // A name with one private address among public ones is refused whole.
  FetchUrlTool mixed(resolving_to({"93.184.216.34", "10.0.0.7"}), loopback_.connector());
  EXPECT_EQ(run(mixed, Json{{"url", "http://pages.example/"}}), kRefused);
  // The mapped form is judged by the IPv4 address inside it, here the private 192.168.0.1.
  FetchUrlTool mapped(resolving_to({"::ffff:192.168.0.1"}), loopback_.connector());
  EXPECT_EQ(run(mapped, Json{{"url", "http://pages.example/"}}), kRefused);

  EXPECT_EQ(run(tool_, Json{{"url", "http://unknown.example/"}}),
            "Fetch failed: Could not resolve host: unknown.example");
  // All three tools use connectors from loopback_, so its one list covers every refusal above.
  EXPECT_TRUE(loopback_.asked->empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST(HttpClientPinning, ConnectsOnlyToThePinnedAddresses) {
  peers::HttpResponder server;
  server.script(peers::body_reply(200, "pinned"));

  // The URL names loopback, the pin a public address: nothing is sent.
  HttpRequest request;
  request.url = server.url("/");
  request.timeout = 5s;
  // This address lies in a range reserved for documentation. A pin that disagrees with the host in
  // the URL must end in an error, not in a connection to either one.
  request.pinned_addresses = {"203.0.113.5"};
  auto refused = HttpClient().send(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Connection to an address that was not vetted refused");
  EXPECT_TRUE(server.requests().empty());

  // A name pinned to loopback is reached there without a lookup.
  request.url = "http://no-such-name.invalid:" + std::to_string(server.port()) + "/p";
  request.pinned_addresses = {"127.0.0.1"};
  auto pinned = HttpClient().send(request);
  ASSERT_TRUE(pinned.ok()) << pinned.error();
  EXPECT_EQ(pinned->body, "pinned");
  // Index 0 is the pinned request, because the refused one never arrived. Host carries the name
  // from the URL, not the pinned address.
  EXPECT_EQ(server.requests().at(0).header("Host"), "no-such-name.invalid:" + std::to_string(server.port()));
}

}  // namespace
}  // namespace quirel
