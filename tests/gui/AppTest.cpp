// The running application in process: documents opened the way the desktop opens them, and
// every window command driven through its action, as the menus and shortcuts drive it.

#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Document/DocumentController.h"
#include "Document/DocumentFile.h"
#include "Document/DocumentWindowController.h"
#include "Document/FindBarController.h"
#include "Document/MarkdownDocument.h"
#include "Render/GRefWebKit.h"
#include "Render/RenderView.h"
#include "Support/AppVersion.h"
#include "Support/Preferences.h"
#include "tests/gui/DocumentTestSupport.h"
#include "tests/gui/PageSelection.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

// Last: the X headers define names (None, Status, True…) that other headers use.
#include "tests/gui/XServer.h"

namespace orza {
namespace {

// The tests count on these exact words: the heading is the default marker open() waits for,
// "needle" stands once in the first paragraph and once in the last, and "haystack" is the last
// word. A search for "needle" therefore gives "1 of 2" or "2 of 2", and adding one more needs the
// counts in the tests changed.
constexpr const char* kDocument = "# Orza test\n\n"
                                  "A paragraph with a needle in it.\n\n"
                                  "## Later\n\n"
                                  "Another needle, and a haystack.\n";

// One application and one preferences folder serve the whole suite, while each test gets its own
// document folder. Preferences therefore carry over from test to test, so a test that depends on a
// stored value sets it first.
class AppTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // The settings folder is in place before the application is created, so whatever the
    // application reads or stores while starting up lands in the temporary folder.
    prefs = new test::TempDir;
    Preferences::setStoreFolderForTesting(prefs->path().string());
    // Not unique: parallel test processes share one session bus and must not find each other.
    app = AppDelegate::create("app.orza.OrzaTest", G_APPLICATION_NON_UNIQUE);
    g_application_set_default(G_APPLICATION(app));
    // Registering runs the application's startup without entering g_application_run(). The tests
    // turn the main loop themselves, mostly through spinUntil, so nothing asynchronous moves on
    // between those waits.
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
    // GTK owns the list it returns and changes it as windows go away, so the loop walks a copy.
    GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(app)));
    for (GList* l = windows; l; l = l->next)
      gtk_window_destroy(GTK_WINDOW(l->data));
    g_list_free(windows);
    // A destroyed window's document is forgotten through a posted job; the next test starts
    // with none.
    EXPECT_TRUE(test::spinUntil([] { return AppDelegate::documents(app).documents().empty(); }));
  }

  // Opens `path` as the desktop does ("open" on the application) and waits until its page
  // shows the document.
  std::shared_ptr<DocumentWindowController> open(const std::filesystem::path& path,
                                                 const char* marker = "Orza test")
  {
    // Returns null when no window or no page turns up in time, so callers assert on the result.
    // For a document that is already open it gives back the existing controller.
    GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
    GFile* files[] = {file.get()};
    g_application_open(G_APPLICATION(app), files, 1, "");
    // The path may carry a heading: "guide.md#install" is looked up as the resolved path of
    // "guide.md", the form under which documents are found. std::filesystem::canonical throws for
    // a file that does not exist, so tests write the file before opening it.
    const std::string canonical =
        std::filesystem::canonical(DocumentFile::target(path.string()).path).string();
    std::shared_ptr<DocumentWindowController> controller;
    // The document can be known before it has a window, so the wait is for the controller. The
    // result of the wait is not needed, as a null controller says the same.
    test::spinUntil([&] {
      auto document = AppDelegate::documents(app).documentForPath(canonical);
      controller = document ? document->windowController() : nullptr;
      return controller != nullptr;
    });
    if (!controller)
      return nullptr;
    // The text itself, not innerText: a long page leaves the groups away from the view out of
    // layout, and innerText out with them.
    std::string script = std::string("document.body.textContent.includes('") + marker + "')";
    // The marker stands inside a single-quoted script string, so it must hold no quote or
    // backslash. In a page that is already open the marker is found at once, so a caller expecting
    // a scroll to another heading has to wait for that itself.
    if (!test::waitForPage(controller->renderView().webView(), script, 30))
      return nullptr;
    return controller;
  }

  static void activate(GtkWindow* window, const char* action)
  {
    // Window actions go by their bare names here, "zoom-in" rather than the "win.zoom-in" that the
    // menus and accelerators use.
    g_action_group_activate_action(G_ACTION_GROUP(window), action, nullptr);
  }

  static bool enabled(GtkWindow* window, const char* action)
  {
    return g_action_group_get_action_enabled(G_ACTION_GROUP(window), action);
  }

  static double zoomOf(DocumentWindowController& controller)
  {
    // Read from the web view itself, so the tests can compare what the page shows with what the
    // preferences hold.
    return webkit_web_view_get_zoom_level(controller.renderView().webView());
  }

  // A plain pointer, so the folder lives from SetUpTestSuite to TearDownTestSuite and not until
  // the static objects of the process are destroyed.
  static inline test::TempDir* prefs = nullptr;
  static inline AdwApplication* app = nullptr;
  // A new folder for each test, since the test framework builds a new fixture object each time. It
  // goes after TearDown has closed the windows that show its files.
  test::TempDir dir;
};

