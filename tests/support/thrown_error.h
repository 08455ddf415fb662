// What a call throws, for tests that check the engine's error table.
#pragma once

#include <functional>
#include <string>

#include "engine/base/error.h"

namespace stvtest {

// The table entry of the error `f` throws; nullptr when it throws none.
inline const volcore::ErrorEntry* thrown_entry(const std::function<void()>& f) {
  try {
    f();
  } catch (const volcore::Error& e) {
    return e.entry();
  }
  return nullptr;
}

// The text of the error `f` throws; "no error" when it throws none.
inline std::string thrown_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const volcore::Error& e) {
    return e.text();
  }
  return "no error";
}

}  // namespace stvtest
