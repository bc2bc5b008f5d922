// The document controller against real files and the real engine: one window per file,
// several files read at once, the alert for a file that cannot be read, recent files, links
// to other Markdown files, and forgetting a document when its window closes.

#include "tests/gui/DocumentTestSupport.h"

#include "Render/LinkRouter.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace orza {
namespace {

namespace fs = std::filesystem;

// Drives the shared document controller through openDocument, its open dialog and link clicks in a
// rendered page, then checks what the user would find: documents, windows, alerts and page text.
// Opening is asynchronous, so a test passes a callback or waits with openAndWait, and the page is
// displayed later still, which DisplayCounter waits for. The controller and GTK's list of toplevel
// windows are shared by the whole process, and the tests compare absolute counts against them. The
// fixture therefore closes documents and alerts both before and after a test, which also covers a
// test that stopped early at a failed assertion.
class DocumentControllerTest : public testing::Test {
protected:
  void SetUp() override { test::closeEverything(); }
  void TearDown() override { test::closeEverything(); }

  test::TempDir dir;
};

// Joins heading and body into one string, so a caller can search for a file name or a reason
// without depending on which of the two holds it.
std::string alertText(GtkWindow* alert)
{
  return std::string(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(alert))) + " | " +
         adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(alert));
}

TEST_F(DocumentControllerTest, OpensAFileIntoARenderedWindowAndRecentFiles)
{
  auto path = dir.write("open.md", "# Opened Here\n");
  auto document = test::openAndWait(path.string());
  ASSERT_TRUE(document);
  // Checked before the main loop runs again: the tests share one recent-files store, and
  // another test process saving it makes this one reload it from disk.
  GCharPtr uri(g_filename_to_uri(fs::canonical(path).c_str(), nullptr, nullptr));
  // The URI is built from the canonical path, as filePath() below is compared with it too. A
  // temporary folder reached through a symbolic link would otherwise give a different URI for the
  // same file.
  EXPECT_TRUE(gtk_recent_manager_has_item(gtk_recent_manager_get_default(), uri.get()));
  ASSERT_TRUE(document->windowController());
  EXPECT_EQ(document->filePath(), fs::canonical(path).string());
  EXPECT_EQ(document->markdown(), "# Opened Here\n");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(document->windowController()->window())));

  test::DisplayCounter displays;
  // The counter sees only displays that complete after this call. Nothing between openAndWait and
  // here may run the main loop for long, or the first display could pass uncounted and waitFor(1)
  // would run into its timeout.
  displays.attach(*document->windowController());
  ASSERT_TRUE(displays.waitFor(1));
  EXPECT_NE(test::articleText(*document->windowController()).find("Opened Here"),
            std::string::npos);
}

TEST_F(DocumentControllerTest, OneFileGetsOneWindowHoweverItIsNamed)
{
  auto path = dir.write("notes/one.md", "# One\n");
  // Two kinds of alias: link.md is a link to the file itself, while alias is a link to its folder,
  // so alias/one.md has an ordinary last component and only its parent needs resolving.
  fs::create_symlink(path, dir.file("link.md"));
  fs::create_directory_symlink(dir.file("notes"), dir.file("alias"));

  // Asked twice before the first read has finished, then by other names once it is open.
  std::vector<std::shared_ptr<MarkdownDocument>> answers;
  auto collect = [&](std::shared_ptr<MarkdownDocument> document) {
    answers.push_back(std::move(document));
  };
  test::documents().openDocument(path.string(), collect);
  test::documents().openDocument(path.string(), collect);
  ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 2; }));
  // The third name has no link in it, only a ".." step, so it differs from the first path in
  // spelling alone.
  for (const auto& name :
       {dir.file("link.md"), dir.file("alias/one.md"), dir.path() / "notes/../notes/one.md"}) {
    SCOPED_TRACE(name.string());
    answers.push_back(test::openAndWait(name.string()));
  }

  // Two answers from the overlapping requests and three from the loop make five.
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& answer : answers)
    EXPECT_EQ(answer, answers.front());
  // Five null answers would also be equal to one another, so the shared answer has to be checked
  // for being a document at all.
  EXPECT_TRUE(answers.front());
  EXPECT_EQ(test::documents().documents().size(), 1u);
  EXPECT_EQ(test::openDocumentWindows(), 1);
  // The lookup by path has to resolve links just as opening does: the document was opened as
  // notes/one.md and is asked for here as link.md.
  EXPECT_EQ(test::documents().documentForPath(dir.file("link.md").string()), answers.front());
}