// The steps run from 0.7 to 2.4 with 1.0 among them. Starting at 1.0, seven steps in reach the top
// and ten steps out reach the bottom, with both the page and the preference checked after each
// step.
TEST_F(AppTest, ZoomWalksTheLadderBothWaysAndWritesEveryStep)
{
  auto controller = open(dir.write("zoom.md", kDocument));
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();

  Preferences::setPageZoom(3.0); // an old value must not survive Actual Size
  activate(window, "actual-size");
  EXPECT_DOUBLE_EQ(zoomOf(*controller), 1.0);
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.0);

  // One activation for each value, so a step skipped or taken twice fails at the place where it
  // happens.
  for (double expected : {1.1, 1.25, 1.4, 1.6, 1.8, 2.0, 2.4}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(enabled(window, "zoom-in"));
    activate(window, "zoom-in");
    EXPECT_NEAR(zoomOf(*controller), expected, 1e-9);
    EXPECT_NEAR(Preferences::pageZoom(), expected, 1e-9);
  }
  EXPECT_FALSE(enabled(window, "zoom-in"));
  // Invoked anyway at the bound, it re-applies and writes the bound.
  Preferences::setPageZoom(1.0);
  // Called on the controller because the action is disabled at the bound. The preference was put
  // back to 1.0 just before, so reading 2.4 afterwards shows that the bound was written again and
  // not merely left there.
  controller->zoomInDocument();
  EXPECT_NEAR(zoomOf(*controller), 2.4, 1e-9);
  EXPECT_NEAR(Preferences::pageZoom(), 2.4, 1e-9);

  for (double expected : {2.0, 1.8, 1.6, 1.4, 1.25, 1.1, 1.0, 0.9, 0.8, 0.7}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(enabled(window, "zoom-out"));
    activate(window, "zoom-out");
    EXPECT_NEAR(zoomOf(*controller), expected, 1e-9);
    EXPECT_NEAR(Preferences::pageZoom(), expected, 1e-9);
  }
  EXPECT_FALSE(enabled(window, "zoom-out"));
  EXPECT_TRUE(enabled(window, "zoom-in"));

  // A zoom between steps (a stored preference) goes to the neighbouring steps.
  webkit_web_view_set_zoom_level(controller->renderView().webView(), 1.05);
  // The last command left the zoom at 0.7 with zoom-out disabled. The level was then changed on
  // the view directly, so the action's state has to follow the view and not only the zoom
  // commands.
  EXPECT_TRUE(enabled(window, "zoom-out"));
  // From 1.05 the next step up is 1.1 and the next step down is 1.0; the value is not moved by a
  // fixed amount.
  activate(window, "zoom-in");
  EXPECT_NEAR(zoomOf(*controller), 1.1, 1e-9);
  // Set again because zooming in left the page at 1.1, from where zooming out gives 1.0 as well
  // and would show nothing about values between steps.
  webkit_web_view_set_zoom_level(controller->renderView().webView(), 1.05);
  activate(window, "zoom-out");
  EXPECT_NEAR(zoomOf(*controller), 1.0, 1e-9);
}

TEST_F(AppTest, ContentsToggleFlipsThePageThePreferenceAndTheMenuTitle)
{
  // Set before the document opens, because a new window takes its first state from the preference.
  Preferences::setTOCVisible(true);
  auto controller = open(dir.write("toc.md", kDocument));
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();
  WebKitWebView* view = controller->renderView().webView();
  GMenuModel* menubar = gtk_application_get_menubar(GTK_APPLICATION(app));
  // The menu bar belongs to the application and has one title for the contents item, so the test
  // first makes sure that the active window is the one it toggles.
  ASSERT_EQ(gtk_application_get_active_window(GTK_APPLICATION(app)), window);
  const char* tocShown = "document.documentElement.classList.contains('toc-visible')";

  ASSERT_TRUE(controller->tocVisible());
  EXPECT_EQ(MainMenu::contentsTitle(menubar), "Hide Contents");
  // The class reaches the page asynchronously and has to be waited for, while the controller, the
  // preference and the menu title are expected to have changed as soon as the action returns.
  EXPECT_TRUE(test::waitForPage(view, tocShown));

  activate(window, "toggle-toc");
  EXPECT_FALSE(controller->tocVisible());
  EXPECT_FALSE(Preferences::tocVisible());
  EXPECT_EQ(MainMenu::contentsTitle(menubar), "Show Contents");
  // The "!" applies to the result of the whole call chain, so this waits until the class is gone.
  EXPECT_TRUE(test::waitForPage(view, std::string("!") + tocShown));

  activate(window, "toggle-toc");
  EXPECT_TRUE(controller->tocVisible());
  EXPECT_TRUE(Preferences::tocVisible());
  EXPECT_EQ(MainMenu::contentsTitle(menubar), "Hide Contents");
  EXPECT_TRUE(test::waitForPage(view, tocShown));
}

