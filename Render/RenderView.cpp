#include "Render/RenderView.h"

#include "Render/HTMLShell.h"
#include "Render/LinkRouter.h"
#include "Render/NavigationPolicy.h"
#include "Render/PageViewSetup.h"
#include "Render/WebContext.h"
#include "Support/GRefGtk.h"
#include "Support/Log.h"

#include <algorithm>
#include <utility>

namespace orza {

namespace {

constexpr const char* kWorld = kPageScriptWorld;

// User data of every signal connection: the engine keeps it (and frees it with the
// connection), so it must never own the render view. Through it the chain render view → web
// view → content manager never leads back to the render view.
struct WeakOwner {
  std::weak_ptr<RenderView> owner;
};

void freeWeakOwner(gpointer data, GClosure*)
{
  delete static_cast<WeakOwner*>(data);
}

std::shared_ptr<RenderView> ownerOf(gpointer data)
{
  return static_cast<WeakOwner*>(data)->owner.lock();
}

// One page call in flight. Freed by its result handler, which the engine always calls, also
// after the web process died or the web view went away.
struct PageCall {
  std::weak_ptr<RenderView> owner;
  RenderView::Completion completion;
  bool reportFailure = false;
  // Set for the display replayed after a crash: its answer ends the recovery.
  bool isReplay = false;
  std::uint64_t crashEpoch = 0;
};

std::string stringProperty(JSCValue* object, const char* name, bool* present)
{
  *present = false;
  if (!jsc_value_object_has_property(object, name))
    return {};
  GRef<JSCValue> value = adoptGRef(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get()))
    return {};
  *present = true;
  return GCharPtr(jsc_value_to_string(value.get())).get();
}

// Fragments longer than this reach the page in pieces of this size, one call per turn of the
// main loop: the engine copies and serialises a call's arguments on the calling thread, which
// for 25 MB held the loop for about a quarter of a second.
constexpr size_t kPieceBytes = 1u << 20;

// The length of the next piece of `text` from `from`: at most kPieceBytes, ending on a
// character boundary.
size_t pieceLength(const std::string& text, size_t from)
{
  size_t end = std::min(text.size(), from + kPieceBytes);
  while (end > from && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end - from;
}

} // namespace

// A large fragment on its way to the page, piece by piece.
struct RenderView::Staging {
  std::uint64_t id = 0;
  std::string html;
  std::string blocks;
  std::string base;
  bool keep = false;
  Completion completion;
  bool isReplay = false;
  std::uint64_t crashEpoch = 0;
  size_t sent = 0;
};

// Crashes in a row before the shell has finished loading, after which the view stops
// reloading it: a web process that cannot start at all (a broken graphics stack, say) would
// otherwise be started again several times a second for as long as the window is open.
constexpr int kCrashesBeforeReadyLimit = 3;

// Set on a web view whose render view is gone while page calls were unanswered.
constexpr const char* kRetiringKey = "orza-retiring";

struct RenderView::Impl {
  GRef<WebKitWebView> webView;
  bool isReady = false;
  // The current load reported a failure: its FINISHED does not make the page ready.
  bool loadFailed = false;
  std::vector<std::function<void()>> pending;
  std::optional<LastDisplay> lastDisplay;
  // Raised by each crash, so answers from a dead process are told apart.
  std::uint64_t crashEpoch = 0;
  // The display replayed after the last crash has reached the page and not answered yet.
  bool replayInFlight = false;
  // Page calls not answered yet. Each holds the web view (the engine's task refers to it).
  int callsInFlight = 0;
  // The newest large fragment being handed over; an older one still on its way is dropped.
  std::uint64_t newestStaging = 0;
  // Crashes since the shell last finished loading that came before it did.
  int crashesBeforeReady = 0;
  // Reloading stopped after too many of those; the next display tries once more.
  bool stoppedReloading = false;

  void enqueue(std::function<void()> action)
  {
    if (isReady)
      action();
    else
      pending.push_back(std::move(action));
  }

  void loadShell()
  {
    webkit_web_view_load_html(webView.get(), HTMLShell::html().c_str(),
                              HTMLShell::baseURL().c_str());
  }

