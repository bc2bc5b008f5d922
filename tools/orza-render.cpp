// orza-render [OPTION…] FILE: prints the HTML fragment that the viewer shows for FILE.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Support/AppVersion.h"
#include "Support/DocumentLimit.h"
#include "Support/GRef.h"
#include "Support/RegularFile.h"
#include "Support/Translation.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

gboolean printVersion(const char*, const char*, gpointer, GError**)
{
  std::printf("orza-render (Orza) %s\n", orza::AppVersion::summary().c_str());
  std::exit(0);
}

int fail(const std::string& line)
{
  std::fprintf(stderr, "orza-render: %s\n", line.c_str());
  return 1;
}

std::string reason(const orza::RegularFile::Result& file)
{
  switch (file.status) {
  case orza::RegularFile::Status::IsDirectory:
    return _("is a folder");
  case orza::RegularFile::Status::NotRegular:
    return _("is not a regular file");
  case orza::RegularFile::Status::NoMemory:
    return g_strerror(ENOMEM);
  default:
    return g_strerror(file.error);
  }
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
  // The viewer's own reader and limit: the size is taken from the open file before anything is
  // read, so a file past the limit is refused at once however large it is.
  orza::RegularFile::Options options;
  options.maxBytes = orza::kMaxDocumentBytes;
  std::string html;
  try {
    orza::RegularFile::Result file = orza::RegularFile::read(path, options);
    if (file.status == orza::RegularFile::Status::TooLarge)
      return fail(orza::DocumentHTML::tooLargeMessage(
          path, std::max(file.size, orza::kMaxDocumentBytes + 1)));
    if (!file.ok())
      return fail(std::string(path) + ": " + reason(file));
    std::string text = orza::TextDecoding::decode(std::move(file.bytes));
    if (text.size() > orza::kMaxDocumentBytes)
      return fail(orza::DocumentHTML::tooLargeMessage(path, text.size()));
    html = orza::DocumentHTML::make(text);
  } catch (const std::bad_alloc&) {
    return fail(orza::DocumentHTML::noMemoryMessage(path));
  }
  if (std::fwrite(html.data(), 1, html.size(), stdout) != html.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "orza-render: %s\n", _("cannot write the output"));
    return 1;
  }
  return 0;
}