TEST_F(AppTest, FindCommandsFollowTheFieldAndReopenTheBar)
{
  const auto path = dir.write("find.md", kDocument);
  auto controller = open(path);
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();
  FindBarController& bar = controller->findBar();

  // With an empty field there is nothing to search for, so both commands start out disabled.
  EXPECT_FALSE(enabled(window, "find-next"));
  EXPECT_FALSE(enabled(window, "find-previous"));
  activate(window, "show-find");
  EXPECT_TRUE(bar.isShown());

  // One letter longer than the word in the document, so it matches nothing. The commands are
  // enabled all the same: they depend on text being in the field, not on there being a match.
  gtk_editable_set_text(GTK_EDITABLE(bar.entry()), "haystacks");
  EXPECT_TRUE(enabled(window, "find-next"));
  EXPECT_TRUE(enabled(window, "find-previous"));
  EXPECT_TRUE(test::spinUntil([&] { return bar.status() == "Not found"; }));

  gtk_editable_set_text(GTK_EDITABLE(bar.entry()), "NEEDLE");
  // The status alone could be read while a search is still under way, so the wait also asks for
  // none to be pending.
  EXPECT_TRUE(test::spinUntil([&] {
    return bar.pendingSearches() == 0 && bar.status() == "1 of 2";
  })) << bar.status();
  // The query was typed in capitals and the page has the word in small letters, so this also shows
  // that the search ignores case.
  EXPECT_EQ(test::selectedText(controller->renderView().webView()), "needle");

  // With text left in the field the commands stay available after closing, and reopen the bar.
  bar.close();
  EXPECT_TRUE(enabled(window, "find-next"));
  activate(window, "find-next");
  EXPECT_TRUE(bar.isShown());
  EXPECT_TRUE(test::spinUntil([&] { return bar.pendingSearches() == 0; }));
  // Both matches read the same, so this shows that a match is selected again, not which of the
  // two.
  EXPECT_EQ(test::selectedText(controller->renderView().webView()), "needle");

  // A save that adds a match: the count follows the new text.
  std::ofstream(path, std::ios::trunc) << kDocument << "\nA third needle.\n";
  // No reload is asked for: the change on disk has to be noticed, the page updated and the search
  // run again. The stream was a temporary, so the file was already closed when this wait began.
  // The position is left open, so "1 of 3" and "2 of 3" both pass.
  EXPECT_TRUE(test::spinUntil([&] {
    return bar.pendingSearches() == 0 && bar.status().find(" of 3") != std::string::npos;
  })) << bar.status();
}

TEST_F(AppTest, TheWindowMenuListsTheWindowsAndBringsTheChosenOneForward)
{
  std::vector<std::shared_ptr<DocumentWindowController>> controllers;
  for (const char* name : {"first.md", "second.md", "third.md"}) {
    controllers.push_back(open(dir.write(name, kDocument)));
    ASSERT_TRUE(controllers.back()) << name;
  }
  GtkApplication* application = GTK_APPLICATION(app);
  GMenuModel* menubar = gtk_application_get_menubar(application);
  // This id ties the parts together: it is what the menu lists for a window, the parameter of
  // "show-window" and the state that marks the active window.
  auto idOf = [](const std::shared_ptr<DocumentWindowController>& controller) {
    return gtk_application_window_get_id(GTK_APPLICATION_WINDOW(controller->window()));
  };
  // Zero stands for no state. GTK gives the windows of an application ids above zero, so it cannot
  // be taken for one of them.
  auto marked = [&] {
    GRef<GVariant> state =
        adoptGRef(g_action_group_get_action_state(G_ACTION_GROUP(app), "show-window"));
    return state ? g_variant_get_uint32(state.get()) : 0u;
  };
  auto listed = MainMenu::windows(menubar);
  // Exactly three, which holds because TearDown leaves no window of an earlier test behind.
  ASSERT_EQ(listed.size(), 3u);
  const char* titles[] = {"first.md", "second.md", "third.md"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(listed[i].title, titles[i]);
    EXPECT_EQ(listed[i].id, idOf(controllers[i]));
  }
  // Puts the mark on the third window first, so that its later move to the first window is a real
  // change.
  ASSERT_TRUE(test::focusWindow(controllers[2]->window()));
  EXPECT_TRUE(test::spinUntil([&] { return marked() == idOf(controllers[2]); }));

  // Choosing the first window in the menu brings it forward, and the mark moves with it.
  g_action_group_activate_action(G_ACTION_GROUP(app), "show-window",
                                 g_variant_new_uint32(idOf(controllers[0])));
  // The window system has its say in which window is active, so the active window and the mark are
  // waited for together.
  EXPECT_TRUE(test::spinUntil([&] {
    return gtk_application_get_active_window(application) == controllers[0]->window() &&
           marked() == idOf(controllers[0]);
  }));

  // Full screen, as the window manager says it is, retitles the item while it lasts.
  EXPECT_EQ(MainMenu::fullscreenTitle(menubar), "Enter Full Screen");
  test::setFullscreenState(controllers[0]->window(), true);
  EXPECT_TRUE(
      test::spinUntil([&] { return MainMenu::fullscreenTitle(menubar) == "Leave Full Screen"; }));
  test::setFullscreenState(controllers[0]->window(), false);
  EXPECT_TRUE(
      test::spinUntil([&] { return MainMenu::fullscreenTitle(menubar) == "Enter Full Screen"; }));

  // A closed window leaves the list.
  gtk_window_destroy(controllers[1]->window());
  // The vector still holds the closed window's controller, so the list has to follow the windows
  // and not the controllers that are alive. The third document then moves up from index 2 to index
  // 1.
  EXPECT_TRUE(test::spinUntil([&] { return MainMenu::windows(menubar).size() == 2; }));
  EXPECT_EQ(MainMenu::windows(menubar)[1].title, "third.md");
}