TEST_F(DocumentControllerTest, OpensSeveralFilesAtOnce)
{
  std::vector<fs::path> paths;
  for (int i = 0; i < 4; ++i)
    paths.push_back(
        dir.write("many-" + std::to_string(i) + ".md", "# Many " + std::to_string(i) + "\n"));
  int answered = 0;
  for (const auto& path : paths) {
    test::documents().openDocument(path.string(), [&](std::shared_ptr<MarkdownDocument> document) {
      EXPECT_TRUE(document);
      ++answered;
    });
  }
  ASSERT_TRUE(test::spinUntil([&] { return answered == 4; }));
  EXPECT_EQ(test::documents().documents().size(), 4u);
  EXPECT_EQ(test::openDocumentWindows(), 4);
}

TEST_F(DocumentControllerTest, AFileThatCannotBeReadShowsOneAlertAndOpensNothing)
{
  fs::create_directory(dir.file("folder.md"));
  // Opening a FIFO for reading normally blocks until some process opens it for writing, so this
  // row is answered only if the controller finds out the file's kind without waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("pipe.md").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* name;
    const char* reason;
  } cases[] = {
      {dir.file("missing.md"), "missing.md", "does not exist"},
      {dir.file("folder.md"), "folder.md", "folder"},
      {dir.file("pipe.md"), "pipe.md", "not a regular file"}, // nobody writes: must not hang
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    bool answered = false;
    std::shared_ptr<MarkdownDocument> document;
    test::documents().openDocument(row.path, [&](std::shared_ptr<MarkdownDocument> opened) {
      answered = true;
      document = std::move(opened);
    });
    ASSERT_TRUE(test::spinUntil([&] { return answered; }));
    EXPECT_FALSE(document);
    auto alerts = test::openAlerts();
    // Exactly one alert is expected per row, which holds only because the previous row's alert was
    // closed and seen to be gone at the end of the loop.
    ASSERT_EQ(alerts.size(), 1u);
    std::string text = alertText(alerts.front());
    EXPECT_NE(text.find(row.name), std::string::npos) << text;
    EXPECT_NE(text.find(row.reason), std::string::npos) << text;
    EXPECT_EQ(test::openDocumentWindows(), 0);
    EXPECT_TRUE(test::documents().documents().empty());

    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(alerts.front())));
    gtk_window_close(alerts.front());
    EXPECT_TRUE(test::spinUntil([] { return test::openAlerts().empty(); }, 5));
  }
}

TEST_F(DocumentControllerTest, ClosingTheWindowForgetsTheDocument)
{
  auto path = dir.write("closed.md", "# Closed\n");
  auto first = test::openAndWait(path.string());
  ASSERT_TRUE(first && first->windowController());
  // A weak pointer watches the controller without keeping it alive. A shared one held here would
  // stop it from ever expiring, and the wait below would fail.
  std::weak_ptr<DocumentWindowController> controller = first->windowController();
  gtk_window_close(first->windowController()->window());
  ASSERT_TRUE(test::spinUntil([&] { return test::documents().documents().empty(); }));
  EXPECT_TRUE(test::spinUntil([&] { return controller.expired(); }));
  // The test still holds the document through first, so this shows that the document let go of its
  // controller, not merely that both were destroyed together.
  EXPECT_FALSE(first->windowController());

  auto again = test::openAndWait(path.string());
  ASSERT_TRUE(again && again->windowController());
  // Because first is still held, its address cannot be reused for the new document, so different
  // pointers do mean a different document.
  EXPECT_NE(again, first);
  EXPECT_EQ(test::openDocumentWindows(), 1);
}

