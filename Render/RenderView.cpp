#include "Render/RenderView.h"

#include "Render/CrashRecovery.h"
#include "Render/HTMLShell.h"
#include "Render/NavigationPolicy.h"
#include "Render/PageChannel.h"
#include "Render/WebContext.h"
#include "Support/Log.h"
#include "Support/SignalConnection.h"

#include <utility>

namespace orza {

namespace {

// Set on a web view whose render view is gone while page calls were unanswered.
constexpr const char* kRetiringKey = "orza-retiring";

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

// The lengths travel as one string of decimal numbers joined by commas.
std::string joinedLengths(const std::vector<std::uint32_t>& blocks)
{
  std::string lengths;
  for (std::uint32_t length : blocks) {
    if (!lengths.empty())
      lengths += ',';
    lengths += std::to_string(length);
  }
  return lengths;
}

} // namespace

// Every signal handler holds the render view weakly: through them the chain render view → web
// view → content manager never leads back to the render view.
struct RenderView::Impl {
  GRef<WebKitWebView> webView;
  // The current load reported a failure: its FINISHED does not make the page ready.
  bool loadFailed = false;
  std::vector<std::function<void()>> pending;
  std::optional<LastDisplay> lastDisplay;
  LinkHandler linkHandler;
  CrashRecovery recovery;
  // Declared after what it refers to, so it goes first.
  std::shared_ptr<PageChannel> channel;

  void enqueue(std::function<void()> action)
  {
    if (recovery.isReady())
      action();
    else
      pending.push_back(std::move(action));
  }

  void loadShell()
  {
    webkit_web_view_load_html(webView.get(), HTMLShell::html().c_str(),
                              HTMLShell::baseURL().c_str());
  }

  void queueDisplay(const std::shared_ptr<RenderView>& self, std::string html, std::string base,
                    bool keep, Completion completion, bool isReplay, std::string blocks = {});

  static gboolean onDecidePolicy(RenderView* self, WebKitWebView*, WebKitPolicyDecision*,
                                 WebKitPolicyDecisionType);
  static GtkWidget* onCreate(RenderView& self, WebKitWebView*, WebKitNavigationAction*);
  static void onLoadChanged(RenderView& self, WebKitWebView*, WebKitLoadEvent);
  static gboolean onLoadFailed(RenderView& self, WebKitWebView*, WebKitLoadEvent, char*, GError*);
  static void onWebProcessTerminated(RenderView& self, WebKitWebView*,
                                     WebKitWebProcessTerminationReason);
  static void onScriptMessage(RenderView& self, WebKitUserContentManager*, JSCValue*);
};

RenderView::RenderView() : impl_(std::make_unique<Impl>()) {}

// The web view may outlive this object (a window that still shows it holds a reference); its
// handlers then find no owner and cancel every navigation.
RenderView::~RenderView()
{
  // An unanswered page call keeps the web view alive until the page answers, and a page script
  // that never settles its promise would keep it and its page for good. Nobody can use the
  // answer any more, so the page is replaced by an empty one: the engine then fails the calls,
  // their state is freed and the web view goes. The web process is shared with every other
  // window, so it is never ended for this.
  if (impl_->channel && impl_->channel->callsInFlight() > 0) {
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

  d.webView = GRef<WebKitWebView>(PageViewSetup::create(WebContext::shared(), scripts));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(d.webView.get());
  d.channel = PageChannel::create(d.webView.get(), d.recovery);

  std::weak_ptr<RenderView> weak = self;
  connectWeak<&Impl::onScriptMessage>(content, "script-message-received::orza", weak);
  connectWeak<&Impl::onDecidePolicy>(d.webView.get(), "decide-policy", weak);
  connectWeak<&Impl::onCreate>(d.webView.get(), "create", weak);
  connectWeak<&Impl::onLoadChanged>(d.webView.get(), "load-changed", weak);
  connectWeak<&Impl::onLoadFailed>(d.webView.get(), "load-failed", weak);
  connectWeak<&Impl::onWebProcessTerminated>(d.webView.get(), "web-process-terminated", weak);

  // Wherever the page paints nothing, the window's background shows through.
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(d.webView.get(), &transparent);

  d.loadShell();
  return self;
}

WebKitWebView* RenderView::webView() const
{
  return impl_->webView.get();
}

bool RenderView::isReady() const
{
  return impl_->recovery.isReady();
}

const std::optional<RenderView::LastDisplay>& RenderView::lastDisplay() const
{
  return impl_->lastDisplay;
}

void RenderView::setLinkHandler(LinkHandler handler)
{
  impl_->linkHandler = std::move(handler);
}

void RenderView::display(std::string html, std::string base, bool preserveScroll,
                         Completion completion, const std::vector<std::uint32_t>& blocks)
{
  impl_->queueDisplay(shared_from_this(), std::move(html), std::move(base), preserveScroll,
                      std::move(completion), false, joinedLengths(blocks));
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
    self->impl_->channel->call("ORZA.setTOCVisible(v !== 0);", g_variant_dict_end(&arguments));
  });
}

