/*
 * Starts programs and forked children for tests and collects their results. Each child leads its
 * own process group and gets a parent-death signal. Its stdin is /dev/null, and its stdout and
 * stderr go to files or to a pipe. A start failure before exec is reported back as errno through a
 * close-on-exec pipe. Children are checked with WNOWAIT, so the group stays intact until `reap`
 * kills what remains and collects the status. `ChildProcess` owns one started program with its
 * output files. `VirtualDisplay` runs a virtual X server whose display name feeds
 * `window_environment`.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace support {

namespace {

using namespace std::chrono_literals;

// Returns the whole file as bytes; an unreadable file gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A normal exit gives its code; a death by signal gives 128 plus the signal number, e.g. SIGKILL
// (9) gives 137.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Resolved in the parent before fork, so a missing program throws here and not in the child. A
// name containing a slash is used as given, an empty PATH entry means the current directory, and
// an unset PATH falls back to /usr/bin:/bin.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = (std::filesystem::path(dir.empty() ? "." : dir) / program).string();
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("cannot start " + program + ": not found in PATH");
}

// Copies the current environment, dropping entries without '=', and lets `extra` override by name.
// The map also yields the entries sorted by name.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) merged[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

// The pointers point into `strings`, which must outlive the result and stay unresized; the
// trailing null ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child's failure before exec: errno to the parent through `report`.
[[noreturn]] void fail_in_child(int report) {
  // Saved first, because the write below may change errno.
  const int code = errno;
  [[maybe_unused]] const auto written = ::write(report, &code, sizeof code);
  ::_exit(127);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become(const char* path, char* const* argv, char* const* envp, pid_t parent, int death_signal,
                         const char* out, const char* err, int out_pipe, int report) {
  // Every failure before exec sends errno to the parent and exits with 127.
  auto fail = [report] { fail_in_child(report); };
  ::setpgid(0, 0);
  // The child receives death_signal when the parent thread dies.
  if (::prctl(PR_SET_PDEATHSIG, death_signal) != 0) fail();
  // The test may have died before the line above took effect.
  if (::getppid() != parent) ::_exit(127);
  // stdin comes from /dev/null, so the child never reads the test's terminal.
  const int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0) fail();
  // out_pipe is -1 unless the caller asked for a pipe; the file path is used otherwise.
  const int out_fd = out_pipe >= 0 ? out_pipe : ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail();
  // Nothing else of the test's stays open in the child: a pipe end held by a child would keep
  // the test's reader from ever seeing the end of it.
  ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execve(path, argv, envp);
  // Reached only if execve failed. close_range merely marked descriptors close-on-exec, so
  // `report` is still open to carry errno.
  fail_in_child(report);
}

// Whether the child has exited, leaving it unreaped so that its process group id stays its own.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  // WNOHANG makes this a poll; si_pid equals pid only once the child has exited.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Kills what is left of the exited child's group, then reaps the child.
int reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  // Retries on EINTR, so the returned status is always that of the reaped child.
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return decode_status(raw);
}

}  // namespace

// Pipes stdout so the caller can read the server's first output line. SIGTERM on the test's death
// gives the server a chance to shut down.
StartOptions StartOptions::server() {
  StartOptions options;
  options.pipe_stdout = true;
  options.death_signal = SIGTERM;
  return options;
}

StartedProcess start_process(const std::string& program, const std::vector<std::string>& args,
                             const StartOptions& options) {
  const std::string path = resolve(program);
  // argv[0] is the name as given, not the resolved path.
  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  auto env_storage = environment_with(options.env);
  const auto argv = pointers(argv_storage);
  const auto envp = pointers(env_storage);
  // An empty path sends that stream to /dev/null.
  const std::string out = options.stdout_file.empty() ? "/dev/null" : options.stdout_file.string();
  const std::string err = options.stderr_file.empty() ? "/dev/null" : options.stderr_file.string();

  int report[2];
  // O_CLOEXEC on the report pipe makes a successful exec close the child's write end.
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + program + ": no pipe");
  int out_pipe[2] = {-1, -1};
  if (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error("cannot start " + program + ": no pipe");
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Never returns: become either execs or exits.
    become(path.c_str(), argv.data(), envp.data(), parent, options.death_signal, out.c_str(), err.c_str(), out_pipe[1],
           report[1]);
  }
  ::close(report[1]);
  // The parent closes its copy of the write end, so the reader sees end-of-file once the child
  // closes its own.
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (pid < 0) {
    ::close(report[0]);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    throw std::runtime_error("cannot start " + program + ": fork failed");
  }
  // Either side may set the group first; the other's call then changes nothing.
  ::setpgid(pid, pid);
  int code = 0;
  ssize_t got = 0;
  // A read of 0 bytes means every write end closed without a report, as a successful exec does; a
  // full int is the child's errno.
  while ((got = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // The failed child has already exited with 127, so it is reaped before throwing.
  if (got > 0) {
    ::waitpid(pid, nullptr, 0);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(code));
  }
  // stdout_fd is -1 when no pipe was asked for.
  return {pid, out_pipe[0]};
}

// Runs `work` in a forked copy of the test. The child leads its own group, dies with SIGKILL if
// the parent dies, and exits through _exit with work's return value, which skips destructors and
// atexit handlers. Only the low 8 bits of that value reach the parent.
pid_t fork_child(const std::function<int()>& work) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::_exit(work());
  }
  // Checked after the child branch, since a failed fork returns -1 only in the parent.
  if (pid < 0) throw std::runtime_error("fork failed");
  ::setpgid(pid, pid);
  return pid;
}

// Polls every 5 ms. On timeout it returns nullopt and leaves the child running and unreaped; a
// zero timeout checks once.
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!has_exited(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return reap(pid);
}

// Signals the whole group, falling back to the process alone when the group cannot be signalled.
// After the grace period, reap sends SIGKILL to the group and waits.
int end_process(pid_t pid, int signo, std::chrono::milliseconds grace) {
  if (::kill(-pid, signo) != 0) ::kill(pid, signo);
  if (auto status = reap_within(pid, grace)) return *status;
  return reap(pid);
}

// Reads one byte at a time, so nothing past the newline is taken from fd. The returned line
// excludes the newline. The call throws on timeout or on end-of-file.
std::string read_line_within(int fd, std::chrono::milliseconds timeout, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      throw std::runtime_error(fmt::format("no {} within {} ms", what, timeout.count()));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout (0) loops back to the deadline check, which then throws.
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(fmt::format("no {}: the process closed its output first", what));
    if (c == '\n') return line;
    line += c;
  }
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::filesystem::path& output_dir) {
  // Numbers each start, so repeated runs of one program write separate files, e.g. "app-1.out"
  // then "app-2.out".
  static int serial = 0;
  const auto stem = program.filename().string() + "-" + std::to_string(++serial);
  out_ = output_dir / (stem + ".out");
  err_ = output_dir / (stem + ".err");
  pid_ = start_process(program.string(), args, {.env = env, .stdout_file = out_, .stderr_file = err_}).pid;
}

ChildProcess::~ChildProcess() {
  // A child not yet reaped is killed with its group and reaped at once.
  if (!status_) end_process(pid_, SIGKILL, 0ms);
}

void ChildProcess::signal(int signo) const {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (!status_) ::kill(pid_, signo);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  // Caches the status; once it is set, later calls return it without waiting.
  if (!status_) status_ = reap_within(pid_, timeout);
  return status_;
}

std::string ChildProcess::stdout_text() const { return read_file(out_); }
std::string ChildProcess::stderr_text() const { return read_file(err_); }

long ChildProcess::cpu_ticks() const {
  const std::string all = read_file(fmt::format("/proc/{}/stat", pid_));
  // The command name may hold blanks; it ends with the last ')'.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // The stream starts at field 3. Fields 14 and 15 are user and system time in clock ticks.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

std::filesystem::path built_program(std::string_view relative) {
  // Joins `relative` onto the directory in KAVRA_BINARY_DIR.
  return std::filesystem::path(KAVRA_BINARY_DIR) / relative;
}

ChildProcess run_headless(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, const std::map<std::string, std::string>& extra_env) {
  // Empty display variables keep the program off any display. The session bus address points at a
  // path under dir that this code never creates, and the data and cache directories are kept under
  // dir. extra_env overrides any of these.
  std::map<std::string, std::string> env{{"DISPLAY", ""},
                                         {"WAYLAND_DISPLAY", ""},
                                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"XDG_CACHE_HOME", (dir / "cache").string()}};
  for (const auto& [name, value] : extra_env) env[name] = value;
  return ChildProcess(program, args, env, dir);
}

std::map<std::string, std::string> window_environment(const VirtualDisplay& display, std::string_view bus_address,
                                                      const std::filesystem::path& dir,
                                                      const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env{{"DISPLAY", display.name()},
                                         {"DBUS_SESSION_BUS_ADDRESS", std::string(bus_address)},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"XDG_CACHE_HOME", (dir / "cache").string()},
                                         {"SDL_VIDEODRIVER", "x11"}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

VirtualDisplay::VirtualDisplay() {
  // The server writes its display number once it accepts clients. It never resets: by default
  // an X server starts over as its last client leaves, and refuses a client that connects
  // meanwhile, as a program started again right after the closing one does.
  const auto started =
      start_process("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                    StartOptions::server());
  pid_ = started.pid;
  try {
    // -displayfd 1 makes the server write its display number to fd 1, which is the pipe set up by
    // StartOptions::server; that number N becomes the name ":N".
    name_ = fmt::format(":{}", read_line_within(started.stdout_fd, 30s, "display number from Xvfb"));
  } catch (...) {
    ::close(started.stdout_fd);
    // Kills the half-started server before rethrowing, so no server outlives a failed constructor.
    end_process(pid_, SIGKILL, 0ms);
    throw;
  }
  ::close(started.stdout_fd);
}

// SIGTERM first, with 5 s for the server to exit before the group is killed.
VirtualDisplay::~VirtualDisplay() { end_process(pid_, SIGTERM, 5s); }

}  // namespace support
