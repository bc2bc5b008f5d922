// The "orza" scheme in the real engine: a page on the shared web context loads its document's
// sibling files by relative reference, and sees the answers that the handler gives.

#include "Render/AppResourceURL.h"
#include "Render/GRefWebKit.h"
#include "Render/LocalFileSchemeHandler.h"
#include "Render/LocalFileURL.h"
#include "Render/WebContext.h"
#include "tests/support/PageScript.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orza {
namespace {

namespace fs = std::filesystem;

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
  if (event == WEBKIT_LOAD_FINISHED)
    *static_cast<bool*>(data) = true;
}

// Answers "load WxH" or "error" for an image, as the page sees it.
constexpr char imageProbe[] = R"(
  return await new Promise(resolve => {
    const image = new Image();
    image.onload = () => resolve('load ' + image.naturalWidth + 'x' + image.naturalHeight);
    image.onerror = () => resolve('error');
    image.src = src;
  });
)";

// Answers "status type length bytes" or "error" for a fetch of any file.
constexpr char fetchProbe[] = R"(
  try {
    const response = await fetch(src);
    const body = await response.arrayBuffer();
    return [response.status, response.headers.get('Content-Type'),
            response.headers.get('Content-Length'), body.byteLength].join(' ');
  } catch (e) {
    return 'error';
  }
)";

// Answers the Content-Security-Policy a response carries, "none" or "error".
constexpr char policyProbe[] = R"(
  try {
    const response = await fetch(src);
    return response.headers.get('Content-Security-Policy') ?? 'none';
  } catch (e) {
    return 'error';
  }
)";

class LocalFileScheme : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder = temp.path() / "Bilder é #1 100%";
    fs::create_directories(folder / "sub");
    temp.write("Bilder é #1 100%/pixel.png", test::samplePNG());
    temp.write("Bilder é #1 100%/sub/nested.png", test::samplePNG());
    temp.write("Bilder é #1 100%/empty.txt", "");
    temp.write("Bilder é #1 100%/noextension", "plain bytes");
    temp.write("Bilder é #1 100%/not-an-image.png", "these bytes are no image");
    temp.write("outside.png", test::samplePNG());
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);

    view = GRef<WebKitWebView>(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext::shared(), nullptr)));
    window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    gtk_window_present(GTK_WINDOW(window));
  }

  void TearDown() override
  {
    gtk_window_destroy(GTK_WINDOW(window));
    view = nullptr;
  }

  void load(const std::string& baseURL)
  {
    bool finished = false;
    gulong handler =
        g_signal_connect(view.get(), "load-changed", G_CALLBACK(onLoadChanged), &finished);
    webkit_web_view_load_html(view.get(), "<!doctype html><html><body>page</body></html>",
                              baseURL.c_str());
    const bool loaded = test::spinUntil([&] { return finished; }, 30);
    g_signal_handler_disconnect(view.get(), handler);
    ASSERT_TRUE(loaded);
  }

  std::string probe(const char* body, const std::string& src)
  {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "src", "s", src.c_str());
    const test::ScriptResult result =
        test::callFunction(view.get(), body, g_variant_dict_end(&arguments));
    EXPECT_TRUE(result.ok()) << src << ": " << result.error;
    return result.text();
  }

  std::string documentBase() const
  {
    return LocalFileURL::baseURL((folder / "readme.md").string());
  }

  test::TempDir temp;
  fs::path folder;
  GRef<WebKitWebView> view;
  GtkWidget* window = nullptr;
};

