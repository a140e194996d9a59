#include <future>

#include <gmock/gmock.h>

#include "tests/support/FakeService.h"
#include "tests/support/HTTP.h"
#include "tests/support/SecureService.h"

namespace {

using geoloom::platform::DispatchQueue;
using geoloom::platform::HTTPClient;
using geoloom::platform::HTTPRequest;
using geoloom::platform::JSON;
using namespace geoloom::test;
using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using namespace std::chrono_literals;

geoloom::base::Result<geoloom::platform::HTTPResponse> answerTo(HTTPRequest request) {
  return HTTPClient::shared().postAndWait(std::move(request));
}

/// The reason of the failure; empty after an answer.
std::string errorOf(HTTPRequest request) {
  const auto answer = answerTo(std::move(request));
  return answer ? "" : answer.failure().message;
}

FakeService::Handler always(FakeAnswer answer) {
  return [answer = std::move(answer)](const RecordedRequest&) { return answer; };
}

TEST(HTTPClient, SendsTheRequestUnchanged) {
  const FakeService service(always(FakeAnswer::json(R"({"a":1})", 418)));
  HTTPRequest request =
      requestTo(service.url("/prod/maps/create_map?x=1"), std::string("{\"text\":\"a\0b\"}", 14));
  request.headers = {{"X-Extra", "one two"}};
  const auto answer = answerTo(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 418);
  EXPECT_EQ(answer->body, R"({"a":1})");

  ASSERT_EQ(service.requests().size(), 1U);
  const RecordedRequest sent = service.requests()[0];
  EXPECT_EQ(sent.head,
            "POST /prod/maps/create_map?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port()) +
                "\r\nAccept: */*\r\nContent-Type: application/json\r\nX-Extra: one two\r\n"
                "Content-Length: 14\r\n\r\n");
  EXPECT_EQ(sent.body, request.body);
}

TEST(HTTPClient, ReusesConnections) {
  const FakeService service(always(FakeAnswer::json("[]")));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(errorOf(requestTo(service.url())), "");
  EXPECT_EQ(service.requests().size(), 20U);
  EXPECT_EQ(service.connections(), 1U);
}

TEST(HTTPClient, OpensAConnectionOfItsOwnOnDemand) {
  const FakeService keeping(always(FakeAnswer::json("[]")));
  HTTPRequest request = requestTo(keeping.url());
  EXPECT_EQ(errorOf(request), "");
  request.ownConnection = true;
  EXPECT_EQ(errorOf(request), "");
  request.ownConnection = false;
  EXPECT_EQ(errorOf(request), "");
  EXPECT_EQ(keeping.connections(), 2U);
}

// When a kept connection closes during a request, the service may already have handled it.
TEST(HTTPClient, SendsAgainOnlyIfPermitted) {
  for (const bool may : {false, true}) {
    std::atomic<int> asked = 0;
    const FakeService service([&](const RecordedRequest&) {
      return ++asked == 2 ? FakeAnswer::bytes("") : FakeAnswer::json("[]");
    });
    HTTPRequest request = requestTo(service.url());
    request.mayBeSentTwice = may;
    request.deadline = std::chrono::milliseconds::max();
    EXPECT_EQ(errorOf(request), "");
    EXPECT_EQ(errorOf(request), may ? "" : "The service closed the connection without an answer");
    EXPECT_EQ(service.requests().size(), may ? 3U : 2U);
  }
}

TEST(HTTPClient, CompletesOnTheRequestedQueue) {
  const FakeService service(always(FakeAnswer::json("7")));
  const auto queue = DispatchQueue::serial("completions");
  std::promise<bool> onQueue;
  HTTPClient::shared().postJSON(requestTo(service.url()), queue,
                                [&](const std::optional<JSON>&) { onQueue.set_value(queue->isCurrent()); });
  EXPECT_TRUE(onQueue.get_future().get());
}

TEST(HTTPClient, AnswersEachOfManyRequestsOnce) {
  constexpr std::size_t COUNT = 300;
  const FakeService service([](const RecordedRequest& request) { return FakeAnswer::json(request.body); });
  std::vector<std::atomic<int>> calls(COUNT);
  std::atomic<std::size_t> left{COUNT};
  std::promise<void> done;
  for (std::size_t i = 0; i < COUNT; ++i)
    HTTPClient::shared().post(requestTo(service.url(), std::to_string(i)), DispatchQueue::global(),
                              [&calls, &left, &done, i](const auto& answer) {
                                if (answer && answer->body == std::to_string(i)) ++calls[i];
                                if (--left == 0) done.set_value();
                              });
  ASSERT_EQ(done.get_future().wait_for(PATIENCE), std::future_status::ready);
  for (const auto& called : calls) EXPECT_EQ(called, 1);
}

TEST(HTTPClient, IgnoresProxiesOfTheEnvironment) {
  const FakeService proxy(always(FakeAnswer::json(R"("the proxy")")));
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY"})
    setenv(name, proxy.url().c_str(), 1);
  const FakeService service(always(FakeAnswer::json(R"("the service")")));
  EXPECT_EQ(answerTo(requestTo(service.url()))->body, R"("the service")");
  EXPECT_EQ(proxy.connections(), 0U);
}

TEST(HTTPClient, FollowsNoRedirect) {
  const FakeService target(always(FakeAnswer::json("[]")));
  FakeAnswer redirect = FakeAnswer::json(R"({"moved":true})", 307);
  redirect.headers = {{"Location", target.url()}};
  const FakeService service(always(redirect));
  EXPECT_EQ(answerTo(requestTo(service.url()))->body, R"({"moved":true})");
  EXPECT_TRUE(target.requests().empty());
}

// The client must refuse these before it looks a name up or opens a socket.
TEST(HTTPClient, RefusesForbiddenAddresses) {
  const std::vector<std::string> addresses{
      "",
      "127.0.0.1:1/no-scheme\n",
      "http://192.0.2.1/",
      "http://example.invalid/",
      "http://0.0.0.0/",
      "http://128.0.0.1/",
      "http://localhost.example.invalid/",
      "http://foo.localhost/",
      "http://127.0.0.1.example.invalid/",
      "http://[::]/",
      "http://[fe80::1]/",
      "http://[::ffff:192.0.2.1]/",
      "http://user:sesame@127.0.0.1/",
      "https://user:sesame@127.0.0.1/",
      "http://127.0.0.1:99999/",
      "http://127.0.0.1/\r\nX-Injected: 1",
      "file:///etc/passwd",
      "ftp://127.0.0.1/",
      "gopher://127.0.0.1/",
      "https://b\u00fccher.example/",
  };
  for (const std::string& address : addresses) {
    const std::string error = errorOf(requestTo(address));
    EXPECT_THAT(error, AllOf(Not(HasSubstr("sesame")), Not(HasSubstr("\n")))) << address;
    EXPECT_TRUE(error.starts_with("The address") || error.starts_with("Plain HTTP") ||
                error.starts_with("The host name"))
        << error;
  }
}

TEST(HTTPClient, SendsPlainHTTPToLoopback) {
  const FakeService service(always(FakeAnswer::json("[]")));
  for (const std::string host : {"127.0.0.1", "localhost", "LOCALHOST", "127.1", "0x7f.0.0.1"})
    EXPECT_EQ(errorOf(requestTo("http://" + host + ":" + std::to_string(service.port()))), "") << host;
  // Nothing listens there, but the address is allowed.
  const std::string refused = errorOf(requestTo("http://[::1]:" + std::to_string(service.port())));
  EXPECT_THAT(refused, Not(HasSubstr("Plain HTTP")));
}

TEST(HTTPClient, IgnoresAuthoritiesOfTheEnvironment) {
  const Authority authority;
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) setenv(name, authority.file().c_str(), 1);
  const SecureService service(authority.good);
  EXPECT_THAT(errorOf(requestTo(service.address())), Not(IsEmpty()));
  EXPECT_EQ(service.requests, 0);
}

