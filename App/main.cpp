// orza [FILE…]: the viewer's entry point.

#include "App/AppDelegate.h"
#include "App/GraphicsSetup.h"
#include "Support/Log.h"
#include "Support/Translation.h"

// Both setup steps finish before the application starts; what run() returns becomes the process's
// exit status.
int main(int argc, char** argv)
{
  orza::Log::signposter().event("main");
  orza::Translation::init();
  orza::GraphicsSetup::prepare();
  return orza::AppDelegate::run(argc, argv);
}
