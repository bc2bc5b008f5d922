// Link classification against real files (the content type is sniffed from their bytes), and
// the carrying-out through a recording desktop, since the real effects leave the process.

#include "Render/LinkRouter.h"
#include "Render/LocalFileURL.h"
#include "Render/OrzaURL.h"
#include "Support/DesktopServices.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orza {
namespace {

using Kind = LinkRouter::Action::Kind;
namespace fs = std::filesystem;

// The document's folder has a space, "%", "#" and a non-ASCII letter in its name, so every
// link below also goes through the scheme's encoding and decoding.
class LinkRouterFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder = temp.path() / "My Notes 100% #1 é";
    fs::create_directories(folder);
    base = LocalFileURL::baseURL((folder / "readme.md").string());
    write("READ ME.MD", "# Title\n");
    write("b.markdown", "# B\n");
    write("a.png", test::samplePNG());
    write("clip.mov", test::sampleQuickTimeHeader());
    write("clip.mp4", test::sampleMP4Header());
    write("data.csv", "a,b\n1,2\n");
    // The length is given because the bytes hold NULs; without it the string would end after
    // "II*".
    write("photo.tif", std::string("II*\0\x08\0\0\0", 8));
    // A Nikon raw image: TIFF bytes under a type that derives from TIFF without being it.
    write("raw.nrw", std::string("II*\0\x08\0\0\0", 8));
    write("sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20));
    // When run, the script creates run.sh.ran next to itself, so a router that started it would be
    // found out by the file it leaves.
    write("run.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");
    write("tool", "#!/bin/sh\ntouch \"$0.ran\"\n");
    // With `add` the other permissions stay; the default would replace them and leave the file
    // executable but unreadable. Being executable, the scripts could really be run by mistake.
    fs::permissions(folder / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(folder / "tool", fs::perms::owner_exec, fs::perm_options::add);
    write("launch.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=touch ran\n");
    // No name to go by: only the bytes tell that this is a PNG image.
    write("picture", test::samplePNG());
    fs::create_directories(folder / "assets");
    fs::create_directories(folder / "Tool.app" / "Contents");
    // The target is never created; a symbolic link can be made without one. The link itself
    // exists, but following it finds nothing.
    fs::create_symlink(folder / "nowhere.png", folder / "dangling.png");
  }

  // Takes a name relative to the folder. The folder's name is spelled out again for TempDir, so it
  // must stay the same as in SetUp.
  void write(const std::string& name, std::string_view bytes) const
  {
    temp.write((fs::path("My Notes 100% #1 é") / name).string(), bytes);
  }
  std::string fileURL(const std::string& name) const
  {
    return OrzaURL::fileURLForPath((folder / name).string());
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }

  test::TempDir temp;
  fs::path folder;
  std::string base;
};

TEST_F(LinkRouterFiles, ClassifiesEveryKindOfLink)
{
  struct Case {
    std::string url;
    LinkRouter::Action expected;
  };
  // Used as both the link and the expected URL: a file URL to Markdown comes back unchanged, its
  // fragment included.
  const std::string fileMarkdown = fileURL("b.markdown") + "#intro";
  const Case cases[] = {
      {"https://example.org/a?b=1#c", {Kind::external, "https://example.org/a?b=1#c"}},
      {"HTTP://example.org/", {Kind::external, "HTTP://example.org/"}},
      {"MAILTO:me@example.org", {Kind::external, "MAILTO:me@example.org"}},
      // Markdown: existence is not tested, the extension is compared in lower case.
      {base + "other.md", {Kind::markdown, fileURL("other.md")}},
      {base + "READ%20ME.MD", {Kind::markdown, fileURL("READ ME.MD")}},
      {base + "x.mkdn?q=1#top", {Kind::markdown, fileURL("x.mkdn") + "#top"}},
      {fileMarkdown, {Kind::markdown, fileMarkdown}},
      // Files with a viewer.
      {base + "a.png", {Kind::openFile, fileURL("a.png")}},
      {base + "photo.tif", {Kind::openFile, fileURL("photo.tif")}},
      {base + "clip.mov", {Kind::openFile, fileURL("clip.mov")}},
      {base + "clip.mp4", {Kind::openFile, fileURL("clip.mp4")}},
      {base + "sound.wav", {Kind::openFile, fileURL("sound.wav")}},
      {fileURL("a.png"), {Kind::openFile, fileURL("a.png")}},
      {base + "picture", {Kind::openFile, fileURL("picture")}},
      // Missing files, including a link that points nowhere.
      {base + "gone.png", {Kind::missing, {}}},
      {base + "dangling.png", {Kind::missing, {}}},
      {fileURL("gone.csv"), {Kind::missing, {}}},
      // Everything else that exists is revealed, never run.
      {base + "data.csv", {Kind::reveal, fileURL("data.csv")}},
      {base + "assets/", {Kind::reveal, fileURL("assets/")}},
      {base + "Tool.app", {Kind::reveal, fileURL("Tool.app")}},
      {base + "raw.nrw", {Kind::reveal, fileURL("raw.nrw")}},
      {base + "run.sh", {Kind::reveal, fileURL("run.sh")}},
      {base + "tool", {Kind::reveal, fileURL("tool")}},
      {base + "launch.desktop", {Kind::reveal, fileURL("launch.desktop")}},
      // Links the router does nothing with.
      {"orza://app/", {Kind::ignore, {}}},
      {"orza://app/style.css", {Kind::ignore, {}}},
      {"orza://DOC" + base.substr(10) + "a.png", {Kind::ignore, {}}},
      {"ftp://example.org/a.png", {Kind::ignore, {}}},
      {"javascript:alert(1)", {Kind::ignore, {}}},
      {"about:blank", {Kind::ignore, {}}},
      {"data:text/html,<b>x</b>", {Kind::ignore, {}}},
      {"file://elsewhere" + path("a.png"), {Kind::ignore, {}}},
      {base + "a.png%00.md", {Kind::ignore, {}}},
      {"", {Kind::ignore, {}}},
      {"#top", {Kind::ignore, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    LinkRouter::Action got = LinkRouter::action(c.url);
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.expected.kind));
    EXPECT_EQ(got.url, c.expected.url);
  }
  // Classifying ran nothing.
  EXPECT_FALSE(fs::exists(folder / "run.sh.ran"));
  EXPECT_FALSE(fs::exists(folder / "tool.ran"));
  EXPECT_FALSE(fs::exists(folder / "ran"));
}

TEST_F(LinkRouterFiles, ViewerIsChosenByEqualityOfSniffedTypes)
{
  struct Case {
    std::string name;
    std::optional<LinkRouter::Viewer> viewer;
    std::string type;
  };
  // raw.nrw and photo.tif hold the same eight bytes, yet only the plain TIFF gets a viewer: the
  // type must equal a known one, and being derived from it is not enough. A file without a viewer,
  // such as data.csv, still reports its type; a folder or a missing file reports none.
  const Case cases[] = {
      {"a.png", LinkRouter::Viewer::imageViewer, "image/png"},
      {"photo.tif", LinkRouter::Viewer::imageViewer, "image/tiff"},
      {"clip.mov", LinkRouter::Viewer::mediaPlayer, "video/quicktime"},
      {"clip.mp4", LinkRouter::Viewer::mediaPlayer, "video/mp4"},
      {"sound.wav", LinkRouter::Viewer::mediaPlayer, "audio/x-wav"},
      {"raw.nrw", std::nullopt, "image/x-nikon-nrw"},
      {"data.csv", std::nullopt, "text/csv"},
      {"assets", std::nullopt, ""},
      {"gone.png", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a type left from the case before cannot stand in for one the call
    // did not set.
    std::string type;
    EXPECT_EQ(LinkRouter::viewer(path(c.name), &type), c.viewer);
    EXPECT_EQ(type, c.type);
  }
}

// Records what the router asks of the desktop.
class RecordingDesktop : public DesktopServices {
public:
  void openURI(const std::string& uri) override { calls.push_back("openURI " + uri); }
  bool openFileInDefaultApp(const std::string& path, const std::string& type) override
  {
    // Recorded before the answer is given, so an attempt that fails is in the list too, ahead of
    // the reveal that follows it.
    calls.push_back("openFile " + path + " " + type);
    return hasApplications;
  }
  void reveal(const std::string& path) override { calls.push_back("reveal " + path); }
  void beep() override { calls.push_back("beep"); }

  bool hasApplications = true;
  std::vector<std::string> calls;
};

// Adds the two places the router can hand a link to, the desktop and the document opener. Both
// write to the same list, so a test sees their calls in one order.
class LinkRouterOpen : public LinkRouterFiles {
protected:
  RecordingDesktop desktop;
  LinkRouter::DocumentOpener openDocument = [this](const std::string& path,
                                                   const std::string& fragment) {
    // An empty fragment leaves out " at ", so "b.markdown#" and "b.markdown" give the same entry.
    desktop.calls.push_back("document " + path + (fragment.empty() ? "" : " at " + fragment));
  };
};

TEST_F(LinkRouterOpen, CarriesEachActionOutOnTheDesktop)
{
  struct Case {
    std::string url;
    bool hasApplications;
    std::vector<std::string> calls;
  };
  // `calls` is the complete list expected, in order. A missing file gives one beep, an ignored
  // link nothing at all, and a refused openFile is followed by a reveal of the same path.
  const Case cases[] = {
      {"https://example.org/", true, {"openURI https://example.org/"}},
      {"mailto:me@example.org", true, {"openURI mailto:me@example.org"}},
      {base + "READ%20ME.MD", true, {"document " + path("READ ME.MD")}},
      {fileURL("b.markdown") + "#intro", true, {"document " + path("b.markdown") + " at intro"}},
      // The fragment as the page resolved it, decoded: the heading id the page gave it.
      {base + "b.markdown#install%20%C3%A9",
       true,
       {"document " + path("b.markdown") + " at install é"}},
      {base + "b.markdown#", true, {"document " + path("b.markdown")}},
      {base + "a.png", true, {"openFile " + path("a.png") + " image/png"}},
      {base + "clip.mov", true, {"openFile " + path("clip.mov") + " video/quicktime"}},
      // No application for the type: the file is shown in the file manager instead.
      {base + "a.png",
       false,
       {"openFile " + path("a.png") + " image/png", "reveal " + path("a.png")}},
      {base + "data.csv", true, {"reveal " + path("data.csv")}},
      {base + "assets/", true, {"reveal " + path("assets/")}},
      {base + "run.sh", true, {"reveal " + path("run.sh")}},
      {base + "launch.desktop", true, {"reveal " + path("launch.desktop")}},
      {base + "gone.png", true, {"beep"}},
      {"orza://app/", true, {}},
      {"javascript:alert(1)", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The fixture's desktop lasts for the whole test, so the calls of the case before have to go
    // first.
    desktop.calls.clear();
    desktop.hasApplications = c.hasApplications;
    LinkRouter::open(c.url, desktop, openDocument);
    EXPECT_EQ(desktop.calls, c.calls);
  }
}

TEST_F(LinkRouterOpen, MarkdownWithoutADocumentOpenerDoesNothingElse)
{
  // The opener may be null. A Markdown link is then dropped: it is not passed on to another
  // application, revealed or answered with a beep.
  LinkRouter::open(base + "READ%20ME.MD", desktop, nullptr);
  EXPECT_TRUE(desktop.calls.empty());
}

} // namespace
} // namespace orza