  void callPage(const char* body, GVariant* arguments, PageCall* call);
  void queueDisplay(const std::shared_ptr<RenderView>& self, std::string html, std::string base,
                    bool keep, Completion completion, bool isReplay, std::string blocks = {});
  void sendRender(const std::weak_ptr<RenderView>& weak, const char* body, GVariantDict* arguments,
                  const std::string& base, bool keep, Completion completion, bool isReplay);
  static void sendPiece(const std::weak_ptr<RenderView>& weak, std::shared_ptr<Staging> staging);

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void onScriptMessage(WebKitUserContentManager*, JSCValue*, gpointer);
  static void onPageCallFinished(GObject*, GAsyncResult*, gpointer);
};

RenderView::RenderView() : impl_(std::make_unique<Impl>()) {}

// The web view may outlive this object (a window that still shows it holds a reference);
// its handlers then find no owner and cancel every navigation.
RenderView::~RenderView()
{
  // An unanswered page call keeps the web view alive until the page answers, and a page
  // script that never settles its promise would keep it and its page for good. Nobody can
  // use the answer any more, so the page is replaced by an empty one: the engine then fails
  // the calls, their state is freed and the web view goes. The web process is shared with
  // every other window, so it is never ended for this.
  if (impl_->callsInFlight > 0) {
    g_object_set_data(G_OBJECT(impl_->webView.get()), kRetiringKey, GINT_TO_POINTER(1));
    webkit_web_view_load_uri(impl_->webView.get(), "about:blank");
  }
}

std::shared_ptr<RenderView> RenderView::create()
{
  return create(HTMLShell::scripts());
}

std::shared_ptr<RenderView> RenderView::create(std::vector<std::string> scripts)
{
  std::shared_ptr<RenderView> self(new RenderView);
  Impl& d = *self->impl_;
  d.isReady = false;

  d.webView = GRef<WebKitWebView>(PageViewSetup::create(WebContext::shared(), scripts));
  WebKitUserContentManager* contentManager =
      webkit_web_view_get_user_content_manager(d.webView.get());

  auto connect = [&self](gpointer instance, const char* signal, GCallback handler) {
    g_signal_connect_data(instance, signal, handler, new WeakOwner{self}, freeWeakOwner,
                          GConnectFlags(0));
  };
  connect(contentManager, "script-message-received::orza", G_CALLBACK(Impl::onScriptMessage));
  connect(d.webView.get(), "decide-policy", G_CALLBACK(Impl::onDecidePolicy));
  connect(d.webView.get(), "create", G_CALLBACK(Impl::onCreate));
  connect(d.webView.get(), "load-changed", G_CALLBACK(Impl::onLoadChanged));
  connect(d.webView.get(), "load-failed", G_CALLBACK(Impl::onLoadFailed));
  connect(d.webView.get(), "web-process-terminated", G_CALLBACK(Impl::onWebProcessTerminated));

  // Wherever the page paints nothing, the window's background shows through.
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(d.webView.get(), &transparent);

  d.isReady = false;
  d.loadShell();
  return self;
}

WebKitWebView* RenderView::webView() const
{
  return impl_->webView.get();
}

bool RenderView::isReady() const
{
  return impl_->isReady;
}

const std::optional<RenderView::LastDisplay>& RenderView::lastDisplay() const
{
  return impl_->lastDisplay;
}

void RenderView::display(std::string html, std::string base, bool preserveScroll,
                         Completion completion, const std::vector<std::uint32_t>& blocks)
{
  // The lengths travel as one string of decimal numbers joined by commas.
  std::string lengths;
  for (std::uint32_t length : blocks) {
    if (!lengths.empty())
      lengths += ',';
    lengths += std::to_string(length);
  }
  impl_->queueDisplay(shared_from_this(), std::move(html), std::move(base), preserveScroll,
                      std::move(completion), false, std::move(lengths));
}

void RenderView::setTOCVisible(bool visible)
{
  std::weak_ptr<RenderView> weak = weak_from_this();
  impl_->enqueue([weak, visible] {
    auto self = weak.lock();
    if (!self)
      return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "v", "i", visible ? 1 : 0);
    self->impl_->callPage("ORZA.setTOCVisible(v !== 0);", g_variant_dict_end(&arguments),
                          new PageCall{weak});
  });
}

