// The launcher as a real process: the probe application under a virtual display and a
// private session bus, driven through the bus and relaunched; and shot mode without either.

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "kavra_ui/bus/bus.h"
#include "probe_fixture.h"
#include "support/png_decode.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using namespace probe_test;
using support::wait_until;

// The first block runs the probe and ends it. The second block launches again with --marker and
// expects the notes written through the bus in the first run, so the document outlives a restart.
// The name "Probe (flags)" shows that the new arguments were taken.
TEST_F(ProbeUnderDisplay, DrivenThroughTheBusAndRelaunchedKeepsItsDocument) {
  {
    auto probe = launch();
    BusClient client(bus.address());
    ASSERT_TRUE(client.wait_for_name(app_id, 30s)) << probe->stderr_text();

    // InvokeAction takes the action kind and its JSON argument as bytes. The unparsable "{" must
    // be refused with an error naming the kind, and an unknown kind must be refused.
    auto written = client.app_call(
        shell, "InvokeAction", g_variant_new("(s@ay)", "probe.note", bytes_variant(R"({"key":"a","text":"alpha"})")));
    EXPECT_TRUE(written->ok()) << written->error;
    auto refused = client.app_call(shell, "InvokeAction", g_variant_new("(s@ay)", "probe.note", bytes_variant("{")));
    EXPECT_FALSE(refused->ok());
    EXPECT_NE(refused->error.find("probe.note"), std::string::npos) << refused->error;
    auto unknown = client.app_call(shell, "InvokeAction", g_variant_new("(s@ay)", "nobody.kind", bytes_variant("")));
    EXPECT_FALSE(unknown->ok());

    // Echoing "hello" leaves a note keyed echo, which the listing below expects beside note a.
    auto echoed = client.app_call(application, "ActivateAction", activate("probe.echo", "hello", {}));
    EXPECT_TRUE(echoed->ok()) << echoed->error;
    auto failed = client.app_call(application, "ActivateAction", activate("probe.fail", {}, {}));
    EXPECT_NE(failed->error.find("refused on purpose"), std::string::npos) << failed->error;
    // An action with no handler answers with an error naming NotSupported, which differs from
    // probe.fail's own message.
    auto unhandled = client.app_call(application, "ActivateAction", activate("probe.nothing", {}, {}));
    EXPECT_NE(unhandled->error.find("NotSupported"), std::string::npos) << unhandled->error;

    const auto resources = list_resources(client);
    EXPECT_EQ(resources[0]["name"], "Probe");
    EXPECT_EQ(note_names(resources),
              (std::map<std::string, std::string>{{"probe.note:a", "alpha"}, {"probe.note:echo", "hello"}}));
    const auto& spec = resources[0]["children"][0]["actions"][0];
    EXPECT_EQ(spec["kind"], "probe.note");
    EXPECT_EQ(spec["contract"]["scope"]["domain"], "notes");

    auto resolved = client.app_call(shell, "ResolveResource", g_variant_new("(s)", "probe.note:a"));
    ASSERT_TRUE(resolved->ok()) << resolved->error;
    gboolean found = FALSE;
    const gchar* json = nullptr;
    g_variant_get(resolved->value, "(b&s)", &found, &json);
    EXPECT_TRUE(found);
    EXPECT_EQ(nlohmann::json::parse(json)["name"], "alpha");

    // probe.later answers later: the call returns at once and its result is fetched with
    // TakeInvocationResult under the same 16-byte token. A token nobody used must answer not ready
    // rather than fail.
    const std::string token(16, '\x07');
    auto accepted = client.app_call(application, "ActivateAction", activate("probe.later", {}, token));
    ASSERT_TRUE(accepted->ok()) << accepted->error;
    auto foreign =
        client.app_call(shell, "TakeInvocationResult", g_variant_new("(@ay)", bytes_variant(std::string(16, 'x'))));
    ASSERT_TRUE(foreign->ok()) << foreign->error;
    gboolean ready = FALSE, ok = FALSE;
    const gchar* text = nullptr;
    g_variant_get(foreign->value, "(bb&s)", &ready, &ok, &text);
    EXPECT_FALSE(ready);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every 20 ms for up to 10 s. The reply is (ready, ok, text), and text points into
    // taken's reply, so it is checked before taken goes away.
    while (!ready && std::chrono::steady_clock::now() < deadline) {
      auto taken = client.app_call(shell, "TakeInvocationResult", g_variant_new("(@ay)", bytes_variant(token)));
      ASSERT_TRUE(taken->ok()) << taken->error;
      g_variant_get(taken->value, "(bb&s)", &ready, &ok, &text);
      if (ready) {
        EXPECT_TRUE(ok);
        EXPECT_STREQ(text, "finished");
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    EXPECT_TRUE(ready);

    // With nothing to do the loop sleeps: no more than a few clock ticks of CPU in a second.
    std::this_thread::sleep_for(300ms);
    // The 300 ms pause first lets the work of the calls above finish, so it is not counted in the
    // idle second.
    const long before = probe->cpu_ticks();
    std::this_thread::sleep_for(1s);
    EXPECT_LE(probe->cpu_ticks() - before, 5);

    // SIGTERM must end the probe with status 0. Leaving the braces then drops this client and the
    // child handle before the relaunch.
    probe->signal(SIGTERM);
    EXPECT_EQ(probe->wait_for(10s), 0) << probe->stderr_text();
  }
  auto again = launch({"--marker"});
  BusClient client(bus.address());
  ASSERT_TRUE(client.wait_for_name(app_id, 30s)) << again->stderr_text();
  const auto resources = list_resources(client);
  EXPECT_EQ(resources[0]["name"], "Probe (flags)");
  // Both launches use the same data directory, so these notes can only come from what the first
  // run left there.
  EXPECT_EQ(note_names(resources),
            (std::map<std::string, std::string>{{"probe.note:a", "alpha"}, {"probe.note:echo", "hello"}}));
  again->signal(SIGTERM);
  EXPECT_EQ(again->wait_for(10s), 0);
}

// A call whose arguments exceed the bound is refused on the bus thread at once, whatever it
// holds: the UI thread never sees it, keeps answering, and the document keeps what it had.
TEST_F(ProbeUnderDisplay, OversizedCallsAreRefusedBeforeTheyReachTheWindow) {
  auto probe = launch();
  BusClient client(bus.address());
  ASSERT_TRUE(client.wait_for_name(app_id, 30s)) << probe->stderr_text();
  auto kept = client.app_call(shell, "InvokeAction",
                              g_variant_new("(s@ay)", "probe.note", bytes_variant(R"({"key":"kept","text":"k"})")));
  ASSERT_TRUE(kept->ok()) << kept->error;
  // The notes before any oversized call. Each case below must leave the listing exactly like this.
  const auto notes = note_names(list_resources(client));

  // 2u << 20 is 2097152 bytes of text, twice the 1048576 the error names. The malformed case is 8
  // MiB of '{' and must be refused for its size as well.
  const std::string note_of_2_mb = R"({"key":"big","text":")" + std::string(2u << 20, 'x') + "\"}";
  const std::string malformed_8_mb(8u << 20, '{');
  struct Case {
    const char* name;
    const char* interface;
    const char* method;
    GVariant* parameters;
  };
  // The parameters are floating references that the call consumes, so each one is sent exactly
  // once.
  const Case cases[] = {
      {"note_of_2_mb", shell, "InvokeAction", g_variant_new("(s@ay)", "probe.note", bytes_variant(note_of_2_mb))},
      {"malformed_8_mb", shell, "InvokeAction", g_variant_new("(s@ay)", "probe.note", bytes_variant(malformed_8_mb))},
      {"text_of_2_mb", application, "ActivateAction", activate("probe.echo", std::string(2u << 20, 'y'), {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = std::chrono::steady_clock::now();
    auto refused = client.app_call(c.interface, c.method, c.parameters);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_FALSE(refused->ok());
    EXPECT_NE(refused->error.find("LimitsExceeded"), std::string::npos) << refused->error;
    EXPECT_NE(refused->error.find("more than the 1048576 this application takes"), std::string::npos) << refused->error;
    // The time each refusal took is recorded as a test property, so it shows in the results
    // without a fixed limit.
    RecordProperty(std::string(c.name) + "_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(note_names(list_resources(client)), notes);
  }
  // 4096 bytes under max_call_bytes leaves room for the rest of the call, so a call just within
  // the bound is still served after the refusals.
  const std::string within(kavra_ui::bus::max_call_bytes - 4096, 'w');
  auto echoed = client.app_call(application, "ActivateAction", activate("probe.echo", within, {}));
  EXPECT_TRUE(echoed->ok()) << "a call within the bound is served: " << echoed->error;
  probe->signal(SIGTERM);
  EXPECT_EQ(probe->wait_for(10s), 0) << probe->stderr_text();
}

// The window waits for the worker without ticking; only the worker's answer can wake it, and
// what it brings is drawn without any input.
TEST_F(ProbeUnderDisplay, AnAnswerOnAChannelWakesTheWaitingWindowAndIsDrawn) {
  auto probe = launch();
  BusClient client(bus.address());
  ASSERT_TRUE(client.wait_for_name(app_id, 30s)) << probe->stderr_text();
  // A successful call only means probe.reply was accepted. The drawing is seen in the line the
  // probe prints to its error output.
  auto started = client.app_call(application, "ActivateAction", activate("probe.reply", {}, {}));
  ASSERT_TRUE(started->ok()) << started->error;
  EXPECT_TRUE(wait_until(
      "the probe to draw the worker's answer",
      [&] { return probe->stderr_text().find("probe: drew the reply") != std::string::npos; }, 10s))
      << probe->stderr_text();
  probe->signal(SIGTERM);
  EXPECT_EQ(probe->wait_for(10s), 0) << probe->stderr_text();
}

// glibc's setenv may move the array of variables while another thread's getenv walks it, so the
// launcher writes the environment (the window's class) before it starts the threads that open
// the document and load the fonts. A preloaded guard reports every write with the threads then.
TEST_F(ProbeUnderDisplay, WritesTheEnvironmentOnlyWhileItRunsOneThread) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The sanitizer's runtime otherwise insists on coming first among the program's libraries.
  const std::string asan_options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  // LD_PRELOAD loads the guard into the probe, which then prints an "environment written:" line
  // for each write, with the thread count at that moment.
  auto probe = launch({}, {{"LD_PRELOAD", support::built_program("tests/libenv_write_guard.so").string()},
                           {"ASAN_OPTIONS", asan_options}});
  std::vector<std::string> windows;
  // The assignment inside the condition keeps the ids from the last try, so windows[0] below is
  // the one window found.
  ASSERT_TRUE(wait_until(
      "the probe's window", [&] { return (windows = windows_named("Probe")).size() == 1; }, 30s))
      << probe->stderr_text();
  // Closing through WM_DELETE_WINDOW instead of a signal lets the probe run its normal path to the
  // end, so its full output is read below.
  ASSERT_TRUE(close_window(windows[0]));
  ASSERT_EQ(probe->wait_for(30s), 0) << probe->stderr_text();

  std::istringstream lines(probe->stderr_text());
  std::vector<std::string> writes;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("environment written: ")) writes.push_back(line);
  }
  // The window class write must appear, which proves the guard was loaded. Every write found must
  // also have happened while one thread ran.
  EXPECT_THAT(writes, testing::Contains("environment written: setenv(SDL_VIDEO_X11_WMCLASS) with 1 thread"))
      << "the window's class is written, by the program the guard was loaded into";
  for (const auto& write : writes) EXPECT_TRUE(write.ends_with(" with 1 thread")) << write;
}

using support::read_png;

class ShotMode : public testing::Test {
 protected:
  // Runs the probe without a display or bus from any fixture, since shot mode needs neither.
  support::ChildProcess run(std::vector<std::string> args) {
    return support::run_headless(probe_program, args, dir.path());
  }
  support::TempDir dir{"kavra-shot"};
};

TEST_F(ShotMode, WritesAValidPngOfTheRequestedSizeReplacingAnOldFileWhole) {
  const auto target = dir / "out/nested/shot.png";
  std::filesystem::create_directories(target.parent_path());
  // A 1 MiB file of 'x' already sits at the target. Afterwards it must be a valid PNG and the only
  // entry in its directory, so the old bytes were replaced whole and nothing else was left beside
  // it.
  std::ofstream(target, std::ios::binary) << std::string(1 << 20, 'x');
  auto probe = run({"--shot", target.string(), "--shot-size", "320x200"});
  ASSERT_EQ(probe.wait_for(30s), 0) << probe.stderr_text();
  EXPECT_EQ(probe.stdout_text(), "probe: wrote shot to " + target.string() + "\n");
  const auto png = read_png(target);
  EXPECT_TRUE(png.valid);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 200u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "data")) << "a shot opens no document";
}