// A document long enough that its later headings start below the first screen.
std::string guide()
{
  // Starts with the text that open() waits for by default. Sixty paragraphs stand before each
  // heading, and those between "Usage" and "End" also give the page enough length below "Usage" to
  // scroll that heading to the top.
  std::string text = "# Orza test\n\n";
  for (const char* heading : {"Install", "Usage", "End"}) {
    for (int i = 0; i < 60; ++i)
      text += "Filler paragraph " + std::to_string(i) + " before the next heading.\n\n";
    text += std::string("## ") + heading + "\n\nThe " + heading + " part.\n\n";
  }
  return text;
}

// Whether the page shows the heading with id `id` at the top of the view (the style sheet
// keeps a little room above a heading scrolled to).
bool atHeading(DocumentWindowController& controller, const std::string& id)
{
  // A missing heading counts as top -1 and fails the range. Asking for a scroll position above
  // zero keeps a page that never moved from passing. The top must lie from 0 up to but not
  // including 40 pixels: a heading at 12 passes, one at 60 does not. The answer is turned into
  // text because it is compared as a string.
  return test::evaluate(controller.renderView().webView(),
                        "(() => { const h = document.getElementById('" + id +
                            "'); const top = h ? h.getBoundingClientRect().top : -1;"
                            "return String(window.scrollY > 0 && top >= 0 && top < 40); })()") ==
         "true";
}

// `orza notes.md#install`: the file reaches the application, running or not, as a file whose
// path ends in "#install".
TEST_F(AppTest, AFileEndingInAHeadingOpensAtThatHeading)
{
  const auto path = dir.write("guide.md", guide());
  auto controller = open(path.string() + "#install");
  ASSERT_TRUE(controller);
  // The heading is not part of the document's path.
  EXPECT_EQ(controller->document().filePath(), std::filesystem::canonical(path).string());
  // The text can be in the page before it has scrolled, so the position is waited for.
  EXPECT_TRUE(test::spinUntil([&] { return atHeading(*controller, "install"); }));

  // Open already: the window comes forward at the other heading.
  EXPECT_EQ(open(path.string() + "#usage"), controller);
  EXPECT_TRUE(test::spinUntil([&] { return atHeading(*controller, "usage"); }));

  // A heading that is not there leaves the page where it is, without a word.
  EXPECT_EQ(open(path.string() + "#no-such-heading"), controller);
  EXPECT_TRUE(atHeading(*controller, "usage"));
  auto fresh = open(dir.write("fresh.md", guide()).string() + "#no-such-heading");
  ASSERT_TRUE(fresh);
  // In a new window there is no earlier position to keep, so an unknown heading leaves the page at
  // its very top.
  EXPECT_EQ(test::scrollY(*fresh), 0);

  // A name that really holds a "#" is a file like any other.
  auto hashed = open(dir.write("odd#name.md", kDocument));
  // Here the part after "#" belongs to the name of an existing file, so the path must not be cut
  // down to "odd".
  ASSERT_TRUE(hashed);
  EXPECT_EQ(hashed->document().filePath(),
            std::filesystem::canonical(dir.file("odd#name.md")).string());
}

