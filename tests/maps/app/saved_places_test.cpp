// A saved place stays saved when a search finds it again: in the model copy, in the document
// file, and in the next run that opens that file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_harness.h"
#include "support/temp_dir.h"

namespace maps::app {
namespace {

using testing::AppHarness;

// The service's copy of a place the user has saved: the services never know the flag.
Place found_again() { return testing::place("osm:node:7", "Café Luitpold", 48.1441, 11.5770); }

// name becomes the test-name suffix; find delivers the service's unsaved copy of the place through
// one code path.
struct FoundAgainCase {
  const char* name;
  std::function<void(AppHarness&)> find;
};

// Each test gets its own temporary directory. open_file can be called more than once on the same
// file, which is how a restart is simulated.
class SavedPlaceFoundAgain : public ::testing::TestWithParam<FoundAgainCase> {
 protected:
  kavra_ui::app::State open_file() const { return testing::state_on_file(dir / "document.sqlite"); }

  support::TempDir dir{"kavra-maps-saved"};
};

// The place is first found, selected and saved, then committed, so exactly one saved place exists.
// Then the unsaved service copy arrives again, and the saved flag must survive in the model, in
// the document and after reopening.
TEST_P(SavedPlaceFoundAgain, StaysSavedInTheModelTheDocumentAndAfterARestart) {
  {
    AppHarness h;
    h.state = open_file();
    ASSERT_TRUE(h.tick_and_commit());
    h.app.model.query = "luitpold";
    ASSERT_TRUE(h.send(net::reply::Search{std::vector<Place>{found_again()}, "luitpold"}));
    ASSERT_TRUE(h.tick_and_commit());
    h.app.select_place(found_again().id);
    h.app.toggle_selected_saved(h.state);
    ASSERT_TRUE(h.tick_and_commit());
    ASSERT_EQ(saved_places(h.app.model).size(), 1u) << "before the search again";

    // ASSERTs inside the lambda only return from the lambda, so this wrapper is what stops the
    // test when one fails.
    ASSERT_NO_FATAL_FAILURE(GetParam().find(h));
    ASSERT_TRUE(h.tick_and_commit());
    EXPECT_EQ(saved_places(h.app.model).size(), 1u) << "the model copy";
    const MapModel stored = h.stored();
    const Place* kept = find_place(stored, found_again().id);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->saved) << "the document";
  }
  AppHarness restarted;
  restarted.state = open_file();
  ASSERT_TRUE(restarted.tick_and_commit());
  const Place* kept = find_place(restarted.app.model, found_again().id);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->saved) << "the next run";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SavedPlaceFoundAgain,
    ::testing::Values(FoundAgainCase{"search_reply",
                                     [](AppHarness& h) {
                                       ASSERT_TRUE(h.send(net::reply::Search{std::vector<Place>{found_again()}, "luitpold"}));
                                     }},
                      FoundAgainCase{
                          "endpoint_search_reply",
                          [](AppHarness& h) {
                            // The pending destination ask is set to the same query that the
                            // endpoint reply carries.
                            h.app.endpoint_asks.destination = "luitpold";
                            ASSERT_TRUE(h.send(net::reply::EndpointSearch{std::vector<Place>{found_again()}, "luitpold", false}));
                          }},
                      FoundAgainCase{"chosen_search_result",
                                     [](AppHarness& h) {
                                       // Fills the search box directly and chooses result 0
                                       // through the panel command, as a user pick would.
                                       set_search_results(h.app.search_box, {found_again()});
                                       h.app.run_panel_command(panel_command::Search{search_target::Result{0}},
                                                               h.state);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace maps::app
