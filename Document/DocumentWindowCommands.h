#pragma once
// The commands of a document window: contents, find, zoom, reload, reveal, print, copy, select
// all and the window's own, installed as the window's actions ("win.…", which menus, shortcuts
// and the header-bar buttons name), and their enabled state. Files dropped on the window open
// as documents.
//
// The window's "win.contents-visible" action holds whether the contents are shown, as its
// boolean state, so that whoever shows a title for it (the menu bar) can follow it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace orza {

class DesktopServices;
class DocumentPrinter;
class FindBarController;
class MarkdownDocument;
class RenderView;

class DocumentWindowCommands : public std::enable_shared_from_this<DocumentWindowCommands> {
public:
  // What the commands act on; all of it outlives the commands.
  struct Targets {
    GtkWindow* window = nullptr;
    RenderView* renderView = nullptr;
    FindBarController* findBar = nullptr;
    MarkdownDocument* document = nullptr;
    DocumentPrinter* printer = nullptr;
    DesktopServices* desktop = nullptr;
    std::function<void(const std::string& path, const std::string& fragment)> openDocument;
  };

  // Installs the actions and the drop target on `targets.window`, and shows the contents or not
  // as `tocVisible` says.
  static std::shared_ptr<DocumentWindowCommands> install(Targets targets, bool tocVisible);
  DocumentWindowCommands(const DocumentWindowCommands&) = delete;
  DocumentWindowCommands& operator=(const DocumentWindowCommands&) = delete;

  // The window is gone: commands do nothing from now on.
  void windowDestroyed();

  bool tocVisible() const { return tocVisible_; }
  void setTOCVisibleFlag(bool visible);

  void toggleTOC();
  void showFind();
  void findNextMatch();
  void findPreviousMatch();
  void useSelectionForFind();
  // Ctrl+Home and Ctrl+End on the page.
  void scrollToEdge(bool end);
  void zoomInDocument();
  void zoomOutDocument();
  void actualSizeDocument();
  void reloadDocument();
  void revealInFileManager();
  void printDocument();
  void copySelection();
  void selectAll();
  void closeWindow();
  void toggleFullscreen();
  void minimize();
  void toggleMaximized();
  // Shows the find bar searching for `text` from the current match.
  void findText(const std::string& text);
  // Opens each file dropped on the window as a document.
  void openDropped(const std::vector<std::string>& paths);

  bool canZoomIn() const;
  bool canZoomOut() const;
  bool canFindAgain() const;

  // Keeps the actions' enabled state current.
  void updateActionStates();

private:
  explicit DocumentWindowCommands(Targets targets);
  void installActions();

  Targets targets_;
  bool tocVisible_ = true;
};

} // namespace orza
