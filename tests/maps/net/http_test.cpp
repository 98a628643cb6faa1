/*
 * Checks the HTTP layer: the url_encode, fixed_decimal, status_text and user_agent helpers, then
 * get_json against local servers. The get_json cases cover the request it sends and how it reads
 * large JSON numbers. They also cover which error text each failure gives: a status, a reader
 * error, an answer over 32 MiB, a time-out, a refused connection or an untrusted certificate.
 * service_settings() is global state, so each test that depends on it resets it from
 * builtin_service_settings() before changing any field.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/http_status.h"
#include "net/url.h"
#include "net_fixture.h"
#include "support/test_certificate.h"

namespace maps::net {
namespace {

using namespace std::chrono_literals;

struct EncodeCase {
  std::string text;
  std::string encoded;
  friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.text; }
};

class UrlEncode : public ::testing::TestWithParam<EncodeCase> {};

// Letters, digits and -._~ pass through unchanged. Every other byte, including each byte of a
// multi-byte UTF-8 character and bytes such as 0x7f, becomes % followed by two uppercase hex
// digits, so é becomes %C3%A9.
TEST_P(UrlEncode, EncodesEveryByteButTheUnreserved) { EXPECT_EQ(url_encode(GetParam().text), GetParam().encoded); }

INSTANTIATE_TEST_SUITE_P(Cases, UrlEncode,
                         ::testing::Values(EncodeCase{"Café 1", "Caf%C3%A9%201"},
                                           EncodeCase{"a+b/c&d", "a%2Bb%2Fc%26d"}, EncodeCase{"-._~", "-._~"},
                                           EncodeCase{"", ""}, EncodeCase{"AZaz09", "AZaz09"},
                                           EncodeCase{"\"[]\x7f", "%22%5B%5D%7F"}));

TEST(FixedDecimal, WritesPlainFixedNotation) {
  EXPECT_EQ(fixed_decimal(-0.5, 6), "-0.500000");
  EXPECT_EQ(fixed_decimal(7.0, 6), "7.000000");
  EXPECT_EQ(fixed_decimal(1e-9, 6), "0.000000");
  EXPECT_EQ(fixed_decimal(123456789.0, 5), "123456789.00000");
}

// A code with no known reason phrase, such as 299, gives the bare number.
TEST(StatusText, GivesTheCodeAndItsReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(100), "100 Continue");
  EXPECT_EQ(status_text(511), "511 Network Authentication Required");
  EXPECT_EQ(status_text(299), "299");
}

// user_agent reads the contact URL from the global settings, so they are reset first.
TEST(UserAgent, NamesTheAppAndItsContact) {
  service_settings() = builtin_service_settings();
  EXPECT_EQ(user_agent(), "Kavra-Maps/0.1 (" + service_settings().contact_url + "; native maps app)");
}

class GetJson : public NetTest {};

// The target is sent as given, so the %20 already in the URL is not encoded again.
TEST_F(GetJson, SendsTheUrlAndUserAgentAndParsesTheBody) {
  answer(R"({"ok": [1, "two"]})");
  const auto doc = get_json(http.base_url() + "/some/path?x=1&y=%20");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(array_member(doc->root, "ok")->at(1).and_then(as_text), "two");
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/some/path?x=1&y=%20");
  EXPECT_EQ(requests[0].user_agent, user_agent());
}

// Integer literals too large for 64 bits are read as doubles instead of failing the whole parse,
// and int_member refuses them. The extreme values 2^64-1 and INT64_MIN still read as integers.
// Digit strings inside texts, even beside escaped quotes and backslashes, stay text.
TEST_F(GetJson, IntegersBeyond64BitsReadAsFloatsAndSpoilNothingElse) {
  answer(R"({"big": 123456789012345678901234567890, "low": -9223372036854775809,
             "max": 18446744073709551615, "min": -9223372036854775808,
             "text": "123456789012345678901234567890", "quoted": "\"99999999999999999999\\",
             "list": [1, 99999999999999999999999e2, 1.5]})");
  const auto doc = get_json(http.base_url() + "/x");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(number_member(doc->root, "big"), 1.2345678901234568e29);
  EXPECT_EQ(int_member(doc->root, "big"), std::nullopt);
  EXPECT_EQ(number_member(doc->root, "low"), -9223372036854775809.0);
  EXPECT_EQ(uint_member(doc->root, "max"), 18446744073709551615u);
  EXPECT_EQ(int_member(doc->root, "min"), INT64_MIN);
  EXPECT_EQ(text_member(doc->root, "text"), "123456789012345678901234567890");
  EXPECT_EQ(text_member(doc->root, "quoted"), "\"99999999999999999999\\");
  EXPECT_EQ(array_member(doc->root, "list")->at(1).and_then(as_number), 99999999999999999999999e2);
  // A number that is malformed for another reason stays an error.
  for (const char* bad : {"[123456789012345678901234567890x]", "[01]", "[-]", "[1.2.3]"}) {
    EXPECT_FALSE(parse_json(bad).has_value()) << bad;
  }
}

// One get_json failure: the status and body the server sends, and the error expected.
struct ErrorCase {
  std::string name;
  int status;
  std::string body;
  std::string error;  // empty: the JSON reader's own text, not an HTTP status
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class GetJsonErrors : public NetTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(GetJsonErrors, ReportTheStatusOrTheReaderError) {
  answer(GetParam().body, GetParam().status);
  const auto doc = get_json(http.base_url() + "/x");
  ASSERT_FALSE(doc.has_value());
  // A reader error is only checked for being non-empty and not an HTTP status text, since its
  // wording comes from the JSON reader.
  if (GetParam().error.empty()) {
    EXPECT_FALSE(doc.error().empty());
    EXPECT_FALSE(doc.error().starts_with("HTTP ")) << doc.error();
  } else {
    EXPECT_EQ(doc.error(), GetParam().error);
  }
}

// A 301 is reported, not followed. Content after a complete value, and an empty body, are reader
// errors despite status 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetJsonErrors,
    ::testing::Values(ErrorCase{"NotFound", 404, "{}", "HTTP 404 Not Found"},
                      ErrorCase{"UnavailableWithJsonBody", 503, R"({"error":"busy"})", "HTTP 503 Service Unavailable"},
                      ErrorCase{"Redirect", 301, "", "HTTP 301 Moved Permanently"},
                      ErrorCase{"NotJson", 200, "<html>busy</html>", ""},
                      ErrorCase{"TrailingGarbage", 200, "[1] [2]", ""}, ErrorCase{"EmptyBody", 200, "", ""}),
    [](const auto& info) { return info.param.name; });

// Getting the status text rather than a time-out shows that a failing status is reported without
// reading the body. Setting done afterwards lets the content provider return false, so the server
// thread can finish.
TEST(GetJsonStatus, DoesNotReadTheBodyOfAnUnsuccessfulAnswer) {
  std::atomic<bool> done{false};
  kavra_test::LocalHttpServer http;
  // A body that never ends: reading it would run into the time-out.
  http.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      while (!done) {
        if (!sink.write("[1,", 3)) return false;
        std::this_thread::sleep_for(10ms);
      }
      return false;
    });
  });
  http.start();
  service_settings() = builtin_service_settings();
  service_settings().json_timeout = 3s;
  const auto doc = get_json(http.base_url() + "/endless");
  done = true;
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error(), "HTTP 503 Service Unavailable");
}

TEST(GetJsonSize, AnAnswerBeyond32MiBIsCutOffWhileItStreams) {
  std::atomic<bool> done{false};
  kavra_test::LocalHttpServer http;
  // An answer that never ends: without a bound the client would buffer it until the time-out.
  http.server().Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      // Built once: 64 KiB of "1," that is sent over and over after the opening bracket.
      static const std::string chunk = [] {
        std::string c;
        while (c.size() < (64u << 10)) c += "1,";
        return c;
      }();
      // The opening bracket goes out only with the first chunk, at offset 0.
      if (offset == 0 && !sink.write("[", 1)) return false;
      return !done && sink.write(chunk.data(), chunk.size());
    });
  });
  http.start();
  service_settings() = builtin_service_settings();
  service_settings().json_timeout = 60s;
  // With a 60 s time-out, the error text shows that the 32 MiB bound ended the request, not the
  // clock.
  const auto doc = get_json(http.base_url() + "/huge");
  done = true;
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error(), "answer larger than 32 MiB");
}

// The port never answers, so with json_timeout at 300 ms the call must fail with a "timed out"
// text.
TEST(GetJsonTransport, ServerThatNeverAnswersTimesOutWithinTheSettingsTimeOut) {
  kavra_test::SilentPort silent;
  service_settings() = builtin_service_settings();
  service_settings().json_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const auto doc = get_json("http://127.0.0.1:" + std::to_string(silent.port()) + "/search");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(doc.has_value());
  EXPECT_NE(doc.error().find("timed out"), std::string::npos) << doc.error();
  // Far below the built-in 12 s: the settings' time-out is the one applied.
  EXPECT_LT(elapsed, 6s);
}

// A refused connection gives the HTTP client's own error text, which names the port, rather than
// an HTTP status.
TEST(GetJsonTransport, RefusedConnectionGivesTheClientsErrorText) {
  kavra_test::RefusingPort refusing;
  service_settings() = builtin_service_settings();
  const auto doc = get_json("http://127.0.0.1:" + std::to_string(refusing.port()) + "/search");
  ASSERT_FALSE(doc.has_value());
  EXPECT_NE(doc.error().find(std::to_string(refusing.port())), std::string::npos) << doc.error();
  EXPECT_FALSE(doc.error().starts_with("HTTP ")) << doc.error();
}

// An HTTPS server with a generated test certificate. certificate is declared before https, so its
// files exist when the server is constructed from them.
class GetJsonTls : public ::testing::Test {
 protected:
  void SetUp() override {
    https.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"secure":true})", "application/json");
    });
    https.start();
    service_settings() = builtin_service_settings();
  }

  kavra_test::TestCertificate certificate;
  kavra_test::LocalHttpServer https{certificate.cert_file(), certificate.key_file()};
};

// extra_ca_file adds the test certificate to the trusted roots, so the handshake succeeds.
TEST_F(GetJsonTls, ClientThatTrustsTheTestCertificateGetsTheAnswer) {
  service_settings().extra_ca_file = certificate.cert_file();
  const auto doc = get_json(https.base_url() + "/secure");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(bool_member(doc->root, "secure"), true);
  ASSERT_EQ(https.requests().size(), 1u);
  EXPECT_EQ(https.requests()[0].user_agent, user_agent());
}

// Without the extra root the handshake fails, the error mentions the certificate, and no request
// reaches the handler.
TEST_F(GetJsonTls, ClientWithTheDefaultRootsRefusesTheServer) {
  const auto doc = get_json(https.base_url() + "/secure");
  ASSERT_FALSE(doc.has_value());
  EXPECT_NE(doc.error().find("certificate"), std::string::npos) << doc.error();
  EXPECT_TRUE(https.requests().empty());
}

}  // namespace
}  // namespace maps::net
