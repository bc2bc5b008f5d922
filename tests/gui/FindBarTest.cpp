// The find bar against the real page, whose script holds the bar's page code: matches and where
// the reader is among them, "Not found", wrap-around, restart keeping the current match, the
// contents sidebar left out, the count following a new text, stale results, the empty field,
// closing and the keyboard; and in a real document window, what the reader sees of it while
// another program saves the file.

#include "Document/FindBarController.h"
#include "Render/GRefWebKit.h"
#include "Render/RenderView.h"
#include "tests/gui/DocumentTestSupport.h"
#include "tests/gui/PageSelection.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

constexpr const char* kPage = "<p id='p1'>alpha Beta gamma</p>"
                              "<p id='p2'>the beta again</p>"
                              "<p id='p3'>BETA third</p>";

GtkWidget* findLabel(GtkWidget* root, const char* text)
{
  if (GTK_IS_LABEL(root) && g_strcmp0(gtk_label_get_text(GTK_LABEL(root)), text) == 0)
    return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child;
       child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = findLabel(child, text))
      return found;
  return nullptr;
}

class FindBarTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    bar = FindBarController::create();
    page = RenderView::create();
    view = GRef<WebKitWebView>(page->webView());
    window = GTK_WINDOW(gtk_window_new());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), bar->widget());
    gtk_widget_set_vexpand(GTK_WIDGET(view.get()), TRUE);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(view.get()));
    gtk_window_set_child(window, box);
    gtk_window_set_default_size(window, 700, 400);
    gtk_window_present(window);
    bar->setWebView(view.get());
    page->display(kPage, "orza://doc/", false, [this](const std::string&) { shown = true; });
    ASSERT_TRUE(test::spinUntil([&] { return shown; }, 30));
  }

  void TearDown() override
  {
    gtk_window_destroy(window);
    bar.reset();
  }

  // Searches and waits until the engine answered every search in flight.
  void search(const std::string& query, bool backwards, bool restart)
  {
    bar->setQuery(query);
    bar->find(backwards, restart);
    settle();
  }

  void settle()
  {
    ASSERT_TRUE(test::spinUntil([&] { return bar->pendingSearches() == 0; }, 20));
  }

  std::shared_ptr<FindBarController> bar;
  std::shared_ptr<RenderView> page;
  GRef<WebKitWebView> view;
  bool shown = false;
  GtkWindow* window = nullptr;
};

TEST_F(FindBarTest, NotFoundShowsInTheErrorColourAndAMatchClearsIt)
{
  search("zebra", false, true);
  EXPECT_TRUE(bar->isShown()); // searching opens the bar
  EXPECT_EQ(bar->status(), "Not found");
  GtkWidget* label = findLabel(bar->widget(), "Not found");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(label, "error"));
  EXPECT_FALSE(gtk_widget_has_css_class(label, "dim-label")) << "dimmed, the error colour fades";

  // Case-insensitive: "BETA" finds "Beta", the first occurrence.
  search("BETA", false, true);
  EXPECT_EQ(bar->status(), "1 of 3");
  EXPECT_FALSE(gtk_widget_has_css_class(label, "error"));
  EXPECT_TRUE(gtk_widget_has_css_class(label, "dim-label"));
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");
  EXPECT_EQ(test::selectedText(view.get()), "Beta");
}

TEST_F(FindBarTest, NextAndPreviousWalkTheMatchesAndWrapAround)
{
  search("beta", false, true);
  ASSERT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");

  EXPECT_EQ(bar->status(), "1 of 3");

  struct Step {
    bool backwards;
    const char* expected;
    const char* status;
  };
  const Step steps[] = {{false, "p2", "2 of 3"},
                        {false, "p3", "3 of 3"},
                        {false, "p1", "1 of 3"}, // wraps to the first
                        {true, "p3", "3 of 3"},
                        {true, "p2", "2 of 3"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected);
    bar->find(step.backwards, false);
    settle();
    EXPECT_EQ(test::selectionSettlesOn(view.get(), step.expected), step.expected);
    EXPECT_EQ(bar->status(), step.status);
  }

  // Typing again (a restart) keeps the current match instead of moving on.
  bar->find(false, true);
  settle();
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p2"), "p2");
  // A longer query that still matches there stays there too.
  search("beta a", false, true);
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p2"), "p2");
}

