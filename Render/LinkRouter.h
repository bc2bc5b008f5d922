#pragma once
// What happens when the reader follows a link in a document.

#include <functional>
#include <optional>
#include <string>

namespace orza {

class DesktopServices;

class LinkRouter {
public:
  // The classification of a followed link. Two actions are equal when kind and url are.
  struct Action {
    enum class Kind { external, markdown, openFile, reveal, ignore, missing };
    Kind kind = Kind::ignore;
    // external: the link unchanged; markdown, openFile, reveal: a "file://" URL; else empty.
    std::string url;

    bool operator==(const Action&) const = default;
  };

  // The desktop viewer that shows a file: the image and PDF viewer or the media player.
  enum class Viewer { imageViewer, mediaPlayer };

  // Called with the absolute path of a Markdown file that a link asks to open as a document,
  // and the link's fragment, decoded ("" for none): the heading to open it at.
  using DocumentOpener = std::function<void(const std::string& path, const std::string& fragment)>;

  // Classifies `url` (absolute, as the page resolved it) and carries the action out on
  // `desktop`; a Markdown document goes to `openDocument` (nothing happens without one).
  // Main thread only.
  static void open(const std::string& url, DesktopServices& desktop,
                   const DocumentOpener& openDocument);

  // Classification only. Reads the file system (existence and content type) but never opens,
  // runs or changes the target. Any thread.
  static Action action(const std::string& url);

  // The viewer for the file at `path`, chosen by its sniffed content type; absent for a
  // folder, an unreadable file, or any type but the listed ones. `contentType`, when given,
  // receives the type that was found.
  static std::optional<Viewer> viewer(const std::string& path, std::string* contentType = nullptr);

  // The decoded file-system path behind a "file://" or "orza://doc/" URL; absent otherwise.
  static std::optional<std::string> localPath(const std::string& url);
};

} // namespace orza
