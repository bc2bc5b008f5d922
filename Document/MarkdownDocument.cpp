#include "Document/MarkdownDocument.h"

#include "Document/DocumentPrinter.h"
#include "Document/DocumentWindowController.h"
#include "Document/TextDecoding.h"
#include "Document/TextEquivalence.h"
#include "Support/DocumentLimit.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/RegularFile.h"
#include "Support/WorkQueue.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace orza {

namespace {

const std::shared_ptr<const std::string>& emptyText()
{
  static const auto empty = std::make_shared<const std::string>();
  return empty;
}

} // namespace

MarkdownDocument::MarkdownDocument(std::optional<std::string> path)
    : path_(std::move(path)), markdown_(emptyText())
{
}
MarkdownDocument::~MarkdownDocument() = default;

std::shared_ptr<MarkdownDocument> MarkdownDocument::create(std::optional<std::string> path)
{
  return std::shared_ptr<MarkdownDocument>(new MarkdownDocument(std::move(path)));
}

std::string MarkdownDocument::decode(std::string_view data)
{
  return TextDecoding::decode(data);
}

bool MarkdownDocument::textsEqual(std::string_view a, std::string_view b)
{
  return TextEquivalence::canonicallyEquivalent(a, b);
}

void MarkdownDocument::readFromData(std::string_view data)
{
  ++reads_;
  std::string text;
  try {
    text = decode(data);
  } catch (const std::bad_alloc&) {
    refuse({Refusal::Kind::NoMemory});
    return;
  } catch (const std::length_error&) {
    refuse({Refusal::Kind::NoMemory});
    return;
  }
  applyFromAnyThread(std::move(text));
}

void MarkdownDocument::readFromBytes(std::string bytes)
{
  ++reads_;
  std::string text;
  try {
    text = TextDecoding::decode(std::move(bytes));
  } catch (const std::bad_alloc&) {
    refuse({Refusal::Kind::NoMemory});
    return;
  } catch (const std::length_error&) {
    refuse({Refusal::Kind::NoMemory});
    return;
  }
  applyFromAnyThread(std::move(text));
}

void MarkdownDocument::applyFromAnyThread(std::string text)
{
  // Decoding can make a text longer than its file (Latin-1 to UTF-8 doubles it at most), so the
  // limit is checked again on the text itself.
  if (text.size() > kMaxDocumentBytes) {
    refuse({Refusal::Kind::TooLarge, text.size()});
    return;
  }
  // Off the main thread the reader waits here until the text is in place; the apply holds the
  // document weakly, so a document closed meanwhile is simply skipped.
  std::weak_ptr<MarkdownDocument> weak = weak_from_this();
  MainQueue::sync([&] {
    if (auto self = weak.lock())
      self->apply(std::move(text));
  });
}

void MarkdownDocument::refuse(Refusal refusal)
{
  ++reads_;
  std::weak_ptr<MarkdownDocument> weak = weak_from_this();
  MainQueue::sync([&] {
    if (auto self = weak.lock())
      self->applyRefusal(refusal);
  });
}

void MarkdownDocument::apply(std::string text)
{
  // Runs in GLib callbacks: an allocation that fails here must end in the refusal, not unwind
  // through the main loop.
  try {
    if (!refusal_ && textsEqual(text, *markdown_))
      return;
    markdown_ = std::make_shared<const std::string>(std::move(text));
  } catch (const std::bad_alloc&) {
    applyRefusal({Refusal::Kind::NoMemory});
    return;
  }
  refusal_.reset();
  changed();
}

void MarkdownDocument::applyRefusal(Refusal refusal)
{
  if (refusal_ == refusal)
    return;
  ORZA_LOG(Log::app(), Log::Default, "not showing %s: %s", path_ ? path_->c_str() : "a document",
           refusal.kind == Refusal::Kind::TooLarge ? "too large" : "out of memory");
  refusal_ = refusal;
  markdown_ = emptyText();
  changed();
}

