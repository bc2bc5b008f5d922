// Proves the GUI test set-up: a real web view, on the private display, runs script and
// answers with its DOM.

#include "Render/GRefWebKit.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orza {
namespace {

struct LoadState {
  bool finished = false;
};

// WebKit emits this signal at several stages of one load. Only the last stage sets the flag, so a
// page that is merely committed does not end the wait.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
  if (event == WEBKIT_LOAD_FINISHED)
    static_cast<LoadState*>(data)->finished = true;
}

TEST(WebViewSmoke, LoadsHTMLAndReadsTheDOMBackThroughScript)
{
  GRef<WebKitWebView> view(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
  gtk_window_present(GTK_WINDOW(window));

  LoadState load;
  g_signal_connect(view.get(), "load-changed", G_CALLBACK(onLoadChanged), &load);
  webkit_web_view_load_html(
      view.get(), "<html><body><p id='greeting'>Hello, Orza</p></body></html>", "about:blank");
  const bool loaded = test::spinUntil([&] { return load.finished; }, 30);
  // This comes before the assertion because a failed one returns at once, while the window still
  // holds the view. A later signal would then write to `load` after its stack frame is gone.
  g_signal_handlers_disconnect_by_data(view.get(), &load);
  ASSERT_TRUE(loaded);

  const test::ScriptResult result =
      test::runScript(view.get(), "document.getElementById('greeting').textContent");
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.string(), "Hello, Orza");

  gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace
} // namespace orza