TEST_F(AppTest, UseSelectionForFindSearchesForTheSelectedWordAndKeepsIt)
{
  auto controller = open(dir.write("selection.md", kDocument));
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();
  WebKitWebView* view = controller->renderView().webView();
  FindBarController& bar = controller->findBar();

  // Nothing selected: nothing happens.
  test::evaluate(view, "getSelection().removeAllRanges()");
  activate(window, "use-selection-for-find");
  // The command reads the selection from the page; this is answered after that read.
  test::evaluate(view, "''");
  EXPECT_FALSE(bar.isShown());
  EXPECT_EQ(bar.query(), "");

  // Select the second "needle" (in the last paragraph).
  ASSERT_EQ(test::evaluate(view, R"(
    (() => {
      const p = [...document.querySelectorAll('p')].find(e => e.textContent.includes('Another'));
      p.id = 'second';
      const text = p.firstChild; const at = text.data.indexOf('needle');
      const r = document.createRange(); r.setStart(text, at); r.setEnd(text, at + 6);
      getSelection().removeAllRanges(); getSelection().addRange(r);
      return getSelection().toString();
    })())"),
            "needle");
  activate(window, "use-selection-for-find");
  // The selection comes back from the page asynchronously, so the query is filled in some time
  // after the action returns.
  ASSERT_TRUE(test::spinUntil([&] { return bar.query() == "needle"; }));
  EXPECT_TRUE(bar.isShown());
  EXPECT_TRUE(test::spinUntil([&] { return bar.pendingSearches() == 0; }));
  // The second match was selected on purpose: a search that started from the top of the page would
  // end on "1 of 2".
  EXPECT_EQ(bar.status(), "2 of 2");
  EXPECT_EQ(test::selectedText(view), "needle");
  // Both matches have the same text, so the paragraph's id, given to it by the script above, tells
  // which one holds the selection.
  EXPECT_EQ(test::selectionSettlesOn(view, "second"), "second");
}

TEST_F(AppTest, ReloadReadsTheFileAgain)
{
  auto path = dir.write("reload.md", kDocument);
  auto controller = open(path);
  ASSERT_TRUE(controller);
  // Changed through a shared mapping, which inotify does not report: the file watcher never
  // hears of it, so only the command can pick it up.
  std::string changed = kDocument;
  const std::string paragraph = "A paragraph with a needle in it.";
  const std::string replacement = "Changed on disk by a shared map.";
  // Both sentences have 32 characters. A mapping cannot make a file longer, so the changed text
  // has to fill exactly the bytes the file already has.
  ASSERT_EQ(paragraph.size(), replacement.size());
  changed.replace(changed.find(paragraph), paragraph.size(), replacement);
  {
    // The leading colons matter: inside the fixture a plain open() would be the method that opens
    // a document. A shared writable mapping needs a descriptor opened for both reading and
    // writing.
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // MAP_SHARED carries the copy through to the file, where other readers see it. With
    // MAP_PRIVATE the change would stay in this process's own pages and the reload would find the
    // old text.
    void* mapped = ::mmap(nullptr, changed.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::memcpy(mapped, changed.data(), changed.size());
    ::munmap(mapped, changed.size());
    ::close(fd);
  }
  activate(controller->window(), "reload");
  // Checked in two stages, first the text the document has read and then the page, so a failure
  // tells reading from rendering.
  EXPECT_TRUE(test::spinUntil(
      [&] {
        return controller->document().markdown().find("Changed on disk") != std::string::npos;
      },
      20));
  EXPECT_TRUE(test::waitForPage(controller->renderView().webView(),
                                "document.body.innerText.includes('Changed on disk')"));
}

// A stand-in for the desktop's file manager on the test's session bus.
struct FakeFileManager {
  // The ids of the name request and of the registered object, kept so that the destructor can give
  // both back.
  guint owner = 0;
  // Set from the main loop once the bus grants the name, and not cleared again.
  bool owned = false;
  guint object = 0;
  // The URIs in the order they were asked for, gathered over all calls, so a repeated request
  // shows as an extra entry.
  std::vector<std::string> shown;
  GRef<GDBusConnection> bus;

  FakeFileManager()
  {
    bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // GDBus checks the arguments of a call against this description before the handler runs, so
    // the handler unpacks them without testing their types. The two have to be changed together.
    static const char* xml = "<node><interface name='org.freedesktop.FileManager1'>"
                             "<method name='ShowItems'><arg type='as' direction='in'/>"
                             "<arg type='s' direction='in'/></method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          // The registration holds a bare pointer to this object, so the object must stay where it
          // is until the destructor unregisters it.
          auto* self = static_cast<FakeFileManager*>(data);
          if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            const char* startup = nullptr;
            // The "as" part yields a newly allocated iterator, freed below. With "&s" the string
            // is only borrowed from the parameters, which is why each URI is copied into a
            // std::string.
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const char* uri = nullptr;
            while (g_variant_iter_loop(uris, "&s", &uri))
              self->shown.emplace_back(uri);
            g_variant_iter_free(uris);
          }
          // An empty reply, but a needed one: without it the caller would wait until its call
          // times out. This also gives up the invocation.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is registered before the name is requested, so whoever finds the name on the bus
    // also finds an object to call.
    object =
        g_dbus_connection_register_object(bus.get(), "/org/freedesktop/FileManager1",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration keeps its own reference to the interface description, so the parsed node
    // can be released here.
    g_dbus_node_info_unref(info);
    // Other tests on the same session bus play the file manager too: wait in the queue until
    // the name is ours, so the reveal reaches this fake and no other.
    owner = g_bus_own_name_on_connection(
        bus.get(), "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, gpointer data) {
          static_cast<FakeFileManager*>(data)->owned = true;
        },
        nullptr, this, nullptr);
    // The name is granted through a callback, which needs the main loop to run. If the wait gives
    // up, "owned" stays false and the test has to check it.
    test::spinUntil([this] { return owned; }, 90);
  }
  ~FakeFileManager()
  {
    // The reverse of the constructor: the name goes first, so it never leads to an object that is
    // no longer there.
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(bus.get(), object);
  }
};

