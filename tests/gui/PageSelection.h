#pragma once
// Test helpers for a plain web view and the selection in its page: load HTML, wait for the page
// to reach a state, and read where the selection is.

#include "Render/GRefWebKit.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestSupport.h"

#include <string>

namespace orza::test {

// Polls the page until `script` evaluates to "true".
inline bool waitForPage(WebKitWebView* view, const std::string& script, double timeout = 20)
{
  return spinUntil([&] { return evaluate(view, script) == "true"; }, timeout);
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
  return evaluate(view, "(() => { const s = getSelection(); if (!s.rangeCount) return '';"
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
  return evaluate(view, "getSelection().toString()");
}

} // namespace orza::test
