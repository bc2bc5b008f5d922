/*
 * Shows the viewer's shell page in a real window and records what the page asks for. The
 * constructor puts a view on one process-wide web context, connects the signals and presents the
 * window; load() then brings in the shell, and the calls that use ORZA come after it. Meanwhile
 * serveFile logs requests for the orza scheme, onDecidePolicy admits the shell once per load and
 * notes what it refuses, and onScriptMessage sorts the page's messages into two lists. These
 * callbacks run from the main loop, which load() and the waiting calls turn.
 */
#include "tests/support/ShellPage.h"

#include "Render/DiagramDrawer.h"
#include "Render/HTMLShell.h"
#include "Render/LocalFileSchemeHandler.h"
#include "Render/PageMessage.h"
#include "Render/PageViewSetup.h"
#include "Render/RenderView.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace orza::test {

namespace {

// Shared by every ShellPage in the process and not emptied between them, so a test that counts
// requests should compare with the length it saw before its own load.
std::vector<std::string>& served()
{
  static std::vector<std::string> list;
  return list;
}

void serveFile(WebKitURISchemeRequest* request, gpointer)
{
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Logged before any check, so requests that end in "not found" are listed too.
  served().emplace_back(uri ? uri : "");
  // A malformed address parses to null and leaves host null, which g_strcmp0 accepts, so it ends
  // in the error below.
  GRef<GUri> parsed = adoptGRef(g_uri_parse(uri ? uri : "", G_URI_FLAGS_NONE, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  // The program's own files come from the windows' handler, which serves them and nothing else.
  if (g_strcmp0(host, "app") == 0) {
    LocalFileSchemeHandler::shared().start(request);
    return;
  }
  char* contents = nullptr;
  gsize length = 0;
  if (!parsed || g_strcmp0(host, "doc") != 0 ||
      !g_file_get_contents(g_uri_get_path(parsed.get()), &contents, &length, nullptr)) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // Guessed from the name alone, as no bytes are passed.
  GCharPtr type(g_content_type_guess(g_uri_get_path(parsed.get()), nullptr, 0, nullptr));
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  // The stream takes over contents and releases it with g_free, so it must not be freed here.
  GRef<GInputStream> stream =
      adoptGRef(g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free));
  GRef<WebKitURISchemeResponse> response =
      adoptGRef(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_content_type(response.get(),
                                              mime ? mime.get() : "application/octet-stream");
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// One context for the whole process: a scheme can be registered on a context only once.
WebKitWebContext* fixtureContext()
{
  static WebKitWebContext* context = [] {
    WebKitWebContext* made = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(made, "orza", serveFile, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(made), "orza");
    return made;
  }();
  return context;
}

} // namespace

const std::vector<std::string>& ShellPage::servedRequests()
{
  // This is the live list, not a copy: it can grow whenever the main loop turns.
  return served();
}

ShellPage::ShellPage() : ShellPage(Options{}) {}

ShellPage::ShellPage(const Options& options)
{
  // An empty scripts option stands for the shell's own scripts.
  view_ = GRef<WebKitWebView>(PageViewSetup::create(
      fixtureContext(), options.scripts.empty() ? HTMLShell::scripts() : options.scripts));
  g_signal_connect(webkit_web_view_get_user_content_manager(view_.get()),
                   "script-message-received::orza", G_CALLBACK(onScriptMessage), this);
  // A negative background stays fully transparent. Otherwise it is read as 0xRRGGBB and made
  // opaque: 0x336699 gives 51, 102 and 153 over 255, that is 0.2, 0.4 and 0.6.
  GdkRGBA background{0, 0, 0, 0};
  if (options.background >= 0) {
    background = {((options.background >> 16) & 0xff) / 255.0f,
                  ((options.background >> 8) & 0xff) / 255.0f, (options.background & 0xff) / 255.0f,
                  1.0f};
  }
  webkit_web_view_set_background_color(view_.get(), &background);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);

  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window_, options.width, options.height);
  gtk_window_set_child(window_, GTK_WIDGET(view_.get()));
  gtk_window_present(window_);
}

ShellPage::~ShellPage()
{
  // The handlers carry this object as their data, so they are disconnected before the window goes;
  // a late signal would otherwise reach a destroyed ShellPage. view_ still holds its reference
  // throughout this body.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
  g_signal_handlers_disconnect_by_data(content, this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler(content, kPageScriptWorld,
                                                                kPageScriptWorld);
  gtk_window_destroy(window_);
}

bool ShellPage::load(double seconds)
{
  // Both flags are cleared before the load starts, so the same page can be loaded again: the
  // policy handler admits one more shell navigation, and the wait cannot end on an earlier load's
  // flag.
  finished_ = false;
  shellLoaded_ = false;
  webkit_web_view_load_html(view_.get(), HTMLShell::html().c_str(), HTMLShell::baseURL().c_str());
  // The engine also reports a finished load after a failed one, so true means that loading ended,
  // not that it succeeded.
  return spinUntil([this] { return finished_; }, seconds);
}

gboolean ShellPage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data)
{
  auto* self = static_cast<ShellPage*>(data);
  // This must come before the cast below, because a response decision is not a navigation
  // decision. FALSE leaves it to the engine's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Only the first navigation to the base address is the load itself. A later one to that address,
  // a new window or any other address is recorded and ignored.
  if (!self->shellLoaded_ && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      g_strcmp0(uri, HTMLShell::baseURL().c_str()) == 0) {
    self->shellLoaded_ = true;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  self->refused_.emplace_back(uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void ShellPage::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
  if (event == WEBKIT_LOAD_FINISHED)
    static_cast<ShellPage*>(data)->finished_ = true;
}

void ShellPage::onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
  auto* self = static_cast<ShellPage*>(data);
  GCharPtr text(jsc_value_to_json(value, 0));
  bool present = false;
  // A message that is not an object has no properties to read; its type stays empty and it goes to
  // messages_.
  const std::string type = jsc_value_is_object(value)
                               ? PageMessage::stringProperty(value, "type", &present)
                               : std::string();
  (type == "place" ? self->places_ : self->messages_).emplace_back(text ? text.get() : "");
  // A diagram the page asks for is drawn as it is for a window.
  DiagramDrawer::handle(self->view_.get(), type, value);
}

ShellPage::Result ShellPage::call(std::string_view body, GVariant* arguments, double seconds)
{
  return callFunction(view_.get(), body, arguments, World::Orza, seconds);
}

ShellPage::Result ShellPage::callInPage(std::string_view body, double seconds)
{
  return callFunction(view_.get(), body, nullptr, World::Page, seconds);
}

ShellPage::Result ShellPage::render(std::string_view html, std::string_view base, bool keep,
                                    std::string_view blocks)
{
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  // The view need not end in NUL, so it is copied and the variant takes over the copy. The text
  // must be valid UTF-8, and a NUL inside it would cut it short.
  g_variant_builder_add(&args, "{sv}", "html",
                        g_variant_new_take_string(g_strndup(html.data(), html.size())));
  g_variant_builder_add(&args, "{sv}", "base",
                        g_variant_new_take_string(g_strndup(base.data(), base.size())));
  // Sent as a number and turned back into a boolean by "keep !== 0" in the body.
  g_variant_builder_add(&args, "{sv}", "keep", g_variant_new_int32(keep ? 1 : 0));
  g_variant_builder_add(&args, "{sv}", "blocks", g_variant_new_string(std::string(blocks).c_str()));
  // The finished variant is floating and callFunction consumes it, so nothing is left to release.
  return call("return ORZA.render(html, base, keep !== 0, blocks)", g_variant_builder_end(&args));
}

ShellPage::Result ShellPage::setTOCVisible(bool visible)
{
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "v", g_variant_new_int32(visible ? 1 : 0));
  // The body returns nothing, so success shows in ok(); boolean() would be false even then.
  return call("ORZA.setTOCVisible(v !== 0)", g_variant_builder_end(&args));
}

bool ShellPage::waitHighlighted(double seconds)
{
  // A timeout or a thrown error carries no value, so both read as false here.
  return call("return ORZA.whenHighlighted()", nullptr, seconds).boolean();
}

bool ShellPage::saveSnapshot(const std::string& path, double seconds)
{
  // Shared with the callback, which the engine runs once, also after this wait gave up.
  struct Shot {
    // Set even when the snapshot fails, so the wait ends at once instead of running to its limit.
    bool done = false;
    GRef<GdkTexture> texture;
  };
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      view_.get(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> out(static_cast<std::shared_ptr<Shot>*>(data));
        GdkTexture* texture =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (texture)
          (*out)->texture = adoptGRef(texture);
        (*out)->done = true;
      },
      new std::shared_ptr<Shot>(shot));
  if (!spinUntil([&] { return shot->done; }, seconds))
    return false;
  // False when the engine gave no texture or the PNG could not be written.
  return shot->texture && gdk_texture_save_to_png(shot->texture.get(), path.c_str());
}

} // namespace orza::test
