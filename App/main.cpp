// orza [FILE…]: the viewer's entry point.

#include "App/AppDelegate.h"
#include "App/GraphicsSetup.h"

int main(int argc, char** argv)
{
  orza::GraphicsSetup::prepare();
  return orza::AppDelegate::run(argc, argv);
}
