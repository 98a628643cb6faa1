/*
 * Tests that each request worker started through start_request sends exactly one reply of its own
 * kind on a channel, and that replies carry the arguments their thread was given. The
 * RequestThreads fixture's local HTTP server holds its first request until the test calls
 * release(), so a test can start a second request, see it answered first and then let the first
 * one finish. SetUp must run before any request starts, and TearDown releases any held request.
 * EveryBody checks each worker's reply variant and the request target it sends. EveryAnswerText
 * serves long texts and checks that every text in a reply is cut to kTextBytes at a UTF-8
 * character boundary.
 */
#include "net/request_threads.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "model/limits.h"
#include "net_fixture.h"

namespace maps::net {
namespace {

using namespace std::chrono_literals;

// A service whose first request waits until the test releases it; every other one is answered
// at once. Searches answer one place named by the query, the other services an empty answer,
// or every request fails with 503 when `failing` is set.
class RequestThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // One handler takes every GET path. The first request to arrive records itself, wakes
    // wait_for_first_request and then waits for release(). The wait gives up the mutex, so later
    // requests see first_seen_ already set and are answered at once while the first is still held.
    http.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::unique_lock lock(mutex_);
        if (!first_seen_) {
          first_seen_ = true;
          seen_.notify_all();
          // The 10 s limit means a test that never releases still lets the held request finish
          // instead of blocking the server forever.
          released_.wait_for(lock, 10s, [&] { return released_flag_; });
        }
      }
      // The flag is read only after the hold, so a held request answers according to its value at
      // release time.
      if (failing) {
        res.status = 503;
        res.set_content(R"({"error": "busy"})", "application/json");
      } else if (req.path == "/search") {
        // The place's name echoes the q parameter, so a reply can be tied to the query its thread
        // sent.
        res.set_content(R"([{"lat": "1", "lon": "2", "name": ")" + req.get_param_value("q") + R"("}])",
                        "application/json");
      } else {
        res.set_content(R"({"elements": []})", "application/json");
      }
    });
    http.start();
    // This points the workers' requests at this server, so every request under test reaches the
    // handler above.
    point_services_at(http.base_url());
  }

  // Releasing here means a request still held when a test ends does not keep the server's stop
  // waiting up to 10 s.
  void TearDown() override { release(); }

  void wait_for_first_request() {
    std::unique_lock lock(mutex_);
    // A failed ASSERT here returns only from this helper, and the calling test goes on.
    ASSERT_TRUE(seen_.wait_for(lock, 10s, [&] { return first_seen_; }));
  }

  void release() {
    // The flag is set under the lock before notifying, so a handler that has not begun waiting yet
    // still sees it through its predicate. Calling release more than once does no harm because the
    // flag only ever becomes true.
    std::lock_guard lock(mutex_);
    released_flag_ = true;
    released_.notify_all();
  }

  static std::optional<ServiceReply> next(ReplyReceiver& rx) {
    // Gives nothing when no reply comes by the deadline. The tests also expect nothing once every
    // sender is gone.
    return rx.recv_until(std::chrono::steady_clock::now() + 10s);
  }

  // Atomic because the test thread writes it and the server's handler threads read it.
  std::atomic<bool> failing{false};

 private:
  std::mutex mutex_;
  std::condition_variable seen_;
  std::condition_variable released_;
  // Both flags are guarded by mutex_. first_seen_ is set by the first request and released_flag_
  // by release().
  bool first_seen_ = false;
  bool released_flag_ = false;

 protected:
  // Last, so the server stops before the state its handler uses goes.
  kavra_test::LocalHttpServer http;
};

// Returns the query of a search reply, or a marker text for any other reply. It also expects the
// result to hold exactly one place named after that query.
std::string search_query(const std::optional<ServiceReply>& reply) {
  const auto* search = reply ? std::get_if<reply::Search>(&*reply) : nullptr;
  if (search == nullptr) return "<not a search reply>";
  EXPECT_TRUE(search->result.has_value());
  EXPECT_EQ(search->result.value_or(std::vector<Place>{}).size(), 1u);
  // The place the service named after the query this thread asked for.
  EXPECT_EQ(search->result.value_or(std::vector<Place>{Place{}}).at(0).name, search->query);
  return search->query;
}

