// The reading features in real windows: what a save changed, by rename and in place, marked in
// the page; the place, zoom and contents of a document kept across a restart and a change of
// the file; the heading picker and the heading and change commands on a long document, and
// their keys pressed on the real display.

#include "tests/gui/DocumentTestSupport.h"

#include "App/AppDelegate.h"
#include "Document/HeadingPicker.h"
#include "Document/ReadingCommands.h"
#include "Support/Preferences.h"
#include "Support/ReadingPlaceStore.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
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

void writeInPlace(const fs::path& file, const std::string& text)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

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

// The marks on the page, each as its kind and the first words of its block.
constexpr const char* kMarks =
    "return Array.from(document.querySelectorAll('#content .orza-changed, "
    "#content .orza-cut-above, #content .orza-cut-below'))"
    ".map((e) => (e.classList.contains('orza-changed') ? 'changed:' : 'cut:') + "
    "e.textContent.trim().split(/\\s+/).slice(0, 2).join(' ')).join(' ')";
// Holds the marks' fades, so that reading them does not race their end.
constexpr const char* kHoldFades =
    "const s = document.createElement('style'); s.textContent = '.orza-changed::before, "
    ".orza-cut-above::before, .orza-cut-below::before { animation-play-state: paused "
    "!important; }'; document.head.append(s); return true";
// The heading whose top stands where a shown heading does, or "none".
constexpr const char* kHeadingAtTop =
    "const h = Array.from(document.querySelectorAll('#content :is(h1,h2,h3,h4,h5,h6)'))"
    ".find((e) => Math.abs(e.getBoundingClientRect().top - "
    "parseFloat(getComputedStyle(e).scrollMarginTop)) < 1);"
    "return h ? h.textContent : 'none'";
// Defines atTop(): the top-level block the engine hit-tests at the top of the view, or null
// where the view's top falls between two blocks. (A group the engine has not laid out paints
// nothing, though the boxes of its blocks may reach into the view.)
#define ORZA_AT_TOP                                                                                \
  "const atTop = () => { const a = document.getElementById('content').getBoundingClientRect();"    \
  "const hit = document.elementFromPoint(a.left + a.width / 2, 1);"                                \
  "return hit && hit.closest('#content .orza-group > *'); };"
// The first words of the top-level block at the top of the view, and how far into it the view
// is: the block hit-tested there, or, between two blocks, the first below the view's top.
constexpr const char* kBlockAtTop =
    ORZA_AT_TOP "const b = atTop() ||"
                " Array.from(document.querySelectorAll('#content .orza-group > *'))"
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

class ReadingWindowTest : public test::DocumentWindowFixture {
protected:
  // Waits for the page's answer to a reading command of `controller`.
  bool answered(DocumentWindowController& controller, const char* action)
  {
    std::optional<bool> went;
    controller.readingCommands().setOnAnswered([&](bool answer) { went = answer; });
    g_action_group_activate_action(G_ACTION_GROUP(controller.window()), action, nullptr);
    test::spinUntil([&] { return went.has_value(); }, 20);
    controller.readingCommands().setOnAnswered(nullptr);
    EXPECT_TRUE(went.has_value()) << action;
    return went.value_or(false);
  }
};

