// file_pattern.cpp --- filter lines and the wildcard match through the toolkit
#include "ui/files/file_pattern.h"

#include <fx.h>

// Reads the wildcards out of a filter line and matches names against them without regard to case,
// by upper-casing both sides before the toolkit compares them.
FXKFilePattern::FXKFilePattern(const FXWString& line) : label(line) {
  int32_t open = line.indexOf(u'(');
  if (open >= 0) {
    FXWString current;
    for (int32_t i = open + 1; i < line.length() && line.charAt(i) != u')'; ++i) {
      char16_t c = line.charAt(i);
      if (c == u';') {
        // Empty pieces are dropped: "(*.a;;*.b)" gives two patterns.
        if (!current.isEmpty()) patterns.push_back(current);
        current.remove();
      } else {
        current.append(c);
      }
    }
    if (!current.isEmpty()) patterns.push_back(current);
  }
  for (FXWString& pattern : patterns) {
    int32_t dot = pattern.lastIndexOf(u'.');
    // Taken before the upper-casing below, so the extension keeps its case: "(*.vkz;*.Txt)" gives
    // "vkz", while the patterns become "*.VKZ" and "*.TXT".
    if (defaultExtension.isEmpty() && dot >= 0) defaultExtension = FXWString(icu::UnicodeString(pattern, dot + 1));
    pattern.toUpper();
  }
}

bool FXKFilePattern::matches(const FXWString& name) const {
  FXWString upper(name);
  upper.toUpper();
  for (const FXWString& pattern : patterns)
    if (matchesWildcard(pattern, upper)) return true;
  return false;
}

bool matchesWildcard(const FXWString& pattern, const FXWString& name) {
  return FX::fxfilematch(pattern.toUtf8().c_str(), name.toUtf8().c_str(),
                         FX::FILEMATCH_FILE_NAME | FX::FILEMATCH_NOESCAPE);
}
