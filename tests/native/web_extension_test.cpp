// The web process's extension as the executable writes it out: a library
// WebKit can load, written once per build, other builds' folders cleared.
#include "framework/gtk/web_extension.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "framework/files.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

fs::path installed(const fs::path& cache) {
  auto folder = install_web_extension(cache);
  EXPECT_TRUE(folder) << folder.error();
  return folder ? *folder : fs::path();
}

TEST(WebExtensionTest, WritesALoadableLibraryOnceAndClearsOtherBuilds) {
  TempDir dir;
  dir.write("cache/web-extension-0123456789abcdef/quirel-web-extension.so", "an older build");
  dir.write("cache/WebKitCache/kept", "not ours");

  auto folder = installed(dir.path() / "cache");
  ASSERT_EQ(folder.parent_path(), dir.path() / "cache");
  EXPECT_TRUE(folder.filename().string().starts_with("web-extension-"));
  EXPECT_FALSE(fs::exists(dir.path() / "cache/web-extension-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(dir.path() / "cache/WebKitCache/kept"));

  auto library = folder / "quirel-web-extension.so";
  void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(handle, "webkit_web_extension_initialize"), nullptr);
  ::dlclose(handle);

  // A damaged copy is written anew; a sound one is left as it is.
  auto size = fs::file_size(library);
  ASSERT_TRUE(write_file_atomic(library, "cut short"));
  EXPECT_EQ(installed(dir.path() / "cache"), folder);
  EXPECT_EQ(fs::file_size(library), size);
  auto written = fs::last_write_time(library);
  EXPECT_EQ(installed(dir.path() / "cache"), folder);
  EXPECT_EQ(fs::last_write_time(library), written);
}

TEST(WebExtensionTest, ACacheThatCannotHoldItIsAnError) {
  TempDir dir;
  dir.write("cache", "a file, not a folder");
  auto folder = install_web_extension(dir.path() / "cache");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().empty());
}

}  // namespace
}  // namespace quirel
