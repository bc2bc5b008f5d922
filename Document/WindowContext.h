#pragma once
// What a document window needs from the application that opened it, handed down by the
// document controller: the application it belongs to, the desktop that carries out links and
// commands, and the two ways back to the controller.

#include <functional>
#include <string>

typedef struct _GtkApplication GtkApplication;

namespace orza {

class DesktopServices;
class MarkdownDocument;

struct WindowContext {
  // The windows' application; null in tests that run windows without one.
  GtkApplication* application = nullptr;
  // Never null; outlives every window.
  DesktopServices* desktop = nullptr;
  // Opens the Markdown file at an absolute path as a document (a followed link, a drop), at
  // the heading `fragment` names ("" for none).
  std::function<void(const std::string& path, const std::string& fragment)> openDocument;
  // The window of `document` has closed: the controller forgets the document.
  std::function<void(MarkdownDocument& document)> documentClosed;
};

} // namespace orza