TEST_F(AppTest, RevealAsksTheFileManagerToSelectTheFile)
{
  FakeFileManager manager;
  ASSERT_TRUE(manager.owned) << "another process kept the file manager's name on this bus";
  auto path = dir.write("reveal.md", kDocument);
  auto controller = open(path);
  ASSERT_TRUE(controller);
  activate(controller->window(), "reveal");
  ASSERT_TRUE(test::spinUntil([&] { return !manager.shown.empty(); }));
  // The document is kept under its resolved path, so the expected URI is built from that and not
  // from the path the test wrote.
  GCharPtr uri(g_filename_to_uri(std::filesystem::canonical(path).c_str(), nullptr, nullptr));
  // Compares the whole list, so a second request or another file would fail as well.
  EXPECT_EQ(manager.shown, std::vector<std::string>{uri.get()});
}

TEST_F(AppTest, CopyAndSelectAllActOnThePage)
{
  auto controller = open(dir.write("copy.md", kDocument));
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();
  WebKitWebView* view = controller->renderView().webView();
  gtk_widget_grab_focus(GTK_WIDGET(view));

  activate(window, "select-all");
  // "haystack" is the last word of the document, so finding it shows that the selection reaches
  // the end.
  ASSERT_TRUE(test::spinUntil(
      [&] { return test::selectedText(view).find("haystack") != std::string::npos; }));

  // Narrows the selection to the first paragraph, so what is copied next can be told from the
  // earlier selection of the whole page.
  test::evaluate(view, R"(
    (() => { const p = [...document.querySelectorAll('p')][0];
      const r = document.createRange(); r.selectNodeContents(p);
      getSelection().removeAllRanges(); getSelection().addRange(r); })())");
  activate(window, "copy");
  GdkClipboard* clipboard = gdk_display_get_clipboard(gtk_widget_get_display(GTK_WIDGET(window)));
  std::string copied;
  // A read is answered once, possibly after this wait has given up on it, so what it writes
  // into stays alive until the answer and goes with it.
  using Reading = std::shared_ptr<std::pair<bool, std::string>>;
  // The copied text may reach the clipboard some time after the action returns, so an early read
  // can find nothing or older text. Each round starts a new read until the paragraph is there.
  ASSERT_TRUE(test::spinUntil([&] {
    auto reading = std::make_shared<std::pair<bool, std::string>>();
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the shared pointer allocated for this read and frees it as the callback
          // ends. The pair itself lives on for as long as the waiting side holds its own share.
          std::unique_ptr<Reading> out(static_cast<Reading*>(data));
          GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
          (*out)->second = text ? text.get() : "";
          (*out)->first = true;
        },
        new Reading(reading));
    // A read that is not answered in time leaves an empty string, which counts as not copied yet
    // and leads to another round.
    test::spinUntil([&] { return reading->first; }, 5);
    copied = reading->second;
    return copied.find("A paragraph with a needle in it.") != std::string::npos;
  }));
}

