#pragma once
// One open Markdown file: its decoded text, re-reading it from disk, telling its window when the
// text really changed, refusing every attempt to save, and its one window.

#include "Support/GRef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkPrintSettings GtkPrintSettings;
typedef struct _WebKitPrintOperation WebKitPrintOperation;

namespace orza {

class DocumentWindowController;
struct WindowContext;

class MarkdownDocument : public std::enable_shared_from_this<MarkdownDocument> {
public:
  // A document for the file at `path` (absolute, canonical), or without a file.
  static std::shared_ptr<MarkdownDocument> create(std::optional<std::string> path);
  ~MarkdownDocument();

  // Bytes to text (see TextDecoding::decode). Pure.
  static std::string decode(std::string_view data);
  // Canonical equivalence of two UTF-8 texts (see TextEquivalence). Pure.
  static bool textsEqual(std::string_view a, std::string_view b);

  const std::string& markdown() const { return markdown_; }
  const std::optional<std::string>& filePath() const { return path_; }
  // The file's modification time in microseconds since the epoch, as last recorded.
  std::optional<std::int64_t> fileModificationDate() const { return modificationDate_; }

  // Called on the main thread each time the text takes a different value.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // Decodes on the calling thread and applies the text on the main thread (waiting there when
  // called from another thread). Always succeeds.
  void readFromData(std::string_view data);
  // The same, taking the bytes over so the usual UTF-8 file is not copied.
  void readFromBytes(std::string bytes);
  // Re-reads the file; a file that cannot be read changes nothing. Main thread.
  void reloadFromDisk();

  // There is no save path; this is the one refusal, with G_IO_ERROR_NOT_SUPPORTED.
  GErrorPtr dataForSaving() const;

  // Creates the document's one window controller (and its window) in `context`; does nothing
  // when it has one.
  void makeWindowController(const WindowContext& context);
  const std::shared_ptr<DocumentWindowController>& windowController() const { return controller_; }
  // Releases the window controller; the document controller calls this when the window closes.
  void closeWindowController();

  // A print operation for the page shown in the window, with `settings` merged over a copy of
  // the document's page setup; without a window controller, an error (not supported).
  struct PrintOperation {
    GRef<WebKitPrintOperation> operation;
    GErrorPtr error;
  };
  PrintOperation printOperation(GtkPrintSettings* settings);

private:
  explicit MarkdownDocument(std::optional<std::string> path);
  void apply(std::string text);
  void applyFromAnyThread(std::string text);

  std::optional<std::string> path_;
  std::string markdown_;
  std::function<void()> onChange_;
  std::optional<std::int64_t> modificationDate_;
  std::shared_ptr<DocumentWindowController> controller_;
};

} // namespace orza