TEST_F(ShotMode, DefaultSizeAndAMissingDirectory) {
  // With no --shot-size the shot is 1280x800, and the missing directories fresh/dir are created.
  const auto target = dir / "fresh/dir/shot.png";
  auto probe = run({"--shot", target.string()});
  ASSERT_EQ(probe.wait_for(30s), 0) << probe.stderr_text();
  const auto png = read_png(target);
  EXPECT_TRUE(png.valid);
  EXPECT_EQ(png.width, 1280u);
  EXPECT_EQ(png.height, 800u);
}

TEST_F(ShotMode, AnUnwritablePathFailsWithTheMessage) {
  // A regular file stands where a directory is needed, so the PNG cannot be published and the
  // probe must exit nonzero with that message.
  std::ofstream(dir / "file") << "in the way";
  auto probe = run({"--shot", (dir / "file/shot.png").string(), "--shot-size", "16x16"});
  const auto status = probe.wait_for(30s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(probe.stderr_text().find("atomically publish png"), std::string::npos) << probe.stderr_text();
}

// One command line, the exit status it must give, and a text each output must contain. An empty
// text matches any output, since find("") returns 0.
struct CliCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string in_stdout;
  std::string in_stderr;
};

class LauncherCommandLine : public ShotMode, public testing::WithParamInterface<CliCase> {};

TEST_P(LauncherCommandLine, ExitsWithTheStatusAndTheUsage) {
  const auto& c = GetParam();
  auto probe = run(c.args);
  ASSERT_EQ(probe.wait_for(30s), c.status) << probe.stderr_text();
  EXPECT_NE(probe.stdout_text().find(c.in_stdout), std::string::npos) << probe.stdout_text();
  EXPECT_NE(probe.stderr_text().find(c.in_stderr), std::string::npos) << probe.stderr_text();
}

// Every malformed command line exits with 2, and --help alone exits 0 with the usage on standard
// output. A --label without its value prints the usage on the error output.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherCommandLine,
    testing::Values(CliCase{"help", {"--help"}, 0, "usage: ", ""},
                    CliCase{"unknown", {"--bogus"}, 2, "", "unknown argument --bogus"},
                    CliCase{"missing_value", {"--label"}, 2, "", "usage: "},
                    CliCase{"bad_size", {"--shot", "x.png", "--shot-size", "0x0"}, 2, "", "--shot-size"},
                    CliCase{"bad_theme", {"--theme", "sepia"}, 2, "", "--theme"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
