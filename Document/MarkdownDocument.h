#pragma once
// One open Markdown file: its decoded text, re-reading it from disk, telling its window when the
// text really changed, refusing every attempt to save, and its one window.

#include "Support/GRef.h"

#include <atomic>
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

  const std::string& markdown() const { return *markdown_; }
  // The same text, shared with whoever converts it, so a large document is not copied.
  std::shared_ptr<const std::string> sharedMarkdown() const { return markdown_; }

  // Why the document shows no text, while it does not: its file (or its text) was `size`
  // bytes, past kMaxDocumentBytes, and was never read; or reading or decoding it could not get
  // the memory it needed. The text is empty meanwhile.
  struct Refusal {
    enum class Kind { TooLarge, NoMemory } kind;
    std::uint64_t size = 0; // TooLarge only
    bool operator==(const Refusal&) const = default;
  };
  const std::optional<Refusal>& refusal() const { return refusal_; }
  const std::optional<std::string>& filePath() const { return path_; }
  // The file's modification time in microseconds since the epoch, as last recorded.
  std::optional<std::int64_t> fileModificationDate() const { return modificationDate_; }

  // Called on the main thread each time the text takes a different value, or the refusal
  // changes.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // Decodes on the calling thread and applies the text on the main thread (waiting there when
  // called from another thread). Always succeeds: a text past the limit, or one that cannot be
  // had for want of memory, applies a refusal instead. A reload still on its way is dropped.
  void readFromData(std::string_view data);
  // The same, taking the bytes over so the usual UTF-8 file is not copied.
  void readFromBytes(std::string bytes);
  // Applies `refusal` in place of the text, on the main thread as above.
  void refuse(Refusal refusal);
  // Re-reads the file: reads, decodes and compares the text on the work queue, so a large file
  // never holds the main loop, and applies the outcome on the main thread. A file that cannot
  // be read changes nothing; one grown past the limit, or one that cannot be read or decoded for
  // want of memory, is refused. Only the newest reload applies: one overtaken by a later reload
  // or read is dropped. `done`, when given, runs on the main thread once this reload has been
  // applied or dropped. Main thread.
  void reloadFromDisk(std::function<void()> done = nullptr);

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
  void applyRefusal(Refusal refusal);
  void applyFromAnyThread(std::string text);
  void changed();
  struct Reload;
  void finishReload(Reload reload);

  std::optional<std::string> path_;
  std::shared_ptr<const std::string> markdown_;
  std::optional<Refusal> refusal_;
  std::function<void()> onChange_;
  std::optional<std::int64_t> modificationDate_;
  // Counts every reload asked for and every text read; a reload applies only while it is the
  // last of them. Read on any thread.
  std::atomic<std::uint64_t> reads_{0};
  std::shared_ptr<DocumentWindowController> controller_;
};

} // namespace orza
