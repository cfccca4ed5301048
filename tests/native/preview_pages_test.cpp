/*
 * Checks that two added texts get different addresses, that each is found by the part of its
 * address after kPreviewOrigin, and that removing one leaves the other available.
 */
#include "framework/preview_pages.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

TEST(PreviewPages, ServesEachTextAtItsOwnAddressUntilClosed) {
  PreviewPages pages;
  auto first = pages.add("<p>one</p>");
  auto second = pages.add("<p>two</p>");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  ASSERT_EQ(first.rfind("quirel-preview://localhost/", 0), 0u);
  ASSERT_NE(first, second);
  auto path_of = [](const std::string& address) { return address.substr(std::string(kPreviewOrigin).size()); };
  EXPECT_EQ(pages.find(path_of(first)), "<p>one</p>");
  EXPECT_EQ(pages.find(path_of(second)), "<p>two</p>");

  pages.remove(first);
  EXPECT_EQ(pages.find(path_of(first)), std::nullopt);
  EXPECT_EQ(pages.find(path_of(second)), "<p>two</p>");
  // Unknown and foreign addresses change nothing.
  pages.remove("quirel://localhost" + path_of(second));
  pages.remove("");
  EXPECT_EQ(pages.find(path_of(second)), "<p>two</p>");
  // A path that was not handed out gives std::nullopt.
  for (const char* path : {"", "/", "nothing", "/../x"}) EXPECT_EQ(pages.find(path), std::nullopt) << path;
}

}  // namespace
}  // namespace quirel
