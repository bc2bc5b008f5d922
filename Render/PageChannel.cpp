#include "Render/PageChannel.h"

#include "Render/CrashRecovery.h"
#include "Render/MarkdownRenderer.h"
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

// A large fragment on its way to the page, piece by piece. It shares the fragment and its
// lengths with the render view's record of the last display.
struct PageChannel::Staging {
  std::uint64_t id = 0;
  std::shared_ptr<const std::string> html;
  std::shared_ptr<const std::vector<std::uint32_t>> blocks;
  std::string base;
  bool keep = false;
  std::uint64_t version = 0;
  // More of the fragment is to come (see renderStart), and the page's estimate of its length.
  bool open = false;
  std::uint64_t total = 0;
  Completion completion; // null once it has run
  std::uint64_t crashEpoch = 0;
  size_t sent = 0;               // bytes of the fragment sent
  std::uint64_t unitsSent = 0;   // the same in UTF-16 units
  size_t blocksSent = 0;         // blocks whose lengths have been sent
  std::uint64_t unitsBlocks = 0; // the units those blocks cover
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

// The lengths travel as one string of decimal numbers joined by commas.
std::string joined(const std::vector<std::uint32_t>& blocks, size_t from, size_t to)
{
  std::string lengths;
  for (size_t i = from; i < to; ++i) {
    if (!lengths.empty())
      lengths += ',';
    lengths += std::to_string(blocks[i]);
  }
  return lengths;
}

void runOnce(PageChannel::Completion& completion, const std::string& status)
{
  if (!completion)
    return;
  auto run = std::move(completion);
  completion = nullptr;
  run(status);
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

void PageChannel::render(std::shared_ptr<const std::string> html,
                         std::shared_ptr<const std::vector<std::uint32_t>> blocks, std::string base,
                         bool keep, Completion completion, bool isReplay, std::uint64_t version,
                         std::optional<FragmentChange> change, bool continuesStart)
{
  if (!blocks)
    blocks = std::make_shared<const std::vector<std::uint32_t>>();
  if (continueStart(html, blocks, version, continuesStart, completion))
    return;
  // A start whose rest did not come shows the whole fragment in place.
  keep = keep || continuesStart;
  // On its way from here, the pieces included, until its answer or the end of its hand-over.
  if (!isReplay)
    recovery_.displaySent(page_);
  Log::signposter().event("display-sent");
  ++displays_;
  if (change && keep && !isReplay && change->from <= change->to && change->to <= html->size() &&
      change->to - change->from <= kPieceBytes &&
      size_t(change->head) + change->count <= blocks->size()) {
    newestStaging_ = 0;
    sendChange(std::move(html), std::move(blocks), std::move(base), std::move(completion), version,
               *change);
    return;
  }
  if (html->size() <= kPieceBytes) {
    // Any large fragment still on its way is older than this one.
    newestStaging_ = 0;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "html", "s", html->c_str());
    g_variant_dict_insert(&arguments, "blocks", "s", joined(*blocks, 0, blocks->size()).c_str());
    g_variant_dict_insert(&arguments, "base", "s", base.c_str());
    g_variant_dict_insert(&arguments, "keep", "i", keep ? 1 : 0);
    g_variant_dict_insert(&arguments, "version", "d", static_cast<double>(version));
    auto call = std::make_unique<Call>();
    call->completion = std::move(completion);
    call->reportFailure = true;
    call->isDisplay = true;
    call->crashEpoch = recovery_.epoch(page_);
    send("return ORZA.render(html, base, keep !== 0, blocks, version);",
         g_variant_dict_end(&arguments), std::move(call));
    return;
  }
  auto staging = std::make_shared<Staging>();
  staging->html = std::move(html);
  staging->blocks = std::move(blocks);
  staging->base = std::move(base);
  staging->keep = keep;
  staging->version = version;
  staging->completion = std::move(completion);
  stage(std::move(staging));
}

// Hands `staging` over in pieces as the newest large fragment; an older one stops.
void PageChannel::stage(std::shared_ptr<Staging> staging)
{
  static std::uint64_t stagings = 0;
  staging->id = ++stagings;
  staging->crashEpoch = recovery_.epoch(page_);
  newestStaging_ = staging->id;
  sendPiece(std::move(staging));
}

// Sends the next piece, and the end once the page holds them all. Each piece goes out only when
// the page has taken the one before, so the main loop turns in between. A newer display or a
// crash ends the hand-over: the newer document, or the replay, is what the page shows.
void PageChannel::sendPiece(std::shared_ptr<Staging> staging)
{
  if (newestStaging_ != staging->id || recovery_.epoch(page_) != staging->crashEpoch ||
      !recovery_.isReady(page_)) {
    answered(staging->crashEpoch);
    runOnce(staging->completion, "");
    return;
  }
  const std::string& html = *staging->html;
  // Before the arguments exist: a dictionary that is neither ended nor cleared leaks its table.
  if (staging->sent >= html.size() && staging->open) {
    waiting_ = std::move(staging);
    return;
  }
  auto call = std::make_unique<Call>();
  call->reportFailure = true;
  call->crashEpoch = staging->crashEpoch;
  std::weak_ptr<PageChannel> weak = weak_from_this();
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "id", "d", static_cast<double>(staging->id));
  if (staging->sent >= html.size()) {
    newestStaging_ = 0;
    // The display's answer: the page holds the whole fragment.
    call->isDisplay = true;
    call->completion = [staging](const std::string& status) {
      runOnce(staging->completion, status);
    };
    // A start continued by its whole fragment takes that fragment's version at the end.
    g_variant_dict_insert(&arguments, "version", "d", static_cast<double>(staging->version));
    send("return ORZA.end(id, version);", g_variant_dict_end(&arguments), std::move(call));
    return;
  }
  const bool first = staging->sent == 0;
  const size_t length = pieceLength(html, staging->sent);
  const std::string_view piece(html.data() + staging->sent, length);
  staging->sent += length;
  staging->unitsSent += MarkdownRenderer::utf16Length(piece);
  // The lengths of the blocks that end within what the page has with this piece.
  const std::vector<std::uint32_t>& blocks = *staging->blocks;
  const size_t from = staging->blocksSent;
  while (staging->blocksSent < blocks.size() &&
         staging->unitsBlocks + blocks[staging->blocksSent] <= staging->unitsSent)
    staging->unitsBlocks += blocks[staging->blocksSent++];
  g_variant_dict_insert_value(&arguments, "piece",
                              g_variant_new_take_string(g_strndup(piece.data(), piece.size())));
  g_variant_dict_insert(&arguments, "blocks", "s",
                        joined(blocks, from, staging->blocksSent).c_str());
  // A status before the end says the page shows the document's start already.
  call->completion = [weak, staging](const std::string& status) {
    if (!status.empty())
      runOnce(staging->completion, status);
    if (auto self = weak.lock())
      self->sendPiece(staging);
  };
  if (!first) {
    send("return ORZA.more(id, piece, blocks);", g_variant_dict_end(&arguments), std::move(call));
    return;
  }
  std::uint64_t total = staging->total;
  if (!staging->open)
    for (std::uint32_t units : blocks)
      total += units;
  g_variant_dict_insert(&arguments, "base", "s", staging->base.c_str());
  g_variant_dict_insert(&arguments, "keep", "i", staging->keep ? 1 : 0);
  g_variant_dict_insert(&arguments, "total", "d", static_cast<double>(total));
  g_variant_dict_insert(&arguments, "version", "d", static_cast<double>(staging->version));
  send("return ORZA.begin(id, base, keep !== 0, total, piece, blocks, version);",
       g_variant_dict_end(&arguments), std::move(call));
}