TEST_F(ReadingWindowTest, ASaveByRenameOrInPlaceMarksExactlyTheBlocksItChanged)
{
  const std::string first = reference(20);
  const fs::path path = dir.write("saved.md", first);
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  ASSERT_TRUE(inPage(*controller, kHoldFades).ok());
  // The first render marks nothing.
  EXPECT_EQ(pageText(*controller, kMarks), "");

  const std::string second = replaced(replaced(first, "Text 3.1 of", "Text 3.1 (edited) of"),
                                      "## Section 15\n\n", "## Section 15\n\nA new line.\n\n");
  writeAndRename(path, second);
  ASSERT_TRUE(displays.waitFor(2));
  EXPECT_EQ(pageText(*controller, kMarks), "changed:Text 3.1 changed:A new");

  // Only what this save changed: the marks of the last one go.
  const std::string third = replaced(second,
                                     "Text 9.2 of the reference, long enough to wrap in a "
                                     "window of ordinary width and give the page some "
                                     "height.\n\n",
                                     "");
  writeInPlace(path, third);
  ASSERT_TRUE(displays.waitFor(3));
  EXPECT_EQ(pageText(*controller, kMarks), "cut:Section 10");
  EXPECT_EQ(pageText(*controller, "return document.querySelector('.orza-cut-above').id"),
            "section-10");

  // A reload that finds the text as it was renders nothing, so it marks nothing either.
  const std::int64_t generation = controller->generation();
  g_action_group_activate_action(G_ACTION_GROUP(controller->window()), "reload", nullptr);
  EXPECT_EQ(controller->generation(), generation);

  // Go to Change brings the change to the view.
  EXPECT_TRUE(answered(*controller, "go-to-change"));
  EXPECT_EQ(pageText(*controller, "const r = document.querySelector('.orza-cut-above')"
                                  ".getBoundingClientRect(); return String(r.top > 0 && "
                                  "r.bottom < innerHeight)"),
            "true");
}

TEST_F(ReadingWindowTest, HeadingCommandsWalkALongDocumentAndBeepAtItsEnds)
{
  auto controller = openShown(dir.write("long.md", reference(3000, 1)));
  ASSERT_TRUE(controller);
  // Nothing changed yet: Go to Change has nowhere to go.
  EXPECT_FALSE(answered(*controller, "go-to-change"));
  EXPECT_FALSE(answered(*controller, "previous-heading"));
  for (const char* heading : {"Reference", "Section 0", "Section 1", "Section 2"}) {
    ASSERT_TRUE(answered(*controller, "next-heading")) << heading;
    EXPECT_EQ(pageText(*controller, kHeadingAtTop), heading);
  }
  ASSERT_TRUE(answered(*controller, "previous-heading"));
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 1");
}

TEST_F(ReadingWindowTest, ThePickerFindsAHeadingAmongThousandsAndGoesThere)
{
  auto controller = openShown(dir.write("picker.md", reference(5000, 1)));
  ASSERT_TRUE(controller);
  HeadingPicker& picker = controller->headingPicker();
  int listed = 0;
  picker.setOnListed([&] { ++listed; });

  g_action_group_activate_action(G_ACTION_GROUP(controller->window()), "show-headings", nullptr);
  EXPECT_TRUE(picker.isShown());
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(controller->window()));
  EXPECT_TRUE(focus && (focus == picker.entry() || gtk_widget_is_ancestor(focus, picker.entry())))
      << "the search field has the keyboard";
  ASSERT_TRUE(test::spinUntil([&] { return picker.shownTitles().size() == 5001; }, 20));
  EXPECT_EQ(picker.shownTitles().front(), "Reference");

  const int before = listed;
  gtk_editable_set_text(GTK_EDITABLE(picker.entry()), "sec 4321");
  EXPECT_GT(listed, before);
  ASSERT_FALSE(picker.shownTitles().empty());
  EXPECT_EQ(picker.shownTitles().front(), "Section 4321");
  EXPECT_EQ(picker.selectedRow(), 0u);

  std::optional<bool> went;
  picker.choose(picker.selectedRow(), [&](bool answer) { went = answer; });
  EXPECT_FALSE(picker.isShown());
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(controller->window())),
            GTK_WIDGET(controller->renderView().webView()));
  ASSERT_TRUE(test::spinUntil([&] { return went.has_value(); }, 20));
  EXPECT_TRUE(*went);
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 4321");

  // Nothing matches: the list says so. Escape closes and gives the page the keyboard.
  picker.show();
  ASSERT_TRUE(test::spinUntil([&] { return picker.shownTitles().size() == 5001; }, 20));
  gtk_editable_set_text(GTK_EDITABLE(picker.entry()), "zzzz");
  EXPECT_TRUE(picker.shownTitles().empty());
  g_signal_emit_by_name(picker.entry(), "stop-search");
  EXPECT_FALSE(picker.isShown());
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(controller->window())),
            GTK_WIDGET(controller->renderView().webView()));
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 4321");
}

