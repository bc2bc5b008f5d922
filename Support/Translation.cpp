#include "Support/Translation.h"

#include "Support/GRef.h"

#include <glib.h>

#include <clocale>

namespace orza::Translation {

namespace {

std::string& folderOf()
{
  static std::string folder;
  return folder;
}

// The folder of the running program, from the kernel's link to it.
std::string programFolder()
{
  GCharPtr target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target)
    return {};
  GCharPtr folder(g_path_get_dirname(target.get()));
  return folder.get();
}

std::string findFolder()
{
  const std::string program = programFolder();
  if (program.empty())
    return {};
  // The tools of a build tree are one folder further down.
  for (const char* up : {"", "/.."}) {
    const std::string built = program + up + "/locale";
    if (g_file_test(built.c_str(), G_FILE_TEST_IS_DIR))
      return built;
  }
  GCharPtr installed(g_build_filename(program.c_str(), "..", "share", "locale", nullptr));
  GCharPtr canonical(g_canonicalize_filename(installed.get(), nullptr));
  return canonical.get();
}

} // namespace

void init(const char* folder)
{
  std::setlocale(LC_ALL, "");
  folderOf() = folder ? std::string(folder) : findFolder();
  if (!folderOf().empty())
    bindtextdomain(GETTEXT_PACKAGE, folderOf().c_str());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  // _() names the catalogue itself, but ngettext reads the default one.
  textdomain(GETTEXT_PACKAGE);
}

const std::string& catalogueFolder()
{
  return folderOf();
}

} // namespace orza::Translation
