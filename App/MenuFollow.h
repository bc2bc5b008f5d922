#pragma once
// The parts of the menu bar that follow the windows: the contents and full-screen items name
// what choosing them does in the active window, and the Window menu lists the open document
// windows, the active one marked; choosing one brings it forward.

typedef struct _GtkApplication GtkApplication;

namespace orza::MenuFollow {

// Adds "app.show-window" to `app` and starts following its windows. Call once, from "startup",
// after the menu bar is installed. Main thread.
void install(GtkApplication* app);

} // namespace orza::MenuFollow
