#pragma once
// The application: one instance per session, documents from the command line and the file
// manager, the Open dialog when there is nothing to show, the menus and the About window.

typedef struct _AdwApplication AdwApplication;

namespace orza::AppDelegate {

// Runs the application; returns the exit status.
int run(int argc, char** argv);
// The running application, or null before run().
AdwApplication* application();
void showAbout();

} // namespace orza::AppDelegate