TEST_F(FindBarTest, TheContentsAreNeitherCountedNorVisitedAndTheCountFollowsANewText)
{
  // Each heading's entry in the contents sidebar holds the query too, before the text does.
  auto withHeadings = [](int parts) {
    std::string html;
    for (int i = 1; i <= parts; ++i)
      html += "<h2>readFileSync " + std::to_string(i) + "</h2><p id='t" + std::to_string(i) +
              "'>Call readFileSync(path) here.</p>";
    return html;
  };
  page->setTOCVisible(true);
  shown = false;
  page->display(withHeadings(2), "orza://doc/", false,
                [this](const std::string&) { shown = true; });
  ASSERT_TRUE(test::spinUntil([&] { return shown; }, 30));

  search("readfilesync", false, true);
  EXPECT_EQ(test::evaluate(view.get(), "String(document.getElementById('content')"
                                       ".contains(getSelection().anchorNode))"),
            "true");
  EXPECT_EQ(bar->status(), "1 of 4");
  // Four steps forward come back to the first match, never stopping in the sidebar.
  for (int step = 2; step <= 5; ++step) {
    bar->find(false, false);
    settle();
    EXPECT_EQ(test::evaluate(view.get(), "String(document.getElementById('content')"
                                         ".contains(getSelection().anchorNode))"),
              "true");
    EXPECT_EQ(bar->status(), std::to_string((step - 1) % 4 + 1) + " of 4");
  }

  // A new text (a save of the file) is counted again where the reader is.
  shown = false;
  page->display(withHeadings(3), "orza://doc/", true, [this](const std::string&) { shown = true; });
  ASSERT_TRUE(test::spinUntil([&] { return shown; }, 30));
  bar->pageChanged();
  settle();
  EXPECT_EQ(bar->status(), "1 of 6");
  page->display("<p>nothing here</p>", "orza://doc/", true, nullptr);
  ASSERT_TRUE(test::spinUntil([&] {
    bar->pageChanged();
    settle();
    return bar->status() == "Not found";
  }));
}

TEST_F(FindBarTest, AnotherProgramTakingThePrimarySelectionLosesNoPlace)
{
  // A second connection to the display is another client as far as the X server goes: when
  // it claims the primary selection, the engine may collapse the page's selection to a caret at
  // the end of the match. Each claim is followed until the window's own connection reads the
  // other client's text from the primary selection.
  GdkDisplay* elsewhere = gdk_display_open(nullptr);
  ASSERT_NE(elsewhere, nullptr);
  GdkClipboard* primary =
      gdk_display_get_primary_clipboard(gtk_widget_get_display(GTK_WIDGET(view.get())));
  auto takePrimary = [&] {
    const std::string text = "from elsewhere " + std::to_string(g_get_monotonic_time());
    gdk_clipboard_set_text(gdk_display_get_primary_clipboard(elsewhere), text.c_str());
    std::string read;
    for (int tries = 0; tries < 50 && read != text; ++tries) {
      bool done = false;
      struct Reading {
        std::string* read;
        bool* done;
      } reading{&read, &done};
      gdk_clipboard_read_text_async(
          primary, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* reading = static_cast<Reading*>(data);
            char* got = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            *reading->read = got ? got : "";
            g_free(got);
            *reading->done = true;
          },
          &reading);
      if (!test::spinUntil([&] { return done; }, 5))
        return false;
    }
    return read == text;
  };

  search("beta", false, true);
  ASSERT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");
  struct Step {
    bool backwards;
    bool restart;
    const char* expected;
  };
  const Step steps[] = {{true, false, "p3"}, // back from the first wraps to the last
                        {true, false, "p2"},
                        {false, true, "p2"}, // typing again keeps the match
                        {false, false, "p3"},
                        {true, false, "p2"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected);
    ASSERT_TRUE(takePrimary());
    bar->find(step.backwards, step.restart);
    settle();
    EXPECT_EQ(test::selectionSettlesOn(view.get(), step.expected), step.expected);
    EXPECT_EQ(test::selectedText(view.get()), step.expected == std::string("p3") ? "BETA" : "beta");
  }
  gdk_display_close(elsewhere);
}

