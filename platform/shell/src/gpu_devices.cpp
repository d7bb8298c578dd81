/*
 * Lists the EGL devices and decides from them whether the page should be drawn without a GPU. No
 * value means the list could not be had, which differs from an empty list.
 */
#include "kivo/shell/gpu_devices.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kivo::shell {

// An empty list proves nothing and gives false. A lone software device gives true, even with a
// render node; adding one hardware device with a render node gives false.
bool draw_without_gpu(std::span<const GpuDevice> devices) {
  return !devices.empty() &&
         std::ranges::none_of(devices, [](const GpuDevice& device) { return device.render_node && !device.software; });
}

std::optional<std::vector<GpuDevice>> egl_devices() {
  const auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto query_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query_devices == nullptr || query_string == nullptr) return std::nullopt;
  // At most 16 devices are looked at; `count` is how many EGL filled in.
  std::array<EGLDeviceEXT, 16> found{};
  EGLint count = 0;
  if (query_devices(static_cast<EGLint>(found.size()), found.data(), &count) != EGL_TRUE) return std::nullopt;
  std::vector<GpuDevice> devices;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = query_string(found[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
    // Null for a device without a render node.
    const char* node = query_string(found[static_cast<std::size_t>(i)], EGL_DRM_RENDER_NODE_FILE_EXT);
    devices.push_back(
        {.software = extensions != nullptr &&
                     std::string_view(extensions).find("EGL_MESA_device_software") != std::string_view::npos,
         .render_node = node != nullptr});
  }
  return devices;
}

}  // namespace kivo::shell