TEST_F(DocumentControllerTest, ALinkToAnotherMarkdownFileOpensASecondWindow)
{
  dir.write("second.md", "# Second Document\n");
  auto first = test::openAndWait(dir.write("first.md", "# First\n\n[next](second.md)\n").string());
  ASSERT_TRUE(first && first->windowController());
  test::DisplayCounter displays;
  displays.attach(*first->windowController());
  ASSERT_TRUE(displays.waitFor(1));

  test::evaluate(first->windowController()->renderView().webView(),
                 "document.querySelector('#content p a').click(); 'clicked'");
  // The link's document is read, converted and shown by a new view: allow for a slow machine.
  ASSERT_TRUE(test::spinUntil([] { return test::documents().documents().size() == 2; }, 60));
  // The link says only "second.md"; finding the document under this folder shows that the target
  // was resolved against the folder of first.md.
  auto second = test::documents().documentForPath(dir.file("second.md").string());
  ASSERT_TRUE(second && second->windowController());
  EXPECT_EQ(second->markdown(), "# Second Document\n");
  EXPECT_EQ(test::openDocumentWindows(), 2);
}

TEST_F(DocumentControllerTest, ALinkWithAFragmentOpensTheOtherDocumentAtThatHeading)
{
  // Builds three sections, with 60 filler paragraphs before each heading: Install comes after 60,
  // Usage after 120 and End after 180. The filler above makes the page scroll to reach a heading,
  // and what follows Usage leaves room to bring it to the top of the view.
  std::string other = "# Other\n\n";
  for (const char* heading : {"Install", "Usage", "End"}) {
    for (int i = 0; i < 60; ++i)
      other += "Filler paragraph " + std::to_string(i) + ".\n\n";
    other += std::string("## ") + heading + "\n\nThe " + heading + " part.\n\n";
  }
  dir.write("other.md", other);
  auto first = test::openAndWait(
      dir.write("first.md", "# First\n\n[setup](other.md#install) [use](other.md#usage) "
                            "[nowhere](other.md#no-such-heading)\n")
          .string());
  ASSERT_TRUE(first && first->windowController());
  test::DisplayCounter displays;
  displays.attach(*first->windowController());
  ASSERT_TRUE(displays.waitFor(1));
  auto click = [&](int index) {
    test::evaluate(first->windowController()->renderView().webView(),
                   "document.querySelectorAll('#content p a')[" + std::to_string(index) +
                       "].click(); 'clicked'");
  };
  auto otherWindow = [&] {
    auto document = test::documents().documentForPath(dir.file("other.md").string());
    return document ? document->windowController() : nullptr;
  };
  // True once the heading with this id is at the top of the other window: the page has scrolled
  // and the heading's top edge is from 0 up to 40 pixels below the view's edge. A missing heading
  // counts as -1 and fails. The window is looked up afresh on each call because it does not exist
  // until the first click has been handled, and hasRendered() keeps the script from running before
  // there is a page to ask.
  auto at = [&](const char* id) {
    auto controller = otherWindow();
    return controller && controller->hasRendered() &&
           test::evaluate(controller->renderView().webView(),
                          std::string("(() => { const h = document.getElementById('") + id +
                              "'); const top = h ? h.getBoundingClientRect().top : -1;"
                              "return String(window.scrollY > 0 && top >= 0 && top < 40); })()") ==
               "true";
  };

  click(0);
  EXPECT_TRUE(test::spinUntil([&] { return at("install"); }, 60));
  // Open already: its window comes forward and goes to the other heading.
  click(1);
  EXPECT_TRUE(test::spinUntil([&] { return at("usage"); }));
  EXPECT_EQ(test::openDocumentWindows(), 2);

  // A fragment that names no heading: the page stays, and nothing complains.
  click(2);
  test::waitForPostedJobs();
  // The page was at this heading before the click, so passing again means it has not moved.
  EXPECT_TRUE(at("usage"));
  EXPECT_TRUE(test::openAlerts().empty());
}

