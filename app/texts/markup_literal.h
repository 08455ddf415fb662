// markup_literal.h --- outside text placed into a mark-up message as plain text
#pragma once

#include "library/fxwstring.h"

// `text` with a zero-width space (U+200B) after every "<", so that a file
// name, a label or an archive name formatted into a mark-up message shows as
// written and can never open a tag or a link.
FXWString markupLiteral(const FXWString& text);