// Whether the page holds a long page, whose far groups hold no elements.
constexpr const char* kKeptAsMarkup =
    "return String(document.getElementById('content').classList.contains('orza-shelf') && "
    "Array.from(document.querySelectorAll('#content > .orza-group'))"
    ".filter((g) => !g.firstChild).length > 20)";

// A reference past the megabyte of markup from which the page keeps its far groups as markup.
std::string longReference()
{
  return reference(3000, 3);
}

TEST_F(ReadingWindowTest, OnALongDocumentHeadingKeysThePickerAndGoToChangeReachFarGroups)
{
  const std::string text = longReference();
  const fs::path path = dir.write("long.md", text);
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  ASSERT_EQ(pageText(*controller, kKeptAsMarkup), "true");
  for (const char* heading : {"Reference", "Section 0"}) {
    ASSERT_TRUE(answered(*controller, "next-heading")) << heading;
    EXPECT_EQ(pageText(*controller, kHeadingAtTop), heading);
  }

  HeadingPicker& picker = controller->headingPicker();
  g_action_group_activate_action(G_ACTION_GROUP(controller->window()), "show-headings", nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return picker.shownTitles().size() == 3001; }, 20))
      << picker.shownTitles().size();
  gtk_editable_set_text(GTK_EDITABLE(picker.entry()), "sec 2900");
  ASSERT_FALSE(picker.shownTitles().empty());
  EXPECT_EQ(picker.shownTitles().front(), "Section 2900");
  std::optional<bool> went;
  picker.choose(picker.selectedRow(), [&](bool answer) { went = answer; });
  ASSERT_TRUE(test::spinUntil([&] { return went.has_value(); }, 20));
  EXPECT_TRUE(*went);
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 2900");
  ASSERT_TRUE(answered(*controller, "previous-heading"));
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 2899");

  // A save that changes a block in a group far above the reader: Go to Change shows it.
  ASSERT_TRUE(inPage(*controller, kHoldFades).ok());
  writeAndRename(path, replaced(text, "Text 2000.1 of", "Text 2000.1 (edited) of"));
  ASSERT_TRUE(displays.waitFor(2));
  EXPECT_EQ(pageText(*controller, kMarks), "");
  EXPECT_TRUE(answered(*controller, "go-to-change"));
  EXPECT_EQ(pageText(*controller, "const e = document.querySelector('.orza-changed');"
                                  "const r = e ? e.getBoundingClientRect() : null;"
                                  "return r && r.top > 0 && r.bottom < innerHeight ? "
                                  "e.textContent.split(' ').slice(0, 3).join(' ') : 'not shown'"),
            "Text 2000.1 (edited)");
}

