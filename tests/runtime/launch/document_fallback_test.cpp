// The first start where the document file cannot be made: a read-only data directory, a full
// disk. The window opens all the same, on a document in memory, the status tells that changes
// will not be kept, and nothing on that disk is changed.
//
// The data directory is a mount of its own in a mount namespace of the probe's own: the mount
// goes with the probe, however the test ends.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "probe_fixture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using namespace probe_test;
namespace fs = std::filesystem;

// The exit status of a child that could not set its mount up: the test is skipped then.
constexpr int kNoMount = 77;

enum class Disk { ReadOnly, Full };

struct FallbackCase {
  const char* name;
  Disk disk;
};

class DocumentFallback : public ProbeUnderDisplay, public testing::WithParamInterface<FallbackCase> {};

// Everything under a directory, as names.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out.insert(it->path().lexically_relative(dir).string());
  }
  return out;
}

// In the forked child: a private mount namespace, the data directory mounted as the case
// wants it, then the probe in place of the child. Answers only when that failed.
int mount_and_run_probe(const fs::path& data, Disk disk, const std::vector<std::string>& env,
                        const fs::path& stderr_file, int report) {
  const auto failed = [&](const char* what) {
    const std::string line = std::string(what) + ": " + std::strerror(errno) + "\n";
    (void)!::write(report, line.data(), line.size());
    return kNoMount;
  };
  if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making / private");
  if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) return failed("mounting a tmpfs");
  if (disk == Disk::Full) {
    // Filled to its last byte: the next block anyone asks for is refused.
    const int fd = ::open((data / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd < 0 || errno != ENOSPC) return failed("filling the tmpfs");
    ::close(fd);
  } else if (::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return failed("making the tmpfs read-only");
  }
  const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) return failed("opening the probe's error output");
  ::close(report);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(probe_program.c_str()), nullptr};
  ::execve(probe_program.c_str(), argv, envp.data());
  return failed("starting the probe");
}

TEST_P(DocumentFallback, OpensTheWindowOnADocumentInMemoryAndSaysChangesWillNotBeKept) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  const fs::path errors = dir / "probe.stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display.name());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
  env.push_back("XDG_DATA_HOME=" + data.string());
  env.push_back("SDL_VIDEODRIVER=x11");
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child =
      support::fork_child([&] { return mount_and_run_probe(data, GetParam().disk, env, errors, report[1]); });
  struct Ender {
    pid_t pid;
    ~Ender() {
      if (pid > 0) support::end_process(pid, SIGKILL, 0ms);
    }
  } ender{child};
  ::close(report[1]);
  // The report closes when the probe starts (close-on-exec), or brings why it did not.
  std::string why;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (char buf[256]; std::chrono::steady_clock::now() < deadline;) {
    pollfd pfd{report[0], POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n <= 0) break;
    why.append(buf, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  if (!why.empty()) {
    if (support::reap_within(child, 10s) == kNoMount) {
      ender.pid = -1;
      GTEST_SKIP() << "a tmpfs of the test's own cannot be mounted here: " << why;
    }
    FAIL() << why;
  }
  // The probe runs in its own mount namespace; its view of the data directory is reached
  // through its root.
  const fs::path seen = fs::path("/proc") / std::to_string(child) / "root" / data.relative_path();
  const std::set<std::string> before =
      GetParam().disk == Disk::Full ? std::set<std::string>{"filler"} : std::set<std::string>{};

  BusClient client(bus.address());
  const bool up = client.wait_for_name(app_id, 30s);
  std::ifstream in(errors);
  const auto read_errors = [&] {
    in.clear();
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  std::string output = read_errors();
  EXPECT_TRUE(up) << output;
  EXPECT_TRUE(support::wait_until(
      "the probe to be told about the document",
      [&] {
        output += read_errors();
        return output.find("probe: notice: ") != std::string::npos;
      },
      10s))
      << output;
  EXPECT_NE(output.find("changes will not be kept"), std::string::npos) << output;
  EXPECT_EQ(listing(seen), before) << "the opening left something on the disk";

  EXPECT_EQ(support::end_process(child, SIGTERM, 10000ms), 0) << output;
  ender.pid = -1;
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentFallback,
                         testing::Values(FallbackCase{"read_only_directory", Disk::ReadOnly},
                                         FallbackCase{"full_disk", Disk::Full}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
