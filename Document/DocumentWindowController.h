#pragma once
// The one window of an open document. Puts together its chrome (DocumentWindow), its render
// pipeline, its commands, its printer, its find bar, its heading picker, its reading place and
// its file watcher, and owns them all: it builds the window, applies the stored preferences and
// the document's stored place, renders every new text and follows the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkPrintSettings GtkPrintSettings;
typedef struct _GtkPageSetup GtkPageSetup;

namespace orza {

class DocumentPrinter;
class FindBarController;
class HeadingPicker;
class MarkdownDocument;
class ReadingCommands;
class RenderView;
struct ReadingPlace;
struct WindowContext;

class DocumentWindowController : public std::enable_shared_from_this<DocumentWindowController> {
public:
  // Builds the window in `context`, applies the stored preferences, renders and starts
  // watching. Main thread.
  static std::shared_ptr<DocumentWindowController>
  create(std::shared_ptr<MarkdownDocument> document, const WindowContext& context);
  ~DocumentWindowController();
  DocumentWindowController(const DocumentWindowController&) = delete;
  DocumentWindowController& operator=(const DocumentWindowController&) = delete;

  GtkWindow* window() const;
  MarkdownDocument& document() const;
  RenderView& renderView() const;
  FindBarController& findBar() const;
  DocumentPrinter& printer() const;
  HeadingPicker& headingPicker() const;
  ReadingCommands& readingCommands() const;
  // The reader's place as the page last reported it (what the store gets when the window
  // closes).
  const ReadingPlace& readingPlace() const;

  // Number of the newest render request.
  std::int64_t generation() const;
  bool hasRendered() const;

  // Whether the table of contents is shown in this window.
  bool tocVisible() const;
  void setTOCVisibleFlag(bool visible);

  // Brings the window forward (opening a document that is open already).
  void present();
  // Shows the heading `fragment` names: once the first display has completed, or at once when
  // it has.
  void revealFragment(const std::string& fragment);

  // Runs after each display completes, with the page script's status (tests, benchmarks).
  void setOnDisplayed(std::function<void(const std::string& status)> callback);

  // The document's page setup, kept with its one window for as long as it is open.
  GtkPrintSettings* printSettings() const;
  GtkPageSetup* pageSetup() const;
  // Shows the print dialog for the page (which also prints to a PDF file). Beeps when the
  // document cannot be printed.
  void runPrintDialog();

  // Window commands (see DocumentWindowCommands).
  void toggleTOC();
  void zoomInDocument();
  void zoomOutDocument();
  void actualSizeDocument();
  bool canZoomIn() const;
  bool canZoomOut() const;

  struct Impl;

private:
  DocumentWindowController(std::shared_ptr<MarkdownDocument> document,
                           const WindowContext& context);
  void build();
  void render();
  void startWatching();
  void rememberPlace();
  void onDestroyed();
  static void onWindowDestroyed(DocumentWindowController& self, GtkWindow*);

  std::unique_ptr<Impl> impl_;
};

} // namespace orza
