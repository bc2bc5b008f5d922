#pragma once
// The one window of an open document: builds it, owns its render view, find bar and file
// watcher, renders every new text off the main thread (only the newest result is shown) and
// carries out the window's commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkPrintSettings GtkPrintSettings;
typedef struct _GtkPageSetup GtkPageSetup;

namespace orza {

class FindBarController;
class MarkdownDocument;
class RenderView;

class DocumentWindowController : public std::enable_shared_from_this<DocumentWindowController> {
public:
  // Builds the window, applies the stored preferences, renders and starts watching.
  static std::shared_ptr<DocumentWindowController>
  create(std::shared_ptr<MarkdownDocument> document);
  ~DocumentWindowController();
  DocumentWindowController(const DocumentWindowController&) = delete;
  DocumentWindowController& operator=(const DocumentWindowController&) = delete;

  GtkWindow* window() const;
  MarkdownDocument& document() const;
  RenderView& renderView() const;
  FindBarController& findBar() const;

  // Number of the newest render request.
  std::int64_t generation() const;
  bool hasRendered() const;

  // Whether the table of contents is shown in this window.
  bool tocVisible() const;
  void setTOCVisibleFlag(bool visible);

  // Brings the window forward (opening a document that is open already).
  void present();

  // Runs after each display completes, with the page script's status (tests, benchmarks).
  void setOnDisplayed(std::function<void(const std::string& status)> callback);

  // The document's page setup, kept with its one window for as long as it is open. Printing
  // merges its settings over copies of these and never changes them.
  GtkPrintSettings* printSettings() const;
  GtkPageSetup* pageSetup() const;
  // Shows the print dialog for the page (which also prints to a PDF file); the work behind
  // printDocument. Beeps when the document cannot be printed.
  void runPrintDialog();

  // Window commands (menus, shortcuts and header-bar buttons reach these through actions).
  void toggleTOC();
  void showFind();
  void findNextMatch();
  void findPreviousMatch();
  void useSelectionForFind();
  void zoomInDocument();
  void zoomOutDocument();
  void actualSizeDocument();
  void reloadDocument();
  void revealInFinder();
  void printDocument();

  // Whether a command is available now (the actions' enabled state).
  bool canZoomIn() const;
  bool canZoomOut() const;
  bool canFindAgain() const;

  struct Impl;

private:
  explicit DocumentWindowController(std::shared_ptr<MarkdownDocument> document);
  void build();
  // Installs the window's actions ("win.…") and the header-bar buttons; called by build().
  void installActions();
  void buildHeaderButtons(GtkWidget* headerBar);
  // Keeps the actions' enabled state and the Contents item's title current.
  void updateActionStates();
  void render();
  void startWatching();

  std::unique_ptr<Impl> impl_;
};

} // namespace orza