// The place the page reports, and the section the contents mark as being read, are those the
// reader sees at the top, wherever they jumped to. A group of blocks the reader jumped over has
// never been laid out: its box has the height estimated for it, and the engine paints none of
// it, while the blocks inside it, measured, have their real heights and reach far below it,
// behind the groups that follow.
TEST_F(ReadingWindowTest, ThePlaceAndSectionAreWhatTheReaderSeesAtTheTopWhereverTheyJumped)
{
  auto controller = openShown(dir.write("jumps.md", reference(200)));
  ASSERT_TRUE(controller);
  if (!controller->tocVisible())
    g_action_group_activate_action(G_ACTION_GROUP(controller->window()), "toggle-toc", nullptr);
  // Every estimate half as tall as the blocks turn out to be, as for blocks much taller than
  // their text.
  ASSERT_TRUE(inPage(*controller, "for (const g of document.querySelectorAll('#content > "
                                  ".orza-group')) { const e = parseFloat(g.style.getPropertyValue("
                                  "'--orza-estimate')); if (e) g.style.setProperty("
                                  "'--orza-estimate', Math.round(e / 2) + 'px'); } return true")
                  .ok());
  // Jumps down and up the page to where a heading's box says it is; then the first heading
  // from the block the engine hit-tests at the top of the view on is brought 5 pixels above
  // it. The answer is that heading's index among all the blocks, and its text.
  for (int section : {150, 20, 170, 90, 5, 120, 60}) {
    SCOPED_TRACE(section);
    const std::string jump =
        "ORZA.revealEverything();"
        "const h = document.getElementById('section-" +
        std::to_string(section) +
        "');"
        "scrollTo(0, scrollY + h.getBoundingClientRect().top);"
        "const frames = () => new Promise((done) => requestAnimationFrame(() => "
        "requestAnimationFrame(done)));" ORZA_AT_TOP "await frames();"
        "let b = atTop();"
        "while (b && !/^H[1-6]$/.test(b.tagName))"
        "  b = b.nextElementSibling || b.parentElement.nextElementSibling?.firstElementChild;"
        "if (!b) return 'no heading below the top';"
        "scrollBy(0, b.getBoundingClientRect().top + 5);"
        "await frames();"
        "if (atTop() !== b) return 'the heading moved';"
        "return Array.from(document.querySelectorAll('#content .orza-group > *')).indexOf(b) +"
        " ' ' + b.textContent;";
    const std::string seen = pageText(*controller, jump);
    const size_t space = seen.find(' ');
    ASSERT_TRUE(space != std::string::npos && space > 0 &&
                seen.find_first_not_of("0123456789") == space)
        << seen;
    const std::string block = seen.substr(0, space), heading = seen.substr(space + 1);
    // The landing before the last move may have been the same block, at another offset.
    EXPECT_TRUE(test::spinUntil(
        [&] {
          const ReadingPlace& place = controller->readingPlace();
          return std::to_string(place.block) == block && std::abs(place.offset - 5) < 1;
        },
        20))
        << "reported block " << controller->readingPlace().block << " at "
        << controller->readingPlace().offset << ", the reader sees " << seen << " at 5";
    EXPECT_TRUE(test::spinUntil(
        [&] {
          return pageText(*controller, "return document.querySelector('nav#toc a.toc-current')"
                                       "?.getAttribute('data-label') ?? 'none'") == heading;
        },
        20))
        << heading;
  }
}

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
  // Brought to the top first, so that its group is laid out and painted, then 23 pixels on.
  ASSERT_TRUE(inPage(*controller, "ORZA.revealEverything();"
                                  "const all = Array.from(document.querySelectorAll("
                                  "'#content .orza-group > *'));"
                                  "const t = all[all.indexOf(document.getElementById('section-31'))"
                                  " + 2];"
                                  "t.scrollIntoView();"
                                  "await new Promise((done) => requestAnimationFrame(() => "
                                  "requestAnimationFrame(done)));"
                                  "scrollBy(0, t.getBoundingClientRect().top + 23);"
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

  // Asked for a heading (a link's fragment, FILE#heading on the command line), the window opens
  // there, whatever place the file was left at; the heading is shown once the page is.
  controller.reset();
  test::closeEverything();
  ReadingPlaceStore::flush();
  restart();
  std::shared_ptr<MarkdownDocument> opened;
  test::documents().openDocumentAt(path.string(), "section-50",
                                   [&](std::shared_ptr<MarkdownDocument> d) { opened = d; });
  ASSERT_TRUE(test::spinUntil([&] { return opened && opened->windowController(); }, 20));
  controller = opened->windowController();
  opened.reset();
  displays.attach(*controller);
  ASSERT_TRUE(displays.waitFor(1));
  EXPECT_TRUE(
      test::spinUntil([&] { return pageText(*controller, kHeadingAtTop) == "Section 50"; }, 20))
      << pageText(*controller, kHeadingAtTop);
  // And it stays there as the page settles: nothing pulls it back to the stored place.
  ASSERT_TRUE(inPage(*controller, test::kAfterTwoFrames).ok());
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 50");
}

TEST_F(ReadingWindowTest, APlaceFarDownALongDocumentSurvivesARestart)
{
  const fs::path path = dir.write("long-kept.md", longReference());
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  ASSERT_EQ(pageText(*controller, kKeptAsMarkup), "true");
  // Gone to a heading far down, then a little further by the reader's own wheel.
  ASSERT_TRUE(inPage(*controller, "ORZA.reveal('section-2500');"
                                  "const t = document.getElementById('section-2500')"
                                  ".nextElementSibling;"
                                  "dispatchEvent(new WheelEvent('wheel'));"
                                  "scrollTo(0, scrollY + t.getBoundingClientRect().top + 23);"
                                  "return true")
                  .ok());
  ASSERT_TRUE(test::spinUntil(
      [&] {
        return controller->readingPlace().block > 0 &&
               std::abs(controller->readingPlace().offset - 23) < 1.5;
      },
      20));
  const std::string place = pageText(*controller, kBlockAtTop);
  EXPECT_TRUE(samePlace(place, "Text 2500.0 @23"));

  controller.reset();
  test::closeEverything();
  ReadingPlaceStore::flush();
  restart();
  controller = openShown(path);
  ASSERT_TRUE(controller);
  EXPECT_TRUE(samePlace(pageText(*controller, kBlockAtTop), place));
  // The rest of the document arrives and is read around it: the place holds.
  ASSERT_TRUE(inPage(*controller, "return ORZA.whenHighlighted()").ok());
  EXPECT_TRUE(samePlace(pageText(*controller, kBlockAtTop), place));
}

// The keys as the reader presses them, on this process's own display, in the application with
// its menu bar's shortcuts.
class ReadingKeysTest : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    prefs = new test::TempDir;
    Preferences::setStoreFolderForTesting(prefs->path().string());
    // Not unique: parallel test processes share one session bus and must not find each other.
    app = AppDelegate::create("app.orza.OrzaReadingTest", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  }

  // The application outlives the suite; what it writes from here on goes to the process's
  // own settings folder, and the suite's is removed.
  static void TearDownTestSuite()
  {
    Preferences::setStoreFolderForTesting(std::nullopt);
    delete prefs;
    prefs = nullptr;
  }

  void TearDown() override
  {
    GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(app)));
    for (GList* l = windows; l; l = l->next)
      gtk_window_destroy(GTK_WINDOW(l->data));
    g_list_free(windows);
    EXPECT_TRUE(test::spinUntil([] { return AppDelegate::documents(app).documents().empty(); }));
  }

  std::shared_ptr<DocumentWindowController> open(const fs::path& path)
  {
    std::shared_ptr<MarkdownDocument> opened;
    bool done = false;
    AppDelegate::documents(app).openDocument(path.string(),
                                             [&](std::shared_ptr<MarkdownDocument> document) {
                                               opened = std::move(document);
                                               done = true;
                                             });
    test::spinUntil([&] { return done; }, 20);
    auto controller = opened ? opened->windowController() : nullptr;
    if (!controller)
      return nullptr;
    displays.attach(*controller);
    if (!displays.waitFor(1))
      return nullptr;
    // The keyboard goes where the pointer is on a display without a window manager.
    GtkWidget* page = GTK_WIDGET(controller->renderView().webView());
    if (!test::spinUntil([&] { return gtk_widget_get_mapped(page); }, 20))
      return nullptr;
    Display* x = display();
    auto surface = gtk_native_get_surface(GTK_NATIVE(controller->window()));
    Window window = gdk_x11_surface_get_xid(surface);
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    XWindowAttributes attributes;
    XGetWindowAttributes(x, window, &attributes);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), attributes.width / 2,
                          attributes.height / 2, &rootX, &rootY, &child);
    XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
    XFlush(x);
    gtk_widget_grab_focus(page);
    if (!test::spinUntil([&] { return gtk_window_is_active(controller->window()); }, 20))
      return nullptr;
    return controller;
  }

  static Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

  // Presses and lets go of `key` with `modifiers` held.
  static void press(KeySym key, std::vector<KeySym> modifiers = {})
  {
    Display* x = display();
    for (KeySym modifier : modifiers)
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, *it), False, CurrentTime);
    XFlush(x);
  }

  static void type(const std::string& text)
  {
    for (char c : text)
      press(c == ' ' ? XK_space : static_cast<KeySym>(c));
  }

  // Presses `key` and waits for the page's answer to the reading command it stands for.
  static bool answeredTo(DocumentWindowController& controller, KeySym key,
                         std::vector<KeySym> modifiers = {})
  {
    std::optional<bool> went;
    controller.readingCommands().setOnAnswered([&](bool answer) { went = answer; });
    press(key, std::move(modifiers));
    test::spinUntil([&] { return went.has_value(); }, 20);
    controller.readingCommands().setOnAnswered(nullptr);
    return went.value_or(false);
  }

  static inline test::TempDir* prefs = nullptr;
  static inline AdwApplication* app = nullptr;
  test::TempDir dir;
  test::DisplayCounter displays;
};

