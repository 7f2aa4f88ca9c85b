// The web view's rendering path: chosen by the machine, overridden by OMBRIX_RENDERING.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "main/rendering_path.h"

namespace ombrix {
namespace {

TEST(RenderingPath, FollowsTheMachineUnlessOverridden) {
  struct Case {
    const char* setting;
    bool gpu;
    RenderingPath expected;
  };
  const Case cases[] = {
      {nullptr, true, RenderingPath::Accelerated},      {nullptr, false, RenderingPath::Software},
      {"", false, RenderingPath::Software},             {"auto", true, RenderingPath::Accelerated},
      {"accelerated", false, RenderingPath::Accelerated}, {"software", true, RenderingPath::Software},
      {"SOFTWARE", true, RenderingPath::Accelerated},   {"bogus", false, RenderingPath::Software},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseRenderingPath(c.setting, c.gpu), c.expected) << (c.setting ? c.setting : "(unset)") << " gpu=" << c.gpu;
  }
}

TEST(RenderingPath, FindsOnlyAnOpenableRenderNode) {
  char pattern[] = "/tmp/ombrix-dri-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir(pattern);
  EXPECT_FALSE(hasGpuRenderNode((dir / "missing").c_str()));
  EXPECT_FALSE(hasGpuRenderNode(dir.c_str()));
  close(open((dir / "card0").c_str(), O_CREAT | O_WRONLY, 0600));  // a display node alone is not enough
  EXPECT_FALSE(hasGpuRenderNode(dir.c_str()));
  close(open((dir / "renderD128").c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_TRUE(hasGpuRenderNode(dir.c_str()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrix
