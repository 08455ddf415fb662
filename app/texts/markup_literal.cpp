// markup_literal.cpp --- outside text made inert inside mark-up
#include "app/texts/markup_literal.h"

FXWString markupLiteral(const FXWString& text) {
  FXWString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    out.append(c);
    if (c == u'<') out.append(static_cast<char16_t>(0x200B));
  }
  return out;
}
