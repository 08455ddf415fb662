// user_operation.h --- FXKUserDAOperation: numbered objects the engine's journal can call back
//
// The user interface may hand such an object to the engine's journal; the
// engine's confirm, release and fetch hooks reach it by its number or key.
// Construction gives the lowest number from 1 up that no registered object
// has; destruction unregisters; objects still registered at program end are
// deleted then.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

class FXKUserDAOperation {
 public:
  FXKUserDAOperation();
  virtual ~FXKUserDAOperation();
  FXKUserDAOperation(const FXKUserDAOperation&) = delete;
  FXKUserDAOperation& operator=(const FXKUserDAOperation&) = delete;

  virtual uintptr_t fetchValue() { return 0; }
  // Writes the operation's name for the summary list (nothing by default).
  virtual void describe(FXWString& text) {}
  virtual bool confirm(uint32_t first, uint32_t second) { return true; }

  uint32_t number = 0;
  uint32_t key = 0;

  static FXKUserDAOperation* findByNumber(uint32_t number);
  static FXKUserDAOperation* findByKey(uint32_t key);
};
