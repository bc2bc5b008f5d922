// The page's side of the start-up timeline on the real engine: with the signpost channel on, a
// page notes when its scripts ran and when its first document was put in place and painted,
// and hands those moments over as events; with the channel off it carries nothing extra.

#include "Render/PageTrace.h"
#include "Render/HTMLShell.h"
#include "tests/gui/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace orza {
namespace {

// The events among `lines`, by name, with their times.
std::map<std::string, long long> eventsOf(const std::vector<std::string>& lines)
{
  std::map<std::string, long long> events;
  for (const auto& line : lines) {
    char name[64] = {};
    long long at = 0;
    if (std::sscanf(line.c_str(), "event %63s at %lld", name, &at) == 2)
      events.emplace(name, at);
  }
  return events;
}

TEST(PageTrace, ThePageNotesItsMomentsInOrderOnTheSharedClock)
{
  test::LogCapture log("orza-signpost");
  auto view = RenderView::create();
  // A page that is not on screen draws no frames.
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 600, 400);
  gtk_window_set_child(window, GTK_WIDGET(view->webView()));
  gtk_window_present(window);
  bool shown = false;
  const gint64 before = g_get_real_time();
  view->display("<h1>Traced</h1>\n<p>Text.</p>\n", "orza://doc/", false,
                [&](const std::string&) { shown = true; });
  ASSERT_TRUE(test::spinUntil([&] { return shown; }, 30));
  PageTrace::report(view->webView());
  ASSERT_TRUE(test::spinUntil(
      [&] { return eventsOf(log.lines("orza-signpost")).count("page-after-first-paint"); }, 30));
  const gint64 after = g_get_real_time();

  const auto events = eventsOf(log.lines("orza-signpost"));
  const char* order[] = {"page-scripts-start", "page-script-0-end", "page-script-1-end",
                         "page-first-insert",  "page-first-frame",  "page-after-first-paint"};
  long long previous = before - 60 * G_USEC_PER_SEC; // the web process may have started earlier
  for (const char* name : order) {
    SCOPED_TRACE(name);
    ASSERT_EQ(events.count(name), 1u);
    EXPECT_GE(events.at(name), previous);
    EXPECT_LE(events.at(name), after);
    previous = events.at(name);
  }
  // The shell's load is noted on this side.
  EXPECT_EQ(events.count("shell-load-finished"), 1u);
  gtk_window_destroy(window);
}

TEST(PageTrace, WithTheChannelOffThePageGetsItsScriptsAlone)
{
  g_unsetenv("G_MESSAGES_DEBUG");
  EXPECT_EQ(PageTrace::around(HTMLShell::scripts()), HTMLShell::scripts());
  test::LogCapture log("orza-signpost");
  const auto traced = PageTrace::around(HTMLShell::scripts());
  EXPECT_EQ(traced.size(), 2 * HTMLShell::scripts().size() + 2);
}

} // namespace
} // namespace orza
