/*
 * Opens Markdown files into documents with windows and keeps the list of those open, one per
 * canonical path. An open either shows the document already there, joins a read in progress, or
 * starts a read on the worker pool, whose result is posted back to the main thread to be listed,
 * shown and reported to everyone waiting. Closing goes the other way: the document leaves the list
 * first, then loses its window controller. The list and the table of reads are touched on the main
 * thread only, so they need no lock.
 */
#include "Document/DocumentController.h"

#include "Document/DocumentFile.h"
#include "Document/DocumentWindowController.h"
#include "Document/MarkdownDocument.h"
#include "Document/WindowContext.h"
#include "Document/WindowTitle.h"
#include "Render/GRefWebKit.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/MarkdownFiles.h"
#include "Support/SignalConnection.h"
#include "Support/Translation.h"
#include "Support/WorkQueue.h"

#include <adwaita.h>

#include <algorithm>
#include <map>
#include <new>

namespace orza {

// Held by shared_ptr so that pending reads, dialogs and window callbacks can keep weak references
// and do nothing once the controller is gone.
struct DocumentController::Impl : std::enable_shared_from_this<DocumentController::Impl> {
  GtkApplication* application = nullptr;
  // Borrowed, and passed on to the windows through windowContext().
  DesktopServices* desktop = nullptr;
  // The owning list, in the order the reads finished; a file still being read is not in it.
  std::vector<std::shared_ptr<MarkdownDocument>> documents;
  // Files being read, by canonical path, with everyone waiting for them and the heading the
  // newest of them asked for: a second open of a file still being read joins the first
  // instead of reading it again.
  struct Reading {
    std::vector<Opened> waiting;
    std::string fragment;
  };
  // An entry exists exactly while a read is under way, which is how open() knows whether to start
  // one.
  std::map<std::string, Reading> reading;

  void open(const std::string& path, const std::string& fragment, Opened done);
  void finishOpening(const std::string& canonical, std::shared_ptr<MarkdownDocument> document,
                     const std::string& reason);
  void closed(const MarkdownDocument& document);
  void show(MarkdownDocument& document, const std::string& fragment);
  WindowContext windowContext();
  GtkWindow* alertParent() const;
};

namespace {

using Impl = DocumentController::Impl;

// Compares paths as plain strings, so the caller must pass a canonical one or an open document is
// missed.
std::shared_ptr<MarkdownDocument> findOpen(const Impl& impl, const std::string& canonical)
{
  for (const auto& document : impl.documents) {
    if (document->filePath() == canonical)
      return document;
  }
  return nullptr;
}

void showUnreadableAlert(GtkWindow* parent, const std::string& path, const std::string& reason)
{
  // TRANSLATORS: %s is the file's name.
  GCharPtr heading(g_strdup_printf(_("The document “%s” could not be opened."),
                                   WindowTitle::title(path).c_str()));
  GtkWidget* dialog = adw_message_dialog_new(parent, heading.get(), reason.c_str());
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", _("_OK"));
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "close");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "close");
  // Returns without waiting for an answer, so the callbacks in finishOpening run while the alert
  // is still up.
  gtk_window_present(GTK_WINDOW(dialog));
}

void addToRecentFiles(const std::string& path)
{
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // A path that has no URI form is left out of the recent files; the document opens regardless.
  if (!uri)
    return;
  // Named explicitly: without a running application GTK would not know whom to record.
  GCharPtr contentType(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
  GCharPtr mimeType(contentType ? g_content_type_get_mime_type(contentType.get()) : nullptr);
  const char* applicationName = g_get_application_name();
  GtkRecentData data{};
  // The type is guessed from the name alone. The casts only satisfy the struct's non-const fields,
  // and `data` need only last for the call below.
  data.mime_type = mimeType ? mimeType.get() : const_cast<char*>("text/markdown");
  data.app_name = const_cast<char*>(applicationName ? applicationName : "Orza");
  data.app_exec = const_cast<char*>("orza %u");
  gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.get(), &data);
}

