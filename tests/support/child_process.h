#pragma once
// Processes a test starts: the program under test, X servers, buses, desktop tools.
//
// Every child ends with the test, however the test ends. Each one leads a process group of its
// own (so whatever it starts in turn is ended with it) and gets a signal from the kernel the
// moment the test process dies (PR_SET_PDEATHSIG), which covers a test killed by ctest at its
// time-out. The kernel sends that signal when the *thread* that started the child ends, so
// start children from the test's own thread, not from a short-lived worker.
//
// Every wait here has a bound; the objects end and reap their child when they go.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct StartOptions {
  // Added to (or replacing entries of) the test's own environment.
  std::map<std::string, std::string> env;
  // Where standard output and error go; empty: /dev/null. Standard input is always /dev/null.
  std::filesystem::path stdout_file;
  std::filesystem::path stderr_file;
  // Standard output into a pipe instead, read through StartedProcess::stdout_fd.
  bool pipe_stdout = false;
  // What the child gets when the test process dies: servers that clean up after themselves
  // on SIGTERM (Xvfb's lock file, dbus-daemon's socket) are given that.
  int death_signal = SIGKILL;

  // For a server that prints where it listens on standard output and cleans up on SIGTERM.
  static StartOptions server();
};

struct StartedProcess {
  pid_t pid = -1;
  int stdout_fd = -1;  // the read end, when StartOptions::pipe_stdout
};

// Starts `program` (searched in PATH when it names no directory); throws when it cannot be
// started at all.
StartedProcess start_process(const std::string& program, const std::vector<std::string>& args,
                             const StartOptions& options);

// Runs `work` in a forked copy of the test process, which leads its own group and dies with the
// test like any child here; the copy exits with what `work` answers. End it with end_process or
// reap_within.
pid_t fork_child(const std::function<int()>& work);

// Sends `signo` to the child's process group, gives it `grace` to exit, then kills the group;
// answers the child's status (128 + signal for a killed one). The child is reaped.
int end_process(pid_t pid, int signo, std::chrono::milliseconds grace);

// The child's status once it has exited within `timeout` (it is then reaped, and what it
// left running in its group is killed), or none.
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds timeout);

// One line (without its newline) that a child writes to `fd`, waiting at most `timeout`;
// throws, naming `what` it waited for, when none comes in time or the pipe closes first.
std::string read_line_within(int fd, std::chrono::milliseconds timeout, std::string_view what);

// A program of the build started as a real child process, with extra environment
// variables and its output kept in files; killed and reaped when the object goes.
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
// `extra_env` adds to its environment.
ChildProcess run_headless(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, const std::map<std::string, std::string>& extra_env = {});

// An X server of the test's own (Xvfb) on a free display number, ready for clients once
// constructed; throws, saying so, when it does not come up in time.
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

// The environment of a program of the build that opens its window on `display` and talks on
// the bus at `bus_address`: its data and cache under `dir`, SDL on X11. `extra` adds to it.
std::map<std::string, std::string> window_environment(const VirtualDisplay& display, std::string_view bus_address,
                                                      const std::filesystem::path& dir,
                                                      const std::map<std::string, std::string>& extra = {});

}  // namespace support
