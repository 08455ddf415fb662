// partition_texts.cpp --- kind names, type numbers and the combined partition text
#include "ui/widgets/partition_texts.h"

#include "engine/command/labels.h"
#include "engine/disk/partition_type.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/app/ui_texts.h"

// Turns file-system kinds, partition type bytes and drive letters into display text.
// partitionKindText builds on the two functions before it, choosing between the kind's name, a
// message that combines kind and type, and the type number alone.
const char16_t* fileSystemName(int kind, int hint) {
  UiText text = UiText::FsUnknown;
  switch (kind) {
    case 0: text = UiText::FsNone; break;
    case 1: text = UiText::FsReiserFs; break;
    case 2: text = UiText::FsExt3; break;
    case 3: text = UiText::FsExt2; break;
    case 4: text = UiText::FsNtfs; break;
    case 5: text = hint == 12 ? UiText::FsFat12 : UiText::FsFat16; break;
    case 6: text = UiText::FsFat32; break;
    case 7: text = UiText::FsLinuxSwap; break;
    default: break;
  }
  return messageText(uiTextId(text));
}

FXWString partitionTypeNumberText(uint8_t type) {
  FXWString text;
  text.format(u"0x%x", static_cast<unsigned>(type));
  const FXWString name = partitionTypeString(type);
  if (!name.isEmpty()) text = text + u" (" + name + u")";
  return text;
}

FXWString partitionKindText(uint8_t type, uint8_t kind) {
  if (volcore::partitionTypeMatchesFsKind(kind, type)) {
    // The fixed hint of 16 makes kind 5 read as FAT16 here, even on a FAT12 volume.
    FXWString text(fileSystemName(kind, 16));
    if (volcore::isLbaPartitionType(type)) text.append(u" (LBA)");
    return text;
  }
  // Kind 0 with a type that implies a file system counts as a disagreement too, so both parts are
  // shown. The bare number remains only when neither side points to a file system.
  if (kind != 0 || volcore::fsKindForPartitionType(type) != 0) {
    FXWString text;
    formatMessage2(text, uiText(UiText::FsAndPartitionType), FXWString(fileSystemName(kind, 16)),
                   partitionTypeNumberText(type));
    return text;
  }
  return partitionTypeNumberText(type);
}

bool isHardDiskLetter(uint8_t letter) { return letter >= 'C' && letter <= 'Z'; }
