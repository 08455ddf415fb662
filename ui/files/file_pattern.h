// file_pattern.h --- FXKFilePattern: one line of a file browser's filter text, and wildcard matching
#pragma once

#include <vector>

#include "library/fxwstring.h"

class FXKFilePattern {
 public:
  FXKFilePattern() = default;
  // "Image Archives (*.vkz)": the patterns are read between the first '('
  // and the next ')' (or the end of the line), separated by ';'.
  explicit FXKFilePattern(const FXWString& line);

  // True when the upper-cased name matches one of the patterns; a line
  // without patterns matches nothing.
  bool matches(const FXWString& name) const;

  FXWString label;                 // the line as it stands
  std::vector<FXWString> patterns;  // upper-cased
  FXWString defaultExtension;      // "vkz": after the last '.' of the first pattern with a dot
};

// The toolkit's file-name wildcard match ('*', '?', "[...]", alternatives
// with ',' or '|'; no escapes) of a name against a pattern, both taken as
// they are.
bool matchesWildcard(const FXWString& pattern, const FXWString& name);
