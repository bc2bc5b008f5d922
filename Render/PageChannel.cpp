#include "Render/PageChannel.h"

#include "Render/CrashRecovery.h"
#include "Render/PageViewSetup.h"
#include "Support/Log.h"
#include "Support/SignalConnection.h"

#include <algorithm>
#include <utility>

namespace orza {

// One call in flight.
struct PageChannel::Call {
  Completion completion;
  // Whether the caller hears of a failure (pieces and fire-and-forget calls do not).
  bool reportFailure = false;
  // Set for the call that shows a document: its answer tells the recovery.
  bool isDisplay = false;
  std::uint64_t crashEpoch = 0;
};

// A large fragment on its way to the page, piece by piece.
struct PageChannel::Staging {
  std::uint64_t id = 0;
  std::string html;
  std::string blocks;
  std::string base;
  bool keep = false;
  Completion completion;
  std::uint64_t crashEpoch = 0;
  size_t sent = 0;
};

namespace {

// The length of the next piece of `text` from `from`: at most kPieceBytes, ending on a
// character boundary.
size_t pieceLength(const std::string& text, size_t from)
{
  size_t end = std::min(text.size(), from + PageChannel::kPieceBytes);
  while (end > from && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end - from;
}

} // namespace

PageChannel::PageChannel(WebKitWebView* webView, CrashRecovery& recovery, CrashRecovery::Page page,
                         std::function<void()> displayAnswered)
    : webView_(webView), recovery_(recovery), page_(page),
      displayAnswered_(std::move(displayAnswered))
{
}

std::shared_ptr<PageChannel> PageChannel::create(WebKitWebView* webView, CrashRecovery& recovery,
                                                 CrashRecovery::Page page,
                                                 std::function<void()> displayAnswered)
{
  return std::shared_ptr<PageChannel>(
      new PageChannel(webView, recovery, page, std::move(displayAnswered)));
}

void PageChannel::answered(std::uint64_t epoch)
{
  recovery_.displayAnswered(page_, epoch);
  if (displayAnswered_)
    displayAnswered_();
}

void PageChannel::call(const char* body, GVariant* arguments, Completion completion)
{
  auto call = std::make_unique<Call>();
  call->reportFailure = completion != nullptr;
  call->completion = std::move(completion);
  call->crashEpoch = recovery_.epoch(page_);
  send(body, arguments, std::move(call));
}

void PageChannel::render(std::string html, std::string blocks, std::string base, bool keep,
                         Completion completion, bool isReplay)
{
  // On its way from here, the pieces included, until its answer or the end of its hand-over.
  if (!isReplay)
    recovery_.displaySent(page_);
  if (html.size() <= kPieceBytes) {
    // Any large fragment still on its way is older than this one.
    newestStaging_ = 0;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "html", "s", html.c_str());
    g_variant_dict_insert(&arguments, "blocks", "s", blocks.c_str());
    sendRender("return ORZA.render(html, base, keep !== 0, blocks);", &arguments, base, keep,
               std::move(completion));
    return;
  }
  static std::uint64_t stagings = 0;
  auto staging = std::make_shared<Staging>();
  staging->id = ++stagings;
  staging->html = std::move(html);
  staging->blocks = std::move(blocks);
  staging->base = std::move(base);
  staging->keep = keep;
  staging->completion = std::move(completion);
  staging->crashEpoch = recovery_.epoch(page_);
  newestStaging_ = staging->id;
  sendPiece(std::move(staging));
}

// The call that shows a document: `arguments` holds what names the fragment; base and keep are
// added here.
void PageChannel::sendRender(const char* body, GVariantDict* arguments, const std::string& base,
                             bool keep, Completion completion)
{
  g_variant_dict_insert(arguments, "base", "s", base.c_str());
  g_variant_dict_insert(arguments, "keep", "i", keep ? 1 : 0);
  auto call = std::make_unique<Call>();
  call->completion = std::move(completion);
  call->reportFailure = true;
  call->isDisplay = true;
  call->crashEpoch = recovery_.epoch(page_);
  Log::signposter().event("display-sent");
  send(body, g_variant_dict_end(arguments), std::move(call));
}

// Sends the next piece, and the render once the page holds them all. Each piece goes out only
// when the page has taken the one before, so the main loop turns in between. A newer display or
// a crash ends the hand-over: the newer document, or the replay, is what the page shows.
void PageChannel::sendPiece(std::shared_ptr<Staging> staging)
{
  if (newestStaging_ != staging->id || recovery_.epoch(page_) != staging->crashEpoch ||
      !recovery_.isReady(page_)) {
    answered(staging->crashEpoch);
    if (staging->completion)
      staging->completion("");
    return;
  }
  if (staging->sent >= staging->html.size()) {
    newestStaging_ = 0;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "d", static_cast<double>(staging->id));
    g_variant_dict_insert(&arguments, "blocks", "s", staging->blocks.c_str());
    sendRender("return ORZA.renderStaged(id, base, keep !== 0, blocks);", &arguments, staging->base,
               staging->keep, std::move(staging->completion));
    return;
  }
  const size_t length = pieceLength(staging->html, staging->sent);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "id", "d", static_cast<double>(staging->id));
  g_variant_dict_insert(&arguments, "first", "i", staging->sent == 0 ? 1 : 0);
  g_variant_dict_insert_value(
      &arguments, "piece",
      g_variant_new_take_string(g_strndup(staging->html.data() + staging->sent, length)));
  staging->sent += length;
  auto call = std::make_unique<Call>();
  call->reportFailure = true;
  call->crashEpoch = staging->crashEpoch;
  std::weak_ptr<PageChannel> weak = weak_from_this();
  call->completion = [weak, staging](const std::string&) {
    if (auto self = weak.lock())
      self->sendPiece(staging);
  };
  send("return ORZA.stage(id, first !== 0, piece);", g_variant_dict_end(&arguments),
       std::move(call));
}

void PageChannel::send(const char* body, GVariant* arguments, std::unique_ptr<Call> call)
{
  // The engine copies the values and never sinks a floating reference, so they are held here
  // for the call and let go after it; left floating, every render would keep its whole fragment
  // for the life of the process.
  const GRef<GVariant> held(arguments);
  ++callsInFlight_;
  // Freed by the result handler, which the engine always calls, also after the web process died
  // or the web view went away.
  WeakCallback<&PageChannel::onCallFinished> finished(weak_from_this(), std::move(call));
  webkit_web_view_call_async_javascript_function(webView_, body, -1, held.get(),
                                                 PageViewSetup::kScriptWorld, nullptr, nullptr,
                                                 finished.callback, finished.data);
}

void PageChannel::onCallFinished(PageChannel* self, GObject* source, GAsyncResult* result,
                                 std::unique_ptr<Call>& call)
{
  GErrorPtr error;
  GRef<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
  if (!self)
    return;
  --self->callsInFlight_;
  if (call->isDisplay)
    self->answered(call->crashEpoch);
  if (!call->reportFailure)
    return;
  std::string status;
  if (error)
    ORZA_LOG(Log::render(), Log::Error, "render failed: %s", error->message);
  else if (value && jsc_value_is_string(value.get()))
    status = GCharPtr(jsc_value_to_string(value.get())).get();
  if (call->completion)
    call->completion(status);
}

} // namespace orza
