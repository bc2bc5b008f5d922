// orza [FILE…]: the viewer's entry point.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"

#include <cstdio>

int main(int argc, char** argv)
{
  // The application shell is not wired up yet.
  std::fprintf(stderr, "orza: the viewer window is not available yet; use orza-render\n");
  return 1;
}