void PageChannel::renderStart(std::shared_ptr<const std::string> html,
                              std::shared_ptr<const std::vector<std::uint32_t>> blocks,
                              std::string base, Completion completion, std::uint64_t total)
{
  Completion none;
  continueStart(nullptr, nullptr, 0, false, none);
  recovery_.displaySent(page_);
  Log::signposter().event("display-sent");
  ++displays_;
  auto staging = std::make_shared<Staging>();
  staging->html = std::move(html);
  staging->blocks = std::move(blocks);
  staging->base = std::move(base);
  staging->open = true;
  staging->total = total;
  staging->completion = std::move(completion);
  stage(std::move(staging));
}

// Hands the rest of a fragment to the start waiting for it, true; or ends that start's
// hand-over (false) where this is not its rest: another fragment, a crash since, a newer
// display.
bool PageChannel::continueStart(const std::shared_ptr<const std::string>& html,
                                const std::shared_ptr<const std::vector<std::uint32_t>>& blocks,
                                std::uint64_t version, bool continuesStart, Completion& completion)
{
  std::shared_ptr<Staging> waiting = std::exchange(waiting_, nullptr);
  if (!waiting)
    return false;
  const std::string& start = *waiting->html;
  const std::vector<std::uint32_t>& startBlocks = *waiting->blocks;
  const bool continues = continuesStart && html && newestStaging_ == waiting->id &&
                         recovery_.epoch(page_) == waiting->crashEpoch &&
                         recovery_.isReady(page_) && html->size() >= start.size() &&
                         html->compare(0, start.size(), start) == 0 &&
                         blocks->size() >= startBlocks.size() &&
                         std::equal(startBlocks.begin(), startBlocks.end(), blocks->begin());
  if (!continues) {
    if (newestStaging_ == waiting->id)
      newestStaging_ = 0;
    answered(waiting->crashEpoch);
    runOnce(waiting->completion, "");
    return false;
  }
  waiting->html = html;
  waiting->blocks = blocks;
  waiting->version = version;
  waiting->open = false;
  if (completion) {
    // Runs with the whole fragment's answer, after the start's completion if that has not run.
    waiting->completion = [first = std::move(waiting->completion),
                           then = std::move(completion)](const std::string& status) mutable {
      if (first)
        first(status);
      then(status);
    };
  }
  sendPiece(std::move(waiting));
  return true;
}