TEST_F(FindBarTest, AResultForAnOlderQueryIsIgnored)
{
  // "zebra" fails, but its answer arrives after the field changed: the label must not say
  // "Not found" for the text now in the field.
  bar->setQuery("zebra");
  bar->find(false, false);
  ASSERT_EQ(bar->pendingSearches(), 1u);
  bar->setQuery("beta");
  settle();
  EXPECT_EQ(bar->status(), "");

  // The same with an emptied field, which also clears the label and the selection at once.
  search("beta", false, false);
  ASSERT_NE(test::selectedText(view.get()), "");
  bar->setQuery("zebra");
  bar->find(false, false);
  bar->setQuery("");
  bar->find(false, false);
  EXPECT_EQ(bar->status(), "");
  settle();
  EXPECT_EQ(bar->status(), "");
  EXPECT_TRUE(bar->isShown()); // an empty query leaves the bar open
  EXPECT_TRUE(test::spinUntil([&] { return test::selectedText(view.get()).empty(); }, 10));
}

TEST_F(FindBarTest, TypingSearchesOnEveryKeystroke)
{
  bar->show();
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "gam");
  settle();
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "gamx");
  settle();
  EXPECT_EQ(bar->status(), "Not found");
}

TEST_F(FindBarTest, CloseHidesKeepsTheQueryAndReturnsFocusToThePage)
{
  search("beta", false, true);
  bar->show();
  ASSERT_TRUE(test::spinUntil([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return focus && gtk_widget_is_ancestor(focus, bar->entry());
  }));
  search("zebra", false, false);
  ASSERT_EQ(bar->status(), "Not found");

  // Escape in the field is the entry's "stop-search".
  g_signal_emit_by_name(bar->entry(), "stop-search");
  EXPECT_FALSE(bar->isShown());
  EXPECT_EQ(bar->status(), "");
  EXPECT_EQ(bar->query(), "zebra");
  EXPECT_TRUE(test::spinUntil([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return focus && (focus == GTK_WIDGET(view.get()) ||
                     gtk_widget_is_ancestor(focus, GTK_WIDGET(view.get())));
  }));

  // Showing again selects the old query, so typing replaces it.
  bar->show();
  int start = -1, end = -1;
  ASSERT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(bar->entry()), &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
}

TEST_F(FindBarTest, KeyboardAndButtonsMoveTheRightWay)
{
  search("beta", false, true);
  ASSERT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");

  // Shift+Return goes back; the capture-phase key handler on the bar sees it before the entry.
  GListModel* controllers = gtk_widget_observe_controllers(bar->widget());
  GtkEventController* keys = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !keys; ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(controllers, i)));
    if (GTK_IS_EVENT_CONTROLLER_KEY(item.get()) &&
        gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(item.get())) ==
            GTK_PHASE_CAPTURE)
      keys = GTK_EVENT_CONTROLLER(item.get());
  }
  g_object_unref(controllers);
  ASSERT_NE(keys, nullptr);
  gboolean handled = FALSE;
  g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Return, 36u, GDK_SHIFT_MASK, &handled);
  EXPECT_TRUE(handled);
  settle();
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p3"), "p3");

  g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Return, 36u, GdkModifierType(0), &handled);
  settle();
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");

  // Ctrl+G and Shift+Ctrl+G inside the field are the entry's next/previous-match.
  g_signal_emit_by_name(bar->entry(), "next-match");
  settle();
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p2"), "p2");
  g_signal_emit_by_name(bar->entry(), "previous-match");
  settle();
  EXPECT_EQ(test::selectionSettlesOn(view.get(), "p1"), "p1");
}

