// The title area of a document window.

#include "Document/WindowTitle.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(WindowTitle, NamesTheFileAndItsFolderWithHomeAsTilde)
{
  // The home folder is an argument, so the rows do not depend on who runs the test. It is matched
  // by whole path components, with or without a trailing slash, and a file directly in the root
  // shows "/" as its folder.
  const struct {
    const char* path;
    const char* home;
    const char* title;
    const char* subtitle;
  } cases[] = {
      {"/home/ann/Notes/plan.md", "/home/ann", "plan.md", "~/Notes"},
      {"/home/ann/plan.md", "/home/ann", "plan.md", "~"},
      {"/home/ann/plan.md", "/home/ann/", "plan.md", "~"},
      {"/home/anna/plan.md", "/home/ann", "plan.md", "/home/anna"}, // a prefix is not a folder
      {"/srv/docs/a b.md", "/home/ann", "a b.md", "/srv/docs"},
      {"/plan.md", "/home/ann", "plan.md", "/"},
      {"/home/ann/x/plan.md", "/", "plan.md", "/home/ann/x"}, // home "/" abbreviates nothing
      {"/home/ann/x/plan.md", "", "plan.md", "/home/ann/x"},
      {"/home/ann/Notizen/\xc3\xbc.md", "/home/ann", "\xc3\xbc.md", "~/Notizen"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(WindowTitle::title(row.path), row.title);
    EXPECT_EQ(WindowTitle::subtitle(row.path, row.home), row.subtitle);
  }
}

TEST(WindowTitle, ShowsAnUndecodableFileNameReadably)
{
  // The byte FF never occurs in UTF-8, yet a Linux file name may hold it. The title must be valid
  // UTF-8 and keep the readable parts, while what replaces the byte is left open.
  std::string title = WindowTitle::title("/tmp/bad-\xff.md");
  EXPECT_TRUE(g_utf8_validate(title.c_str(), -1, nullptr));
  EXPECT_NE(title.find("bad-"), std::string::npos);
  EXPECT_NE(title.find(".md"), std::string::npos);
}

} // namespace
} // namespace orza