void RenderView::Impl::queueDisplay(const std::shared_ptr<RenderView>& self, std::string html,
                                    std::string base, bool keep, Completion completion,
                                    bool isReplay, std::string blocks)
{
  if (stoppedReloading) {
    stoppedReloading = false;
    loadShell();
  }
  lastDisplay = LastDisplay{html, base};
  std::weak_ptr<RenderView> weak = self;
  enqueue([weak, html = std::move(html), base = std::move(base), keep,
           completion = std::move(completion), isReplay, blocks = std::move(blocks)]() mutable {
    auto self = weak.lock();
    if (!self)
      return;
    Impl& d = *self->impl_;
    if (html.size() <= kPieceBytes) {
      // Any large fragment still on its way is older than this one.
      d.newestStaging = 0;
      GVariantDict arguments;
      g_variant_dict_init(&arguments, nullptr);
      g_variant_dict_insert(&arguments, "html", "s", html.c_str());
      g_variant_dict_insert(&arguments, "blocks", "s", blocks.c_str());
      d.sendRender(weak, "return ORZA.render(html, base, keep !== 0, blocks);", &arguments, base,
                   keep, std::move(completion), isReplay);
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
    staging->isReplay = isReplay;
    staging->crashEpoch = d.crashEpoch;
    d.newestStaging = staging->id;
    // A crash is blamed on the replay from its first piece on.
    if (isReplay)
      d.replayInFlight = true;
    sendPiece(weak, std::move(staging));
  });
}

// The call that shows a document: `arguments` holds what names the fragment, base and keep are
// added here.
void RenderView::Impl::sendRender(const std::weak_ptr<RenderView>& weak, const char* body,
                                  GVariantDict* arguments, const std::string& base, bool keep,
                                  Completion completion, bool isReplay)
{
  g_variant_dict_insert(arguments, "base", "s", base.c_str());
  g_variant_dict_insert(arguments, "keep", "i", keep ? 1 : 0);
  auto* call = new PageCall{weak, std::move(completion), true, isReplay, crashEpoch};
  // Once a newer document follows the replayed one, a crash is no longer blamed on the
  // replay: that newer document is what a recovery shows.
  replayInFlight = isReplay;
  callPage(body, g_variant_dict_end(arguments), call);
}

// Sends the next piece, and the render once the page holds them all. Each piece goes out only
// when the page has taken the one before, so the main loop turns in between. A newer display
// or a crash ends the hand-over: the newer document, or the replay, is what the page shows.
void RenderView::Impl::sendPiece(const std::weak_ptr<RenderView>& weak,
                                 std::shared_ptr<Staging> staging)
{
  auto self = weak.lock();
  if (!self)
    return;
  Impl& d = *self->impl_;
  if (d.newestStaging != staging->id || d.crashEpoch != staging->crashEpoch || !d.isReady) {
    if (staging->completion)
      staging->completion("");
    return;
  }
  if (staging->sent >= staging->html.size()) {
    d.newestStaging = 0;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "d", static_cast<double>(staging->id));
    g_variant_dict_insert(&arguments, "blocks", "s", staging->blocks.c_str());
    d.sendRender(weak, "return ORZA.renderStaged(id, base, keep !== 0, blocks);", &arguments,
                 staging->base, staging->keep, std::move(staging->completion), staging->isReplay);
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
  auto* call = new PageCall{weak, [weak, staging](const std::string&) { sendPiece(weak, staging); },
                            true, false, staging->crashEpoch};
  d.callPage("return ORZA.stage(id, first !== 0, piece);", g_variant_dict_end(&arguments), call);
}

void RenderView::Impl::callPage(const char* body, GVariant* arguments, PageCall* call)
{
  // The values travel as named arguments, never spliced into source, so no document text
  // can ever be read as script. The engine copies them and never sinks a floating reference,
  // so they are held here for the call and let go after it; left floating, every render would
  // keep its whole fragment for the life of the process.
  const GRef<GVariant> held(arguments);
  ++callsInFlight;
  webkit_web_view_call_async_javascript_function(webView.get(), body, -1, held.get(), kWorld,
                                                 nullptr, nullptr, onPageCallFinished, call);
}

void RenderView::Impl::onPageCallFinished(GObject* source, GAsyncResult* result, gpointer data)
{
  std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
  GErrorPtr error;
  GRef<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
  auto self = call->owner.lock();
  if (!self)
    return;
  Impl& d = *self->impl_;
  --d.callsInFlight;
  if (call->isReplay && call->crashEpoch == d.crashEpoch)
    d.replayInFlight = false;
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

gboolean RenderView::Impl::onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data)
{
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto self = ownerOf(data);
  if (!self || !action) {
    // A retired view may only unload its page (see ~RenderView); nothing else ever loads.
    WebKitURIRequest* uriRequest = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
    const bool unloading =
        !self && uri && g_strcmp0(uri, "about:blank") == 0 &&
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
        g_object_get_data(G_OBJECT(webView), kRetiringKey);
    if (unloading)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  NavigationPolicy::Request request;
  request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                     ? NavigationPolicy::Kind::NewWindow
                     : NavigationPolicy::Kind::Navigation;
  request.cause =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
          ? NavigationPolicy::Cause::LinkClicked
          : NavigationPolicy::Cause::Other;
  if (WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action))
    if (const char* uri = webkit_uri_request_get_uri(uriRequest))
      request.url = uri;
  request.pageReady = self->impl_->isReady;

  const auto verdict = NavigationPolicy::decide(request, HTMLShell::baseURL());
  if (verdict.allow)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  if (verdict.route)
    LinkRouter::open(request.url);
  return TRUE;
}

// A link asking for a new window was already routed by its NEW_WINDOW_ACTION decision; this
// is reached only if the engine asks anyway, and it gets no web view.
GtkWidget* RenderView::Impl::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
  return nullptr;
}