// Returns the first visible file chooser among the toplevels, or null. The reference taken from
// the list is dropped on return, so the pointer is borrowed and lasts only as long as GTK keeps
// the dialog; look it up again after a dialog has closed.
GtkFileChooser* openFileChooser()
{
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (GTK_IS_FILE_CHOOSER(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
      return GTK_FILE_CHOOSER(item.get());
  }
  return nullptr;
}

// Without a desktop portal on the test bus the native chooser is GTK's own dialog, which the
// test can drive like a user would.
TEST_F(DocumentControllerTest, TheOpenDialogOffersMarkdownAndOpensTheChosenFile)
{
  dir.write("chosen-1.md", "# Chosen One\n");
  auto second = dir.write("chosen-2.markdown", "# Chosen Two\n");

  test::documents().showOpenDialog(nullptr);
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(test::spinUntil([&] { return (chooser = openFileChooser()) != nullptr; }, 10));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GRef<GObject> filters = adoptGRef(G_OBJECT(gtk_file_chooser_get_filters(chooser)));
  ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(filters.get())), 2u);
  GRef<GObject> markdown =
      adoptGRef(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(filters.get()), 0)));
  GRef<GObject> all = adoptGRef(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(filters.get()), 1)));
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(markdown.get())), "Markdown");
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(all.get())), "All files");
  // The rows separate the two ways to match. The text/plain rows can pass only by their suffix,
  // with b.MARKDOWN showing that case does not matter, while README has no suffix and passes by
  // its content type. The row for notes.txt shows that plain text alone is not enough.
  const struct {
    const char* name;
    const char* contentType;
    bool markdown;
  } files[] = {
      {"a.md", "text/plain", true},       {"b.MARKDOWN", "text/plain", true},
      {"c.mdown", "text/plain", true},    {"d.mkd", "text/plain", true},
      {"e.mkdn", "text/plain", true},     {"README", "text/markdown", true},
      {"notes.txt", "text/plain", false}, {"picture.png", "image/png", false},
  };
  for (const auto& row : files) {
    SCOPED_TRACE(row.name);
    GRef<GFileInfo> info = adoptGRef(g_file_info_new());
    g_file_info_set_display_name(info.get(), row.name);
    g_file_info_set_content_type(info.get(), row.contentType);
    EXPECT_EQ(gtk_filter_match(GTK_FILTER(markdown.get()), info.get()), row.markdown);
    EXPECT_TRUE(gtk_filter_match(GTK_FILTER(all.get()), info.get()));
  }

  // Cancelling opens nothing. An open of one of these files would show its document within
  // tens of milliseconds, as the one below does; a second is many times that.
  constexpr double kOpenWouldFinish = 1.0;
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  // Waiting for the dialog to go also matters for the second half: the search there would
  // otherwise find this cancelled chooser instead of the new one.
  ASSERT_TRUE(test::spinUntil([] { return openFileChooser() == nullptr; }, 10));
  EXPECT_TRUE(
      test::neverWithin(kOpenWouldFinish, [] { return !test::documents().documents().empty(); }));

  test::documents().showOpenDialog(nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return (chooser = openFileChooser()) != nullptr; }, 10));
  // GTK 4 can preselect only one file from code; the several-file path is the same loop.
  GRef<GFile> file = adoptGRef(g_file_new_for_path(second.c_str()));
  // The chooser goes to the file's folder and selects the file once it has loaded the folder.
  GErrorPtr error;
  ASSERT_TRUE(gtk_file_chooser_set_file(chooser, file.get(), GErrorOut(error)))
      << (error ? error->message : "");
  // Setting the file takes effect later, so accepting at once could answer with nothing selected.
  // The chooser hands back its own GFile object, hence g_file_equal rather than a pointer
  // comparison.
  ASSERT_TRUE(test::spinUntil(
      [&] {
        GRef<GFile> selected = adoptGRef(gtk_file_chooser_get_file(chooser));
        return selected && g_file_equal(selected.get(), file.get());
      },
      20));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(test::spinUntil([] { return test::documents().documents().size() == 1; }, 20));
  auto opened = test::documents().documentForPath(second.string());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->markdown(), "# Chosen Two\n");
}

} // namespace
} // namespace orza
