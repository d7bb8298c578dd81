#pragma once
// What the machine offers for drawing: the web view's GPU compositing on a machine without a
// GPU runs on Mesa's software rasteriser, where painting through GL takes seconds; drawing
// without it shows the page several times sooner.

#include <optional>
#include <span>
#include <vector>

namespace kivo::shell {

// A device EGL can draw with: a software rasteriser, and whether it has a render node
// (a GPU the web process can reach).
struct GpuDevice {
  bool software = false;
  bool render_node = false;
};

// True when the devices are known and none is a GPU with a render node; false for an empty
// list (nothing known, the web view's own choice stands).
bool draw_without_gpu(std::span<const GpuDevice> devices);

// The machine's EGL devices, listed without initialising a driver; nothing when EGL cannot
// list them.
std::optional<std::vector<GpuDevice>> egl_devices();

}  // namespace kivo::shell
