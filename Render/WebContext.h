#pragma once
// The one WebKitWebContext of the process, with the "orza" scheme registered once, and the
// settings every page view is made with.

#include <webkit/webkit.h>

namespace orza::WebContext {

// Created on first use and kept for the life of the process; every web view of Orza is made
// in it. Main thread only.
WebKitWebContext* shared();

// Turns off what a read-only document page never uses (WebGL, Web Audio, media streams and
// sources, the back/forward cache, storage, site quirks) and paints without accelerated
// compositing.
void configurePageSettings(WebKitSettings* settings);

// The view every page view is related to, so that all of them share one web process. It is
// made on first use, is never shown and never loads anything, and is kept for the life of the
// process: unlike any window's view it never closes, so the process is never left without a
// page while a new view is being attached to it. Main thread only.
WebKitWebView* relatedView();

} // namespace orza::WebContext
