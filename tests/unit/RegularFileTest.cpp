// The one reader of whole files: what it refuses without reading, how it treats a limit, and a
// file that changes size while it is read.

#include "Support/RegularFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orza {
namespace {

namespace fs = std::filesystem;
using Status = RegularFile::Status;

TEST(RegularFile, ReadsWholeFilesAndRefusesOthersByTheirType)
{
  test::TempDir dir;
  std::string big(3 * 256 * 1024 + 17, 'x'); // several slices
  const auto small = dir.write("small.md", "# Hi\n");
  const auto large = dir.write("large.md", big);
  const auto empty = dir.write("empty.md", "");
  fs::create_directory(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    Status status;
    int error;
    std::string bytes;
  };
  const Case cases[] = {
      {small, Status::Read, 0, "# Hi\n"},
      {large, Status::Read, 0, big},
      {empty, Status::Read, 0, ""},
      {dir.file("folder"), Status::IsDirectory, 0, ""},
      {dir.file("pipe"), Status::NotRegular, 0, ""}, // no writer: a blocking open would hang
      {"/dev/zero", Status::NotRegular, 0, ""},      // endless
      {dir.file("missing.md"), Status::SystemError, ENOENT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RegularFile::Options yielding;
    yielding.yieldBetweenSlices = true;
    for (const auto& options : {RegularFile::Options{}, yielding}) {
      auto result = RegularFile::read(c.path, options);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(result.bytes, c.bytes);
      EXPECT_EQ(result.ok(), c.status == Status::Read);
    }
  }
}

TEST(RegularFile, AFileOverTheLimitIsRefusedFromItsSizeWithTheSizeKnown)
{
  test::TempDir dir;
  const auto path = dir.write("notes.md", std::string(1000, 'a'));
  struct Case {
    std::uint64_t limit;
    Status status;
  };
  for (const Case& c : {Case{999, Status::TooLarge}, Case{1000, Status::Read},
                        Case{5000, Status::Read}, Case{0, Status::TooLarge}}) {
    SCOPED_TRACE(c.limit);
    RegularFile::Options options;
    options.maxBytes = c.limit;
    auto result = RegularFile::read(path, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.size, 1000u);
    EXPECT_EQ(result.bytes.size(), c.status == Status::Read ? 1000u : 0u);
    EXPECT_GT(result.modifiedMicros, 0);
  }

  // A sparse file of a hundred gigabytes is refused without reading a byte of it.
  const auto sparse = dir.write("sparse.md", "");
  ASSERT_EQ(truncate(sparse.c_str(), off_t(100) << 30), 0);
  RegularFile::Options options;
  options.maxBytes = 128u << 20;
  auto result = RegularFile::read(sparse, options);
  EXPECT_EQ(result.status, Status::TooLarge);
  EXPECT_EQ(result.size, std::uint64_t(100) << 30);
}

TEST(RegularFile, AFileWhoseSizeTheKernelDoesNotKnowIsReadToItsEnd)
{
  // Files under /proc report a size of 0 and still have content: the reader follows the bytes,
  // not the size, which is also how a file that grows while it is read is read whole.
  auto result = RegularFile::read("/proc/self/status");
  ASSERT_EQ(result.status, Status::Read);
  EXPECT_EQ(result.size, 0u);
  EXPECT_NE(result.bytes.find("Name:"), std::string::npos);

  RegularFile::Options options;
  options.maxBytes = 8;
  EXPECT_EQ(RegularFile::read("/proc/self/status", options).status, Status::TooLarge)
      << "a file that proves longer than the limit while read is refused too";
}

} // namespace
} // namespace orza
