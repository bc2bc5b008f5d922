/*
 * Turns a file's path into display text with GLib's filename functions.
 */
#include "Document/WindowTitle.h"

#include "Support/GRef.h"

#include <glib.h>

namespace orza::WindowTitle {

std::string title(std::string_view path)
{
  // The copy supplies the terminating NUL that GLib needs and a string_view may lack.
  std::string input(path);
  return GCharPtr(g_filename_display_basename(input.c_str())).get();
}

std::string subtitle(std::string_view path, std::string_view home)
{
  std::string input(path);
  GCharPtr folderBytes(g_path_get_dirname(input.c_str()));
  std::string folder = GCharPtr(g_filename_display_name(folderBytes.get())).get();

  while (home.size() > 1 && home.back() == '/')
    home.remove_suffix(1);
  if (home.size() <= 1)
    return folder;
  std::string_view view(folder);
  if (view == home)
    return "~";
  // Requiring a slash after the prefix keeps "/home/anna" from matching home "/home/ann" and
  // becoming "~a".
  if (view.size() > home.size() && view.substr(0, home.size()) == home && view[home.size()] == '/')
    return "~" + folder.substr(home.size());
  return folder;
}

} // namespace orza::WindowTitle
