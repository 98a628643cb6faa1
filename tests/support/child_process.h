#pragma once
// A program of the build started as a real child process, with extra environment
// variables and its output kept in files; killed and reaped when the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& output_dir);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void signal(int signo) const;
  // The exit status (128 + signal for a killed process), or none when it is still running
  // at the deadline.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  std::string stdout_text() const;
  std::string stderr_text() const;
  // User plus system CPU time so far, in clock ticks (from /proc).
  long cpu_ticks() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// A program of the build, by its path under the build directory ("tests/launch_probe").
std::filesystem::path built_program(std::string_view relative);

// Starts a program of the build with no display and no session bus, its data and cache kept
// under `dir`, where its output goes too: shot mode and the command line must need neither.
ChildProcess run_headless(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir);

// An X server of the test's own (Xvfb) on a free display number.
class VirtualDisplay {
 public:
  VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace support
