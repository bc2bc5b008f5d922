#pragma once
// Test helpers for looking into a web view: load HTML and run script in the page's own world,
// waiting on the main loop for the answer.

#include "Render/GRefWebKit.h"
#include "tests/support/TestSupport.h"

#include <string>

namespace orza::test {

// Runs `script` in the page's own world and returns its value as a string ("" for undefined,
// "error: …" when it threw).
inline std::string evalInPage(WebKitWebView* view, const std::string& script, double timeout = 20)
{
  struct Result {
    bool done = false;
    std::string value;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GErrorPtr error;
        GRef<JSCValue> value = adoptGRef(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), res, GErrorOut(error)));
        if (error)
          out->value = std::string("error: ") + error->message;
        else if (value && !jsc_value_is_undefined(value.get()))
          out->value = GCharPtr(jsc_value_to_string(value.get())).get();
        out->done = true;
      },
      &result);
  spinUntil([&] { return result.done; }, timeout);
  return result.value;
}

// Polls the page until `script` evaluates to "true".
inline bool waitForPage(WebKitWebView* view, const std::string& script, double timeout = 20)
{
  return spinUntil([&] { return evalInPage(view, script) == "true"; }, timeout);
}

inline bool loadHTML(WebKitWebView* view, const std::string& html)
{
  bool finished = false;
  gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED)
          *static_cast<bool*>(data) = true;
      }),
      &finished);
  webkit_web_view_load_html(view, html.c_str(), "about:blank");
  bool ok = spinUntil([&] { return finished; }, 30);
  g_signal_handler_disconnect(view, handler);
  return ok;
}

// The id of the element holding the start of the page's selection, or "" without one.
inline std::string selectedElementId(WebKitWebView* view)
{
  return evalInPage(view,
                    "(() => { const s = getSelection(); if (!s.rangeCount) return '';"
                    " const n = s.anchorNode; const e = n.nodeType === 1 ? n : n.parentElement;"
                    " return e.closest('[id]') ? e.closest('[id]').id : ''; })()");
}

// The engine reports a match before the page's selection has moved to it, so a check of the
// selection waits (up to `seconds`) for the expected element; returns the last one seen.
inline std::string selectionSettlesOn(WebKitWebView* view, const std::string& expected,
                                      double seconds = 5)
{
  std::string seen;
  spinUntil([&] { return (seen = selectedElementId(view)) == expected; }, seconds);
  return seen;
}

inline std::string selectedText(WebKitWebView* view)
{
  return evalInPage(view, "getSelection().toString()");
}

} // namespace orza::test
