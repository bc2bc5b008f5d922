/*
 * Measures a page's start-up from inside the page and passes the moments to the signposter.
 * Scripts placed by around() store times in the global ORZA_TRACE object; report() later runs a
 * function in the page that waits for the first paint and returns the times as text, which
 * onCollected splits into events. Both entry points check the signposter first, so nothing is
 * added or asked while it is off.
 */
#include "Render/PageTrace.h"

#include "Render/PageViewSetup.h"
#include "Support/Log.h"
#include "Support/SignalConnection.h"

#include <cstring>

namespace orza::PageTrace {

namespace {

// Wall-clock milliseconds, the clock the native events use too.
constexpr const char* kNote =
    "(globalThis.ORZA_TRACE ||= {})[%s] = performance.timeOrigin + performance.now();";

// The name is pasted into the script as source, so callers pass it with its JavaScript quotes
// included.
std::string note(const char* name)
{
  GCharPtr text(g_strdup_printf(kNote, name));
  return text.get();
}

// The first change to the article is the first document (on a spare readied by a sample, the
// sample). `painted` settles once the frame that shows it has been painted.
constexpr const char* kWatchFirstInsert = R"js(
(() => {
  const article = document.getElementById("content");
  if (!article) return;
  const noted = globalThis.ORZA_TRACE;
  const now = () => performance.timeOrigin + performance.now();
  noted.painted = new Promise((resolve) => {
    const seen = new MutationObserver(() => {
      seen.disconnect();
      noted["page-first-insert"] = now();
      requestAnimationFrame(() => {
        noted["page-first-frame"] = now();
        setTimeout(() => resolve((noted["page-after-first-paint"] = now())), 0);
      });
    });
    seen.observe(article, { childList: true });
  });
  const loaded = () => {
    article.removeEventListener("load", loaded, true);
    noted["page-first-image"] = now();
  };
  article.addEventListener("load", loaded, true);
})();
)js";

// Answers once the first paint is over with every moment noted (the page's own and its
// navigation timing), a line "name microseconds" each.
constexpr const char* kCollect = R"js(
const noted = globalThis.ORZA_TRACE || {};
await noted.painted;
const out = {};
for (const [name, at] of Object.entries(noted)) if (typeof at === "number") out[name] = at;
const [nav] = performance.getEntriesByType("navigation");
const origin = performance.timeOrigin;
if (nav)
  for (const key of ["responseEnd", "domInteractive", "domContentLoadedEventEnd", "loadEventEnd"])
    if (nav[key] > 0) out["page-" + key] = origin + nav[key];
for (const paint of performance.getEntriesByType("paint"))
  out["page-" + paint.name] = origin + paint.startTime;
return Object.entries(out).map(([name, at]) => name + " " + Math.round(at * 1000)).join("\n");
)js";

// A failed call gives no value and is dropped silently: tracing is then incomplete, but the page
// is unaffected. The error is received only so that it gets freed.
void onCollected(void*, GObject* source, GAsyncResult* result)
{
  GErrorPtr error;
  GRef<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
  if (!value || !jsc_value_is_string(value.get()))
    return;
  GCharPtr text(jsc_value_to_string(value.get()));
  GStrv lines = g_strsplit(text.get(), "\n", -1);
  for (char** line = lines; *line; ++line) {
    char* space = std::strchr(*line, ' ');
    if (!space)
      continue;
    *space = '\0';
    // The space was overwritten with a null, so the line now reads as the name alone and the
    // number starts just after it. "page-first-frame 1500" gives the event page-first-frame at
    // 1500 microseconds.
    Log::signposter().eventAt(*line, g_ascii_strtoll(space + 1, nullptr, 10));
  }
  g_strfreev(lines);
}

} // namespace

// Two scripts become six: the start note, each script followed by its end note, and the watcher.
// The order matters, as each end note has to run straight after the script it times.
std::vector<std::string> around(const std::vector<std::string>& scripts)
{
  if (!Log::signposter().enabled())
    return scripts;
  std::vector<std::string> traced;
  traced.push_back(note("\"page-scripts-start\""));
  for (size_t i = 0; i < scripts.size(); ++i) {
    traced.push_back(scripts[i]);
    GCharPtr name(g_strdup_printf("\"page-script-%zu-end\"", i));
    traced.push_back(note(name.get()));
  }
  // The watcher reads ORZA_TRACE without creating it, so it has to follow at least one note. It
  // must also be in place before the first document is inserted, or it misses that change.
  traced.push_back(kWatchFirstInsert);
  return traced;
}

void report(WebKitWebView* view)
{
  if (!Log::signposter().enabled())
    return;
  // onCollected uses no owner, so an empty one is given.
  WeakCallback<&onCollected> done(std::weak_ptr<void>{});
  // This has to run in the world the notes ran in, since another world has its own globals and
  // would not see ORZA_TRACE. The answer arrives later, through the callback.
  webkit_web_view_call_async_javascript_function(view, kCollect, -1, nullptr,
                                                 PageViewSetup::kScriptWorld, nullptr, nullptr,
                                                 done.callback, done.data);
}

} // namespace orza::PageTrace
