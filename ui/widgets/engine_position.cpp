// engine_position.cpp --- the option-stack group around a widget's walk
#include "ui/widgets/engine_position.h"

#include "engine/command/session.h"

EnginePosition::EnginePosition(std::initializer_list<uint8_t> saved) {
  engineCommand(44, 103);
  for (uint8_t code : saved) engineCommand(44, code);
}

EnginePosition::~EnginePosition() { engineCommand(43, 103); }
