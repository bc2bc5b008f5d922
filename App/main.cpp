// orza [FILE…]: the viewer's entry point.

#include "App/AppDelegate.h"
#include "App/GraphicsSetup.h"
#include "Support/Log.h"

int main(int argc, char** argv)
{
  orza::Log::signposter().event("main");
  orza::GraphicsSetup::prepare();
  return orza::AppDelegate::run(argc, argv);
}