TEST_F(FindBarTest, WithoutAPageEverySearchIsANoOp)
{
  bar->setQuery("beta");
  gtk_window_destroy(window);
  view = nullptr;
  page.reset(); // the last reference: the page is gone
  window = GTK_WINDOW(gtk_window_new());
  bar->find(false, true);
  bar->find(true, false);
  EXPECT_EQ(bar->pendingSearches(), 0u);
  EXPECT_EQ(bar->status(), "");
}

// What the bar says in a document window whose contents sidebar lists headings holding the
// query, while the file is saved under it: the document's matches alone, where the selected one
// is among them, "Not found" in the error colour, and a count that follows every save.
class FindBarWindowTest : public test::DocumentWindowFixture {};

TEST_F(FindBarWindowTest, TheBarCountsTheDocumentAloneAndFollowsItsSaves)
{
  // `parts` headings and paragraphs holding the query: 2 × parts matches in the text, and as
  // many entries holding it in the sidebar.
  auto withParts = [](int parts) {
    std::string text = "# Reference\n\n";
    for (int i = 1; i <= parts; ++i)
      text += "## readFileSync " + std::to_string(i) + "\n\nCall readFileSync(path) here.\n\n";
    return text;
  };
  const auto path = dir.write("reference.md", withParts(3));
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  ASSERT_TRUE(controller->tocVisible());
  WebKitWebView* view = controller->renderView().webView();
  ASSERT_NE(test::evaluate(view, "document.getElementById('toc').innerHTML").find("readFileSync"),
            std::string::npos)
      << "the sidebar must hold the query for this test to mean anything";
  FindBarController& bar = controller->findBar();
  auto says = [&](const std::string& status) {
    return test::spinUntil([&] { return bar.pendingSearches() == 0 && bar.status() == status; },
                           20);
  };
  auto inTheText = [&] {
    return test::evaluate(view, "String(document.getElementById('content')"
                                ".contains(getSelection().anchorNode))");
  };

  bar.setQuery("readfilesync");
  bar.find(false, true);
  EXPECT_TRUE(says("1 of 6")) << bar.status();
  EXPECT_EQ(inTheText(), "true");
  bar.find(false, false);
  EXPECT_TRUE(says("2 of 6")) << bar.status();
  EXPECT_EQ(inTheText(), "true");
  GtkWidget* label = findLabel(bar.widget(), "2 of 6");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(label, "dim-label"));

  // A save that adds a part: counted again, the selected match still named.
  dir.write("reference.md", withParts(4));
  EXPECT_TRUE(test::spinUntil(
      [&] {
        const std::string status = bar.status();
        return bar.pendingSearches() == 0 && status.size() > 5 &&
               status.compare(status.size() - 5, 5, " of 8") == 0;
      },
      20))
      << bar.status();

  // A save that leaves no match: "Not found", in the error colour.
  dir.write("reference.md", "# Reference\n\nNothing to find.\n");
  EXPECT_TRUE(says("Not found")) << bar.status();
  EXPECT_TRUE(gtk_widget_has_css_class(label, "error"));
  EXPECT_FALSE(gtk_widget_has_css_class(label, "dim-label"));

  // Matches back, none of them selected yet: how many there are; the next search selects one.
  dir.write("reference.md", withParts(1));
  EXPECT_TRUE(says("2 matches")) << bar.status();
  EXPECT_TRUE(gtk_widget_has_css_class(label, "dim-label"));
  bar.find(false, false);
  EXPECT_TRUE(says("1 of 2")) << bar.status();
  EXPECT_EQ(inTheText(), "true");
}

} // namespace
} // namespace orza
