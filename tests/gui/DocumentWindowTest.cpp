// Document windows against the real engine and real files: the window around the page, the
// render pipeline, live reload for every way of saving, closing mid-conversion, sibling files,
// the page background and printing to PDF.

#include "tests/gui/DocumentTestSupport.h"

#include "Render/DocumentHTML.h"
#include "Render/MarkdownRenderer.h"
#include "Support/DocumentLimit.h"
#include "Support/Preferences.h"
#include "Watch/FileWatchRules.h"

#include <adwaita.h>
#include <gdk/x11/gdkx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <vector>

namespace orza {
namespace {

namespace fs = std::filesystem;

std::string longDocument(const std::string& marker, int paragraphs = 300)
{
  std::string text = "# " + marker + "\n\n";
  for (int i = 0; i < paragraphs; ++i)
    text += "Paragraph " + std::to_string(i) + " of a long document that scrolls.\n\n";
  return text;
}

// A second reload of one save would come at the latest after a re-arm that found no file, a
// retry and the debounce; reading, converting and showing these small files takes a few tens of
// milliseconds more, and the rest is room for a loaded machine.
constexpr double kSecondReload =
    FileWatchRules::rearmDelay + FileWatchRules::retryDelay + FileWatchRules::debounceDelay + 0.5;

// Seconds this machine takes to convert `text` now.
double conversionSeconds(const std::string& text)
{
  const gint64 start = g_get_monotonic_time();
  MarkdownRenderer::html(text);
  return (g_get_monotonic_time() - start) / 1e6;
}

class DocumentWindowTest : public test::DocumentWindowFixture {};

GtkWidget* titleWidget(GtkWindow* window)
{
  GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
  for (GtkWidget* child = gtk_widget_get_first_child(content); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (ADW_IS_HEADER_BAR(child))
      return adw_header_bar_get_title_widget(ADW_HEADER_BAR(child));
  }
  return nullptr;
}

TEST_F(DocumentWindowTest, BuildsTheWindowAroundTheRenderedPage)
{
  // 35 bytes in UTF-8 for 33 characters ("Grüße"): the timing line counts bytes.
  const std::string text = "# Grüße\n\nA *rendered* paragraph.\n";
  auto path = dir.write("notes/greeting.md", text);
  Preferences::setPageZoom(5.0); // outside the zoom ladder, applied unchanged
  test::LogCapture log;

  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  GtkWindow* window = controller->window();

  EXPECT_NE(test::articleText(*controller).find("Grüße"), std::string::npos);
  EXPECT_EQ(test::evaluate(controller->renderView().webView(),
                           "document.querySelector('#content em').textContent"),
            "rendered");
  EXPECT_EQ(controller->generation(), 1);
  EXPECT_TRUE(controller->hasRendered());

  GtkWidget* title = titleWidget(window);
  ASSERT_TRUE(title && ADW_IS_WINDOW_TITLE(title));
  EXPECT_STREQ(adw_window_title_get_title(ADW_WINDOW_TITLE(title)), "greeting.md");
  std::string folder = fs::canonical(dir.file("notes")).string();
  EXPECT_STREQ(adw_window_title_get_subtitle(ADW_WINDOW_TITLE(title)),
               folder.c_str()); // not under home
  EXPECT_STREQ(gtk_widget_get_tooltip_text(title), fs::canonical(path).c_str());

  EXPECT_TRUE(
      gtk_widget_is_ancestor(GTK_WIDGET(controller->renderView().webView()), GTK_WIDGET(window)));
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 980); // the test display is 1600 × 1200, so nothing is clamped
  EXPECT_EQ(height, 1060);
  gtk_widget_get_size_request(GTK_WIDGET(window), &width, &height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 320);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(controller->renderView().webView()), 5.0);

  auto lines = log.lines("orza-render");
  std::regex timing("rendered 35 bytes: parse [0-9]+ ms, total [0-9]+ ms, .*");
  int matching = 0;
  for (const auto& line : lines)
    matching += std::regex_match(line, timing) ? 1 : 0;
  EXPECT_EQ(matching, 1) << "render log: " << testing::PrintToString(lines);
  Preferences::setPageZoom(1.0);
}

