#pragma once
// The one WebKitWebContext of the process, with the "orza" scheme registered once.

#include <webkit/webkit.h>

namespace orza::WebContext {

// Created on first use (main thread) and kept for the life of the process.
WebKitWebContext* shared();

} // namespace orza::WebContext