// "first" is held at the server while "second" is answered at once, so "second" must arrive first.
// After release, "first" follows with its own query, not the other thread's.
TEST_F(RequestThreads, RepliesArriveInTheOrderTheyFinishWithTheirOwnQueries) {
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  ASSERT_TRUE(start_request(search_worker, tx, std::string("first")));
  wait_for_first_request();
  ASSERT_TRUE(start_request(search_worker, tx, std::string("second")));
  EXPECT_EQ(search_query(next(rx)), "second");
  release();
  EXPECT_EQ(search_query(next(rx)), "first");
}

TEST_F(RequestThreads, PoiRepliesCarryTheGenerationTheirThreadWasGiven) {
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  ASSERT_TRUE(start_request(pois_worker, tx, 48.1, 11.5, 48.2, 11.6, std::uint64_t{7}));
  wait_for_first_request();
  ASSERT_TRUE(start_request(pois_worker, tx, 48.1, 11.5, 48.2, 11.6, std::uint64_t{8}));
  // Generation 7 is held and 8 goes straight through, so the expected order is {8, 7}. release()
  // inside the loop frees 7 after 8 arrives, and calling it again on the second pass changes
  // nothing.
  std::vector<std::uint64_t> generations;
  for (int i = 0; i < 2; ++i) {
    const auto reply = next(rx);
    const auto* pois = reply ? std::get_if<reply::Pois>(&*reply) : nullptr;
    ASSERT_NE(pois, nullptr);
    EXPECT_TRUE(pois->result.has_value());
    generations.push_back(pois->generation);
    release();
  }
  EXPECT_EQ(generations, (std::vector<std::uint64_t>{8, 7}));
}

TEST_F(RequestThreads, FailingRequestSendsExactlyOneReplyWithTheError) {
  // The service fails and is released before the request starts, so nothing is held. The worker's
  // only answer is the error reply.
  failing = true;
  release();
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  ASSERT_TRUE(start_request(search_worker, tx, std::string("cafe")));
  { auto dropped = std::move(tx); }
  // The test's own sender is dropped just above, so once the thread has sent and ended no sender
  // is left and the second receive ends with nothing.
  const auto reply = next(rx);
  ASSERT_TRUE(reply.has_value());
  const auto* search = std::get_if<reply::Search>(&*reply);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->query, "cafe");
  EXPECT_EQ(search->result, std::unexpected(std::string("HTTP 503 Service Unavailable")));
  // The thread's sender is gone once it has sent: nothing more can come.
  EXPECT_EQ(next(rx), std::nullopt);
}

TEST_F(RequestThreads, ReplyAfterTheReceiverIsGoneEndsTheThreadQuietly) {
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  auto [done_tx, done_rx] = kavra_ui::sync::channel<bool>();
  // The wrapper sends on a separate channel after search_worker returns. A true on done_rx shows
  // the worker returned after its send had no receiver, and did not hang.
  const auto body = [done = done_tx](ReplySender reply_tx, std::string query) {
    search_worker(std::move(reply_tx), std::move(query));
    done.send(true);
  };
  ASSERT_TRUE(start_request(body, tx, std::string("late")));
  wait_for_first_request();
  { auto gone = std::move(rx); }
  release();
  EXPECT_EQ(done_rx.recv_until(std::chrono::steady_clock::now() + 10s), true);
}

TEST(StartRequest, AnswersFalseAndLeavesNoSenderWhenTheSystemRefusesTheThread) {
  // A default stack larger than any address space makes every new thread fail to start.
  pthread_attr_t saved;
  pthread_attr_t huge;
  // These calls change the process-wide default thread attributes. The defaults are restored right
  // after the single start_request call, before any check, so threads started later are not
  // refused.
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 46), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  const bool started = start_request(search_worker, tx, std::string("never"));
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  EXPECT_FALSE(started);
  { auto dropped = std::move(tx); }
  // Disconnected rather than an empty queue shows that the refused start kept no copy of the
  // sender alive.
  const auto nothing = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<kavra_ui::sync::TryRecvError>(nothing));
  EXPECT_EQ(std::get<kavra_ui::sync::TryRecvError>(nothing), kavra_ui::sync::TryRecvError::Disconnected);
}

struct BodyCase {
  std::string name;
  // Starts one worker with fixed arguments on the given sender and answers whether the thread
  // started.
  std::function<bool(ReplySender)> start;
  // The expected start of the one request target the worker sends.
  std::string target_prefix;
  // Checks the fields of the reply against the arguments given in start.
  std::function<void(const ServiceReply&)> check;
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};