void RenderView::Impl::queueDisplay(const std::shared_ptr<RenderView>& self, std::string html,
                                    std::string base, bool keep, Completion completion,
                                    bool isReplay, std::string blocks)
{
  if (recovery.displayRequested())
    loadShell();
  lastDisplay = LastDisplay{html, base};
  std::weak_ptr<RenderView> weak = self;
  enqueue([weak, html = std::move(html), base = std::move(base), keep,
           completion = std::move(completion), isReplay, blocks = std::move(blocks)]() mutable {
    if (auto self = weak.lock())
      self->impl_->channel->render(std::move(html), std::move(blocks), std::move(base), keep,
                                   std::move(completion), isReplay);
  });
}

gboolean RenderView::Impl::onDecidePolicy(RenderView* self, WebKitWebView* webView,
                                          WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type)
{
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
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
  request.pageReady = self->impl_->recovery.isReady();

  const auto verdict = NavigationPolicy::decide(request, HTMLShell::baseURL());
  if (verdict.allow)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  if (verdict.route && self->impl_->linkHandler) {
    // A copy: the handler may replace itself or close the window that owns this view.
    LinkHandler handler = self->impl_->linkHandler;
    handler(request.url);
  }
  return TRUE;
}

// A link asking for a new window was already routed by its NEW_WINDOW_ACTION decision; this is
// reached only if the engine asks anyway, and it gets no web view.
GtkWidget* RenderView::Impl::onCreate(RenderView&, WebKitWebView*, WebKitNavigationAction*)
{
  return nullptr;
}

void RenderView::Impl::onLoadChanged(RenderView& self, WebKitWebView*, WebKitLoadEvent event)
{
  Impl& d = *self.impl_;
  static const char* const kEvents[] = {"shell-load-started", "shell-load-redirected",
                                        "shell-load-committed", "shell-load-finished"};
  Log::signposter().event(kEvents[event]);
  if (event == WEBKIT_LOAD_STARTED) {
    d.loadFailed = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || d.loadFailed)
    return;
  d.recovery.shellLoaded();
  // Taken whole before anything runs, so the actions see an empty queue and a ready page.
  auto actions = std::exchange(d.pending, {});
  for (auto& action : actions)
    action();
}

gboolean RenderView::Impl::onLoadFailed(RenderView& self, WebKitWebView*, WebKitLoadEvent, char*,
                                        GError*)
{
  self.impl_->loadFailed = true;
  return FALSE;
}

void RenderView::Impl::onWebProcessTerminated(RenderView& self, WebKitWebView*,
                                              WebKitWebProcessTerminationReason)
{
  Impl& d = *self.impl_;
  d.pending.clear();
  const auto next = d.recovery.crashed(d.lastDisplay.has_value());
  if (next == CrashRecovery::AfterCrash::StopReloading) {
    ORZA_LOG(Log::render(), Log::Error,
             "web content process terminated again before the page loaded; "
             "not reloading until the next document");
    return;
  }
  ORZA_LOG(Log::render(), Log::Error, "web content process terminated; reloading");
  d.loadShell();
  if (next == CrashRecovery::AfterCrash::ReloadAndReplay) {
    LastDisplay last = *d.lastDisplay;
    d.queueDisplay(self.shared_from_this(), std::move(last.html), std::move(last.base), false,
                   nullptr, true);
  } else if (next == CrashRecovery::AfterCrash::ReloadWithoutReplay) {
    ORZA_LOG(Log::render(), Log::Error, "not showing the document again after a second crash");
  }
}

void RenderView::Impl::onScriptMessage(RenderView& self, WebKitUserContentManager*, JSCValue* body)
{
  if (!body || !jsc_value_is_object(body) || jsc_value_is_array(body))
    return;
  bool present = false;
  if (stringProperty(body, "type", &present) != "copy" || !present)
    return;
  std::string text = stringProperty(body, "text", &present);
  if (!present)
    return;
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(self.impl_->webView.get()));
  gdk_clipboard_set_text(clipboard, text.c_str());
}

} // namespace orza