// Always runs, so the dialog goes even when the controller went first.
void onOpenDialogResponse(Impl* impl, GtkNativeDialog* dialog, int response)
{
  // The reference showOpenDialog left for the dialog's life.
  GRef<GtkFileChooserNative> held = adoptGRef(GTK_FILE_CHOOSER_NATIVE(dialog));
  if (impl && response == GTK_RESPONSE_ACCEPT) {
    GRef<GListModel> files = adoptGRef(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
    const guint count = g_list_model_get_n_items(files.get());
    for (guint i = 0; i < count; ++i) {
      GRef<GFile> file = adoptGRef(G_FILE(g_list_model_get_item(files.get(), i)));
      GCharPtr path(g_file_get_path(file.get()));
      // A file without a local path, such as one on some remote locations, gives null and is
      // skipped; the others chosen with it still open.
      if (path)
        impl->open(path.get(), {}, {});
    }
  }
  gtk_native_dialog_destroy(dialog);
}

} // namespace

GtkWindow* DocumentController::Impl::alertParent() const
{
  return application ? gtk_application_get_active_window(application) : nullptr;
}

WindowContext DocumentController::Impl::windowContext()
{
  // Weak, because this object owns the documents: a strong capture kept by a window would hold its
  // own owner alive.
  std::weak_ptr<Impl> weak = weak_from_this();
  WindowContext context;
  context.application = application;
  context.desktop = desktop;
  context.openDocument = [weak](const std::string& path, const std::string& fragment) {
    if (auto impl = weak.lock())
      impl->open(path, fragment, {});
  };
  context.documentClosed = [weak](MarkdownDocument& document) {
    if (auto impl = weak.lock())
      impl->closed(document);
  };
  return context;
}

void DocumentController::Impl::show(MarkdownDocument& document, const std::string& fragment)
{
  // Runs for a newly read document and again each time an open one is asked for.
  document.makeWindowController(windowContext());
  if (const auto& controller = document.windowController()) {
    controller->present();
    // An empty fragment means no heading was asked for, so an open window keeps its reading
    // position.
    if (!fragment.empty())
      controller->revealFragment(fragment);
  }
}

void DocumentController::Impl::finishOpening(const std::string& canonical,
                                             std::shared_ptr<MarkdownDocument> document,
                                             const std::string& reason)
{
  Log::signposter().event("file-read");
  // The entry is taken out before any callback runs. A callback that opens the same path again
  // after a failure thus starts a fresh read instead of joining one that has ended.
  Reading finished;
  if (auto entry = reading.find(canonical); entry != reading.end()) {
    finished = std::move(entry->second);
    reading.erase(entry);
  }

  if (!document) {
    ORZA_LOG(Log::app(), Log::Default, "could not open %s: %s", canonical.c_str(), reason.c_str());
    showUnreadableAlert(alertParent(), canonical, reason);
  } else {
    // Listed before it is shown, so that a close or a second open arriving from the window already
    // finds it.
    documents.push_back(document);
    addToRecentFiles(canonical);
    show(*document, finished.fragment);
    Log::signposter().event("window-presented");
  }
  // Each waiting caller hears once, with null after a failure; opens made without a callback left
  // an empty function here.
  for (auto& done : finished.waiting) {
    if (done)
      done(document);
  }
}

void DocumentController::Impl::open(const std::string& path, const std::string& fragment,
                                    Opened done)
{
  // Every lookup uses this form, so two spellings of one path lead to the same document.
  std::string canonical = DocumentFile::canonicalPath(path);
  if (auto open = findOpen(*this, canonical)) {
    show(*open, fragment);
    if (done)
      done(open);
    return;
  }

  // `first` is true only for the call that creates the entry, and that call starts the read. If
  // "a.md" is opened at "intro" and then at "usage" during the read, there is one read, two
  // waiting callbacks and the fragment "usage"; a third open without a fragment leaves "usage" in
  // place.
  auto [entry, first] = reading.try_emplace(canonical);
  entry->second.waiting.push_back(std::move(done));
  if (!fragment.empty())
    entry->second.fragment = fragment;
  if (!first)
    return;

  // The read and the decoding run on the worker pool, several files at once; readFromBytes
  // applies the text on the main thread and waits for it there.
  std::weak_ptr<Impl> weak = weak_from_this();
  // A file past the limit opens a window all the same, which says why it shows nothing.
  WorkQueue::submit([weak, canonical] {
    std::shared_ptr<MarkdownDocument> document;
    std::string reason;
    try {
      DocumentFile::ReadResult result = DocumentFile::read(canonical);
      // Three outcomes: text read, file too large, or failure. The last leaves `document` null,
      // which finishOpening takes as the sign to show the alert with the reason.
      if (result.ok || result.tooLarge) {
        document = MarkdownDocument::create(canonical);
        if (result.tooLarge)
          document->refuse({MarkdownDocument::Refusal::Kind::TooLarge, *result.tooLarge});
        else
          document->readFromBytes(std::move(result.bytes));
      }
      reason = std::move(result.reason);
    } catch (const std::bad_alloc&) {
      // Drops a document that may be half filled, so running out of memory is reported like any
      // other failed read.
      document.reset();
      reason = DocumentFile::noMemoryReason();
    }
    // Posted after a failure too, since finishOpening is what clears the entry in `reading`;
    // without it later opens of this path would wait for ever. The lambda is mutable so that the
    // document can be moved out of it.
    MainQueue::post(
        [weak, canonical, document = std::move(document), reason = std::move(reason)]() mutable {
          if (auto impl = weak.lock())
            impl->finishOpening(canonical, std::move(document), reason);
        });
  });
}

