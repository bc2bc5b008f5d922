#pragma once
// The chrome of a document window: the application window with its header bar (title, folder
// and path, the Contents and Find buttons, the busy spinner), the find bar under it and the page
// below; its size, remembered when it closes; and its colour, which follows the desktop between
// light and dark.

#include "Document/ThemeFollow.h"
#include "Render/GRefWebKit.h"

#include <optional>
#include <string>

namespace orza {

class DocumentWindow {
public:
  // Builds the window (not shown yet) around `page` and `findBar`, for the file at `path` (or an
  // untitled one), in `application` (may be null). Main thread.
  DocumentWindow(GtkApplication* application, const std::optional<std::string>& path,
                 WebKitWebView* page, GtkWidget* findBar);
  // Destroys the window if it is still there.
  ~DocumentWindow();
  DocumentWindow(const DocumentWindow&) = delete;
  DocumentWindow& operator=(const DocumentWindow&) = delete;

  // Owned by GTK's list of toplevels until destroyed; null from then on.
  GtkWindow* window() const { return window_; }
  GtkWidget* headerBar() const { return headerBar_; }

  // Lays `widget` over the top of the page (the heading picker); the window holds it.
  void addOverPage(GtkWidget* widget);

  // Shows or hides the spinner that says the document is still being converted.
  void setBusy(bool busy);
  // Brings the window forward.
  void present();
  // Called by the window's "destroy" (see DocumentWindowController); forgets the widgets.
  void forget();

  // The size the window is remembered at, stored when it closes.
  static constexpr const char* kSizeName = "ORZADocumentWindow";
  // Stores the window's size for the next window, unless it is maximised or full screen.
  static void rememberSize(GtkWindow* window);

private:
  void applyBackground(bool dark);

  GtkWindow* window_ = nullptr;
  GtkWidget* headerBar_ = nullptr;
  GtkWidget* busySpinner_ = nullptr;
  GtkWidget* pageOverlay_ = nullptr;
  WebKitWebView* page_ = nullptr;
  GRef<GtkCssProvider> backgroundCSS_;
  Theme::Subscription themeFollower_;
};

} // namespace orza
