// Reading a file to open it: what is refused and why, without ever blocking, and the path
// that identifies an open document.

#include "Document/DocumentFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orza {
namespace {

namespace fs = std::filesystem;

TEST(DocumentFile, ReadsRegularFilesWhole)
{
  test::TempDir dir;
  std::string big(300 * 1024, 'x'); // more than one read buffer
  big[0] = '#';
  big.back() = '\0';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty.md", ""}, {"small.md", "# Hello\n"}, {"big.md", big}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto result = DocumentFile::read(dir.write(row.name, row.bytes));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, row.bytes);
    EXPECT_EQ(result.reason, "");
  }
}

TEST(DocumentFile, RefusesWhatIsNotAReadableRegularFileWithoutBlocking)
{
  test::TempDir dir;
  fs::create_directory(dir.file("folder.md"));
  ASSERT_EQ(mkfifo(dir.file("pipe.md").c_str(), 0600), 0);
  fs::create_symlink(dir.file("loop.md"), dir.file("loop.md"));

  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = dir.file("socket.md").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.file("missing.md"), "The file does not exist."},
      {dir.file("missing-folder/a.md"), "The file does not exist."},
      {dir.file("folder.md"), "It is a folder, not a file."},
      {dir.file("pipe.md"), "It is not a regular file."}, // no writer: a blocking open would hang
      {"/dev/zero", "It is not a regular file."},         // endless: reading it would never end
      {dir.file("loop.md"), "It is a link that points back at itself."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    auto result = DocumentFile::read(row.path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, row.reason);
    EXPECT_EQ(result.bytes, "");
  }
  // A socket cannot be opened at all; any refusal will do, as long as it does not block.
  EXPECT_FALSE(DocumentFile::read(socketPath).ok);
  close(listener);
}

TEST(DocumentFile, RefusesAFileWithoutReadPermission)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every file";
  test::TempDir dir;
  auto path = dir.write("secret.md", "# Secret\n");
  fs::permissions(path, fs::perms::none);
  auto result = DocumentFile::read(path);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "You do not have permission to read it.");
}

// "notes.md#install" from the command line, or from a second instance as the path of a file.
TEST(DocumentFile, APathMayEndInTheHeadingToOpenAtUnlessAFileHasThatName)
{
  test::TempDir dir;
  const std::string notes = dir.write("notes.md", "# Notes\n").string();
  const std::string hashed = dir.write("a#b.md", "# A file with # in its name\n").string();
  const std::string folder = dir.write("c#d/e.md", "# In a folder with #\n").string();
  struct Case {
    std::string given;
    std::string path;
    std::string fragment;
  };
  const Case cases[] = {
      {notes, notes, ""},
      {notes + "#install", notes, "install"},
      {notes + "#fs.readfilesyncpath-options", notes, "fs.readfilesyncpath-options"},
      {notes + "#", notes, ""},
      // Only the last "#" starts a heading, and "notes.md#a" is no file: nothing to split.
      {notes + "#a#b", notes + "#a#b", ""},
      {hashed, hashed, ""},
      {hashed + "#usage", hashed, "usage"},
      {folder + "#top", folder, "top"},
      {dir.file("missing.md#install").string(), dir.file("missing.md#install").string(), ""},
      {"#install", "#install", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const DocumentFile::Target target = DocumentFile::target(c.given);
    EXPECT_EQ(target.path, c.path);
    EXPECT_EQ(target.fragment, c.fragment);
  }
}

TEST(DocumentFile, CanonicalPathResolvesLinksAndRelativeParts)
{
  test::TempDir dir;
  auto real = dir.write("notes/plan.md", "x");
  std::string canonicalReal = fs::canonical(real).string();
  fs::create_symlink(real, dir.file("link.md"));
  fs::create_directory_symlink(dir.file("notes"), dir.file("alias"));

  const std::string cases[] = {
      real.string(),
      dir.file("link.md").string(),
      dir.file("alias/plan.md").string(),
      (dir.path() / "notes/../notes/./plan.md").string(),
      (dir.path() / "notes//plan.md").string(),
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DocumentFile::canonicalPath(path), canonicalReal);
  }

  // A missing file keeps its name, made absolute and tidied, so an alert can still name it.
  std::string missing = (fs::canonical(dir.path()) / "gone.md").string();
  EXPECT_EQ(DocumentFile::canonicalPath((dir.path() / "notes/../gone.md").string()), missing);

  auto previous = fs::current_path();
  fs::current_path(dir.file("notes"));
  EXPECT_EQ(DocumentFile::canonicalPath("plan.md"), canonicalReal);
  fs::current_path(previous);
}

} // namespace
} // namespace orza
