// engine_position.h --- keeps the engine's current disk and object across a widget's walk
//
// Widgets read the engine by moving its current disk and object; they must
// leave both as they found them. The guard opens a group on the engine's option
// stack (44 with 103), saves the values named (27 current computer, 30
// current disk, 35 current object, 95 the computer filter, 97 the listed
// disk) and restores the whole group at scope end (43 with 103), the last
// saved first. Selecting a disk drops the engine's current object, and
// selecting a computer drops both: name 35 before 30 before 27, so that each
// is put back before what belongs to it.
#pragma once

#include <cstdint>
#include <initializer_list>

class EnginePosition {
 public:
  explicit EnginePosition(std::initializer_list<uint8_t> saved);
  ~EnginePosition();
  EnginePosition(const EnginePosition&) = delete;
  EnginePosition& operator=(const EnginePosition&) = delete;
};
