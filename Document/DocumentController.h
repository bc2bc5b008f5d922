#pragma once
// The application's documents: one per file (keyed by canonical path), read on the worker
// pool, an alert for a file that cannot be read, and the desktop's recent files.

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace orza {

class DesktopServices;
class MarkdownDocument;

class DocumentController {
public:
  // `application` (may be null) owns the windows and parents the alerts; `desktop` carries out
  // the windows' links and commands and must outlive the controller. Main thread.
  DocumentController(GtkApplication* application, DesktopServices& desktop);
  // Closes every document's window.
  ~DocumentController();
  DocumentController(const DocumentController&) = delete;
  DocumentController& operator=(const DocumentController&) = delete;

  // Opens `path` (or brings its window forward when it is open already). `done` runs on the
  // main thread with the document, or null after the alert for an unreadable file was shown.
  using Opened = std::function<void(std::shared_ptr<MarkdownDocument>)>;
  void openDocument(const std::string& path, Opened done = {});
  // The same, and the window then shows the heading `fragment` names (a link's "#install"):
  // at its first display, or at once when the document is open already. A fragment that names
  // nothing leaves the page at the top, or where it was.
  void openDocumentAt(const std::string& path, const std::string& fragment, Opened done = {});

  // The Open dialog (Markdown filter plus "All files").
  void showOpenDialog(GtkWindow* parent);

  // Open documents, oldest first.
  std::vector<std::shared_ptr<MarkdownDocument>> documents() const;
  std::shared_ptr<MarkdownDocument> documentForPath(const std::string& path) const;

  // Called when a document's window closed: forgets the document.
  void documentClosed(const MarkdownDocument& document);

  struct Impl;

private:
  // Shared with the jobs and callbacks that outlive a call, which hold it weakly.
  std::shared_ptr<Impl> impl_;
};

} // namespace orza
