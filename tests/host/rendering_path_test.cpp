// The web view's rendering path: chosen by the machine, overridden by OMBRIX_RENDERING.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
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

// Software drawing keeps GTK off GL and WebKit off its DMA-BUF renderer, without overriding a value
// the user set; the accelerated path leaves both alone.
TEST(RenderingPath, ToolkitSettingsFollowThePathAndKeepUserValues) {
  const char* names[] = {"OMBRIX_RENDERING", "GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"};
  for (const char* name : names) unsetenv(name);

  setenv("OMBRIX_RENDERING", "accelerated", 1);
  applyToolkitSettings();
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);

  setenv("OMBRIX_RENDERING", "software", 1);
  setenv("GDK_GL", "always", 1);
  applyToolkitSettings();
  EXPECT_STREQ(std::getenv("GDK_GL"), "always");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");

  for (const char* name : names) unsetenv(name);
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
