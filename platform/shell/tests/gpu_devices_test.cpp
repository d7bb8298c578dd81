/*
 * Feeds made-up device lists to draw_without_gpu, which answers true only for a non-empty list in
 * which no device is both real hardware and equipped with a render node.
 */
#include "kivo/shell/gpu_devices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::shell {
namespace {

// The four constants cover each combination of the two flags; only kGpu counts as a usable GPU.
constexpr GpuDevice kSoftware{.software = true, .render_node = false};
constexpr GpuDevice kGpu{.software = false, .render_node = true};
constexpr GpuDevice kSoftwareOnNode{.software = true, .render_node = true};
constexpr GpuDevice kNoNode{.software = false, .render_node = false};

TEST(GpuDevicesTest, DrawsWithoutGpuOnlyWhenNoDeviceIsAGpuWithARenderNode) {
  struct Case {
    std::string name;
    std::vector<GpuDevice> devices;
    bool without_gpu;
  };
  // An empty list gives false: knowing nothing is no proof that the GPU is absent. One kGpu
  // outweighs any software device beside it.
  const std::vector<Case> cases = {
      {"nothing known", {}, false},
      {"the software rasteriser alone", {kSoftware}, true},
      {"a GPU", {kGpu}, false},
      {"a GPU beside the software rasteriser", {kSoftware, kGpu}, false},
      {"a software device on a render node", {kSoftwareOnNode}, true},
      {"a device without a render node", {kNoNode, kSoftware}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(draw_without_gpu(c.devices), c.without_gpu) << c.name;
}

}  // namespace
}  // namespace kivo::shell
