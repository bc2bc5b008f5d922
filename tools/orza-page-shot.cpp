// orza-page-shot FILE OUT.png [--dark] [--no-toc] [--width N] [--height N]: renders FILE in the
// real page shell, as a viewer window shows it, and saves a snapshot of the whole page.
// Needs a display (tests/run-gui.sh provides a private one).

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Support/GRef.h"
#include "tests/support/ShellPage.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const std::string& message)
{
  std::fprintf(stderr, "orza-page-shot: %s\n", message.c_str());
  return 1;
}

} // namespace

int main(int argc, char** argv)
{
  const char* input = nullptr;
  const char* output = nullptr;
  bool dark = false, toc = true;
  int width = 1100, height = 900;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dark") == 0)
      dark = true;
    else if (std::strcmp(argv[i], "--no-toc") == 0)
      toc = false;
    else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc)
      width = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc)
      height = std::atoi(argv[++i]);
    else if (!input)
      input = argv[i];
    else if (!output)
      output = argv[i];
    else
      input = nullptr, output = nullptr, i = argc;
  }
  if (!input || !output || width < 200 || height < 200) {
    std::fprintf(stderr, "usage: orza-page-shot FILE OUT.png [--dark] [--no-toc] [--width N] "
                         "[--height N]\n");
    return 2;
  }
  if (!gtk_init_check())
    return fail("no display; run it under tests/run-gui.sh");
  adw_init();
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                     dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                          : ADW_COLOR_SCHEME_FORCE_LIGHT);

  orza::GCharPtr absolute(g_canonicalize_filename(input, nullptr));
  char* raw = nullptr;
  gsize length = 0;
  orza::GErrorPtr error;
  if (!g_file_get_contents(absolute.get(), &raw, &length, orza::GErrorOut(error)))
    return fail(error ? error->message : "cannot read the file");
  orza::GCharPtr bytes(raw);
  const std::string html =
      orza::DocumentHTML::make(orza::TextDecoding::decode(std::string_view(bytes.get(), length)));

  orza::GCharPtr folder(g_path_get_dirname(absolute.get()));
  orza::GCharPtr escaped(g_uri_escape_string(folder.get(), "/", FALSE));
  std::string base = std::string("orza://doc") + escaped.get();
  if (base.back() != '/')
    base += '/';

  // The window colours of the viewer: white, or RGB 30,31,34 in the dark.
  orza::test::ShellPage::Options options;
  options.width = width;
  options.height = height;
  options.background = dark ? 0x1e1f22 : 0xffffff;
  orza::test::ShellPage page(options);
  if (!page.load())
    return fail("the page shell did not load");
  page.setTOCVisible(toc);
  orza::test::ShellPage::Result result = page.render(html, base);
  if (!result.ok())
    return fail("render failed: " + result.error);
  page.waitHighlighted();
  orza::test::spinUntil(
      [&] {
        return page.call("return Array.from(document.images).every(i => i.complete)").boolean();
      },
      10);
  // The page has laid out and drawn what it shows before the snapshot draws it again.
  page.call(orza::test::kAfterTwoFrames);
  if (!page.saveSnapshot(output))
    return fail(std::string("cannot save ") + output);
  std::printf("%s: %s\n", output, result.string().c_str());
  return 0;
}
