/*
 * Tests write_creating_parent, which writes bytes to a path, creates any missing directories, and
 * replaces an existing file so that a concurrent reader sees the whole old or the whole new
 * content. Each test works in a fresh temporary directory. Directory entries are counted to show
 * that nothing but the target is left beside it, whether the write succeeds or fails.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "kavra_ui/fs/atomic_write.h"
#include "support/temp_dir.h"

namespace {

using kavra_ui::fs::write_creating_parent;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a missing file gives an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::size_t entries_in(const std::filesystem::path& dir) {
  // Counts only the direct entries of dir, without descending into subdirectories.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

class AtomicWrite : public testing::Test {
 protected:
  support::TempDir dir{"kavra-atomic"};
};

TEST_F(AtomicWrite, CreatesMissingParentsAndLeavesNoTemporary) {
  const auto target = dir / "a/b/c/shot.png";
  ASSERT_TRUE(write_creating_parent(target, bytes_of("first")));
  EXPECT_EQ(read_file(target), "first");
  // The file itself is the single entry, so no temporary file remains in the created parent.
  EXPECT_EQ(entries_in(target.parent_path()), 1u);
}

TEST_F(AtomicWrite, ReplacesAnExistingFileWhole) {
  const auto target = dir / "shot.png";
  ASSERT_TRUE(write_creating_parent(target, bytes_of(std::string(100000, 'x'))));
  ASSERT_TRUE(write_creating_parent(target, bytes_of("short")));
  EXPECT_EQ(read_file(target), "short");
  // Shrinking from 100000 bytes to 5 shows that no tail of the old content survives.
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST_F(AtomicWrite, ReadersSeeOldOrNewContentNeverAPart) {
  const auto target = dir / "shot.png";
  const std::string a(256 * 1024, 'a');
  const std::string b(128 * 1024, 'b');
  ASSERT_TRUE(write_creating_parent(target, bytes_of(a)));
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!done) {
      const auto seen = read_file(target);
      // A missing target reads as empty and counts as torn here. The test therefore also requires
      // that the target never vanishes while it is being replaced.
      if (seen != a && seen != b) ++torn;
    }
  });
  // Writes alternate between b (at i = 0) and a. The sizes differ, 128 KiB against 256 KiB, so a
  // partial write shows up as a wrong length or a mix of the two.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_creating_parent(target, bytes_of(i % 2 ? a : b)));
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(AtomicWrite, ParentThatIsAFileFailsAndChangesNothing) {
  const auto blocker = dir / "file";
  ASSERT_TRUE(write_creating_parent(blocker, bytes_of("keep")));
  // The parent path is a regular file, so the directories cannot be created. The blocker must keep
  // its content.
  const auto result = write_creating_parent(blocker / "shot.png", bytes_of("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(read_file(blocker), "keep");
}

TEST_F(AtomicWrite, TargetThatIsADirectoryFailsAndRemovesTheTemporary) {
  const auto target = dir / "taken";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target / "inside");
  // The target is a non-empty directory and cannot be replaced. Afterwards dir holds only that
  // directory, so no temporary file was left behind.
  ASSERT_FALSE(write_creating_parent(target, bytes_of("x")));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

}  // namespace
