// text_ellipsis.h --- shortening a text to a pixel width, optionally with "..."
#pragma once

#include <fx.h>

#include <functional>

#include "library/fxwstring.h"

// The width of a text in pixels.
using TextWidth = std::function<int32_t(const FXWString&)>;

// The whole text when it fits `maxWidth`; otherwise its longest leading part
// that fits (beside "..." when `withEllipsis`), followed by "..." when
// `withEllipsis`. When not even one character fits beside the dots, "...".
FXWString fitTextWithEllipsis(const FXWString& text, const TextWidth& width, int32_t maxWidth, bool withEllipsis);
FXWString fitTextWithEllipsis(const FXWString& text, FX::FXFont* font, int32_t maxWidth, bool withEllipsis);
