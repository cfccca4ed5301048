/*
 * Runs HttpClient against scripted local servers and checks what the caller gets back and, where
 * it matters, what the server recorded. A test scripts the server's replies first, in the order
 * the requests will take them, then builds a request, sends it and reads the result. Two kinds of
 * failure are told apart: a failed Result means there is no usable response, while a response with
 * body_error set means the status arrived but the body broke off. Requests carry a ten-second
 * limit unless a test changes it, so that a silent server does not hold up the suite.
 */
#include "framework/http_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/chat_service.h"
#include "peers/http_responder.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using peers::Fault;
using peers::HttpResponder;
using peers::ScriptedReply;

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = 10s;
  return request;
}

// The chunks go out before the fault strikes in the kinds named "AfterChunks"; the other kinds are
// used here without chunks.
ScriptedReply faulty(Fault fault, std::vector<std::string> chunks = {}) {
  ScriptedReply reply;
  reply.chunks = std::move(chunks);
  reply.fault = fault;
  return reply;
}

// Measures on the steady clock, which a change of the system time does not move.
template <class F>
std::chrono::milliseconds timed(F&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Looks for the library among the files mapped into this process, as Linux lists them. An
// unreadable list gives empty text and so counts as not mapped.
bool libcurl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcurl") != std::string::npos;
}

// 0 when libcurl is mapped only once the first request is sent, else 1 with
// the reason on standard error.
int first_request_loads_libcurl() {
  auto fail = [](const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return 1;
  };
  if (libcurl_mapped()) return fail("libcurl is loaded at start-up");
  HttpClient client;
  // Checked apart from the start-up case, so that the message tells whether linking or the
  // constructor brought the library in.
  if (libcurl_mapped()) return fail("making a client loaded libcurl");
  HttpResponder server;
  server.script(peers::body_reply(200, "ok", "text/plain"));
  auto response = client.send(get(server.url("/")));
  if (!response.ok() || response->body != "ok") return fail("the request failed");
  return libcurl_mapped() ? 0 : fail("libcurl is not loaded after the request");
}

// In a process of its own (the test binary started again for this test
// alone), so that no test before it has loaded libcurl.
TEST(HttpClient, LoadsLibcurlOnlyForItsFirstRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(first_request_loads_libcurl()), ::testing::ExitedWithCode(0), "");
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  HttpResponder server;
  auto reply = peers::body_reply(201, "made", "text/plain; charset=utf-8");
  reply.headers.emplace_back("X-Answer", "42");
  server.script(reply);

  HttpRequest request = get(server.url("/v1/items?x=1"));
  request.method = "POST";
  request.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  auto response = HttpClient().send(request);

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "made");
  // The server sent "X-Answer"; finding it as "x-answer" shows that header names match in any
  // letter case.
  EXPECT_EQ(response->header("x-answer"), "42");
  EXPECT_FALSE(response->body_error);
  auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].target, "/v1/items?x=1");
  EXPECT_EQ(recorded[0].header("authorization"), "Bearer secret");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
  // libcurl can add an Expect header to a POST by itself and then hold the body back for the
  // server's go-ahead, so its absence is checked.
  EXPECT_FALSE(recorded[0].header("Expect"));
  EXPECT_EQ(recorded[0].body, R"({"a":1})");
}

TEST(HttpClient, EveryStatusIsAResponseWithItsBodyBytesUnchanged) {
  HttpResponder server;
  std::string gbk_body = "\xC4\xE3\xBA\xC3";  // GBK bytes, not UTF-8
  server.script(peers::body_reply(401, "bad key", "application/json"));
  server.script(peers::body_reply(503, gbk_body, "text/plain; charset=gbk"));
  HttpClient client;

  auto unauthorized = client.send(get(server.url("/")));
  ASSERT_TRUE(unauthorized.ok());
  EXPECT_EQ(unauthorized->status, 401);
  EXPECT_EQ(unauthorized->body, "bad key");
  auto unavailable = client.send(get(server.url("/")));
  ASSERT_TRUE(unavailable.ok());
  EXPECT_EQ(unavailable->status, 503);
  // The body is compared byte for byte: the charset named in the header must not lead the client
  // to convert it.
  EXPECT_EQ(unavailable->body, gbk_body);
  EXPECT_EQ(unavailable->header("Content-Type"), "text/plain; charset=gbk");
}