TEST_F(DocumentWindowTest, RemembersTheWindowSizeWhenItCloses)
{
  auto controller = openShown(dir.write("size.md", "# Size\n"));
  ASSERT_TRUE(controller);
  gtk_window_set_default_size(controller->window(), 700, 540);
  // The close stores the size the window has then: the display server has taken it first.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(controller->window()));
  ASSERT_TRUE(test::spinUntil([&] {
    return gdk_surface_get_width(surface) == 700 && gdk_surface_get_height(surface) == 540;
  })) << gdk_surface_get_width(surface)
      << "x" << gdk_surface_get_height(surface);
  gtk_window_close(controller->window());
  test::spinUntil([] { return test::openDocumentWindows() == 0; });
  auto saved = Preferences::windowSize("ORZADocumentWindow");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, 700);
  EXPECT_EQ(saved->height, 540);

  auto reopened = openShown(dir.write("other.md", "# Other\n"));
  ASSERT_TRUE(reopened);
  int width = 0, height = 0;
  gtk_window_get_default_size(reopened->window(), &width, &height);
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 540);
}

TEST_F(DocumentWindowTest, AppliesTheStoredContentsVisibility)
{
  for (bool visible : {false, true}) {
    SCOPED_TRACE(visible);
    Preferences::setTOCVisible(visible);
    auto controller =
        openShown(dir.write(visible ? "toc-on.md" : "toc-off.md", "# Contents\n\n## Part\n"));
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->tocVisible(), visible);
    EXPECT_EQ(test::evaluate(controller->renderView().webView(),
                             "String(document.documentElement.classList.contains('toc-visible'))"),
              visible ? "true" : "false");
    controller.reset();
    test::closeEverything();
  }
  Preferences::setTOCVisible(true);
}

// Each way another program may save the file gives exactly one re-render with the new text,
// and the reader stays where they were on the page.
TEST_F(DocumentWindowTest, FollowsEveryKindOfSaveOnceAndKeepsTheScrollPosition)
{
  auto path = dir.write("live.md", longDocument("Version 0"));
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  ASSERT_NE(test::articleText(*controller).find("Version 0"), std::string::npos);

  const struct {
    const char* name;
    std::function<void(const fs::path&, const std::string&)> save;
  } saves[] = {
      {"in place",
       [](const fs::path& file, const std::string& text) {
         std::ofstream out(file, std::ios::binary | std::ios::trunc);
         out << text;
       }},
      {"write a temporary file and rename it over",
       [](const fs::path& file, const std::string& text) {
         fs::path temporary = file.parent_path() / ".live.md.swp";
         {
           std::ofstream out(temporary, std::ios::binary);
           out << text;
         }
         fs::rename(temporary, file);
       }},
      {"delete and re-create",
       [](const fs::path& file, const std::string& text) {
         fs::remove(file);
         // The window's watcher hears of the delete before the new file is there.
         test::dispatchReady();
         std::ofstream out(file, std::ios::binary);
         out << text;
       }},
  };

  int version = 0;
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    test::evaluate(controller->renderView().webView(),
                   "window.scrollTo(0, 600); String(window.scrollY)");
    ASSERT_NEAR(test::scrollY(*controller), 600, 1);

    ++version;
    std::string marker = "Version " + std::to_string(version);
    int before = displays.count;
    save.save(path, longDocument(marker));
    ASSERT_TRUE(displays.waitFor(before + 1, 10)) << "no re-render";
    EXPECT_TRUE(test::neverWithin(kSecondReload, [&] { return displays.count > before + 1; }));
    EXPECT_EQ(displays.count, before + 1);
    std::string shown = test::articleText(*controller);
    EXPECT_NE(shown.find(marker), std::string::npos);
    EXPECT_NEAR(test::scrollY(*controller), 600, 2);
  }
}

TEST_F(DocumentWindowTest, TwoChangesInQuickSuccessionShowOnlyTheSecond)
{
  auto controller = openShown(dir.write("quick.md", "# Start\n"));
  ASSERT_TRUE(controller);
  MarkdownDocument& document = controller->document();

  // Both requests are made before either conversion can come back: the first is stale.
  const std::string first = longDocument("First", 3000);
  // The stale conversion runs beside the newer one; once it is done, a display of it would
  // follow within a page render of this small file. Three times the conversion leaves room for
  // a loaded machine.
  const double kStaleDisplay = 3 * conversionSeconds(first) + 0.5;
  int before = displays.count;
  document.readFromData(first);
  document.readFromData("# Second\n");
  EXPECT_EQ(controller->generation(), 3);
  ASSERT_TRUE(displays.waitFor(before + 1));
  EXPECT_TRUE(test::neverWithin(kStaleDisplay, [&] { return displays.count > before + 1; }));
  EXPECT_EQ(displays.count, before + 1);
  std::string shown = test::articleText(*controller);
  EXPECT_NE(shown.find("Second"), std::string::npos);
  EXPECT_EQ(shown.find("First"), std::string::npos);
}

