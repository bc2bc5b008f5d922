#include "Render/LinkRouter.h"

#include "Render/LocalFileURL.h"
#include "Render/OrzaURL.h"
#include "Support/DesktopServices.h"
#include "Support/GRef.h"
#include "Support/Log.h"
#include "Support/MarkdownFiles.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace orza {

namespace {

using Kind = LinkRouter::Action::Kind;

std::string lowerASCII(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

bool isExternalScheme(const std::string& scheme)
{
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Shared-mime-info names. The test is equality (g_content_type_equals, which resolves
// aliases such as image/heic → image/heif), never "is a subtype": a camera raw format that
// derives from TIFF is not a TIFF for this purpose.
constexpr std::array<const char*, 9> imageViewerTypes = {
    "image/png",  "image/jpeg", "image/gif",  "image/heic",     "image/heif",
    "image/tiff", "image/bmp",  "image/webp", "application/pdf"};
constexpr std::array<const char*, 6> mediaPlayerTypes = {
    "video/mp4", "video/quicktime", "audio/mp4", "audio/mpeg", "audio/x-wav", "audio/x-aiff"};

template <typename List> bool listed(const List& list, const char* type)
{
  return std::any_of(list.begin(), list.end(),
                     [type](const char* member) { return g_content_type_equals(type, member); });
}

} // namespace

std::optional<std::string> LinkRouter::localPath(const std::string& url)
{
  if (auto path = OrzaURL::pathOfFileURL(url))
    return path;
  return LocalFileURL::filePath(url);
}

LinkRouter::Action LinkRouter::action(const std::string& url)
{
  auto parts = OrzaURL::parse(url);
  std::string scheme = parts ? lowerASCII(parts->scheme) : std::string();
  if (isExternalScheme(scheme))
    return {Kind::external, url};

  // A file URL stays as written, query and fragment included, so that a Markdown document
  // opened from it could still be taken to its anchor.
  std::string fileURL;
  std::optional<std::string> path;
  if (scheme == "file") {
    path = OrzaURL::pathOfFileURL(url);
    fileURL = url;
  } else if ((path = LocalFileURL::filePath(url))) {
    // The fragment goes along: a link to "other.md#install" opens other.md at that heading.
    fileURL = OrzaURL::fileURLForPath(*path);
    if (parts && parts->fragment)
      fileURL += "#" + *parts->fragment;
  }
  if (!path)
    return {Kind::ignore, {}};

  if (MarkdownFiles::isMarkdownExtension(OrzaURL::pathExtension(*path)))
    return {Kind::markdown, fileURL};
  if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS))
    return {Kind::missing, {}};
  if (viewer(*path))
    return {Kind::openFile, fileURL};
  return {Kind::reveal, fileURL};
}

std::optional<LinkRouter::Viewer> LinkRouter::viewer(const std::string& path,
                                                     std::string* contentType)
{
  GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
  // standard::content-type sniffs the first bytes when the name is not conclusive; the fast
  // content type would trust the name alone.
  GRef<GFileInfo> info = adoptGRef(g_file_query_info(
      file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info)
    return std::nullopt;
  if (g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE) &&
      g_file_info_get_file_type(info.get()) == G_FILE_TYPE_DIRECTORY)
    return std::nullopt;
  // This desktop has no packages (folders shown as one file), so that test never applies.
  const char* type = g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE)
                         ? g_file_info_get_content_type(info.get())
                         : nullptr;
  if (!type)
    return std::nullopt;
  if (contentType)
    *contentType = type;
  if (listed(imageViewerTypes, type))
    return Viewer::imageViewer;
  if (listed(mediaPlayerTypes, type))
    return Viewer::mediaPlayer;
  return std::nullopt;
}

void LinkRouter::open(const std::string& url, DesktopServices& desktop,
                      const DocumentOpener& openDocument)
{
  Action chosen = action(url);
  switch (chosen.kind) {
  case Kind::external:
    desktop.openURI(chosen.url);
    break;
  case Kind::markdown: {
    std::string path = localPath(chosen.url).value_or(std::string());
    std::string fragment;
    if (auto parts = OrzaURL::parse(chosen.url); parts && parts->fragment)
      fragment = OrzaURL::decodePercent(*parts->fragment).value_or(std::string());
    if (openDocument)
      openDocument(path, fragment);
    else
      ORZA_LOG(Log::app(), Log::Default, "no document opener for %s", path.c_str());
    break;
  }
  case Kind::openFile: {
    // The type is asked again: the file may have changed since it was classified.
    std::string path = localPath(chosen.url).value_or(std::string());
    std::string type;
    if (viewer(path, &type) && desktop.openFileInDefaultApp(path, type))
      break;
    desktop.reveal(path);
    break;
  }
  case Kind::reveal:
    desktop.reveal(localPath(chosen.url).value_or(std::string()));
    break;
  case Kind::missing:
    desktop.beep();
    break;
  case Kind::ignore:
    break;
  }
}

} // namespace orza
