#include "Render/LocalFileURL.h"

#include "Render/OrzaURL.h"
#include "Support/GRef.h"

#include <gio/gio.h>

namespace orza::LocalFileURL {

namespace {
constexpr char fallbackMIMEType[] = "application/octet-stream";
}

std::string baseURL(std::string_view documentPath)
{
  auto slash = documentPath.rfind('/');
  if (documentPath.empty() || documentPath.front() != '/' || slash == std::string_view::npos)
    return "orza://doc/";
  // Runs of "/" name the same folder as one; keeping them would put an empty segment into
  // every resolved URL.
  std::string folder;
  for (char c : documentPath.substr(0, slash + 1))
    if (c != '/' || folder.empty() || folder.back() != '/')
      folder.push_back(c);
  return "orza://doc" + OrzaURL::encodePath(folder);
}

std::optional<std::string> filePath(std::string_view url)
{
  auto parts = OrzaURL::parse(url);
  if (!parts || parts->scheme != "orza" || !parts->hasAuthority || parts->host != "doc")
    return std::nullopt;
  auto path = OrzaURL::decodePercent(parts->path);
  if (!path)
    return std::nullopt;
  if (path->empty() || path->front() != '/')
    path->insert(path->begin(), '/');
  return path;
}

std::optional<std::string> fileURL(std::string_view url)
{
  auto path = filePath(url);
  if (!path)
    return std::nullopt;
  return OrzaURL::fileURLForPath(*path);
}

std::string mimeType(std::string_view path)
{
  std::string extension = OrzaURL::pathExtension(path);
  if (extension.empty())
    return fallbackMIMEType;
  // Only the extension decides, so a name made of it alone is asked about; the whole name
  // would also match whole-name patterns such as "Makefile" or "README*".
  std::string name = "file." + extension;
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  if (!type)
    return fallbackMIMEType;
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  if (!mime || !*mime)
    return fallbackMIMEType;
  std::string result = mime.get();
  // Content types here are plain MIME types; cut any parameter defensively.
  if (auto semicolon = result.find(';'); semicolon != std::string::npos)
    result.erase(semicolon);
  return result;
}

} // namespace orza::LocalFileURL