// Ten saves of a large file within a second: whatever is shown on the way, no older text
// ever follows a newer one, and the last save is what stays on screen.
TEST_F(DocumentWindowTest, ManySavesOfALargeFileEndOnTheLastTextNeverGoingBack)
{
  auto path = dir.write("busy.md", longDocument("Version 0", 20000));
  auto controller = openShown(path);
  ASSERT_TRUE(controller);

  // Each completion is read through lastDisplay, the newest text handed to the page: a display
  // that completes after a newer one was handed over reads the newer version, so repeats of
  // the newest one are the same page and are counted once.
  std::vector<int> shown;
  int displays = 0;
  test::OnDisplayed hook(*controller, [&](const std::string&) {
    ++displays;
    const auto& last = controller->renderView().lastDisplay();
    std::smatch match;
    if (last && std::regex_search(*last->html, match, std::regex("Version ([0-9]+)"))) {
      const int version = std::stoi(match[1]);
      if (shown.empty() || shown.back() != version)
        shown.push_back(version);
    }
  });
  // Each save follows as soon as the window has read the one before: long before that one's
  // conversion of about a megabyte is done, so conversions of several versions overlap.
  for (int version = 1; version <= 10; ++version) {
    const std::string text = longDocument("Version " + std::to_string(version), 20000);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(test::spinUntil([&] { return controller->document().markdown() == text; }, 30))
        << "version " << version << " was never read";
  }
  ASSERT_TRUE(test::spinUntil([&] { return !shown.empty() && shown.back() == 10; }, 120))
      << "shown: " << testing::PrintToString(shown);
  // An older version still converting would be done, and dropped or shown, within its
  // conversion; three times the conversion leaves room for a loaded machine.
  const double kOlderVersion = 3 * conversionSeconds(longDocument("Version 0", 20000)) + 0.5;
  EXPECT_TRUE(test::neverWithin(kOlderVersion, [&] { return shown.back() != 10; }));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end())
      << testing::PrintToString(shown);
  EXPECT_EQ(shown.back(), 10);
  EXPECT_LE(displays, 10) << "a version was displayed more than once";
  EXPECT_EQ(controller->document().markdown(), longDocument("Version 10", 20000));
}

TEST_F(DocumentWindowTest, ClosingTheWindowWhileAConversionRunsShowsAndLogsNothing)
{
  auto controller = openShown(dir.write("closing.md", "# Closing\n"));
  ASSERT_TRUE(controller);
  std::weak_ptr<DocumentWindowController> weak = controller;
  auto lastDisplay = controller->renderView().lastDisplay();

  test::LogCapture log;
  controller->document().readFromData(longDocument("Large", 20000)); // about 1 MB to convert
  gtk_window_close(controller->window());
  controller.reset();

  ASSERT_TRUE(test::spinUntil([&] { return weak.expired(); }, 20))
      << "the controller was never released";
  // The conversion held the controller until it was done, and its delivery was posted before
  // the release: it has found the window closed by now.
  EXPECT_TRUE(log.lines("orza-render").empty());
  EXPECT_EQ(displays.count, 1);
  EXPECT_TRUE(test::documents().documents().empty());
  EXPECT_EQ(test::openDocumentWindows(), 0);
}