void RenderView::Impl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
  auto self = ownerOf(data);
  if (!self)
    return;
  Impl& d = *self->impl_;
  if (event == WEBKIT_LOAD_STARTED) {
    d.loadFailed = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || d.loadFailed)
    return;
  d.isReady = true;
  d.crashesBeforeReady = 0;
  // Taken whole before anything runs, so the actions see an empty queue and a ready page.
  auto actions = std::exchange(d.pending, {});
  for (auto& action : actions)
    action();
}

gboolean RenderView::Impl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*,
                                        gpointer data)
{
  if (auto self = ownerOf(data))
    self->impl_->loadFailed = true;
  return FALSE;
}

void RenderView::Impl::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                              gpointer data)
{
  auto self = ownerOf(data);
  if (!self)
    return;
  Impl& d = *self->impl_;
  const bool beforeReady = !d.isReady;
  // A process that dies again while it shows the replayed document is most likely killed by
  // that document; replaying it once more would loop for ever, so the page stays empty.
  const bool replayKilledIt = d.replayInFlight;
  ++d.crashEpoch;
  d.replayInFlight = false;
  d.pending.clear();
  d.isReady = false;
  if (beforeReady && ++d.crashesBeforeReady >= kCrashesBeforeReadyLimit) {
    ORZA_LOG(Log::render(), Log::Error,
             "web content process terminated again before the page loaded; "
             "not reloading until the next document");
    d.stoppedReloading = true;
    return;
  }
  ORZA_LOG(Log::render(), Log::Error, "web content process terminated; reloading");
  d.loadShell();
  if (d.lastDisplay && !replayKilledIt) {
    LastDisplay last = *d.lastDisplay;
    d.queueDisplay(self, std::move(last.html), std::move(last.base), false, nullptr, true);
  } else if (replayKilledIt) {
    ORZA_LOG(Log::render(), Log::Error, "not showing the document again after a second crash");
  }
}

void RenderView::Impl::onScriptMessage(WebKitUserContentManager*, JSCValue* body, gpointer data)
{
  auto self = ownerOf(data);
  if (!self || !body || !jsc_value_is_object(body) || jsc_value_is_array(body))
    return;
  bool present = false;
  if (stringProperty(body, "type", &present) != "copy" || !present)
    return;
  std::string text = stringProperty(body, "text", &present);
  if (!present)
    return;
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(self->impl_->webView.get()));
  gdk_clipboard_set_text(clipboard, text.c_str());
}

} // namespace orza
