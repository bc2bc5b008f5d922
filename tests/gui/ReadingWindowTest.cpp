// The reading features in real windows: the place, zoom and contents of a document kept across
// a restart and a change of the file.

#include "tests/gui/DocumentTestSupport.h"

#include "Support/Preferences.h"
#include "Support/ReadingPlaceStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orza {
namespace {

namespace fs = std::filesystem;

void writeAndRename(const fs::path& file, const std::string& text)
{
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
  }
  fs::rename(temporary, file);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A long reference: `parts` sections, each a heading and a few paragraphs.
std::string reference(int parts, int paragraphsEach = 3)
{
  std::string text = "# Reference\n\n";
  for (int part = 0; part < parts; ++part) {
    text += "## Section " + std::to_string(part) + "\n\n";
    for (int p = 0; p < paragraphsEach; ++p)
      text += "Text " + std::to_string(part) + "." + std::to_string(p) +
              " of the reference, long enough to wrap in a window of ordinary width and give "
              "the page some height.\n\n";
  }
  return text;
}

test::ScriptResult inPage(DocumentWindowController& controller, const std::string& body)
{
  return test::callFunction(controller.renderView().webView(), body, nullptr, test::World::Orza);
}

std::string pageText(DocumentWindowController& controller, const std::string& body)
{
  return inPage(controller, body).text();
}

// The heading whose top stands where a shown heading does, or "none".
constexpr const char* kHeadingAtTop =
    "const h = Array.from(document.querySelectorAll('#content :is(h1,h2,h3,h4,h5,h6)'))"
    ".find((e) => Math.abs(e.getBoundingClientRect().top - "
    "parseFloat(getComputedStyle(e).scrollMarginTop)) < 1);"
    "return h ? h.textContent : 'none'";
// The first words of the top-level block at the top of the view, and how far into it the view
// is.
constexpr const char* kBlockAtTop =
    "const b = Array.from(document.querySelectorAll('#content .orza-group > *'))"
    ".find((e) => e.getBoundingClientRect().bottom > 0);"
    "return b.textContent.trim().split(/\\s+/).slice(0, 2).join(' ') + ' @' + "
    "-b.getBoundingClientRect().top";

// Whether `found` and `expected` (each as kBlockAtTop gives it) name the same block and the
// same offset into it, within the pixel the page rounds a scroll to.
testing::AssertionResult samePlace(const std::string& found, const std::string& expected)
{
  const size_t a = found.rfind(" @"), b = expected.rfind(" @");
  if (a == std::string::npos || b == std::string::npos ||
      found.substr(0, a) != expected.substr(0, b))
    return testing::AssertionFailure() << found << " is not at " << expected;
  const double offset = std::stod(found.substr(a + 2)), wanted = std::stod(expected.substr(b + 2));
  if (std::abs(offset - wanted) > 1.0)
    return testing::AssertionFailure() << found << " is not at " << expected;
  return testing::AssertionSuccess();
}

class ReadingWindowTest : public test::DocumentWindowFixture {};

// The store as a new process finds it: what this one read is forgotten, the file read again.
void restart()
{
  ReadingPlaceStore::setStoreFolderForTesting(std::nullopt);
}

TEST_F(ReadingWindowTest, APlaceZoomAndContentsSurviveARestartAndAChangeOfTheFile)
{
  const std::string text = reference(60);
  const fs::path path = dir.write("kept.md", text);
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  const bool tocShown = controller->tocVisible();
  g_action_group_activate_action(G_ACTION_GROUP(controller->window()), "toggle-toc", nullptr);
  const double zoom = webkit_web_view_get_zoom_level(controller->renderView().webView());
  ASSERT_TRUE(inPage(*controller, "ORZA.revealEverything();"
                                  "const all = Array.from(document.querySelectorAll("
                                  "'#content .orza-group > *'));"
                                  "const t = all[all.indexOf(document.getElementById('section-31'))"
                                  " + 2];"
                                  "scrollTo(0, scrollY + t.getBoundingClientRect().top + 23);"
                                  "return true")
                  .ok());
  ASSERT_TRUE(
      test::spinUntil([&] { return std::abs(controller->readingPlace().offset - 23) < 1.5; }, 20));
  const std::string place = pageText(*controller, kBlockAtTop);
  EXPECT_TRUE(samePlace(place, "Text 31.1 @23"));
  // New windows would open at another zoom, with the contents as they were: this document's
  // window does not. The preferences are the process's, and go back as they were after.
  struct Restore {
    double zoom = Preferences::pageZoom();
    ~Restore() { Preferences::setPageZoom(zoom); }
  } restoreZoom;
  Preferences::setPageZoom(1.25);
  Preferences::setTOCVisible(tocShown);

  auto reopened = [&]() -> std::shared_ptr<DocumentWindowController> {
    // The window goes with its controller, which nothing else may hold.
    controller.reset();
    test::closeEverything();
    ReadingPlaceStore::flush();
    restart();
    return openShown(path);
  };
  controller = reopened();
  ASSERT_TRUE(controller);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(controller->renderView().webView()), zoom, 1e-9);
  EXPECT_EQ(controller->tocVisible(), !tocShown);
  EXPECT_TRUE(samePlace(pageText(*controller, kBlockAtTop), place));
  EXPECT_NE(test::readFile(ReadingPlaceStore::storePath()).find(fs::canonical(path).string()),
            std::string::npos);

  // Blocks added above while the window was closed: the same block, at the same offset.
  controller.reset();
  test::closeEverything();
  writeAndRename(path, replaced(text, "# Reference\n\n", "# Reference\n\nA preface.\n\nMore.\n\n"));
  controller = reopened();
  ASSERT_TRUE(controller);
  EXPECT_TRUE(samePlace(pageText(*controller, kBlockAtTop), place));

  // The block itself gone: its section's heading.
  controller.reset();
  test::closeEverything();
  writeAndRename(path, replaced(text, "Text 31.1 of", "Text 31.1 rewritten, of"));
  controller = reopened();
  ASSERT_TRUE(controller);
  const std::string margin =
      pageText(*controller,
               "return getComputedStyle(document.getElementById('section-31')).scrollMarginTop");
  EXPECT_TRUE(samePlace(pageText(*controller, kBlockAtTop),
                        "Section 31 @-" + margin.substr(0, margin.find("px"))));
}

} // namespace
} // namespace orza