// A slow conversion shows that the window is working, and the sign goes once the new text is
// handed to the page; a quick one never shows it.
TEST_F(DocumentWindowTest, ASlowConversionShowsTheSpinnerUntilTheTextArrives)
{
  auto controller = openShown(dir.write("slow.md", "# Quick\n"));
  ASSERT_TRUE(controller);
  GtkWidget* spinner = test::findSpinner(GTK_WIDGET(controller->window()));
  ASSERT_NE(spinner, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(spinner));

  // Footnotes cost the converter most per byte. The text grows until converting it as the window
  // does takes this machine over a second, three times the spinner's delay, or until it would
  // pass the most a window converts: the window's conversion then outlasts the delay.
  auto footnotes = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += "Text[^" + std::to_string(i) + "]\n";
    text += "\n";
    for (int i = 0; i < count; ++i)
      text += "[^" + std::to_string(i) + "]: note\n";
    return text;
  };
  auto asTheWindowConverts = [](const std::string& text) {
    std::vector<std::uint32_t> blocks;
    const gint64 start = g_get_monotonic_time();
    DocumentHTML::makeForPage(text, &blocks);
    return (g_get_monotonic_time() - start) / 1e6;
  };
  int notes = 50000;
  std::string slow = footnotes(notes);
  double seconds = asTheWindowConverts(slow);
  while (seconds < 1.0 && footnotes(notes * 5 / 4).size() <= kMaxDocumentBytes) {
    notes = notes * 5 / 4;
    slow = footnotes(notes);
    seconds = asTheWindowConverts(slow);
  }
  // Half as long again as the delay, so that a measurement slowed by other work here still
  // leaves the window's own conversion longer than the delay.
  ASSERT_GE(seconds, 0.45) << "this machine converts the most a window shows too fast for the test";
  controller->document().readFromData(slow);
  EXPECT_TRUE(test::spinUntil([&] { return gtk_widget_get_visible(spinner); }, 20));
  // The page may take long over so many notes; the sign is about the conversion.
  auto handedOver = [&] {
    const auto& last = controller->renderView().lastDisplay();
    return last && last->html->find("Quick") == std::string::npos;
  };
  ASSERT_TRUE(test::spinUntil(handedOver, 60));
  EXPECT_FALSE(gtk_widget_get_visible(spinner));
}

TEST_F(DocumentWindowTest, ShowsASiblingImage)
{
  GRef<GBytes> pixels = adoptGRef(g_bytes_new_take(g_malloc0(40 * 30 * 4), 40 * 30 * 4));
  GRef<GdkTexture> texture = adoptGRef(
      GDK_TEXTURE(gdk_memory_texture_new(40, 30, GDK_MEMORY_R8G8B8A8, pixels.get(), 40 * 4)));
  fs::create_directories(dir.file("pictures"));
  ASSERT_TRUE(gdk_texture_save_to_png(texture.get(), dir.file("pictures/dot one.png").c_str()));
  auto controller =
      openShown(dir.write("gallery.md", "# Gallery\n\n![a dot](pictures/dot%20one.png)\n"));
  ASSERT_TRUE(controller);

  WebKitWebView* view = controller->renderView().webView();
  EXPECT_TRUE(test::spinUntil(
      [&] {
        return test::evaluate(
                   view, "(() => { const i = document.querySelector('#content img');"
                         " return i && i.complete ? String(i.naturalWidth) : ''; })()") == "40";
      },
      20));
}

// Reads one pixel of the window as drawn, with the page hidden so the window's own
// background shows.
std::array<int, 3> windowPixel(GtkWindow* window, int x, int y)
{
  GtkWidget* widget = GTK_WIDGET(window);
  GRef<GObject> paintable = adoptGRef(G_OBJECT(gtk_widget_paintable_new(widget)));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(GDK_PAINTABLE(paintable.get()), snapshot, gtk_widget_get_width(widget),
                         gtk_widget_get_height(widget));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  std::array<int, 3> pixel{-1, -1, -1};
  if (!node)
    return pixel;
  GRef<GdkTexture> texture = adoptGRef(
      gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, nullptr));
  gsk_render_node_unref(node);
  const int width = gdk_texture_get_width(texture.get());
  const int height = gdk_texture_get_height(texture.get());
  std::vector<guchar> data(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(texture.get(), data.data(), width * 4);
  // Cairo's ARGB32 in memory order on a little-endian machine: blue, green, red, alpha.
  const guchar* p = &data[(static_cast<size_t>(y) * width + x) * 4];
  return {p[2], p[1], p[0]};
}

TEST_F(DocumentWindowTest, PageBackgroundFollowsTheDesktopStyle)
{
  AdwStyleManager* style = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_LIGHT);
  auto controller = openShown(dir.write("colour.md", "# Colour\n"));
  ASSERT_TRUE(controller);
  gtk_widget_set_visible(GTK_WIDGET(controller->renderView().webView()), FALSE);
  GtkWindow* window = controller->window();
  const int x = gtk_widget_get_width(GTK_WIDGET(window)) / 2;
  const int y = gtk_widget_get_height(GTK_WIDGET(window)) / 2;

  const struct {
    AdwColorScheme scheme;
    std::array<int, 3> colour;
  } cases[] = {
      {ADW_COLOR_SCHEME_FORCE_LIGHT, {255, 255, 255}},
      {ADW_COLOR_SCHEME_FORCE_DARK, {30, 31, 34}},
      {ADW_COLOR_SCHEME_FORCE_LIGHT, {255, 255, 255}}, // and back, in the same open window
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.colour[0]);
    adw_style_manager_set_color_scheme(style, row.scheme);
    // The window takes the new style when it next updates it; each look draws it afresh.
    std::array<int, 3> pixel{};
    const bool took = test::spinUntil(
        [&] {
          pixel = windowPixel(window, x, y);
          for (int i = 0; i < 3; ++i)
            if (std::abs(pixel[i] - row.colour[i]) > 1)
              return false;
          return true;
        },
        10);
    EXPECT_TRUE(took) << pixel[0] << ", " << pixel[1] << ", " << pixel[2];
  }
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

