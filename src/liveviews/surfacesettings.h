#pragma once

// INI keys of the 3D surface window; read when a window is built.
namespace SurfaceSettings {
inline constexpr char kGroup[] = "3dsurface";
// Cells along each axis of the surface grid.
inline constexpr char kGridResolutionKey[] = "gridResolution";
inline constexpr int kDefaultGridResolution = 48;
inline constexpr int kMinGridResolution = 16;
inline constexpr int kMaxGridResolution = 128;
} // namespace SurfaceSettings
