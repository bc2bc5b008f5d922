// orza-render FILE: prints the HTML fragment that the viewer shows for FILE.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Support/GRef.h"

#include <glib.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: orza-render FILE\n");
    return 2;
  }
  const char* path = argv[1];
  orza::GErrorPtr error;
  char* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &raw, &length, orza::GErrorOut(error))) {
    std::fprintf(stderr, "orza-render: %s: %s\n", path, error ? error->message : "cannot read");
    return 1;
  }
  orza::GCharPtr bytes(raw);
  std::string text = orza::TextDecoding::decode(std::string_view(bytes.get(), length));
  std::string html = orza::DocumentHTML::make(text);
  if (std::fwrite(html.data(), 1, html.size(), stdout) != html.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "orza-render: cannot write the output\n");
    return 1;
  }
  return 0;
}
