#pragma once
// The document controller of a test or benchmark process that opens windows without running the
// application: one for the whole process, on the real desktop. Main thread.

#include "Desktop/SystemDesktopServices.h"
#include "Document/DocumentController.h"
#include "Document/WindowContext.h"

namespace orza::test {

// Lives as long as the process, as the application's own does.
inline DesktopServices& desktop()
{
  static auto* services = new SystemDesktopServices;
  return *services;
}

inline DocumentController& documents()
{
  static auto* controller = new DocumentController(nullptr, desktop());
  return *controller;
}

// For a window of a document that no controller keeps: no application, nothing to tell.
inline WindowContext windowContext()
{
  WindowContext context;
  context.desktop = &desktop();
  return context;
}

} // namespace orza::test
