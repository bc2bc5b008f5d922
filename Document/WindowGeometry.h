#pragma once
// The size a new document window opens at. No toolkit.

#include <optional>

namespace orza::WindowGeometry {

struct Size {
  int width = 0;
  int height = 0;
};

inline constexpr Size defaultSize{980, 1060};
inline constexpr Size minimumSize{420, 320};

// The remembered size when there is a sensible one, otherwise the default; then fitted into
// the monitor (when known) and never below the minimum.
Size initialSize(std::optional<Size> remembered, std::optional<Size> monitor);

} // namespace orza::WindowGeometry