TEST_F(LocalFileScheme, ImagesLoadByRelativeReferenceAndMissingOnesFail)
{
  load(documentBase());
  struct Case {
    std::string src;
    std::string outcome;
  };
  const Case cases[] = {
      {"pixel.png", "load 3x2"},
      {"./sub/nested.png?v=2#frag", "load 3x2"},
      {"../outside.png", "load 3x2"},
      {"missing.png", "error"},
      {"sub", "error"},
      {"pipe", "error"},
      {"not-an-image.png", "error"},
      {"orza://app/pixel.png", "error"},
      {"orza://DOC" + documentBase().substr(10) + "pixel.png", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(probe(imageProbe, c.src), c.outcome);
  }
  EXPECT_EQ(LocalFileSchemeHandler::shared().pendingCount(), 0u);
}

TEST_F(LocalFileScheme, TheShellPageLoadsDocumentImagesFromTheDocHost)
{
  // The shell itself lives at orza://app/, which is never served; its document's images come
  // from the other host of the scheme.
  load("orza://app/");
  EXPECT_EQ(probe(imageProbe, documentBase() + "pixel.png"), "load 3x2");
  EXPECT_EQ(probe(imageProbe, "missing.png"), "error");
  // Shown, but not readable by script from the shell's origin.
  EXPECT_EQ(probe(fetchProbe, documentBase() + "pixel.png"), "error");
}

// Of the program's own files only KaTeX's style sheet and fonts and the typesetter's script are
// served, from the shell's own origin, with the bytes compiled in.
TEST_F(LocalFileScheme, TheShellsOriginServesKaTeXsStyleSheetFontsAndTypesetterOnly)
{
  load("orza://app/");
  auto length = [](const char* url) {
    auto resource = AppResourceURL::lookup(url);
    return resource ? std::to_string(g_bytes_get_size(resource->bytes.get())) : "none";
  };
  const std::string css = length("orza://app/katex/katex.min.css");
  const std::string font = length("orza://app/katex/fonts/KaTeX_Main-Regular.woff2");
  const std::string worker = length("orza://app/workers/katex.js");
  const struct {
    std::string src;
    std::string outcome;
  } cases[] = {
      {"orza://app/katex/katex.min.css", "200 text/css " + css + " " + css},
      {"katex/fonts/KaTeX_Main-Regular.woff2", "200 font/woff2 " + font + " " + font},
      {"orza://app/katex/fonts/KaTeX_Main-Regular.ttf", "error"},
      {"orza://app/", "error"},
      {"orza://app/style.css", "error"},
      {"orza://app/libraries/katex.min.js", "error"},
      {"orza://app/libraries/mermaid.min.js", "error"},
      {"orza://app/katex/../orza.js", "error"},
      {"orza://app/workers/katex.js", "200 text/javascript " + worker + " " + worker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(probe(fetchProbe, c.src), c.outcome);
  }
  // The typesetter's script brings the worker's own policy; nothing else brings one.
  EXPECT_EQ(probe(policyProbe, "orza://app/workers/katex.js"), "default-src 'none'");
  EXPECT_EQ(probe(policyProbe, "orza://app/katex/katex.min.css"), "none");
}

TEST_F(LocalFileScheme, ResponsesCarryTypeAndLengthAndFailuresGiveNoResponse)
{
  load(documentBase());
  struct Case {
    std::string src;
    std::string outcome;
  };
  const Case cases[] = {
      {"pixel.png", "200 image/png 73 73"},
      {"empty.txt", "200 text/plain 0 0"},
      {"noextension", "200 application/octet-stream 11 11"},
      {"missing.png", "error"},
      {"sub/", "error"},
      {"pipe", "error"},
      {"orza://doc/dev/zero", "error"},
      {"orza://app/style.css", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(probe(fetchProbe, c.src), c.outcome);
  }

  fs::path secret = temp.write("Bilder é #1 100%/secret.png", test::samplePNG());
  fs::permissions(secret, fs::perms::none);
  if (geteuid() != 0) { // root reads it anyway
    EXPECT_EQ(probe(fetchProbe, "secret.png"), "error");
  }
}

TEST_F(LocalFileScheme, RequestsForTheSameFileAreAnsweredIndependently)
{
  load(documentBase());
  constexpr char body[] = R"(
    const sizes = await Promise.all([1, 2, 3, 4].map(
        n => fetch(src + '?n=' + n).then(r => r.arrayBuffer()).then(b => b.byteLength)));
    return sizes.join(',');
  )";
  EXPECT_EQ(probe(body, "pixel.png"), "73,73,73,73");
  EXPECT_EQ(LocalFileSchemeHandler::shared().pendingCount(), 0u);
}

TEST_F(LocalFileScheme, AnAnswerForAPageThatWentAwayIsDroppedQuietly)
{
  temp.write("Bilder é #1 100%/large.bin", std::string(32 << 20, 'x'));
  load(documentBase());
  // The fetch is left running: the page goes away while its answer is being read.
  ASSERT_TRUE(test::callFunction(view.get(), "fetch('large.bin'); return 1;").ok());
  ASSERT_TRUE(
      test::spinUntil([] { return LocalFileSchemeHandler::shared().pendingCount() > 0; }, 30));
  gtk_window_destroy(GTK_WINDOW(window));
  view = nullptr;
  EXPECT_TRUE(
      test::spinUntil([] { return LocalFileSchemeHandler::shared().pendingCount() == 0; }, 30));

  // The handler goes on serving other pages.
  view = GRef<WebKitWebView>(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext::shared(), nullptr)));
  window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
  load(documentBase());
  EXPECT_EQ(probe(imageProbe, "pixel.png"), "load 3x2");
}

} // namespace
} // namespace orza