TEST(HttpClient, StreamsPiecesAsTheyArrive) {
  HttpResponder server;
  std::string stream = peers::sse_answer({"Hel", "lo, ", "world"});
  // Four cuts make five pieces, the first being the 3 bytes before the first cut. Cuts at 17 and
  // 18 leave a piece of a single byte.
  auto reply = peers::streamed_reply(peers::split_at(stream, {3, 17, 18, 60}));
  reply.pause = 30ms;
  server.script(reply);

  std::vector<std::string> received;
  HttpRequest request = get(server.url("/chat/completions"));
  request.on_chunk = [&](std::string_view piece) {
    received.emplace_back(piece);
    return true;
  };
  auto response = HttpClient().send(request);

  ASSERT_TRUE(response.ok()) << response.error();
  // With a sink, the body of a successful answer goes to the sink and is not collected a second
  // time.
  EXPECT_EQ(response->body, "");
  std::string joined;
  for (const auto& piece : received) joined += piece;
  EXPECT_EQ(joined, stream);
  // The pauses keep the pieces apart on the wire, so they arrive apart.
  EXPECT_GE(received.size(), 5u);
  EXPECT_EQ(received[0], stream.substr(0, 3));
}

TEST(HttpClient, SinkStopsTheTransferEarly) {
  HttpResponder server;
  auto reply = peers::streamed_reply({"first", "second"});
  // The server keeps the connection open after its chunks, so a client that ignored the sink's
  // answer would run into the time limit and report a body_error.
  reply.fault = Fault::StallAfterChunks;
  server.script(reply);

  int calls = 0;
  HttpRequest request = get(server.url("/"));
  // The first call raises calls to 1, and 1 < 1 is false, so the sink asks to stop at the first
  // piece. That is a wish of the caller, so the result is a success.
  request.on_chunk = [&](std::string_view) { return ++calls < 1; };
  auto response = HttpClient().send(request);

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(response->body_error);
}

TEST(HttpClient, BodyOfAFailedStatusIsCollectedNotStreamed) {
  HttpResponder server;
  server.script(peers::body_reply(500, "boom"));
  bool sink_called = false;
  HttpRequest request = get(server.url("/"));
  // The assignment both records the call and returns true, so a sink called by mistake would let
  // the transfer run on to its end.
  request.on_chunk = [&](std::string_view) { return sink_called = true; };

  auto response = HttpClient().send(request);
  ASSERT_TRUE(response.ok());
  EXPECT_FALSE(sink_called);
  EXPECT_EQ(response->body, "boom");
}

TEST(HttpClient, TimeOutAbandonsASilentServer) {
  HttpResponder server;
  server.script(faulty(Fault::NoAnswer));
  HttpRequest request = get(server.url("/"));
  request.timeout = 200ms;

  // The result starts as a failure with empty text, so the check for "timed out" below passes only
  // on the error that send itself gives.
  Result<HttpResponse> response = fail("");
  auto elapsed = timed([&] { response = HttpClient().send(request); });
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
  EXPECT_LT(elapsed, 15s);  // the server never answers: the limit ended it
}

// Once the status has arrived, a broken body no longer fails the whole request: the caller gets
// the status, the bytes so far and the reason in body_error.
TEST(HttpClient, BrokenBodiesKeepTheStatusAndWhatArrived) {
  struct Case {
    const char* name;
    Fault fault;
  };
  for (const Case& c : {Case{"truncated", Fault::TruncateAfterChunks}, Case{"reset", Fault::ResetAfterChunks},
                        Case{"stalled", Fault::StallAfterChunks}}) {
    HttpResponder server;
    server.script(faulty(c.fault, {"partial"}));
    HttpRequest request = get(server.url("/"));
    // This limit ends the stalled case; in the other two the server itself breaks the connection
    // off.
    request.timeout = 300ms;

    auto response = HttpClient().send(request);
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
    EXPECT_EQ(response->status, 200) << c.name;
    EXPECT_EQ(response->body, "partial") << c.name;
    EXPECT_TRUE(response->body_error.has_value()) << c.name;
  }
}

