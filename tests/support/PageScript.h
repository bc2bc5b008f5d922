#pragma once
// Runs script in a web view and waits on the main loop for the answer: how every test,
// benchmark and tool talks to a page.
//
// The engine answers each call exactly once, and may do so after the wait here has given up (a
// page busy for longer than the bound, a promise that settles late, a web process that dies
// later). What the answer is written into therefore lives on the heap and is shared by the
// waiter and the engine's callback; whichever of them lets go last frees it. Main thread only.

#include "Render/GRefWebKit.h"

#include <memory>
#include <string>
#include <string_view>

namespace orza::test {

// The page's own world, where a document's scripts would run, or the isolated world of the
// page script (ORZA, hljs and the "orza" message handler), as the render view calls it.
enum class World { Page, Orza };

struct ScriptResult {
  enum class Outcome { TimedOut, Threw, Returned };
  Outcome outcome = Outcome::TimedOut;
  // What it threw (or why its promise was rejected, or why the engine refused the call), or
  // what timed out.
  std::string error;
  // What it returned; null unless it returned.
  GRef<JSCValue> value;

  bool ok() const { return outcome == Outcome::Returned; }
  bool threw() const { return outcome == Outcome::Threw; }
  bool timedOut() const { return outcome == Outcome::TimedOut; }

  std::string string() const; // a string value as it is; "" for any other
  double number() const;      // a number value; NaN for any other
  bool boolean() const;       // the value's truthiness; false without one
  std::string json() const;   // the value as JSON; "" when it cannot be written as JSON
  // The value as String() writes it, "" for undefined and null. Without a value, "<timed out:
  // …>" or "<threw: …>", so a comparison with the text a test expects fails and says why.
  std::string text() const;
};

// Evaluates `script`, statements or an expression, whose value is that of the last one.
ScriptResult runScript(WebKitWebView* view, std::string_view script, World world = World::Page,
                       double seconds = 30);

// Runs `body` as the body of an async function: it may await, its `return` gives the value and a
// rejected promise counts as thrown. `arguments` (an a{sv} GVariant, or null) are its named
// arguments, so that no value has to be spliced into source; a floating one is consumed.
//
// A call whose page goes while it waits (a load replaces the document, the web process ends)
// fails with "Completion handler for function call is no longer reachable", and so does one whose
// promise nothing left in the page could settle.
ScriptResult callFunction(WebKitWebView* view, std::string_view body, GVariant* arguments = nullptr,
                          World world = World::Page, double seconds = 30);

// A function body for callFunction that returns once the page has drawn two frames: the first
// after the call, and the one after it, by when the engine has handed the first to the view.
inline constexpr const char* kAfterTwoFrames =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "return true;";

// runScript(…).text().
std::string evaluate(WebKitWebView* view, std::string_view script, World world = World::Page,
                     double seconds = 30);

// A call on its way, for a caller that turns the main loop itself while it waits (to measure
// the loop, say). runScript and callFunction are start and wait in one.
class ScriptCall {
public:
  static ScriptCall startScript(WebKitWebView* view, std::string_view script, World world);
  static ScriptCall startFunction(WebKitWebView* view, std::string_view body, GVariant* arguments,
                                  World world);

  // Whether the engine has answered.
  bool answered() const;
  // Turns the main loop until the answer is there or `seconds` have passed.
  ScriptResult wait(double seconds) const;

  struct Answer;

private:
  ScriptCall(std::shared_ptr<Answer> answer, std::string_view source);

  std::shared_ptr<Answer> answer_;
  std::string source_;
};

} // namespace orza::test
