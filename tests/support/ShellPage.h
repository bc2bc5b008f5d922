#pragma once
// A real web view showing the real page shell with the real injected scripts, for the page's
// own tests, its benchmark and the screenshot tool.
//
// Its web view is made by PageViewSetup, as every render view's is: the same settings, scripts,
// style sheet and "orza" message handler. Every call goes, as the render view's do, through
// webkit_web_view_call_async_javascript_function in the "orza" world with named arguments.
// Only the shell load is allowed to navigate; every other navigation is recorded and refused.
//
// The view lives in the fixture's own web context, where "orza://doc/<absolute path>" is served
// from the local file system by a minimal handler that records every request, so documents can
// reference sibling files; "orza://app/…" goes to the windows' own handler. Main thread only.

#include "Render/GRefWebKit.h"
#include "tests/support/PageScript.h"

#include <string>
#include <string_view>
#include <vector>

namespace orza::test {

class ShellPage {
public:
  struct Options {
    int width = 1000;
    int height = 800;
    // Opaque RGB background painted behind the page (the window colour); alpha 0 if negative.
    int background = -1;
    // The scripts injected instead of the shell's own, when not empty (a benchmark's variant of
    // the page script, say).
    std::vector<std::string> scripts;
  };

  // The outcome of one script call.
  using Result = ScriptResult;

  ShellPage();
  explicit ShellPage(const Options& options);
  ~ShellPage();
  ShellPage(const ShellPage&) = delete;
  ShellPage& operator=(const ShellPage&) = delete;

  WebKitWebView* view() const { return view_.get(); }
  GtkWindow* window() const { return window_; }

  // Loads the shell and waits until it has finished; false on time-out.
  bool load(double seconds = 30);

  // ORZA.render(html, base, keep, blocks) and waits for its promise; `blocks` are the block
  // lengths as the render view sends them ("12,40,7"), or empty.
  Result render(std::string_view html, std::string_view base = "orza://doc/", bool keep = false,
                std::string_view blocks = {});
  Result setTOCVisible(bool visible);
  // Waits until the newest render is fully highlighted.
  bool waitHighlighted(double seconds = 60);

  // Runs a function body in the "orza" world (the page script's globals, the page's DOM).
  // `arguments` is an a{sv} GVariant or null; a floating one is consumed.
  Result call(std::string_view body, GVariant* arguments = nullptr, double seconds = 60);
  // Runs a function body in the page's own world, where the document's scripts would run.
  Result callInPage(std::string_view body, double seconds = 30);

  // Saves a snapshot of the whole document as PNG; false on failure.
  bool saveSnapshot(const std::string& path, double seconds = 30);

  // JSON of every message posted to the "orza" handler, in order, but for the reader's places,
  // which the page posts whenever it settles after a move: those are in places().
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::string>& places() const { return places_; }
  // URIs of every navigation the page asked for after the shell load (all were refused).
  const std::vector<std::string>& refusedNavigations() const { return refused_; }
  // URIs of every "orza:" resource request served, in order.
  static const std::vector<std::string>& servedRequests();

private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void onScriptMessage(WebKitUserContentManager*, JSCValue*, gpointer self);

  GRef<WebKitWebView> view_;
  GtkWindow* window_ = nullptr;
  bool finished_ = false;
  bool shellLoaded_ = false;
  std::vector<std::string> messages_;
  std::vector<std::string> places_;
  std::vector<std::string> refused_;
};

} // namespace orza::test
