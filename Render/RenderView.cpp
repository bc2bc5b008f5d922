#include "Render/RenderView.h"

#include "Render/CrashRecovery.h"
#include "Render/DiagramDrawer.h"
#include "Render/HTMLShell.h"
#include "Render/HeadingMenu.h"
#include "Render/NavigationPolicy.h"
#include "Render/PageChannel.h"
#include "Render/PageMessage.h"
#include "Render/PageTexts.h"
#include "Render/WebContext.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/SignalConnection.h"

#include <map>
#include <utility>

namespace orza {

namespace {

// Set on a web view whose render view is gone while page calls were unanswered.
constexpr const char* kRetiringKey = "orza-retiring";

// Every render view shares the one web process, and so the one recovery, which knows each by
// its page. Main thread; for the life of the process.
CrashRecovery& recovery()
{
  static CrashRecovery* shared = new CrashRecovery;
  return *shared;
}

std::map<CrashRecovery::Page, std::weak_ptr<RenderView>>& viewsByPage()
{
  static auto* views = new std::map<CrashRecovery::Page, std::weak_ptr<RenderView>>;
  return *views;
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
  // Page calls that must follow the first document, asked for before any display was: a print
  // asked for while the first conversion runs would otherwise print the empty shell.
  std::vector<std::function<void()>> afterFirstDisplay;
  LinkHandler linkHandler;
  PlaceHandler placeHandler;
  // The "file:" URL of the document shown, for the links the reader copies; empty for none.
  std::string documentURL;
  // The heading whose link mark the reader's last context click was on, as the page told it.
  std::string contextHeading;
  // What the menu's Copy Link item copies, the heading's address as the menu was built.
  std::string menuLink;
  GRef<GSimpleAction> copyLink;
  CrashRecovery::Page page = 0;
  std::shared_ptr<PageChannel> channel;

  void enqueue(std::function<void()> action)
  {
    if (recovery().isReady(page))
      action();
    else
      pending.push_back(std::move(action));
  }

  // Sends every replay the recovery says is due now, whichever view it is for.
  static void sendDueReplays();
  // Carries out what the recovery decided for each view of a death heard out.
  static void applyDeath();
  void afterCrash(const std::shared_ptr<RenderView>& self, CrashRecovery::AfterCrash next);

  void loadShell()
  {
    webkit_web_view_load_html(webView.get(), HTMLShell::html().c_str(),
                              HTMLShell::baseURL().c_str());
  }

  // What a display is: a whole fragment, the start of one, or the whole one after its start.
  enum Part { kWhole, kStart, kRest };
  void queueDisplay(const std::shared_ptr<RenderView>& self, LastDisplay display, bool keep,
                    Completion completion, std::optional<FragmentChange> change, Part part);
  std::uint64_t startTotal = 0;

  static gboolean onDecidePolicy(RenderView* self, WebKitWebView*, WebKitPolicyDecision*,
                                 WebKitPolicyDecisionType);
  static GtkWidget* onCreate(RenderView& self, WebKitWebView*, WebKitNavigationAction*);
  static void onLoadChanged(RenderView& self, WebKitWebView*, WebKitLoadEvent);
  static gboolean onLoadFailed(RenderView& self, WebKitWebView*, WebKitLoadEvent, char*, GError*);
  static void onWebProcessTerminated(RenderView& self, WebKitWebView*,
                                     WebKitWebProcessTerminationReason);
  static void onScriptMessage(RenderView& self, WebKitUserContentManager*, JSCValue*);
  static gboolean onContextMenu(RenderView& self, WebKitWebView*, WebKitContextMenu*,
                                WebKitHitTestResult*);
  static void onCopyLink(RenderView& self, GSimpleAction*, GVariant*);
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
  recovery().removePage(impl_->page);
  viewsByPage().erase(impl_->page);
  // A replay that waited for this view's answer may go now; not from inside this destructor.
  MainQueue::post([] { Impl::sendDueReplays(); });
}

void RenderView::Impl::sendDueReplays()
{
  for (CrashRecovery::Page page : recovery().replaysDue()) {
    auto found = viewsByPage().find(page);
    auto view = found != viewsByPage().end() ? found->second.lock() : nullptr;
    if (!view || !view->impl_->lastDisplay) {
      recovery().displayAnswered(page, recovery().epoch(page));
      continue;
    }
    Impl& d = *view->impl_;
    d.channel->render(d.lastDisplay->html, d.lastDisplay->blocks, d.lastDisplay->base, false,
                      nullptr, true, d.lastDisplay->version);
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
  d.page = recovery().addPage();
  viewsByPage()[d.page] = self;
  d.channel = PageChannel::create(d.webView.get(), recovery(), d.page, &Impl::sendDueReplays);

  std::weak_ptr<RenderView> weak = self;
  connectWeak<&Impl::onScriptMessage>(content, "script-message-received::orza", weak);
  connectWeak<&Impl::onDecidePolicy>(d.webView.get(), "decide-policy", weak);
  connectWeak<&Impl::onCreate>(d.webView.get(), "create", weak);
  connectWeak<&Impl::onLoadChanged>(d.webView.get(), "load-changed", weak);
  connectWeak<&Impl::onLoadFailed>(d.webView.get(), "load-failed", weak);
  connectWeak<&Impl::onWebProcessTerminated>(d.webView.get(), "web-process-terminated", weak);
  connectWeak<&Impl::onContextMenu>(d.webView.get(), "context-menu", weak);
  d.copyLink = adoptGRef(g_simple_action_new("copy-link", nullptr));
  connectWeak<&Impl::onCopyLink>(d.copyLink.get(), "activate", weak);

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
  return recovery().isReady(impl_->page);
}

bool RenderView::displayOnItsWay() const
{
  return recovery().displayInFlight(impl_->page);
}

bool RenderView::gaveUp() const
{
  return recovery().gaveUp(impl_->page);
}

const std::optional<RenderView::LastDisplay>& RenderView::lastDisplay() const
{
  return impl_->lastDisplay;
}

void RenderView::setLinkHandler(LinkHandler handler)
{
  impl_->linkHandler = std::move(handler);
}

void RenderView::preparePrint(std::function<void()> ready)
{
  std::weak_ptr<RenderView> weak = weak_from_this();
  auto prepare = [weak, ready = std::move(ready)]() mutable {
    auto self = weak.lock();
    if (!self)
      return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    self->impl_->channel->call("return ORZA.preparePrint().then(() => 'ready');",
                               g_variant_dict_end(&arguments),
                               [ready = std::move(ready)](const std::string&) { ready(); });
  };
  if (!impl_->lastDisplay) {
    impl_->afterFirstDisplay.push_back(std::move(prepare));
    return;
  }
  impl_->enqueue(std::move(prepare));
}

void RenderView::endPrint()
{
  std::weak_ptr<RenderView> weak = weak_from_this();
  impl_->enqueue([weak] {
    auto self = weak.lock();
    if (!self)
      return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    self->impl_->channel->call("ORZA.printEnded();", g_variant_dict_end(&arguments));
  });
}

void RenderView::setDocumentURL(std::string fileURL)
{
  impl_->documentURL = std::move(fileURL);
}

void RenderView::display(std::string html, std::string base, bool preserveScroll,
                         Completion completion, const std::vector<std::uint32_t>& blocks)
{
  display(std::make_shared<const std::string>(std::move(html)), std::move(base), preserveScroll,
          std::move(completion), blocks, 0, std::nullopt);
}

void RenderView::display(std::shared_ptr<const std::string> html, std::string base,
                         bool preserveScroll, Completion completion,
                         std::vector<std::uint32_t> blocks, std::uint64_t version,
                         std::optional<FragmentChange> change, bool continuesStart)
{
  LastDisplay display{std::move(html),
                      std::make_shared<const std::vector<std::uint32_t>>(std::move(blocks)),
                      std::move(base), version};
  impl_->queueDisplay(shared_from_this(), std::move(display), preserveScroll, std::move(completion),
                      change, continuesStart ? Impl::kRest : Impl::kWhole);
}

void RenderView::displayStart(std::shared_ptr<const std::string> html,
                              std::vector<std::uint32_t> blocks, std::string base,
                              Completion completion, std::uint64_t total)
{
  LastDisplay display{std::move(html),
                      std::make_shared<const std::vector<std::uint32_t>>(std::move(blocks)),
                      std::move(base), 0};
  impl_->startTotal = total;
  impl_->queueDisplay(shared_from_this(), std::move(display), false, std::move(completion),
                      std::nullopt, Impl::kStart);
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

void RenderView::call(const char* body, GVariant* arguments, Completion completion)
{
  // Held until the call goes out, which may be once the shell has loaded.
  GRef<GVariant> held(arguments);
  std::weak_ptr<RenderView> weak = weak_from_this();
  impl_->enqueue([weak, body, held, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self)
      return;
    self->impl_->channel->call(body, held.get(), std::move(completion));
  });
}

void RenderView::openAt(const ReadingPlace& place)
{
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "block", "d", static_cast<double>(place.block));
  g_variant_dict_insert(&arguments, "blockKey", "s", place.blockKey.c_str());
  g_variant_dict_insert(&arguments, "offset", "d", place.offset);
  g_variant_dict_insert(&arguments, "heading", "d", static_cast<double>(place.heading));
  g_variant_dict_insert(&arguments, "headingKey", "s", place.headingKey.c_str());
  call("ORZA.openAt(block, blockKey, offset, heading, headingKey);",
       g_variant_dict_end(&arguments));
}

void RenderView::openAtTop()
{
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  call("ORZA.openAt(null);", g_variant_dict_end(&arguments));
}

void RenderView::setPlaceHandler(PlaceHandler handler)
{
  impl_->placeHandler = std::move(handler);
}

void RenderView::reveal(const std::string& fragment)
{
  std::weak_ptr<RenderView> weak = weak_from_this();
  impl_->enqueue([weak, fragment] {
    auto self = weak.lock();
    if (!self)
      return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", fragment.c_str());
    self->impl_->channel->call("ORZA.reveal(name);", g_variant_dict_end(&arguments));
  });
}

void RenderView::scrollToEdge(bool end)
{
  std::weak_ptr<RenderView> weak = weak_from_this();
  impl_->enqueue([weak, end] {
    auto self = weak.lock();
    if (!self)
      return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "end", "i", end ? 1 : 0);
    self->impl_->channel->call("ORZA.scrollToEdge(end !== 0);", g_variant_dict_end(&arguments));
  });
}

void RenderView::Impl::queueDisplay(const std::shared_ptr<RenderView>& self, LastDisplay display,
                                    bool keep, Completion completion,
                                    std::optional<FragmentChange> change, Part part)
{
  if (recovery().displayRequested(page))
    loadShell();
  lastDisplay = display;
  std::weak_ptr<RenderView> weak = self;
  enqueue([weak, display = std::move(display), keep, completion = std::move(completion), change,
           part, total = startTotal]() mutable {
    auto self = weak.lock();
    if (!self)
      return;
    PageChannel& channel = *self->impl_->channel;
    if (part == kStart)
      channel.renderStart(std::move(display.html), std::move(display.blocks),
                          std::move(display.base), std::move(completion), total);
    else
      channel.render(std::move(display.html), std::move(display.blocks), std::move(display.base),
                     keep, std::move(completion), false, display.version, change, part == kRest);
  });
  for (auto& action : std::exchange(afterFirstDisplay, {}))
    enqueue(std::move(action));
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
  request.pageReady = recovery().isReady(self->impl_->page);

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
  recovery().shellLoaded(d.page);
  // Taken whole before anything runs, so the actions see an empty queue and a ready page.
  auto actions = std::exchange(d.pending, {});
  for (auto& action : actions)
    action();
  Impl::sendDueReplays();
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
  // The engine tells every page of the dead process before the main loop turns again; the
  // first to hear has the death looked at once they all have.
  static bool heard = false;
  if (!std::exchange(heard, true))
    MainQueue::post([] {
      heard = false;
      applyDeath();
    });
  if (!recovery().crashed(d.page, d.lastDisplay.has_value())) {
    ORZA_LOG(Log::render(), Log::Error,
             "web content process terminated again before the page loaded; "
             "not reloading until the next document");
    return;
  }
  // The shell loads again at once; what it shows waits for the death to be heard out.
  ORZA_LOG(Log::render(), Log::Error, "web content process terminated; reloading");
  d.loadShell();
}

void RenderView::Impl::applyDeath()
{
  for (const auto& [page, next] : recovery().deathHeard()) {
    auto found = viewsByPage().find(page);
    if (auto view = found != viewsByPage().end() ? found->second.lock() : nullptr)
      view->impl_->afterCrash(view, next);
  }
  sendDueReplays();
}

void RenderView::Impl::afterCrash(const std::shared_ptr<RenderView>& self,
                                  CrashRecovery::AfterCrash next)
{
  Impl& d = *this;
  // A replay waits for its turn (see sendDueReplays), and for the shell.
  if (next == CrashRecovery::AfterCrash::ReloadAndGiveUp) {
    ORZA_LOG(Log::render(), Log::Error,
             "the document was on its way each time the web process died; not showing it again "
             "until it changes");
    std::weak_ptr<RenderView> weak = self;
    const std::string base = d.lastDisplay ? d.lastDisplay->base : std::string("orza://doc/");
    d.enqueue([weak, base] {
      if (auto view = weak.lock())
        view->impl_->channel->render(std::make_shared<const std::string>(PageTexts::gaveUpNotice()),
                                     nullptr, base, false, nullptr, false);
    });
  }
}

// The page's messages, each of which is checked here: the page script is ours, but what it
// reports comes from the document.
void RenderView::Impl::onScriptMessage(RenderView& self, WebKitUserContentManager*, JSCValue* body)
{
  if (!body || !jsc_value_is_object(body) || jsc_value_is_array(body))
    return;
  bool present = false;
  const std::string type = PageMessage::stringProperty(body, "type", &present);
  if (!present)
    return;
  Impl& d = *self.impl_;
  if (type == "place") {
    std::optional<ReadingPlace> place = PageMessage::placeOf(body);
    if (place && d.placeHandler) {
      // A copy: the handler may replace itself.
      PlaceHandler handler = d.placeHandler;
      handler(*place);
    }
    return;
  }
  if (DiagramDrawer::handle(d.webView.get(), type, body))
    return;
  if (type == "context") {
    std::string heading = PageMessage::stringProperty(body, "heading", &present);
    d.contextHeading =
        present && heading.size() <= HeadingMenu::kMaxHeadingBytes ? std::move(heading) : "";
    return;
  }
  if (type != "copy")
    return;
  std::string text = PageMessage::stringProperty(body, "text", &present);
  if (!present)
    return;
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(d.webView.get()));
  gdk_clipboard_set_text(clipboard, text.c_str());
}

// The page tells which heading's link mark a context click was on before the engine asks for
// the menu (both travel on the one connection from the page), so the menu of that mark offers
// the document's own address of the heading instead of the engine's link items.
gboolean RenderView::Impl::onContextMenu(RenderView& self, WebKitWebView*, WebKitContextMenu* menu,
                                         WebKitHitTestResult* hit)
{
  Impl& d = *self.impl_;
  std::string link = HeadingMenu::edit(menu, hit, std::exchange(d.contextHeading, {}),
                                       d.documentURL, d.copyLink.get());
  if (!link.empty())
    d.menuLink = std::move(link);
  return FALSE;
}

void RenderView::Impl::onCopyLink(RenderView& self, GSimpleAction*, GVariant*)
{
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(self.impl_->webView.get()));
  gdk_clipboard_set_text(clipboard, self.impl_->menuLink.c_str());
}

} // namespace orza