// The window as the X server shows it, as rows of (blue, green, red, alpha) bytes, its width
// in `width`: what the toolkit and the engine drew on screen, not a fresh rendering of it.
std::vector<guchar> screenImage(GtkWindow* window, const std::string& file, int& width)
{
  width = 0;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!GDK_IS_X11_SURFACE(surface))
    return {};
  const std::string command = "import -window " + std::to_string(gdk_x11_surface_get_xid(surface)) +
                              " '" + file + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    return {};
  GRef<GdkTexture> texture = adoptGRef(gdk_texture_new_from_filename(file.c_str(), nullptr));
  if (!texture)
    return {};
  width = gdk_texture_get_width(texture.get());
  std::vector<guchar> data(static_cast<size_t>(width) * gdk_texture_get_height(texture.get()) * 4);
  gdk_texture_download(texture.get(), data.data(), width * 4);
  return data;
}

// Returns once what the page shows now is on screen: the page has drawn two frames since, the
// toolkit has drawn its window twice after the page's answer (each frame the page hands over
// comes before that answer), and the display server has carried out every request so far.
void waitForScreen(WebKitWebView* view, GtkWidget* window)
{
  ASSERT_TRUE(test::callFunction(view, test::kAfterTwoFrames).ok());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  ASSERT_TRUE(clock);
  int painted = 0;
  const gulong handler = g_signal_connect(
      clock, "after-paint",
      G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }), &painted);
  bool drawn = true;
  for (int frame = 1; frame <= 2 && drawn; ++frame) {
    gtk_widget_queue_draw(window);
    drawn = test::spinUntil([&] { return painted >= frame; }, 10);
  }
  g_signal_handler_disconnect(clock, handler);
  ASSERT_TRUE(drawn);
  gdk_display_sync(gtk_widget_get_display(window));
}

// A save that leaves a line shorter than before must leave nothing of the old text on screen:
// the page is drawn on the page colour, not over what was drawn there before.
TEST_F(DocumentWindowTest, ASaveLeavesNoTraceOfTheOldText)
{
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
  const std::string path = dir.write("trace.md", "# Trace\n\n" + std::string(40, 'W') + "\n");
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  WebKitWebView* view = controller->renderView().webView();
  GtkWidget* window = GTK_WIDGET(controller->window());
  const char* paragraph = "(() => { const r = document.querySelector('#content p')"
                          ".getBoundingClientRect(); return [r.left, r.right, r.top + 12]"
                          ".map(Math.round).join(' '); })()";
  int left = 0, right = 0, middle = 0; // of the paragraph's first line
  ASSERT_EQ(
      std::sscanf(test::evaluate(view, paragraph).c_str(), "%d %d %d", &left, &right, &middle), 3);
  ASSERT_GT(right - left, 200);

  // Pixels of the paragraph's first line, right of where the dot will be, that are not the page
  // colour, as the screen shows them.
  auto markedRightOfTheDot = [&] {
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0.0f, 0.0f);
    graphene_point_t at;
    if (!gtk_widget_compute_point(GTK_WIDGET(view), window, &origin, &at))
      return -1;
    double surfaceX = 0, surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &surfaceX, &surfaceY);
    at.x += static_cast<float>(surfaceX);
    at.y += static_cast<float>(surfaceY);
    int width = 0;
    const std::vector<guchar> image = screenImage(GTK_WINDOW(window), dir.file("shot.png"), width);
    if (width == 0)
      return -1;
    int marked = 0;
    const int y = static_cast<int>(at.y) + middle;
    for (int x = static_cast<int>(at.x) + left + 30; x < static_cast<int>(at.x) + right; ++x) {
      const guchar* p = &image[(static_cast<size_t>(y) * width + x) * 4];
      if (p[0] < 200 || p[1] < 200 || p[2] < 200)
        ++marked;
    }
    return marked;
  };
  waitForScreen(view, window);
  ASSERT_GT(markedRightOfTheDot(), 0) << "the long line is not on screen";

  dir.write("trace.md", "# Trace\n\n.\n");
  ASSERT_TRUE(test::spinUntil(
      [&] {
        return test::evaluate(view, "document.querySelector('#content p').textContent") == ".";
      },
      20));
  waitForScreen(view, window);
  // Right of the dot, where the old line was, every pixel is the page colour.
  EXPECT_EQ(markedRightOfTheDot(), 0);
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

