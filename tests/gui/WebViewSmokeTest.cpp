// Proves the GUI test set-up: a real web view, on the private display, runs script and
// answers with its DOM.

#include "Render/GRefWebKit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orza {
namespace {

struct LoadState {
  bool finished = false;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
  if (event == WEBKIT_LOAD_FINISHED)
    static_cast<LoadState*>(data)->finished = true;
}

struct ScriptResult {
  bool done = false;
  std::string value;
  std::string error;
};

void onScriptFinished(GObject* source, GAsyncResult* result, gpointer data)
{
  auto* out = static_cast<ScriptResult*>(data);
  GErrorPtr error;
  GRef<JSCValue> value = adoptGRef(webkit_web_view_evaluate_javascript_finish(
      WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
  if (error)
    out->error = error->message;
  else if (value && jsc_value_is_string(value.get()))
    out->value = GCharPtr(jsc_value_to_string(value.get())).get();
  out->done = true;
}

TEST(WebViewSmoke, LoadsHTMLAndReadsTheDOMBackThroughScript)
{
  GRef<WebKitWebView> view(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
  gtk_window_present(GTK_WINDOW(window));

  LoadState load;
  g_signal_connect(view.get(), "load-changed", G_CALLBACK(onLoadChanged), &load);
  webkit_web_view_load_html(view.get(), "<html><body><p id='greeting'>Hello, Orza</p></body></html>",
                            "about:blank");
  ASSERT_TRUE(test::spinUntil([&] { return load.finished; }, 30));

  ScriptResult result;
  const char* script = "document.getElementById('greeting').textContent";
  webkit_web_view_evaluate_javascript(view.get(), script, -1, nullptr, nullptr, nullptr,
                                      onScriptFinished, &result);
  ASSERT_TRUE(test::spinUntil([&] { return result.done; }, 30));
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.value, "Hello, Orza");

  g_signal_handlers_disconnect_by_data(view.get(), &load);
  gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace
} // namespace orza
