#pragma once
// The menu bar model: Orza, File, Edit, View, Window; every item names an action.
//
// The model is plain GIO: it can be built and inspected without a display. install() puts it
// on an application together with the keyboard accelerators, and keeps Open Recent current;
// the application keeps the titles that follow a window and the list of windows.

#include <string>
#include <vector>

typedef struct _GMenuModel GMenuModel;
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkRecentManager GtkRecentManager;

namespace orza::MainMenu {

// A new menu model (the caller owns the reference).
GMenuModel* make();

// One keyboard shortcut as the application registers it and the shortcuts window lists it.
struct Shortcut {
  const char* group;               // heading in the shortcuts window
  const char* title;               // what the shortcut does
  const char* action;              // detailed action name ("win.zoom-in")
  std::vector<const char*> accels; // GTK accelerator strings; the first one is shown
};
// Every shortcut of the application, in menu order.
const std::vector<Shortcut>& shortcuts();

// Sets the menu bar (make()) and the accelerators on `app`, and starts following the recent
// files. Call once, from "startup".
void install(GtkApplication* app);

// Retitles the table-of-contents item of a menu bar made by make(): "Hide Contents" while the
// contents are shown, "Show Contents" otherwise. Cheap when the title is already right.
void setContentsTitle(GMenuModel* menubar, bool tocVisible);
// The current title of that item ("" when the model has none).
std::string contentsTitle(GMenuModel* menubar);

// Retitles the full-screen item of a menu bar made by make(): "Leave Full Screen" while the
// window is full screen, "Enter Full Screen" otherwise; and reads it back.
void setFullscreenTitle(GMenuModel* menubar, bool fullscreen);
std::string fullscreenTitle(GMenuModel* menubar);

// An entry of the Window menu's list of open windows: choosing it activates "app.show-window"
// with the window's id, which a stateful action holding the current window's id shows as the
// marked entry.
struct WindowEntry {
  std::string title;
  unsigned id = 0; // gtk_application_window_get_id
};
// Replaces the list of windows of a menu bar made by make(), and reads it back.
void setWindows(GMenuModel* menubar, const std::vector<WindowEntry>& windows);
std::vector<WindowEntry> windows(GMenuModel* menubar);

// An entry of the Open Recent submenu.
struct RecentFile {
  std::string title; // display name of the file
  std::string path;  // absolute path, the action's target
};
// Replaces the Open Recent entries of a menu bar made by make().
void setRecentFiles(GMenuModel* menubar, const std::vector<RecentFile>& files);
// This application's recent Markdown files from the desktop's recent-files list, newest first,
// at most ten, only those that still exist. `manager` null means the desktop's default list.
std::vector<RecentFile> recentMarkdownFiles(GtkRecentManager* manager = nullptr);
// Removes this application's entries from the desktop's recent-files list.
void clearRecentFiles(GtkRecentManager* manager = nullptr);

// A GtkShortcutsWindow listing shortcuts(), transient for `parent` (may be null).
GtkWindow* makeShortcutsWindow(GtkWindow* parent);

} // namespace orza::MainMenu