void DocumentController::Impl::closed(const MarkdownDocument& document)
{
  auto found = std::find_if(documents.begin(), documents.end(),
                            [&](const auto& candidate) { return candidate.get() == &document; });
  // A document not in the list is ignored, which makes a repeated close harmless.
  if (found == documents.end())
    return;
  // Held here until the window controller is gone: its destructor may still use the document.
  std::shared_ptr<MarkdownDocument> closing = *found;
  // Erased before the window controller goes, so a close reported again during its teardown finds
  // nothing.
  documents.erase(found);
  closing->closeWindowController();
}

DocumentController::DocumentController(GtkApplication* application, DesktopServices& desktop)
    : impl_(std::make_shared<Impl>())
{
  impl_->application = application;
  impl_->desktop = &desktop;
}

DocumentController::~DocumentController()
{
  // Iterates over a copy, because closed() erases from the original list. Reads still running find
  // the weak reference expired, and their callbacks are not called.
  auto documents = impl_->documents;
  for (const auto& document : documents)
    impl_->closed(*document);
}

void DocumentController::openDocument(const std::string& path, Opened done)
{
  impl_->open(path, {}, std::move(done));
}

void DocumentController::openDocumentAt(const std::string& path, const std::string& fragment,
                                        Opened done)
{
  impl_->open(path, fragment, std::move(done));
}

void DocumentController::showOpenDialog(GtkWindow* parent)
{
  GRef<GtkFileChooserNative> chooser = adoptGRef(gtk_file_chooser_native_new(
      _("Open"), parent, GTK_FILE_CHOOSER_ACTION_OPEN, _("_Open"), _("_Cancel")));
  // Modal only when there is a parent window to block.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), parent != nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), TRUE);

  GRef<GtkFileFilter> markdown = adoptGRef(gtk_file_filter_new());
  gtk_file_filter_set_name(markdown.get(), _("Markdown"));
  gtk_file_filter_add_mime_type(markdown.get(), "text/markdown");
  for (std::string_view suffix : MarkdownFiles::extensions())
    gtk_file_filter_add_suffix(markdown.get(), std::string(suffix).c_str());
  GRef<GtkFileFilter> all = adoptGRef(gtk_file_filter_new());
  gtk_file_filter_set_name(all.get(), _("All files"));
  gtk_file_filter_add_pattern(all.get(), "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser.get()), markdown.get());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser.get()), all.get());
  // Both filters are offered; this one is selected at first.
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser.get()), markdown.get());

  connectWeak<&onOpenDialogResponse>(GTK_NATIVE_DIALOG(chooser.get()), "response",
                                     std::weak_ptr<Impl>(impl_));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
  // Nothing else holds a native dialog while it is shown: the reference is the response
  // handler's to drop.
  (void)chooser.release();
}

std::vector<std::shared_ptr<MarkdownDocument>> DocumentController::documents() const
{
  // A copy, so the caller can loop over it while documents open or close.
  return impl_->documents;
}

std::shared_ptr<MarkdownDocument> DocumentController::documentForPath(const std::string& path) const
{
  // Null for a file that is still being read as well as for one not open.
  return findOpen(*impl_, DocumentFile::canonicalPath(path));
}

void DocumentController::documentClosed(const MarkdownDocument& document)
{
  impl_->closed(document);
}

} // namespace orza