// Sends the blocks of `change` alone. The page answers "stale" where it holds another fragment
// than the change's basis (a crash, a display that never completed); the whole fragment goes
// then, unless a newer display has been sent meanwhile, which the page shows instead.
void PageChannel::sendChange(std::shared_ptr<const std::string> html,
                             std::shared_ptr<const std::vector<std::uint32_t>> blocks,
                             std::string base, Completion completion, std::uint64_t version,
                             const FragmentChange& change)
{
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "version", "d", static_cast<double>(version));
  g_variant_dict_insert(&arguments, "basis", "d", static_cast<double>(change.basis));
  g_variant_dict_insert(&arguments, "base", "s", base.c_str());
  g_variant_dict_insert(&arguments, "head", "d", static_cast<double>(change.head));
  g_variant_dict_insert(&arguments, "drop", "d", static_cast<double>(change.drop));
  g_variant_dict_insert_value(
      &arguments, "html",
      g_variant_new_take_string(g_strndup(html->data() + change.from, change.to - change.from)));
  g_variant_dict_insert(&arguments, "blocks", "s",
                        joined(*blocks, change.head, change.head + change.count).c_str());
  auto call = std::make_unique<Call>();
  call->reportFailure = true;
  call->isDisplay = true;
  call->crashEpoch = recovery_.epoch(page_);
  std::weak_ptr<PageChannel> weak = weak_from_this();
  const std::uint64_t display = displays_;
  const std::uint64_t epoch = call->crashEpoch;
  call->completion = [weak, html, blocks, base, completion = std::move(completion), version,
                      display, epoch](const std::string& status) mutable {
    auto self = weak.lock();
    // A change the page could not apply, or whose call failed, must not leave the page showing
    // the text before it; but after a crash the recovery shows the last fragment again.
    if ((status != "stale" && !status.empty()) || !self) {
      if (completion)
        completion(status);
      return;
    }
    if (self->displays_ != display || self->recovery_.epoch(self->page_) != epoch ||
        !self->recovery_.isReady(self->page_)) {
      if (completion)
        completion("");
      return;
    }
    self->render(std::move(html), std::move(blocks), std::move(base), true, std::move(completion),
                 false, version);
  };
  send("return ORZA.change(version, basis, base, head, drop, html, blocks);",
       g_variant_dict_end(&arguments), std::move(call));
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
