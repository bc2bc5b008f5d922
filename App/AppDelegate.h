#pragma once
// The application: one instance per session, documents from the command line and the file
// manager, the Open dialog when there is nothing to show, the menus and the About window.

#include <gio/gio.h>

typedef struct _AdwApplication AdwApplication;
typedef struct _GtkWindow GtkWindow;

namespace orza {
class DocumentController;
}

namespace orza::AppDelegate {

// The exact credits text of the About window.
extern const char* const kCredits;

// Runs the application; returns the exit status.
int run(int argc, char** argv);

// Makes the application with every handler connected, without running it (run() uses this;
// tests drive it in process, with G_APPLICATION_NON_UNIQUE so parallel tests do not meet on
// the session bus). It becomes application() until it is finalized.
AdwApplication* create(const char* applicationId = "app.orza.Orza",
                       GApplicationFlags extraFlags = G_APPLICATION_DEFAULT_FLAGS);

// The running application, or null before run().
AdwApplication* application();
// The documents of `app` (an application made by create()), or of application().
DocumentController& documents(AdwApplication* app = nullptr);
// Shows the About window; returns it (tests look at it).
GtkWindow* showAbout();

} // namespace orza::AppDelegate