class EveryBody : public RequestThreads, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(EveryBody, SendsItsOwnVariantWithTheFieldsItOwns) {
  // Every worker gets a 503 and must still send its own variant. The fields that come from its
  // arguments, such as the query, generation and for_origin, must survive an error result.
  failing = true;
  release();
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  ASSERT_TRUE(GetParam().start(tx));
  const auto reply = next(rx);
  ASSERT_TRUE(reply.has_value());
  GetParam().check(*reply);
  const auto requests = http.requests();
  // Exactly one HTTP request is recorded for each worker.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].target.starts_with(GetParam().target_prefix)) << requests[0].target;
}

const std::string busy = "HTTP 503 Service Unavailable";

// A wrong alternative is reported and a static default-constructed value is returned, so the
// checks that follow still run instead of crashing.
template <typename Variant>
const Variant& as(const ServiceReply& reply) {
  EXPECT_TRUE(std::holds_alternative<Variant>(reply)) << "variant " << reply.index();
  static const Variant none{};
  const auto* value = std::get_if<Variant>(&reply);
  return value ? *value : none;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, EveryBody,
    ::testing::Values(
        BodyCase{"Search", [](ReplySender tx) { return start_request(search_worker, tx, std::string("bar")); },
                 "/search?q=bar&",
                 [](const ServiceReply& r) {
                   EXPECT_EQ(as<reply::Search>(r).query, "bar");
                   EXPECT_EQ(as<reply::Search>(r).result.error(), busy);
                 }},
        BodyCase{"EndpointSearch",
                 [](ReplySender tx) { return start_request(endpoint_search_worker, tx, std::string("zoo"), false); },
                 "/search?q=zoo&",
                 [](const ServiceReply& r) {
                   EXPECT_EQ(as<reply::EndpointSearch>(r).query, "zoo");
                   EXPECT_FALSE(as<reply::EndpointSearch>(r).for_origin);
                   EXPECT_EQ(as<reply::EndpointSearch>(r).result.error(), busy);
                 }},
        BodyCase{"EndpointSearchForOrigin",
                 [](ReplySender tx) { return start_request(endpoint_search_worker, tx, std::string("home"), true); },
                 "/search?q=home&",
                 [](const ServiceReply& r) { EXPECT_TRUE(as<reply::EndpointSearch>(r).for_origin); }},
        BodyCase{"Reverse", [](ReplySender tx) { return start_request(reverse_worker, tx, 48.5, -7.25); },
                 "/reverse?lat=48.500000&lon=-7.250000&",
                 [](const ServiceReply& r) { EXPECT_EQ(as<reply::Reverse>(r).result.error(), busy); }},
        BodyCase{
            "Route",
            [](ReplySender tx) {
              // The route target lists longitude before latitude: 48.1, 11.5 becomes
              // "11.500000,48.100000". TravelMode::Bike gives the "cycling" profile.
              return start_request(route_worker, tx, 48.1, 11.5, 48.2, 11.6, TravelMode::Bike, std::uint64_t{7});
            },
            "/route/v1/cycling/11.500000,48.100000;11.600000,48.200000?",
            [](const ServiceReply& r) {
              EXPECT_EQ(as<reply::Route>(r).generation, 7u);
              EXPECT_EQ(as<reply::Route>(r).result.error(), busy);
            }},
        BodyCase{
            "Transit",
            [](ReplySender tx) {
              // A TransitQuery whose second field is true gives arriveBy=true in the target, and
              // the plan asks for four itineraries.
              return start_request(transit_worker, tx, TransitQuery{std::nullopt, true}, 48.1, 11.5, 48.2, 11.6,
                                   std::uint64_t{8});
            },
            "/api/v1/plan?fromPlace=48.100000,11.500000&toPlace=48.200000,11.600000&numItineraries=4&arriveBy=true",
            [](const ServiceReply& r) {
              EXPECT_EQ(as<reply::Transit>(r).generation, 8u);
              EXPECT_EQ(as<reply::Transit>(r).result.error(), busy);
            }},
        BodyCase{
            "Pois",
            [](ReplySender tx) { return start_request(pois_worker, tx, 48.1, 11.5, 48.2, 11.6, std::uint64_t{42}); },
            "/api/interpreter?data=",
            [](const ServiceReply& r) {
              EXPECT_EQ(as<reply::Pois>(r).generation, 42u);
              EXPECT_EQ(as<reply::Pois>(r).result.error(), busy);
            }},
        BodyCase{"AreaSearch",
                 [](ReplySender tx) { return start_request(area_search_worker, tx, std::string("Alps")); },
                 "/search?q=Alps&",
                 [](const ServiceReply& r) {
                   EXPECT_EQ(as<reply::AreaSearch>(r).query, "Alps");
                   EXPECT_EQ(as<reply::AreaSearch>(r).result.error(), busy);
                 }}),
    [](const auto& info) { return info.param.name; });

