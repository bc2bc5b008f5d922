#pragma once
// The libraries whose scripts enter a page only when it needs them: mermaid for diagrams (KaTeX
// runs in a worker of the page, see Resources/page/libraries.js).
// The page script asks for one through the "orza" message handler; its script then runs in the
// page script's world, and the page is told that it is there. A page that asks for none costs
// nothing more. Main thread.

#include "Render/GRefWebKit.h"

#include <string_view>

namespace orza::PageLibraries {

// Whether `name` ("mermaid") is a library a page may ask for.
bool isLibrary(std::string_view name);

// Runs the library's script in the page script's world of `view` and then calls
// ORZA.libraryArrived(name) there. Both go to the page in order on the view's one connection,
// so the page hears of the library after its script ran (or failed). Any other name is
// ignored.
void inject(WebKitWebView* view, std::string_view name);

} // namespace orza::PageLibraries