TEST(HttpClient, HeaderWithAControlCharacterIsNeverSent) {
  HttpResponder server;
  server.script(peers::body_reply(200, "ok"));
  // A line break in a value would let it add a header of its own, as the first one tries. The
  // others cover a lone line feed, a low control byte and DEL.
  for (const char* value : {"Bearer k\r\nX-Evil: 1", "Bearer k\n", "Bearer k\x01", "Bearer k\x7f"}) {
    HttpRequest request = get(server.url("/"));
    request.headers = {{"Authorization", value}};
    auto response = HttpClient().send(request);
    ASSERT_FALSE(response.ok()) << value;
    // The error must not quote the value, which holds a credential. Only the first value contains
    // this pair of characters.
    EXPECT_EQ(response.error().find("k\r"), std::string::npos);
  }
  // The scripted reply is still unused: each request was refused before anything was sent.
  EXPECT_TRUE(server.requests().empty());
  // Tab is allowed within a header value, so it does not count as a control character here.
  EXPECT_FALSE(has_control_character("Bearer sk-abc\tdef"));
}

TEST(HttpClient, NoResponseIsAnError) {
  HttpResponder server;
  server.script(faulty(Fault::ResetAtOnce));
  auto reset = HttpClient().send(get(server.url("/")));
  EXPECT_FALSE(reset.ok());

  auto refused = HttpClient().send(get("http://127.0.0.1:" + std::to_string(peers::refused_port()) + "/"));
  ASSERT_FALSE(refused.ok());
  // Leaves out the first letter, so that "Connection" and "connect" both match.
  EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
}

TEST(HttpClient, CancellationEndsAWaitingRequestPromptly) {
  HttpResponder server;
  server.script(faulty(Fault::NoAnswer));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  HttpRequest request = get(server.url("/"));
  // With no time limit, the cancel flag is the one thing left to end this request.
  request.timeout.reset();
  request.cancel = cancel;

  std::thread canceller([&] {
    // Waits until the request has reached the server, so that the cancel meets a transfer that is
    // waiting for its answer and not one yet to begin.
    server.wait_for_requests(1, 5s);
    std::this_thread::sleep_for(100ms);
    cancel->store(true);
  });
  Result<HttpResponse> response = fail("");
  auto elapsed = timed([&] { response = HttpClient().send(request); });
  // Joined before the first ASSERT, since that may return early and a std::thread destroyed while
  // joinable ends the process.
  canceller.join();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "Request cancelled");
  EXPECT_LT(elapsed, 15s);  // the server never answers: the cancel ended it
}

// Three policies are checked: redirects are followed by default, a limit of 0 hands the redirect
// itself back as a response, and running past a limit above 0 is an error.
TEST(HttpClient, RedirectPolicy) {
  HttpResponder server;
  auto redirect = [&](std::string to) {
    auto reply = peers::body_reply(302, "moved");
    reply.headers.emplace_back("Location", server.url(to));
    return reply;
  };
  HttpClient client;

  server.script(redirect("/next"));
  server.script(peers::body_reply(200, "arrived"));
  auto followed = client.send(get(server.url("/start")));
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, server.url("/next"));
  EXPECT_EQ(server.requests()[1].target, "/next");

  server.script(redirect("/next"));
  HttpRequest not_followed = get(server.url("/start"));
  not_followed.max_redirects = 0;
  auto kept = client.send(not_followed);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->header("location"), server.url("/next"));

  // With one redirect allowed, /start may lead to /a, but the second step to /b goes past the
  // limit.
  server.script(redirect("/a"));
  server.script(redirect("/b"));
  HttpRequest limited = get(server.url("/start"));
  limited.max_redirects = 1;
  EXPECT_FALSE(client.send(limited).ok());
}

TEST(HttpClient, CookiesAreSharedByCopiesOfAClient) {
  HttpResponder server;
  auto login = peers::body_reply(200, "ok");
  login.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
  server.script(login);
  server.script(peers::body_reply(200, "ok"));
  server.script(peers::body_reply(200, "ok"));

  HttpClient client;
  ASSERT_TRUE(client.send(get(server.url("/login"))).ok());
  HttpClient copy = client;
  ASSERT_TRUE(copy.send(get(server.url("/me"))).ok());
  // A client made afresh has a cookie store of its own, so this third request must go out without
  // the session cookie.
  ASSERT_TRUE(HttpClient().send(get(server.url("/me"))).ok());

  auto recorded = server.requests();
  EXPECT_EQ(recorded[1].header("Cookie"), "session=abc");
  EXPECT_FALSE(recorded[2].header("Cookie"));
}

TEST(HttpClient, StatusWithReason) {
  EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
  EXPECT_EQ(status_with_reason(200), "200 OK");
  // A code without a standard reason gives the number alone, with no space after it.
  EXPECT_EQ(status_with_reason(599), "599");
}

}  // namespace
}  // namespace quirel
