// file_type_desc.h --- FXKFileTypeDesc: icons, description and preview of one kind of entry
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

class FXKFileBrowser;
class FXKFilePreview;

// Builds the preview widget for entries of a type inside `parent`.
typedef FXKFilePreview* (*FXKPreviewFactory)(FX::FXComposite* parent, FXKFileBrowser* browser);

// Which entries a description applies to.
constexpr uint32_t FILETYPE_FILES = 0x01;
constexpr uint32_t FILETYPE_FOLDERS = 0x02;  // type 7
constexpr uint32_t FILETYPE_DRIVES = 0x04;   // types 8 to 15

struct FXKFileTypeDesc {
  FXWString pattern;  // lower case: it is matched against the lower-cased name
  FX::FXIcon* closedIcon = nullptr;
  FX::FXIcon* openIcon = nullptr;
  FXWString description;
  FXKPreviewFactory previewFactory = nullptr;  // null: the generic preview
  uint32_t appliesTo = FILETYPE_FILES;
};