TEST_F(AppTest, EveryMenuItemNamesAnActionThatExists)
{
  auto controller = open(dir.write("menu.md", kDocument));
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();
  GMenuModel* menubar = gtk_application_get_menubar(GTK_APPLICATION(app));
  ASSERT_NE(menubar, nullptr);

  std::vector<std::string> missing;
  // A std::function because the walk calls itself for the submenus and sections it finds.
  std::function<void(GMenuModel*)> walk = [&](GMenuModel* model) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
      char* action = nullptr;
      // Items without an action, such as the title of a submenu, give false here and are skipped.
      if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) {
        std::string name = action;
        g_free(action);
        // "win." and "app." are both four characters long, so substr(4) turns "win.reload" into
        // "reload" and "app.quit" into "quit". The prefix decides whether the window or the
        // application is asked.
        GActionGroup* group =
            name.rfind("win.", 0) == 0 ? G_ACTION_GROUP(window) : G_ACTION_GROUP(app);
        if (!g_action_group_has_action(group, name.substr(4).c_str()))
          missing.push_back(name);
      }
      GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
      GMenuModel* child = nullptr;
      // Each step hands over a new reference to the linked menu, which is released after the walk
      // through it.
      while (g_menu_link_iter_get_next(links, nullptr, &child)) {
        walk(child);
        g_object_unref(child);
      }
      g_object_unref(links);
    }
  };
  walk(menubar);
  // The names are collected and compared at the end, so one failure lists every missing action.
  EXPECT_EQ(missing, std::vector<std::string>{});

  // The table may hold entries without an action, and those have nothing to look up.
  for (const MainMenu::Shortcut& shortcut : MainMenu::shortcuts()) {
    if (!shortcut.action)
      continue;
    std::string name = shortcut.action;
    GActionGroup* group = name.rfind("win.", 0) == 0 ? G_ACTION_GROUP(window) : G_ACTION_GROUP(app);
    EXPECT_TRUE(g_action_group_has_action(group, name.substr(4).c_str())) << name;
  }

  // The shortcuts window is built from the same table.
  GtkWindow* shortcuts = MainMenu::makeShortcutsWindow(window);
  ASSERT_TRUE(GTK_IS_SHORTCUTS_WINDOW(shortcuts));
  gtk_window_destroy(shortcuts);
}

TEST_F(AppTest, AcceleratorsReachTheRightActions)
{
  struct Case {
    const char* accel;
    const char* action;
  };
  const Case cases[] = {
      {"<Control>r", "win.reload"},
      {"<Control><Alt>r", "win.reveal"},
      {"<Control>g", "win.find-next"},
      {"<Control><Shift>g", "win.find-previous"},
      {"<Control>f", "win.show-find"},
      {"F11", "win.fullscreen"},
      {"<Control>e", "win.use-selection-for-find"},
      {"<Control><Alt>s", "win.toggle-toc"},
      {"<Control>plus", "win.zoom-in"},
      {"<Control>equal", "win.zoom-in"},
      {"<Control>minus", "win.zoom-out"},
      {"<Control>0", "win.actual-size"},
      {"<Control>w", "win.close"},
      {"<Control>p", "win.print"},
      {"<Control>o", "app.open"},
      {"<Control>q", "app.quit"},
      {"<Control>question", "app.shortcuts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accel);
    GStrvPtr actions(gtk_application_get_actions_for_accel(GTK_APPLICATION(app), c.accel));
    // The result is an array of names ended by null. The first entry must be there before it is
    // compared, and a null second entry shows that no other action claims the same keys.
    ASSERT_TRUE(actions && actions.get()[0]);
    EXPECT_STREQ(actions.get()[0], c.action);
    EXPECT_EQ(actions.get()[1], nullptr);
  }
}

TEST_F(AppTest, DroppedMarkdownFilesOpenAndOtherFilesDoNot)
{
  auto controller = open(dir.write("target.md", kDocument));
  ASSERT_TRUE(controller);
  auto dropped = dir.write("dropped.markdown", "# Dropped here\n");
  auto text = dir.write("notes.txt", "not markdown\n");

  GtkDropTarget* target = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(controller->window()));
  // Each item comes with a reference that is dropped at the end of the round. The target stays
  // valid after that because the window owns its controllers.
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !target; ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(controllers, i)));
    if (GTK_IS_DROP_TARGET(item.get()))
      target = GTK_DROP_TARGET(item.get());
  }
  g_object_unref(controllers);
  ASSERT_NE(target, nullptr);

  // Sends the "drop" signal straight to the target, with no real drag. The value takes over the
  // list and the files in it, so unsetting the value frees them all.
  auto drop = [&](std::vector<std::filesystem::path> paths) {
    GSList* files = nullptr;
    for (const auto& p : paths)
      files = g_slist_append(files, g_file_new_for_path(p.c_str()));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&value, files);
    gboolean accepted = FALSE;
    // The position has to be written as doubles: the arguments are variadic, and a plain 10 would
    // be read wrongly.
    g_signal_emit_by_name(target, "drop", &value, 10.0, 10.0, &accepted);
    g_value_unset(&value);
    return accepted;
  };

  EXPECT_FALSE(drop({text}));
  // One Markdown file among those dropped is enough for the drop to be accepted; the other file is
  // passed over.
  EXPECT_TRUE(drop({dropped, text}));
  EXPECT_TRUE(test::spinUntil([&] {
    return AppDelegate::documents(app).documentForPath(std::filesystem::canonical(dropped)) !=
           nullptr;
  }));
  // Asked only after the Markdown file from the same drop has opened, since asking earlier would
  // say little.
  EXPECT_EQ(AppDelegate::documents(app).documentForPath(std::filesystem::canonical(text)), nullptr);
}

