// fxwstring_fox.h --- FXWString at the toolkit's boundary: FXStream serialisation and FXString (UTF-8)
//
// Header-only, so that the library itself does not link the toolkit; code
// that includes this header builds with the toolkit's include path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <cstdarg>

#include <fxver.h>
#include <fxdefs.h>
#include <FXHash.h>
#include <FXStream.h>
#include <FXString.h>

#include "library/fxwstring.h"

// Writes the length as a 32-bit integer, then the code units (none for the
// empty string).
inline FX::FXStream& operator<<(FX::FXStream& store, const FXWString& s) {
  FX::FXint n = s.length();
  store << n;
  if (n != 0) {
    // Copy to the toolkit's unit type rather than alias char16_t storage.
    std::vector<FX::FXushort> units(s.getBuffer(), s.getBuffer() + n);
    store.save(units.data(), static_cast<FX::FXuval>(n));
  }
  return store;
}

// Reads a 32-bit length and that many code units and appends them to `s`
// (the target is not cleared). The length is untrusted: a negative one marks
// the stream as badly formatted, and units are read in bounded chunks so a
// short stream stops early instead of sizing a huge buffer.
inline FX::FXStream& operator>>(FX::FXStream& store, FXWString& s) {
  FX::FXint n = 0;
  store >> n;
  if (store.status() != FX::FXStreamOK) return store;
  if (n < 0) {
    store.setError(FX::FXStreamFormat);
    return store;
  }
  constexpr FX::FXint kChunk = 4096;
  std::vector<FX::FXushort> units(static_cast<size_t>(std::min(n, kChunk)));
  while (n > 0) {
    FX::FXint take = std::min(n, kChunk);
    store.load(units.data(), static_cast<FX::FXuval>(take));
    if (store.status() != FX::FXStreamOK) break;
    for (FX::FXint i = 0; i < take; ++i) s.append(static_cast<char16_t>(units[i]));
    n -= take;
  }
  return store;
}

// The toolkit speaks UTF-8: the one place where text crosses over.
inline FX::FXString toFXString(const FXWString& s) {
  std::string utf8 = s.toUtf8();
  return FX::FXString(utf8.data(), static_cast<FX::FXint>(utf8.size()));
}

inline FXWString fromFXString(const FX::FXString& s) {
  return FXWString::fromUtf8(std::string_view(s.text(), static_cast<size_t>(s.length())));
}
