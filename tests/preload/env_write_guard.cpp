// Preloaded into a program under test: writes a line to standard error for every write to the
// environment, with the number of threads the program runs at that moment. glibc's setenv may
// move the array of variables while another thread's getenv walks it, so a write beside a
// second thread can crash a library far from the write.

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace {

int running_threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

void report(const char* call, const char* name) {
  char line[512];
  const int threads = running_threads();
  const int length = std::snprintf(line, sizeof line, "environment written: %s(%s) with %d thread%s\n", call,
                                   name != nullptr ? name : "", threads, threads == 1 ? "" : "s");
  if (length > 0) {
    [[maybe_unused]] const auto written = write(2, line, static_cast<size_t>(length));
  }
}

template <class Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept {
  report("setenv", name);
  static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
  return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) noexcept {
  report("unsetenv", name);
  static const auto real = next<int (*)(const char*)>("unsetenv");
  return real(name);
}

extern "C" int putenv(char* assignment) noexcept {
  report("putenv", assignment);
  static const auto real = next<int (*)(char*)>("putenv");
  return real(assignment);
}

extern "C" int clearenv() noexcept {
  report("clearenv", nullptr);
  static const auto real = next<int (*)()>("clearenv");
  return real();
}