TEST_F(ReadingKeysTest, HeadingAndChangeKeysAndThePickerWorkFromTheKeyboard)
{
  const std::string text = reference(2000, 1);
  const fs::path path = dir.write("keys.md", text);
  auto controller = open(path);
  ASSERT_TRUE(controller);

  EXPECT_TRUE(answeredTo(*controller, XK_Down, {XK_Alt_L}));
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Reference");
  EXPECT_TRUE(answeredTo(*controller, XK_Down, {XK_Alt_L}));
  EXPECT_TRUE(answeredTo(*controller, XK_Down, {XK_Alt_L}));
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 1");
  EXPECT_TRUE(answeredTo(*controller, XK_Up, {XK_Alt_L}));
  EXPECT_EQ(pageText(*controller, kHeadingAtTop), "Section 0");

  // Ctrl+J, a few letters, Down to the second match, Return.
  HeadingPicker& picker = controller->headingPicker();
  press(XK_j, {XK_Control_L});
  ASSERT_TRUE(test::spinUntil([&] { return picker.shownTitles().size() == 2001; }, 20));
  type("sec 99");
  ASSERT_TRUE(test::spinUntil(
      [&] { return gtk_editable_get_text(GTK_EDITABLE(picker.entry())) == std::string("sec 99"); },
      20));
  EXPECT_EQ(picker.shownTitles().front(), "Section 99");
  ASSERT_GE(picker.shownTitles().size(), 2u);
  const std::string second = picker.shownTitles()[1];
  press(XK_Down);
  ASSERT_TRUE(test::spinUntil([&] { return picker.selectedRow() == 1; }, 20));
  press(XK_Return);
  ASSERT_TRUE(test::spinUntil([&] { return pageText(*controller, kHeadingAtTop) == second; }, 20));
  EXPECT_FALSE(picker.isShown());

  // Ctrl+J and Escape: closed, and the page has the keyboard again, so Alt+Up works on it.
  press(XK_j, {XK_Control_L});
  ASSERT_TRUE(test::spinUntil([&] { return picker.isShown(); }, 20));
  press(XK_Escape);
  ASSERT_TRUE(test::spinUntil([&] { return !picker.isShown(); }, 20));
  EXPECT_TRUE(answeredTo(*controller, XK_Up, {XK_Alt_L}));

  // F8 after a save goes to what it changed.
  ASSERT_TRUE(inPage(*controller, kHoldFades).ok());
  writeAndRename(path, replaced(text, "Text 1000.0 of", "Text 1000.0 (edited) of"));
  ASSERT_TRUE(displays.waitFor(2));
  EXPECT_TRUE(answeredTo(*controller, XK_F8));
  EXPECT_EQ(pageText(*controller, "const r = document.querySelector('.orza-changed')"
                                  ".getBoundingClientRect(); return String(r.top > 0 && "
                                  "r.bottom < innerHeight)"),
            "true");
}

} // namespace
} // namespace orza
