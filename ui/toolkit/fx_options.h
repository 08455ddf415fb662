// fx_options.h --- joining the toolkit's option flags
#pragma once

#include <fx.h>

#include <type_traits>

// The toolkit declares its option flags (LAYOUT_*, FRAME_*, JUSTIFY_*, ...) in
// separate unnamed enumerations, and C++20 deprecates `|` between two
// different enumerations. This joins flags of any of them, or options already
// joined, into the FXuint a widget takes.
template <typename... Flags>
constexpr FX::FXuint fxOptions(Flags... flags) {
  static_assert(((std::is_enum_v<Flags> || std::is_integral_v<Flags>) && ...), "option flags only");
  return (FX::FXuint{0} | ... | static_cast<FX::FXuint>(flags));
}
