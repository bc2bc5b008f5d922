#pragma once
// Where the windows' mermaid diagrams are drawn: a view that is never shown, made when the first
// page asks for a drawing, with a web process of its own. Mermaid's start-up takes several tenths
// of a second and each drawing a tenth or more, all of it on the thread that runs the script; the
// pages share one web process, whose thread would be held as long. Here the pages only ask, and
// put the SVG text they get back in place after checking it (Resources/page/diagrams.js).
//
// The drawer's page loads nothing and runs no script but mermaid and Resources/drawing/drawer.js;
// its policy refuses every script, frame and request. A drawing that is still not done after
// kLongestSeconds (a diagram mermaid never finishes) ends the drawer's process and is given up;
// the drawings after it go to a new one. A drawer that is not ready within as long, or whose
// process ends before it is, gives up the drawings waiting for it (the next one asked for makes
// a new drawer). The view is let go once no drawing has been asked for in kIdleSeconds. Main
// thread only.

#include "Render/GRefWebKit.h"

#include <functional>
#include <string>
#include <string_view>

namespace orza::DiagramDrawer {

inline constexpr unsigned kLongestSeconds = 20;
inline constexpr unsigned kIdleSeconds = 60;
// Mermaid's own limit on a diagram's text, in characters; a text of more bytes than this is not
// sent to the drawer at all.
inline constexpr size_t kMaxSourceBytes = 400000;

// The SVG text of a drawing, or, where there is none, the message saying why.
struct Drawing {
  bool drawn = false;
  std::string text;
};
using Done = std::function<void(Drawing)>;

// Draws `source` in the light or dark theme with labels in `font` (a CSS font family list), as
// the element `id` (letters, digits and dashes). `done` is called once, on the main thread:
// later, or at once when the diagram is refused without being sent.
void draw(std::string_view id, std::string_view source, bool dark, std::string_view font,
          Done done);

// A page's message about its diagrams, by its `type`: "drawer", sent as soon as a page finds a
// diagram, has the drawer made now if there is none, so that mermaid has started by the time
// the page asks for its first drawing (it takes a second or more); it is let go like any other
// once no drawing has been asked for in kIdleSeconds. "diagram" { ticket, id, source, dark,
// font } is drawn and the drawing given to the page's ORZA.diagramDrawn(ticket, drawn, text),
// if `page` is still there by then; one that is not such an object is ignored. True when `type`
// is one of the two.
bool handle(WebKitWebView* page, std::string_view type, JSCValue* message);

// The drawer's view while there is one, and a shorter bound than kLongestSeconds, for tests.
WebKitWebView* viewForTesting();
void setLongestSecondsForTesting(unsigned seconds);

} // namespace orza::DiagramDrawer