// Every text an answer carries, whatever the service put it in, leaves the request thread
// within the document's text bound, cut where a character ends rather than dropped. The long
// text is an "a" and then two-byte characters, so that its byte at the bound continues one.
struct LongTextCase {
  std::string name;
  std::function<bool(ReplySender)> start;
  std::string answer;  // "{L}" stands for the long text
  // Collects every text field of the reply so each can be checked against the bound.
  std::function<std::vector<std::string>(const ServiceReply&)> texts;
  friend void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.name; }
};

// Uses NetTest rather than RequestThreads, so nothing is held, and the body passed to answer() is
// the service's reply.
class EveryAnswerText : public NetTest, public ::testing::WithParamInterface<LongTextCase> {};

std::string long_text() {
  std::string text = "a";
  for (int i = 0; i < 6'000; ++i) text += "\u00e9";
  return text;
}

TEST_P(EveryAnswerText, IsCutToTheTextBoundAtACharactersEnd) {
  const std::string text = long_text();
  std::string body = GetParam().answer;
  // Each search starts from the beginning again, and the inserted text holds no "{L}", so the loop
  // ends.
  for (std::size_t at; (at = body.find("{L}")) != std::string::npos;) body.replace(at, 3, text);
  answer(body);
  auto [tx, rx] = kavra_ui::sync::channel<ServiceReply>();
  ASSERT_TRUE(GetParam().start(tx));
  const auto reply = rx.recv_until(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(reply.has_value()) << "no reply within 10 s";
  const auto texts = GetParam().texts(*reply);
  ASSERT_FALSE(texts.empty());
  for (const std::string& cut : texts) {
    SCOPED_TRACE(cut.substr(0, 16));
    EXPECT_LE(cut.size(), kTextBytes);
    // Cut, not dropped: at most one character short of the bound.
    EXPECT_GE(cut.size(), kTextBytes - 3);
    EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
    // A text starting with "a" is the long text alone and must equal its exact prefix. Texts the
    // worker builds from several fields only have to meet the size and validity checks.
    if (cut.starts_with('a')) {
      EXPECT_EQ(cut, text.substr(0, kTextBytes - 1));
    }
  }
}

// Gives each place's id, name and address. An error result gives an empty list, which the ASSERT
// on an empty list then reports.
std::vector<std::string> place_texts(const ServiceResult<std::vector<Place>>& places) {
  std::vector<std::string> out;
  for (const Place& place : places.value_or(std::vector<Place>{})) out.insert(out.end(), {place.id, place.name, place.address});
  return out;
}

// The long text goes into osm_type, name and display_name.
const std::string geocoder_answer = R"([{"lat": "1", "lon": "2", "osm_type": "{L}", "osm_id": 3, "name": "{L}",
                                         "display_name": "{L}"}])";

