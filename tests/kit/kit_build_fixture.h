// kit_build_fixture.h --- a running stvkit taken to its build pages, and the boxes its builds show
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "builder/app/builder_titles.h"
#include "library/fxwstring_fox.h"
#include "tests/kit/kit_fixture.h"
#include "ui/dialogs/message_box_buttons.h"

namespace kittest {

// The status and progress windows.
constexpr Size kStatus{350, 60};

inline std::string Title(uint32_t id) { return toFXString(Text(id)).text(); }

// The reference sizes of the builds' boxes.
inline Size Info(uint32_t id, const std::string& argument = "") {
  return BoxSize(MSG_INFORMATION, Text(id, argument), mb::kOk, FXWString(builder_title()));
}
inline Size Error(uint32_t id, const std::string& argument = "", uint32_t buttons = mb::kOk) {
  return BoxSize(MSG_ERROR, Text(id, argument), buttons);
}
inline Size Confirmation(uint32_t id) { return BoxSize(MSG_CONFIRMATION, Text(id), mb::kYes | mb::kNo); }

class KitBuild : public ::testing::Test {
 protected:
  KitWorld world;
  const std::string error = Title(861);
  const std::string confirmation = Title(860);

  // The wizard taken `nexts` pages on; 0 when a page did not come.
  unsigned long ToPage(int nexts) {
    unsigned long wizard = WaitForWindow(BuilderTitle(), Size{600, 440});
    for (int i = 0; i < nexts && wizard != 0; ++i) {
      if (!NextPage(wizard, "page" + std::to_string(i + 1))) return 0;
    }
    return wizard;
  }

  // Welcome -> drives, the recorder's row chosen -> insert CD.
  unsigned long ToRecorderPage() {
    unsigned long wizard = ToPage(1);
    if (wizard == 0) return 0;
    Click(wizard, 60, 141);
    return NextPage(wizard, "recorder-chosen") ? wizard : 0;
  }
};

}  // namespace kittest
