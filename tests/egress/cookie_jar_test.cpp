// The cookie jar file: private to the user and replaced as a whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temporary_directory.h"
#include "egress/cookie_jar.h"

namespace ombrix::egress {
namespace {

using testing_support::TemporaryDirectory;

// Returns only the permission bits, or 0 when stat fails, so a missing path never matches 0600 or
// 0700.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Reads the whole file as text; a file that cannot be opened yields an empty string.
std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CookieJarTest, CreatesAPrivateJarAndItsDirectory) {
  TemporaryDirectory root;
  auto jar = root.path() / "app" / ".cookies";
  // Neither the app directory nor the jar exists yet, so prepareCookieJar has to create both, the
  // directory with 0700.
  ASSERT_TRUE(prepareCookieJar(jar.string()));
  EXPECT_EQ(modeOf(jar), 0600u);
  EXPECT_EQ(modeOf(jar.parent_path()), 0700u);
}

TEST(CookieJarTest, NarrowsAJarOthersCouldRead) {
  TemporaryDirectory root;
  auto jar = root.path() / ".cookies";
  std::ofstream(jar) << "# Netscape HTTP Cookie File\n";
  ::chmod(jar.c_str(), 0644);
  ASSERT_TRUE(prepareCookieJar(jar.string()));
  EXPECT_EQ(modeOf(jar), 0600u);
  EXPECT_EQ(contentsOf(jar), "# Netscape HTTP Cookie File\n") << "existing cookies are kept";
}

TEST(CookieJarTest, ReplacesTheWholeJarAndLeavesNoTemporaryFile) {
  TemporaryDirectory root;
  auto jar = root.path() / ".cookies";
  ASSERT_TRUE(prepareCookieJar(jar.string()));
  ASSERT_TRUE(replaceCookieJar(jar.string(), "first\n"));
  // The second replace has to overwrite the first rather than append to it.
  ASSERT_TRUE(replaceCookieJar(jar.string(), "second\n"));
  EXPECT_EQ(contentsOf(jar), "second\n");
  EXPECT_EQ(modeOf(jar), 0600u);
  int files = 0;
  // Counting every entry in root shows the replacement left no side file next to the jar.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(CookieJarTest, ReportsAJarThatCannotBeWritten) {
  TemporaryDirectory root;
  auto jar = root.path() / "missing-dir" / ".cookies";
  // Without prepareCookieJar the parent directory is absent, so the write fails and
  // replaceCookieJar returns false.
  EXPECT_FALSE(replaceCookieJar(jar.string(), "x\n"));
}

}  // namespace
}  // namespace ombrix::egress
