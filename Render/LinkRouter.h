#pragma once
// What happens when the reader follows a link in a document.

#include <functional>
#include <string>

namespace orza {

class LinkRouter {
public:
  // Classifies `url` (absolute, as the page resolved it) and carries the action out.
  // Main thread only.
  static void open(const std::string& url);

  // Called with the absolute path of a Markdown file that a link asks to open as a document.
  // The document controller installs this at start-up.
  using DocumentOpener = std::function<void(const std::string& path)>;
  static void setDocumentOpener(DocumentOpener opener);
};

} // namespace orza