void MarkdownDocument::changed()
{
  if (onChange_) {
    auto callback = onChange_;
    callback();
  }
}

// What a reload found, handed from the work queue to the main thread.
struct MarkdownDocument::Reload {
  std::uint64_t read = 0; // the reads_ count it was asked at
  RegularFile::Status status = RegularFile::Status::SystemError;
  std::int64_t modified = 0;
  std::uint64_t size = 0;
  std::shared_ptr<const std::string> text; // the decoded text when read and different
  // The text it was compared with; unchanged only while that is still the document's.
  std::shared_ptr<const std::string> comparedWith;
  bool noMemory = false;
  std::function<void()> done;
};

void MarkdownDocument::reloadFromDisk(std::function<void()> done)
{
  if (!path_) {
    if (done)
      done();
    return;
  }
  Reload reload;
  reload.read = ++reads_;
  reload.comparedWith = refusal_ ? nullptr : markdown_;
  reload.done = std::move(done);
  std::weak_ptr<MarkdownDocument> weak = weak_from_this();
  WorkQueue::submit([weak, path = *path_, reload = std::move(reload)]() mutable {
    try {
      RegularFile::Options options;
      options.maxBytes = kMaxDocumentBytes;
      RegularFile::Result contents = RegularFile::read(path, options);
      reload.status = contents.status;
      reload.modified = contents.modifiedMicros;
      reload.size = contents.size;
      if (contents.status == RegularFile::Status::Read) {
        std::string text = TextDecoding::decode(std::move(contents.bytes));
        reload.size = text.size();
        if (text.size() > kMaxDocumentBytes)
          reload.status = RegularFile::Status::TooLarge;
        else if (!reload.comparedWith || !textsEqual(text, *reload.comparedWith))
          reload.text = std::make_shared<const std::string>(std::move(text));
      }
    } catch (const std::bad_alloc&) {
      reload.noMemory = true;
    } catch (const std::length_error&) {
      reload.noMemory = true;
    }
    MainQueue::post([weak, reload = std::move(reload)]() mutable {
      if (auto self = weak.lock())
        self->finishReload(std::move(reload));
      else if (reload.done)
        reload.done();
    });
  });
}

void MarkdownDocument::finishReload(Reload reload)
{
  auto done = std::move(reload.done);
  if (reload.read == reads_.load()) {
    if (reload.noMemory || reload.status == RegularFile::Status::NoMemory) {
      applyRefusal({Refusal::Kind::NoMemory});
    } else if (reload.status == RegularFile::Status::TooLarge) {
      // A file that grew past the limit while it was read is at least one byte longer.
      modificationDate_ = reload.modified;
      applyRefusal({Refusal::Kind::TooLarge, std::max(reload.size, kMaxDocumentBytes + 1)});
    } else if (reload.status == RegularFile::Status::Read) {
      // Nothing was applied since the reload was asked for, so the text it was compared with
      // is still the document's (or the document still refuses).
      modificationDate_ = reload.modified;
      if (reload.text) {
        markdown_ = std::move(reload.text);
        refusal_.reset();
        changed();
      }
    }
  }
  if (done)
    done();
}

GErrorPtr MarkdownDocument::dataForSaving() const
{
  return GErrorPtr(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
}

void MarkdownDocument::makeWindowController(const WindowContext& context)
{
  if (controller_)
    return; // exactly one window per document
  controller_ = DocumentWindowController::create(shared_from_this(), context);
}

void MarkdownDocument::closeWindowController()
{
  // Moved out first: the controller's destructor may reach back into this document.
  auto controller = std::move(controller_);
  controller_.reset();
  controller.reset();
}

MarkdownDocument::PrintOperation MarkdownDocument::printOperation(GtkPrintSettings* settings)
{
  PrintOperation result;
  if (!controller_) {
    result.error.reset(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
    return result;
  }
  result.operation = controller_->printer().operation(settings);
  return result;
}

} // namespace orza
