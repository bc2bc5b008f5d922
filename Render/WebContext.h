#pragma once
// The one WebKitWebContext of the process, with the "orza" scheme registered once.

#include <webkit/webkit.h>

namespace orza::WebContext {

// Created on first use and kept for the life of the process; every web view of Orza is made
// in it. Main thread only.
WebKitWebContext* shared();

} // namespace orza::WebContext