TEST_F(AppTest, AboutShowsTheVersionAndCredits)
{
  GtkWindow* about = AppDelegate::showAbout();
  ASSERT_TRUE(ADW_IS_ABOUT_WINDOW(about));
  // The commit hash follows the version after a dot: version "1.2" with hash "abc" would read
  // "Version 1.2.abc".
  EXPECT_EQ(std::string(adw_about_window_get_version(ADW_ABOUT_WINDOW(about))),
            "Version " + AppVersion::marketing() + "." + AppVersion::commitHash());
  EXPECT_STREQ(adw_about_window_get_comments(ADW_ABOUT_WINDOW(about)),
               "Fast, lightweight Markdown viewer.");
  EXPECT_EQ(std::string(AppDelegate::kCredits),
            "Fast, lightweight Markdown viewer.\n\nMarkdown: cmark-gfm (BSD-2-Clause)\n"
            "Syntax highlighting: highlight.js (BSD-3-Clause)");
  gtk_window_destroy(about);
}

TEST_F(AppTest, OpenRecentListsThisApplicationsMarkdownFilesAndClearMenuRemovesThem)
{
  // A private recent-files list, so parallel tests opening documents do not interfere.
  auto store = dir.file("recently-used.xbel");
  GRef<GtkRecentManager> manager = adoptGRef(GTK_RECENT_MANAGER(
      g_object_new(GTK_TYPE_RECENT_MANAGER, "filename", store.c_str(), nullptr)));
  // Of the four entries only this one should be listed. The others each miss one condition:
  // "other.md" was added by another application, "plain.txt" is not Markdown and "gone.md" is
  // never written to disk.
  auto ours = dir.write("ours.md", "# ours\n");
  auto other = dir.write("other.md", "# other\n");
  auto plain = dir.write("plain.txt", "plain\n");
  auto gone = dir.file("gone.md");

  auto add = [&](const std::filesystem::path& path, const char* appName) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    GtkRecentData data = {};
    // The same type for each entry, so the listing cannot tell Markdown by it. The casts are there
    // because the structure's fields are not const; the call only reads them.
    data.mime_type = const_cast<char*>("text/plain");
    data.app_name = const_cast<char*>(appName);
    data.app_exec = const_cast<char*>("orza %u");
    gtk_recent_manager_add_full(manager.get(), uri.get(), &data);
  };
  add(ours, g_get_application_name());
  add(plain, g_get_application_name());
  add(gone, g_get_application_name());
  add(other, "Some Editor");
  // The outcome of this wait is left unchecked, because the size is asserted right after it.
  test::spinUntil([&] { return MainMenu::recentMarkdownFiles(manager.get()).size() == 1; }, 5);

  auto files = MainMenu::recentMarkdownFiles(manager.get());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, ours.string());
  EXPECT_EQ(files[0].title, "ours.md");

  GRef<GMenu> bar = adoptGRef(G_MENU(MainMenu::make()));
  MainMenu::setRecentFiles(G_MENU_MODEL(bar.get()), files);
  // File > Open Recent > first section holds the entry, with the path as the action target.
  GMenuModel* fileMenu =
      g_menu_model_get_item_link(G_MENU_MODEL(bar.get()), 1, G_MENU_LINK_SUBMENU);
  // Each lookup returns a new reference, released together below. The path goes by position, so
  // adding or moving items in the File menu means changing these indexes.
  GMenuModel* openSection = g_menu_model_get_item_link(fileMenu, 0, G_MENU_LINK_SECTION);
  GMenuModel* recentMenu = g_menu_model_get_item_link(openSection, 1, G_MENU_LINK_SUBMENU);
  GMenuModel* entries = g_menu_model_get_item_link(recentMenu, 0, G_MENU_LINK_SECTION);
  ASSERT_EQ(g_menu_model_get_n_items(entries), 1);
  char* target = nullptr;
  // Reads the target as a string, so a target of another type fails here. It is the plain path and
  // not a URI.
  ASSERT_TRUE(g_menu_model_get_item_attribute(entries, 0, G_MENU_ATTRIBUTE_TARGET, "s", &target));
  EXPECT_EQ(std::string(target), ours.string());
  g_free(target);
  for (GMenuModel* m : {fileMenu, openSection, recentMenu, entries})
    g_object_unref(m);

  MainMenu::clearRecentFiles(manager.get());
  EXPECT_TRUE(
      test::spinUntil([&] { return MainMenu::recentMarkdownFiles(manager.get()).empty(); }, 5));
  GCharPtr otherURI(g_filename_to_uri(other.c_str(), nullptr, nullptr));
  // Clearing must leave the other application's entry in the list, which is looked up by URI
  // because recentMarkdownFiles() does not show it.
  EXPECT_TRUE(gtk_recent_manager_has_item(manager.get(), otherURI.get()));
}

} // namespace
} // namespace orza
