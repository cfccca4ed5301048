/*
 * Checks which key and modifier combinations map to a WebKit editing command and which yield none,
 * using one table in which nullptr means no command.
 */
#include "framework/gtk/page_keys.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

struct Case {
  guint keyval;
  guint state;
  const char* command;  // nullptr: no editing key
};

TEST(PageKeys, EditingKeysByKeyAndModifiers) {
  constexpr guint kCtrl = GDK_CONTROL_MASK;
  constexpr guint kShift = GDK_SHIFT_MASK;
  // With Shift held the key value is the capital letter, so those rows use capitals. Shift is
  // accepted for C and V, turns undo into redo for Z, and leaves Y and A without a command.
  const Case cases[] = {
      {GDK_KEY_z, kCtrl, WEBKIT_EDITING_COMMAND_UNDO},
      {GDK_KEY_Z, kCtrl | kShift, WEBKIT_EDITING_COMMAND_REDO},
      {GDK_KEY_y, kCtrl, WEBKIT_EDITING_COMMAND_REDO},
      {GDK_KEY_x, kCtrl, WEBKIT_EDITING_COMMAND_CUT},
      {GDK_KEY_c, kCtrl, WEBKIT_EDITING_COMMAND_COPY},
      {GDK_KEY_C, kCtrl | kShift, WEBKIT_EDITING_COMMAND_COPY},
      {GDK_KEY_v, kCtrl, WEBKIT_EDITING_COMMAND_PASTE},
      {GDK_KEY_V, kCtrl | kShift, WEBKIT_EDITING_COMMAND_PASTE},
      {GDK_KEY_a, kCtrl, WEBKIT_EDITING_COMMAND_SELECT_ALL},
      // Num Lock held does not change the key.
      {GDK_KEY_z, kCtrl | GDK_MOD2_MASK, WEBKIT_EDITING_COMMAND_UNDO},
      {GDK_KEY_z, 0, nullptr},
      {GDK_KEY_z, kCtrl | GDK_MOD1_MASK, nullptr},
      {GDK_KEY_Y, kCtrl | kShift, nullptr},
      {GDK_KEY_A, kCtrl | kShift, nullptr},
      {GDK_KEY_w, kCtrl, nullptr},
      {GDK_KEY_q, kCtrl, nullptr},
  };
  for (const auto& test : cases) {
    auto command = editing_command_for(test.keyval, GdkModifierType(test.state));
    // Names the key in a failure message, but not its modifiers, so the rows for z look alike
    // there.
    SCOPED_TRACE(gdk_keyval_name(test.keyval));
    if (!test.command) {
      EXPECT_FALSE(command.has_value());
    } else {
      ASSERT_TRUE(command.has_value());
      EXPECT_STREQ(*command, test.command);
    }
  }
}

}  // namespace
}  // namespace quirel
