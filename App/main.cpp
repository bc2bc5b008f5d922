// orza [FILE…]: the viewer's entry point.

#include "App/AppDelegate.h"

int main(int argc, char** argv)
{
  return orza::AppDelegate::run(argc, argv);
}
