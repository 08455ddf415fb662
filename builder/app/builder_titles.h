// builder_titles.h --- the builder's product titles and its ids for the framework's texts
#pragma once

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/app/ui_texts.h"

// Catalogue texts of the builder's catalogue (the product's two words joined
// by a no-break space).
const char16_t* product_title();  // "Korvane Stavemark"
const char16_t* builder_title();  // "... Rescue Media Builder"
const char16_t* setup_title();    // "... Setup"

// Message `id` with {0} replaced by `argument`.
FXWString builder_message(uint32_t id, const FXWString& argument = FXWString());

// The builder's ids for the texts the framework's widgets show.
extern const UiTextTable builderProgramTexts;