std::string pdfText(const fs::path& pdf)
{
  std::string command = "pdftotext -q '" + pdf.string() + "' -";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      text.append(buffer, count);
    pclose(pipe);
  }
  return text;
}

TEST_F(DocumentWindowTest, PrintsThePageToAPDFFile)
{
  auto controller = openShown(dir.write("report.md", "# Quarterly Report\n\nFigures follow.\n"));
  ASSERT_TRUE(controller);
  fs::path pdf = dir.file("report.pdf");

  GRef<GtkPrintSettings> settings = adoptGRef(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GCharPtr uri(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());

  MarkdownDocument::PrintOperation print = controller->document().printOperation(settings.get());
  ASSERT_FALSE(print.error);
  ASSERT_TRUE(print.operation);
  auto* operation = WEBKIT_PRINT_OPERATION(print.operation.get());
  // The operation may outlive this frame; what its signals write into goes with their
  // connections.
  struct Outcome {
    bool finished = false;
    std::string failure;
  };
  auto outcome = std::make_shared<Outcome>();
  auto release = [](gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Outcome>*>(data);
  };
  g_signal_connect_data(operation, "finished",
                        G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                          (*static_cast<std::shared_ptr<Outcome>*>(data))->finished = true;
                        }),
                        new std::shared_ptr<Outcome>(outcome), release, GConnectFlags(0));
  g_signal_connect_data(operation, "failed",
                        G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                          (*static_cast<std::shared_ptr<Outcome>*>(data))->failure = error->message;
                        }),
                        new std::shared_ptr<Outcome>(outcome), release, GConnectFlags(0));
  webkit_print_operation_print(operation);
  ASSERT_TRUE(test::spinUntil([&] { return outcome->finished; }, 60));
  EXPECT_EQ(outcome->failure, "");
  // The print backend may still be writing the file when the operation says it finished: the
  // file is whole once its end-of-file marker is in it.
  ASSERT_TRUE(test::spinUntil(
      [&] { return fs::exists(pdf) && test::readFile(pdf).rfind("%%EOF") != std::string::npos; },
      10));
  EXPECT_NE(pdfText(pdf).find("Quarterly Report"), std::string::npos);

  // The settings were for this print only: the document's own page setup is unchanged.
  EXPECT_EQ(gtk_print_settings_get(controller->printSettings(), GTK_PRINT_SETTINGS_OUTPUT_URI),
            nullptr);
}

TEST_F(DocumentWindowTest, PrintingWithoutAWindowIsNotSupported)
{
  auto document = MarkdownDocument::create(dir.write("alone.md", "# Alone\n").string());
  MarkdownDocument::PrintOperation print = document->printOperation(nullptr);
  EXPECT_FALSE(print.operation);
  ASSERT_TRUE(print.error);
  EXPECT_TRUE(g_error_matches(print.error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED));
  EXPECT_STREQ(print.error->message, "feature unsupported");
}

TEST_F(DocumentWindowTest, ADocumentWithoutAFileRendersWithTheBareBase)
{
  auto document = MarkdownDocument::create(std::nullopt);
  document->readFromData("# Nowhere\n");
  document->makeWindowController(test::windowContext());
  auto controller = document->windowController();
  ASSERT_TRUE(controller);
  displays.attach(*controller);
  ASSERT_TRUE(displays.waitFor(1));
  ASSERT_TRUE(controller->renderView().lastDisplay());
  EXPECT_EQ(controller->renderView().lastDisplay()->base, "orza://doc/");
  GtkWidget* title = titleWidget(controller->window());
  ASSERT_TRUE(title);
  EXPECT_STREQ(adw_window_title_get_title(ADW_WINDOW_TITLE(title)), "Untitled");
  EXPECT_STREQ(adw_window_title_get_subtitle(ADW_WINDOW_TITLE(title)), "");
  controller.reset();
  document->closeWindowController();
  EXPECT_TRUE(test::spinUntil([] { return test::openDocumentWindows() == 0; }));
}

} // namespace
} // namespace orza