INSTANTIATE_TEST_SUITE_P(
    Services, EveryAnswerText,
    ::testing::Values(
        LongTextCase{"Search", [](ReplySender tx) { return start_request(search_worker, tx, std::string("x")); },
                     geocoder_answer, [](const ServiceReply& r) { return place_texts(as<reply::Search>(r).result); }},
        LongTextCase{"EndpointSearch",
                     [](ReplySender tx) { return start_request(endpoint_search_worker, tx, std::string("x"), true); },
                     geocoder_answer,
                     [](const ServiceReply& r) { return place_texts(as<reply::EndpointSearch>(r).result); }},
        LongTextCase{"AreaSearch", [](ReplySender tx) { return start_request(area_search_worker, tx, std::string("x")); },
                     geocoder_answer,
                     [](const ServiceReply& r) {
                       std::vector<std::string> out;
                       for (const SearchHit& hit : as<reply::AreaSearch>(r).result.value_or(std::vector<SearchHit>{})) {
                         out.insert(out.end(), {hit.name, hit.detail});
                       }
                       return out;
                     }},
        LongTextCase{"Reverse", [](ReplySender tx) { return start_request(reverse_worker, tx, 1.0, 2.0); },
                     R"({"name": "{L}"})",
                     [](const ServiceReply& r) {
                       // An error result becomes an empty string, which fails the lower size
                       // bound.
                       return std::vector<std::string>{as<reply::Reverse>(r).result.value_or("")};
                     }},
        LongTextCase{"Route",
                     [](ReplySender tx) {
                       return start_request(route_worker, tx, 1.0, 2.0, 3.0, 4.0, TravelMode::Car, std::uint64_t{1});
                     },
                     R"({"code": "Ok", "routes": [{"distance": 1, "duration": 1, "legs": [{"steps": [
                         {"maneuver": {"type": "depart"}, "name": "{L}", "distance": 1},
                         {"maneuver": {"type": "turn", "modifier": "left"}, "name": "{L}", "distance": 1}]}]}]})",
                     [](const ServiceReply& r) {
                       std::vector<std::string> out;
                       for (const RouteStep& step : as<reply::Route>(r).result.value_or(maps::Route{}).steps) {
                         out.push_back(step.instruction);
                       }
                       return out;
                     }},
        LongTextCase{"RouteRefused",
                     [](ReplySender tx) {
                       return start_request(route_worker, tx, 1.0, 2.0, 3.0, 4.0, TravelMode::Car, std::uint64_t{1});
                     },
                     R"({"code": "{L}"})",
                     [](const ServiceReply& r) {
                       const auto& result = as<reply::Route>(r).result;
                       // The test expects a code other than "Ok" to yield an error whose text
                       // holds the long code, and that text must be cut as well. A successful
                       // result gives an empty string, which fails the check.
                       return std::vector<std::string>{result ? std::string() : result.error()};
                     }},
        LongTextCase{"Transit",
                     [](ReplySender tx) {
                       return start_request(transit_worker, tx, TransitQuery{}, 1.0, 2.0, 3.0, 4.0, std::uint64_t{1});
                     },
                     R"({"itineraries": [{"startTime": "{L}", "endTime": "{L}", "legs": [
                         {"mode": "BUS", "routeShortName": "{L}", "headsign": "{L}", "from": {"name": "{L}"},
                          "to": {"name": "{L}"}, "startTime": "{L}", "endTime": "{L}", "agencyName": "{L}"}]}]})",
                     [](const ServiceReply& r) {
                       std::vector<std::string> out;
                       for (const TransitJourney& journey :
                            as<reply::Transit>(r).result.value_or(std::vector<TransitJourney>{})) {
                         // Collects the journey times, and below them every text field of each
                         // leg.
                         out.insert(out.end(), {journey.dep, journey.arr});
                         for (const TransitLeg& leg : journey.legs) {
                           out.insert(out.end(),
                                      {leg.line, leg.headsign, leg.from_name, leg.to_name, leg.dep, leg.arr, leg.agency});
                         }
                       }
                       return out;
                     }},
        LongTextCase{"Pois",
                     [](ReplySender tx) { return start_request(pois_worker, tx, 1.0, 2.0, 3.0, 4.0, std::uint64_t{1}); },
                     R"({"elements": [{"type": "{L}", "id": 1, "lat": 1, "lon": 2, "tags": {
                         "name": "{L}", "amenity": "cafe", "addr:street": "{L}", "addr:housenumber": "{L}",
                         "opening_hours": "{L}", "website": "{L}", "phone": "{L}", "cuisine": "{L}"}}]})",
                     [](const ServiceReply& r) {
                       std::vector<std::string> out;
                       for (const Poi& poi : as<reply::Pois>(r).result.value_or(std::vector<Poi>{})) {
                         out.insert(out.end(), {poi.id, poi.name, poi.address});
                         // A missing optional text becomes empty and so fails the lower size
                         // bound. Each tag filled with the long text must therefore come through
                         // cut, not dropped.
                         for (const auto& text : {poi.opening_hours, poi.website, poi.phone, poi.kind}) {
                           out.push_back(text.value_or(""));
                         }
                       }
                       return out;
                     }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace maps::net
