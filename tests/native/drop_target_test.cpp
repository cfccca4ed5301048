/*
 * Checks that dropped_paths turns file URIs without a host into percent-decoded local paths, in
 * list order, and skips web addresses, other hosts' files and plain text.
 */
#include "framework/gtk/drop_target.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

TEST(DropTarget, TakesTheLocalFilesOfAUriListInOrder) {
  EXPECT_EQ(dropped_paths({"file:///home/ann/b%20notes.md", "https://example.org/a.md", "file:///tmp/%E5%9B%BE.png",
                           "file://elsewhere/c.md", "not a uri", "file:///home/ann/a.md"}),
            (std::vector<std::string>{"/home/ann/b notes.md", "/tmp/图.png", "/home/ann/a.md"}));
  EXPECT_TRUE(dropped_paths({}).empty());
}

}  // namespace
}  // namespace quirel
