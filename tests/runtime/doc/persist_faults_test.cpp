// The document file under what users and other programs do to it: a copy that lives on beside
// the original, a second writer this process cannot see, the file moved aside, deleted or
// replaced while open, damage while another process has it open, a file of a newer build and
// a file found with a wider mode.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/persist/persist.h"
#include "support/child_process.h"
#include "support/persist_checks.h"
#include "support/temp_dir.h"
#include "support/test_name.h"

namespace doc = kavra_ui::doc;
namespace persist = kavra_ui::persist;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using support::has_key;
using support::mode_of;

// ASSERT_TRUE inside a void helper only returns from the helper, so every caller wraps it in
// ASSERT_NO_FATAL_FAILURE to stop the test as well. The message after the second assertion reads
// committed.error() only when the commit failed.
void commit_key(doc::Document& d, const std::string& key) {
  ASSERT_TRUE(d.put(doc::ROOT, key, true));
  auto committed = d.commit();
  ASSERT_TRUE(committed) << key << ": " << committed.error().message;
}

// Opens its own SQLite connection, outside the persist layer, so a test can change the file behind
// the back of any document that has it open; the connection is closed before the helper returns.
void sql(const fs::path& file, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class PersistFaults : public testing::Test {
 protected:
  doc::Document open(const fs::path& file) {
    auto d = persist::open_file_with_notice(file);
    // gtest evaluates the streamed message only on failure, so the ternary and the dereference of
    // notice on the next line run only when there is something to read.
    EXPECT_TRUE(d) << (d ? "" : d.error().message);
    // A failed opening yields an empty document, so the test goes on and reports its later
    // expectations rather than crashing.
    if (!d) return {};
    EXPECT_FALSE(d->notice) << *d->notice;
    return std::move(d->document);
  }

  support::TempDir dir_{"kavra-persist-faults"};
  fs::path file_ = dir_ / "document.sqlite";
};

// A backup restored beside the original, or the file carried to a second machine: both go on
// taking changes, and each merges the other.
TEST_F(PersistFaults, ACopyAndItsOriginalEachTakeChangesThenMergeBothWaysAndConverge) {
  {
    auto d = open(file_);
    for (int k = 0; k < 5; ++k) ASSERT_NO_FATAL_FAILURE(commit_key(d, fmt::format("shared {}", k)));
  }
  const fs::path copy = dir_ / "copy.sqlite";
  // The copy is taken after the first scope has dropped its document, so it holds all five shared
  // commits.
  fs::copy_file(file_, copy);
  {
    auto original = open(file_);
    auto copied = open(copy);
    for (int k = 0; k < 3; ++k) {
      ASSERT_NO_FATAL_FAILURE(commit_key(original, fmt::format("original {}", k)));
      ASSERT_NO_FATAL_FAILURE(commit_key(copied, fmt::format("copy {}", k)));
    }
    auto into_original = original.merge(copied);
    ASSERT_TRUE(into_original) << into_original.error().message;
    auto into_copy = copied.merge(original);
    ASSERT_TRUE(into_copy) << into_copy.error().message;
    EXPECT_EQ(original.heads(), copied.heads());
  }
  auto original = open(file_);
  auto copied = open(copy);
  EXPECT_EQ(original.heads(), copied.heads());
  EXPECT_EQ(*original.keys(doc::ROOT), *copied.keys(doc::ROOT));
  // Five shared keys plus three from each side: 5 + 3 + 3 = 11.
  EXPECT_EQ(original.keys(doc::ROOT)->size(), 11u);
}

// A writer in another pid namespace (a container, a second host on a shared home) cannot be
// seen by this process: it still writes under an actor no one else holds.
TEST_F(PersistFaults, ASecondWriterWhosePidIsNotVisibleLosesNothing) {
  auto mine = open(file_);
  ASSERT_NO_FATAL_FAILURE(commit_key(mine, "mine before"));
  const pid_t child = support::fork_child([&] {
    // unshare(CLONE_NEWPID) leaves the calling process where it is; only children forked
    // afterwards enter the new namespace. Failure returns 77, which the parent turns into a skip.
    if (::unshare(CLONE_NEWPID) != 0) return 77;
    // The first child in the new namespace is its pid 1; this process's pid means nothing there.
    const pid_t inner = ::fork();
    if (inner == 0) {
      auto theirs = persist::open_file(file_);
      bool ok = theirs.has_value();
      // The loop stops at the first put or commit that fails, and the grandchild exits 1.
      for (int k = 0; ok && k < 3; ++k) ok = theirs->put(doc::ROOT, fmt::format("theirs {}", k), true) && theirs->commit();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Status 2 means the inner fork or the wait failed; status 3 means the inner child did not
    // exit normally.
    if (inner < 0 || ::waitpid(inner, &status, 0) != inner) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  });
  const auto status = support::reap_within(child, std::chrono::seconds(60));
  // With no status within 60 seconds, the child is killed so it cannot outlive the test.
  if (!status) support::end_process(child, SIGKILL, std::chrono::milliseconds(0));
  if (status == 77) GTEST_SKIP() << "no pid namespace of the test's own can be made here";
  ASSERT_EQ(status, 0) << "the other writer's exit status";
  ASSERT_NO_FATAL_FAILURE(commit_key(mine, "mine after"));
  // Replacing the document drops the first opening, so the check below reads the file as a fresh
  // opening would.
  mine = doc::Document();

  auto opened = persist::open_file_with_notice(file_);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_FALSE(opened->notice) << *opened->notice;
  for (const char* key : {"mine before", "mine after", "theirs 0", "theirs 1", "theirs 2"}) {
    EXPECT_TRUE(has_key(opened->document, key)) << key;
  }
}

struct UnderAWriter {
  const char* name;
  void (*fault)(const fs::path& file, const fs::path& dir);
  bool replaced;  // the path holds another document afterwards, with the key "replacement"
};

void move_file(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

const std::vector<UnderAWriter> kUnderAWriter = {
    {"moved aside alone", [](const fs::path& f, const fs::path& d) { move_file(f, d / "aside.sqlite"); }, false},
    {"moved aside with its log",
     [](const fs::path& f, const fs::path& d) {
       move_file(f, d / "aside.sqlite");
       for (const char* suffix : {"-wal", "-shm"}) {
         // The log files are moved only when they exist at that moment.
         if (fs::exists(f.string() + suffix)) move_file(f.string() + suffix, d / (std::string("aside.sqlite") + suffix));
       }
     },
     false},
    {"deleted", [](const fs::path& f, const fs::path&) { fs::remove(f); }, false},
    {"deleted with its directory", [](const fs::path& f, const fs::path&) { fs::remove_all(f.parent_path()); }, false},
    {"replaced by another document",
     [](const fs::path& f, const fs::path& d) {
       const fs::path other = d / "other.sqlite";
       {
         // The replacement is built and closed in its own scope before it is renamed over the path
         // the test's document still has open.
         auto replacement = persist::open_file(other);
         ASSERT_TRUE(replacement);
         ASSERT_NO_FATAL_FAILURE(commit_key(*replacement, "replacement"));
       }
       move_file(other, f);
     },
     true},
};

class FileUnderAWriter : public PersistFaults, public testing::WithParamInterface<UnderAWriter> {};

TEST_P(FileUnderAWriter, NoCommitIsReportedThatTheNextOpeningDoesNotFind) {
  const fs::path file = dir_ / "data" / "document.sqlite";
  // The file lives in its own subdirectory so that the "deleted with its directory" case removes
  // only that subdirectory and not the temporary directory.
  fs::create_directories(file.parent_path());
  std::vector<std::string> reported;
  {
    auto d = open(file);
    for (int k = 0; k < 3; ++k) {
      ASSERT_NO_FATAL_FAILURE(commit_key(d, fmt::format("before {}", k)));
      reported.push_back(fmt::format("before {}", k));
    }
    ASSERT_NO_FATAL_FAILURE(GetParam().fault(file, dir_.path()));
    for (int k = 0; k < 3; ++k) {
      const std::string key = fmt::format("after {}", k);
      ASSERT_TRUE(d.put(doc::ROOT, key, true));
      // Only keys whose commit reported success are recorded; the reopening below must find each
      // of them.
      if (d.commit()) reported.push_back(key);
    }
    // Three commits before the fault and three after give 6, so every commit after the fault must
    // also succeed.
    EXPECT_EQ(reported.size(), 6u) << "the file could be written again at its path";
  }
  ASSERT_TRUE(fs::exists(file));
  // Whatever path the file took back, it must end up readable and writable by the owner only.
  EXPECT_EQ(mode_of(file), 0600u);
  auto reopened = open(file);
  for (const auto& key : reported) EXPECT_TRUE(has_key(reopened, key)) << key;
  EXPECT_EQ(has_key(reopened, "replacement"), GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileUnderAWriter, testing::ValuesIn(kUnderAWriter),
                         [](const auto& info) { return support::test_name(info.param.name); });

// A process that finds the file damaged while another one has it open leaves it where it is:
// the other one goes on writing into it.
TEST_F(PersistFaults, ADamagedFileThatAnotherOpeningHoldsStaysWhereItIs) {
  auto holder = open(file_);
  for (int k = 0; k < 3; ++k) ASSERT_NO_FATAL_FAILURE(commit_key(holder, fmt::format("k{}", k)));
  // secure_delete makes SQLite overwrite freed content, so the earlier bytes of the third row do
  // not linger in the file. Meanwhile holder keeps the file open.
  sql(file_, "PRAGMA secure_delete=ON; UPDATE changes SET bytes = x'0102' WHERE rowid = 3");

  auto second = persist::open_file_with_notice(file_);
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_TRUE(second->notice);
  EXPECT_NE(second->notice->find("open in another window"), std::string::npos) << *second->notice;
  // Only the third of the three committed rows was overwritten, so the notice is expected to
  // report two of three read.
  EXPECT_NE(second->notice->find("2 of 3"), std::string::npos) << *second->notice;
  EXPECT_TRUE(has_key(second->document, "k1"));
  // No entry in the directory may carry ".damaged-" in its name; the file is not set aside while
  // another opening holds it.
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos) << e.path();
  }
  // The holder's commit must still succeed on the same file.
  ASSERT_NO_FATAL_FAILURE(commit_key(holder, "still written"));
}

TEST_F(PersistFaults, AFileOfANewerBuildIsLeftByteIdenticalAndTheNoticeSaysSo) {
  {
    auto d = open(file_);
    for (int k = 0; k < 12; ++k) ASSERT_NO_FATAL_FAILURE(commit_key(d, fmt::format("place {}", k)));
  }
  sql(file_, "PRAGMA user_version=99");
  // The bytes are taken after the version is raised, so the later comparison covers only what the
  // opening below does.
  const auto bytes = read_file(file_);

  {
    auto opened = persist::open_file_with_notice(file_);
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(opened->notice);
    EXPECT_NE(opened->notice->find("written by a newer version"), std::string::npos) << *opened->notice;
    EXPECT_NE(opened->notice->find("changes will not be kept"), std::string::npos) << *opened->notice;
    // The document in memory takes changes; none reaches the file.
    ASSERT_NO_FATAL_FAILURE(commit_key(opened->document, "in memory"));
  }
  EXPECT_TRUE(read_file(file_) == bytes) << "the newer file was changed";
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    const auto name = e.path().filename().string();
    // Only the file itself and its "-lock" file may remain; any "-wal" or "-shm" file would fail
    // the test.
    EXPECT_TRUE(name == "document.sqlite" || name == "document.sqlite-lock") << name;
  }
}

TEST_F(PersistFaults, AFileFoundWithAWiderModeIsNarrowedWithItsLogBeforeSqliteWritesThem) {
  {
    auto d = open(file_);
    ASSERT_NO_FATAL_FAILURE(commit_key(d, "a"));
  }
  // The file is widened to 0644 while no document has it open; the next opening is expected to
  // narrow it again.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  auto d = open(file_);
  ASSERT_NO_FATAL_FAILURE(commit_key(d, "b"));
  // The empty suffix checks the file itself; the others check the log, shared-memory and lock
  // files beside it.
  for (const char* suffix : {"", "-wal", "-shm", "-lock"}) {
    EXPECT_EQ(mode_of(file_.string() + suffix), 0600u) << suffix;
  }
}

}  // namespace
