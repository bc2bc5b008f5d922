// orza-render [OPTION…] FILE: prints the HTML fragment that the viewer shows for FILE.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Support/AppVersion.h"
#include "Support/GRef.h"
#include "Support/Translation.h"

#include <glib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

gboolean printVersion(const char*, const char*, gpointer, GError**)
{
  std::printf("orza-render (Orza) %s\n", orza::AppVersion::summary().c_str());
  std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
  // Help and error texts, and the fragment's own (alert titles, the front matter's summary), in
  // the user's language and character set.
  orza::Translation::init();
  const GOptionEntry entries[] = {{"version", 'V', G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK,
                                   reinterpret_cast<gpointer>(printVersion),
                                   _("Print the version and exit"), nullptr},
                                  {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
      g_option_context_new(_("FILE")), g_option_context_free);
  g_option_context_set_summary(
      context.get(), _("Prints the HTML fragment that Orza shows for the Markdown file FILE: the "
                       "front matter block, if any,\nfollowed by the converted body."));
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  orza::GErrorPtr error;
  if (!g_option_context_parse(context.get(), &argc, &argv, orza::GErrorOut(error))) {
    std::fprintf(stderr, "orza-render: %s\n", error->message);
    return 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "%s\n", _("usage: orza-render [OPTION…] FILE (see orza-render --help)"));
    return 2;
  }
  const char* path = argv[1];
  char* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &raw, &length, orza::GErrorOut(error))) {
    std::fprintf(stderr, "orza-render: %s: %s\n", path, error ? error->message : _("cannot read"));
    return 1;
  }
  orza::GCharPtr bytes(raw);
  std::string text = orza::TextDecoding::decode(std::string_view(bytes.get(), length));
  std::string html = orza::DocumentHTML::make(text);
  if (std::fwrite(html.data(), 1, html.size(), stdout) != html.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "orza-render: %s\n", _("cannot write the output"));
    return 1;
  }
  return 0;
}
