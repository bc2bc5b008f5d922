#include "Support/Preferences.h"

#include "Support/GRef.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>

namespace orza::Preferences {

namespace {

constexpr const char* group = "Orza";
constexpr const char* tocKey = "TOCVisible";
constexpr const char* zoomKey = "PageZoom";
constexpr double stepTolerance = 0.001;
constexpr int largestWindowSide = 100000;

std::optional<std::string>& folderOverride()
{
  static std::optional<std::string> folder;
  return folder;
}

std::string storeFolder()
{
  if (folderOverride())
    return *folderOverride();
  return std::string(g_get_user_config_dir()) + "/orza";
}

// The store as it is on disk now; empty when the file is missing or is no key file.
GRef<GKeyFile> load()
{
  auto keys = adoptGRef(g_key_file_new());
  g_key_file_load_from_file(keys.get(), storePath().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return keys;
}

// g_key_file_save_to_file writes a temporary file and renames it into place, so a crash never
// leaves half a file. Failure (no folder can be made, no permission) is dropped.
void save(GKeyFile* keys)
{
  if (g_mkdir_with_parents(storeFolder().c_str(), 0700) != 0)
    return;
  g_key_file_save_to_file(keys, storePath().c_str(), nullptr);
}

template <typename Edit> void update(Edit edit)
{
  auto keys = load();
  edit(keys.get());
  save(keys.get());
}

// GKeyFile group names may not hold brackets or control characters; a bad name would be
// refused with a critical warning.
bool usableGroupName(const std::string& name)
{
  if (name.empty() || !g_utf8_validate(name.c_str(), -1, nullptr) || name == group)
    return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20;
  });
}

bool usableWindowSide(int side)
{
  return side >= 1 && side <= largestWindowSide;
}

} // namespace

bool tocVisible()
{
  GErrorPtr error;
  gboolean value = g_key_file_get_boolean(load().get(), group, tocKey, GErrorOut(error));
  return error ? true : value;
}

void setTOCVisible(bool visible)
{
  update([&](GKeyFile* keys) { g_key_file_set_boolean(keys, group, tocKey, visible); });
}

// A zoom of zero, a negative one or a non-number would leave the page unusable or upset the
// web engine, so such a stored value counts as unreadable.
double pageZoom()
{
  GErrorPtr error;
  double value = g_key_file_get_double(load().get(), group, zoomKey, GErrorOut(error));
  if (error || !std::isfinite(value) || !(value > 0))
    return 1.0;
  return value;
}

void setPageZoom(double zoom)
{
  if (!std::isfinite(zoom) || !(zoom > 0))
    return;
  update([&](GKeyFile* keys) { g_key_file_set_double(keys, group, zoomKey, zoom); });
}

const std::array<double, 11>& zoomSteps()
{
  static const std::array<double, 11> steps{0.7, 0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.6, 1.8, 2.0, 2.4};
  return steps;
}

double zoomInStep(double current)
{
  const auto& steps = zoomSteps();
  if (!std::isfinite(current))
    current = 1.0;
  for (double step : steps) {
    if (step > current + stepTolerance)
      return step;
  }
  return steps.back();
}

double zoomOutStep(double current)
{
  const auto& steps = zoomSteps();
  if (!std::isfinite(current))
    current = 1.0;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (*it < current - stepTolerance)
      return *it;
  }
  return steps.front();
}

std::optional<WindowSize> windowSize(const std::string& name)
{
  if (!usableGroupName(name))
    return std::nullopt;
  auto keys = load();
  GErrorPtr widthError, heightError;
  int width = g_key_file_get_integer(keys.get(), name.c_str(), "Width", GErrorOut(widthError));
  int height = g_key_file_get_integer(keys.get(), name.c_str(), "Height", GErrorOut(heightError));
  if (widthError || heightError || !usableWindowSide(width) || !usableWindowSide(height))
    return std::nullopt;
  return WindowSize{width, height};
}

void setWindowSize(const std::string& name, WindowSize size)
{
  if (!usableGroupName(name) || !usableWindowSide(size.width) || !usableWindowSide(size.height))
    return;
  update([&](GKeyFile* keys) {
    g_key_file_set_integer(keys, name.c_str(), "Width", size.width);
    g_key_file_set_integer(keys, name.c_str(), "Height", size.height);
  });
}

std::string storePath()
{
  return storeFolder() + "/preferences.ini";
}

void setStoreFolderForTesting(std::optional<std::string> folder)
{
  folderOverride() = std::move(folder);
}

} // namespace orza::Preferences
