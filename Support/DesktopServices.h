#pragma once
// What the desktop does for a followed link or a window command: the effects that leave the
// process. LinkRouter decides; an implementation of this carries it out. The application
// hands its one SystemDesktopServices down to every window; tests pass a recording fake.

#include <string>

namespace orza {

class DesktopServices {
public:
  virtual ~DesktopServices() = default;

  // Hands a web or mail link to the desktop's default handler.
  virtual void openURI(const std::string& uri) = 0;
  // Opens the file at `path` in the default application for `contentType`; false when the
  // desktop has none, or it could not be started.
  virtual bool openFileInDefaultApp(const std::string& path, const std::string& contentType) = 0;
  // Shows the file or folder at `path` selected in the file manager, or at least opens the
  // folder that holds it.
  virtual void reveal(const std::string& path) = 0;
  // The error bell of the active window.
  virtual void beep() = 0;
};

} // namespace orza
