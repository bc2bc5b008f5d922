// Link classification over arbitrary URLs: it may look at the file system but must never
// crash, and its answer must agree with the URL it was given.

#include "Render/LinkRouter.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using orza::LinkRouter;
  std::string url(reinterpret_cast<const char*>(data), size);
  LinkRouter::Action action = LinkRouter::action(url);
  using Kind = LinkRouter::Action::Kind;
  switch (action.kind) {
  case Kind::external:
    if (action.url != url)
      std::abort();
    break;
  case Kind::markdown:
  case Kind::openFile:
  case Kind::reveal:
    // A file URL is kept as written, so its scheme may be in any case.
    if (strncasecmp(action.url.c_str(), "file://", 7) != 0 || !LinkRouter::localPath(url))
      std::abort();
    break;
  case Kind::ignore:
  case Kind::missing:
    if (!action.url.empty())
      std::abort();
    break;
  }
  return 0;
}