struct Failure {
  std::string name;
  FakeAnswer answer;
  /// Part of the message; empty if it is libcurl's.
  std::string says;
};

std::string head(std::string_view more) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + std::string(more) + "\r\n";
}

FakeAnswer flood(std::string first, std::string again) {
  return FakeAnswer::acting(
      [first = std::move(first), again = std::move(again)](const FakeConnection& connection) {
        if (!connection.send(first)) return;
        while (connection.send(again)) {
        }
      });
}

std::string chunk(std::size_t size) {
  return fmt::format("{:x}\r\n{}\r\n", size, std::string(size, ' '));
}

class HTTPClientFailure : public testing::TestWithParam<Failure> {};

TEST_P(HTTPClientFailure, EndsInOneFailure) {
  const FakeService service(always(GetParam().answer));
  HTTPRequest request = requestTo(service.url());
  request.deadline = GetParam().says == "deadline" ? 300ms : 20s;
  const auto begin = std::chrono::steady_clock::now();
  const std::string error = errorOf(request);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s);
  EXPECT_THAT(error, Not(IsEmpty()));
  if (GetParam().says != "deadline") {
    EXPECT_THAT(error, HasSubstr(GetParam().says));
  }
  EXPECT_EQ(service.requests().size(), 1U) << "sent again";
  // The client still works.
  const FakeService kind(always(FakeAnswer::json("[]")));
  EXPECT_EQ(errorOf(requestTo(kind.url())), "");
}

