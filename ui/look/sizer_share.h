// sizer_share.h --- how the sizer slider splits a total at its head, and its texts
#pragma once

#include <string>

// value x total / (high - low), in 64 bits (the value is not offset by low);
// 0 when the range is empty or inverted.
int sizerShare(int value, int total, int low, int high);

// The pattern with "%d" replaced by `number` and "%%" by "%"; any other
// character, and any other conversion, is copied as it stands.
std::string fillSizerPattern(const std::string& pattern, int number);
