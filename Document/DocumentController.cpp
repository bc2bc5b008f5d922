#include "Document/DocumentController.h"

#include "Document/DocumentFile.h"
#include "Document/DocumentWindowController.h"
#include "Document/MarkdownDocument.h"
#include "Document/WindowTitle.h"
#include "Render/LinkRouter.h"
#include "Support/GRefGtk.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/WorkQueue.h"

#include <adwaita.h>

#include <algorithm>
#include <map>

namespace orza {

struct DocumentController::Impl {
  std::vector<std::shared_ptr<MarkdownDocument>> documents;
  // Files being read, by canonical path, with everyone waiting for them: a second open of a
  // file still being read joins the first instead of reading it again.
  std::map<std::string, std::vector<Opened>> reading;
};

namespace {

using Impl = DocumentController::Impl;

std::shared_ptr<MarkdownDocument> findOpen(const Impl& impl, const std::string& canonical)
{
  for (const auto& document : impl.documents) {
    if (document->filePath() == canonical)
      return document;
  }
  return nullptr;
}

GtkWindow* alertParent()
{
  GApplication* application = g_application_get_default();
  if (application && GTK_IS_APPLICATION(application))
    return gtk_application_get_active_window(GTK_APPLICATION(application));
  return nullptr;
}

void showUnreadableAlert(const std::string& path, const std::string& reason)
{
  std::string heading = "The document “" + WindowTitle::title(path) + "” could not be opened.";
  GtkWidget* dialog = adw_message_dialog_new(alertParent(), heading.c_str(), reason.c_str());
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", "_OK");
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "close");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "close");
  gtk_window_present(GTK_WINDOW(dialog));
}

void addToRecentFiles(const std::string& path)
{
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri)
    return;
  // Named explicitly: without a running application GTK would not know whom to record.
  GCharPtr contentType(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
  GCharPtr mimeType(contentType ? g_content_type_get_mime_type(contentType.get()) : nullptr);
  const char* applicationName = g_get_application_name();
  GtkRecentData data{};
  data.mime_type = mimeType ? mimeType.get() : const_cast<char*>("text/markdown");
  data.app_name = const_cast<char*>(applicationName ? applicationName : "Orza");
  data.app_exec = const_cast<char*>("orza %u");
  gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.get(), &data);
}

void showDocument(MarkdownDocument& document)
{
  document.makeWindowControllers();
  if (const auto& controller = document.windowController())
    controller->present();
}

void finishOpening(Impl& impl, const std::string& canonical,
                   std::shared_ptr<MarkdownDocument> document, const std::string& reason)
{
  std::vector<DocumentController::Opened> waiting;
  if (auto entry = impl.reading.find(canonical); entry != impl.reading.end()) {
    waiting = std::move(entry->second);
    impl.reading.erase(entry);
  }

  if (!document) {
    ORZA_LOG(Log::app(), Log::Default, "could not open %s: %s", canonical.c_str(), reason.c_str());
    showUnreadableAlert(canonical, reason);
  } else {
    impl.documents.push_back(document);
    addToRecentFiles(canonical);
    showDocument(*document);
  }
  for (auto& done : waiting) {
    if (done)
      done(document);
  }
}

void onOpenDialogResponse(GtkNativeDialog* dialog, int response, gpointer)
{
  if (response == GTK_RESPONSE_ACCEPT) {
    GRef<GObject> files = adoptGRef(G_OBJECT(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog))));
    const guint count = g_list_model_get_n_items(G_LIST_MODEL(files.get()));
    for (guint i = 0; i < count; ++i) {
      GRef<GFile> file = adoptGRef(G_FILE(g_list_model_get_item(G_LIST_MODEL(files.get()), i)));
      GCharPtr path(g_file_get_path(file.get()));
      if (path)
        DocumentController::shared().openDocument(path.get());
    }
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog); // the reference showOpenDialog kept for the dialog's life
}

} // namespace

DocumentController::DocumentController() : impl_(std::make_unique<Impl>())
{
  LinkRouter::setDocumentOpener(
      [](const std::string& path) { DocumentController::shared().openDocument(path); });
}

DocumentController::~DocumentController() = default;

DocumentController& DocumentController::shared()
{
  static DocumentController* controller = new DocumentController; // lives for the process
  return *controller;
}

void DocumentController::openDocument(const std::string& path, Opened done)
{
  std::string canonical = DocumentFile::canonicalPath(path);
  if (auto open = findOpen(*impl_, canonical)) {
    showDocument(*open);
    if (done)
      done(open);
    return;
  }

  auto [entry, first] = impl_->reading.try_emplace(canonical);
  entry->second.push_back(std::move(done));
  if (!first)
    return;

  // The read and the decoding run on the worker pool, several files at once; readFromData
  // applies the text on the main thread and waits for it there.
  WorkQueue::submit([canonical] {
    DocumentFile::ReadResult result = DocumentFile::read(canonical);
    std::shared_ptr<MarkdownDocument> document;
    if (result.ok) {
      document = MarkdownDocument::create(canonical);
      document->readFromBytes(std::move(result.bytes));
    }
    MainQueue::post([canonical, document = std::move(document),
                     reason = std::move(result.reason)]() mutable {
      finishOpening(*DocumentController::shared().impl_, canonical, std::move(document), reason);
    });
  });
}

void DocumentController::showOpenDialog(GtkWindow* parent)
{
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Open", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);

  GRef<GtkFileFilter> markdown = adoptGRef(gtk_file_filter_new());
  gtk_file_filter_set_name(markdown.get(), "Markdown");
  gtk_file_filter_add_mime_type(markdown.get(), "text/markdown");
  for (const char* suffix : {"md", "markdown", "mdown", "mkd", "mkdn"})
    gtk_file_filter_add_suffix(markdown.get(), suffix);
  GRef<GtkFileFilter> all = adoptGRef(gtk_file_filter_new());
  gtk_file_filter_set_name(all.get(), "All files");
  gtk_file_filter_add_pattern(all.get(), "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), markdown.get());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all.get());
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), markdown.get());

  // The dialog keeps the reference from _new until its response handler drops it.
  g_signal_connect(chooser, "response", G_CALLBACK(onOpenDialogResponse), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::vector<std::shared_ptr<MarkdownDocument>> DocumentController::documents() const
{
  return impl_->documents;
}

std::shared_ptr<MarkdownDocument> DocumentController::documentForPath(const std::string& path) const
{
  return findOpen(*impl_, DocumentFile::canonicalPath(path));
}

void DocumentController::documentClosed(const MarkdownDocument& document)
{
  auto& documents = impl_->documents;
  auto found = std::find_if(documents.begin(), documents.end(),
                            [&](const auto& candidate) { return candidate.get() == &document; });
  if (found == documents.end())
    return;
  // Held here until the window controller is gone: its destructor may still use the document.
  std::shared_ptr<MarkdownDocument> closing = *found;
  documents.erase(found);
  closing->closeWindowControllers();
}

} // namespace orza