INSTANTIATE_TEST_SUITE_P(
    , HTTPClientFailure,
    testing::Values(
        Failure{"ClosedAtOnce", FakeAnswer::bytes(""), ""}, Failure{"ResetAtOnce", FakeAnswer::reset(), ""},
        Failure{"ResetAfterHeaders", FakeAnswer::reset(head("Content-Length: 100\r\n")), ""},
        Failure{"ResetInBody", FakeAnswer::reset(head("Content-Length: 100\r\n") + "{\"a\":"), ""},
        Failure{"Truncated", FakeAnswer::bytes(head("Content-Length: 100\r\n") + "{\"a\":1}"), ""},
        Failure{"TruncatedChunks",
                FakeAnswer::bytes(head("Transfer-Encoding: chunked\r\n") + chunk(10) + "5\r\nab"), ""},
        Failure{"NotHTTP", FakeAnswer::bytes("SSH-2.0-OpenSSH_9.2\r\n"), ""},
        Failure{"Silent", FakeAnswer::silence(), "deadline"},
        Failure{"Dripped", flood(head("Transfer-Encoding: chunked\r\n"), chunk(1)), "deadline"},
        Failure{"AnnouncedTooLong", FakeAnswer::bytes(head("Content-Length: 67108865\r\n")), ""},
        Failure{"TooLong", flood(head("Transfer-Encoding: chunked\r\n"), chunk(1 << 20)),
                "longer than 64 MiB"},
        Failure{"EndlessHeaders", flood("HTTP/1.1 200 OK\r\n", "X-A: " + std::string(1000, 'a') + "\r\n"),
                "headers of the answer are too long"},
        Failure{"LongHeader", FakeAnswer::bytes(head("X-A: " + std::string(400'000, 'a') + "\r\n")),
                "headers of the answer are too long"},
        Failure{"EndlessContinues",
                flood("", "HTTP/1.1 100 Continue\r\nX: " + std::string(1000, 'a') + "\r\n\r\n"),
                "headers of the answer are too long"}),
    [](const auto& suite) { return suite.param.name; });

TEST(HTTPClient, CountsTheDeadlineFromTheCall) {
  const FakeService service(always(FakeAnswer::json("[]")));
  HTTPRequest late = requestTo(service.url());
  late.deadline = 0ms;
  EXPECT_THAT(errorOf(late), HasSubstr("deadline"));
  EXPECT_TRUE(service.requests().empty());
}

TEST(HTTPClient, ParsesJSONOfAnyStatus) {
  FakeAnswer html = FakeAnswer::json("<html>Bad Gateway</html>", 502);
  html.contentType = "text/html";
  FakeAnswer mislabelled = FakeAnswer::json(R"({"errorMessage":"no"})", 502);
  mislabelled.contentType = "text/html";
  const std::pair<FakeAnswer, std::optional<std::string>> cases[] = {
      {FakeAnswer::json(R"({"uuid":"M1"})"), R"({"uuid":"M1"})"},
      {FakeAnswer::json("\xEF\xBB\xBF[1]"), "[1]"},
      {FakeAnswer::json("null"), "null"},
      {mislabelled, R"({"errorMessage":"no"})"},
      {html, std::nullopt},
      {FakeAnswer::json(""), std::nullopt},
      {FakeAnswer::json("\"\xff\""), std::nullopt},
      {FakeAnswer::json(std::string(100'000, '[') + std::string(100'000, ']')), std::nullopt},
      {FakeAnswer::bytes("HTTP/1.1 204 No Content\r\n\r\n"), std::nullopt},
      {FakeAnswer::bytes(head("Content-Length: 3\r\n") + "{}"), std::nullopt},
      {FakeAnswer::bytes("HTTP/1.0 200 OK\r\n\r\n{\"until\":\"the end\"}"), R"({"until":"the end"})"},
  };
  for (const auto& [answer, expected] : cases) {
    const FakeService service(always(answer));
    std::promise<std::optional<JSON>> promise;
    HTTPClient::shared().postJSON(
        requestTo(service.url()), DispatchQueue::global(),
        [&promise](std::optional<JSON> value) { promise.set_value(std::move(value)); });
    const std::optional<JSON> value = promise.get_future().get();
    ASSERT_EQ(value.has_value(), expected.has_value()) << answer.body.substr(0, 40);
    if (value) {
      EXPECT_EQ(value->description(), *expected);
    }
  }
}

}  // namespace
