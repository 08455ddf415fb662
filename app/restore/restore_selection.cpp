// restore_selection.cpp --- restore steps as engine edits, recorded group by group
//
// Notes: every change the user makes is first tried on the engine's edit and
// checked (query 173); only a value that fits is recorded, inside a named
// group framed by command 105, so that Back can step the journal back by
// exactly one choice. Outside those frames the program's session records
// nothing, so trying a value leaves no trace in the journal.
#include "app/restore/restore_selection.h"

#include <utility>
#include <vector>

#include "app/restore/drive_letter_box.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/widgets/journal_step.h"
#include "ui/widgets/partition_texts.h"

namespace {

// The name of every recorded restore group.
constexpr uint32_t kRestoringText = 1224;
// Command 36's argument for the partition of the open edit.
constexpr uintptr_t kEditedPartition = 1;

uint32_t query32(uint8_t code) { return static_cast<uint32_t>(engineQuery(code)); }
void command(uint8_t code, uintptr_t arg = 0) { engineCommand(code, arg); }

bool editFits() { return engineQuery(173) != 0; }

// Sends an edit value; false when the engine refused it. A refused value
// leaves the edit's last placement in place, which query 173 still finds
// valid, so the refusal is read from the status.
bool tryValue(uint8_t code, uintptr_t arg) {
  engineCommand(code, arg);
  return engineQuery(volcore::kQueryStatus) == volcore::kStatusOk;
}

// Step 4 of fitting: the edit as it is, then with the other partition type,
// which stays only when `keep` and it fits.
bool fitsEitherType(bool keep) {
  if (editFits()) return true;
  const uintptr_t primary = engineQuery(68);
  command(68, primary != 0 ? 0 : 1);
  const bool fits = editFits();
  if (!(keep && fits)) command(68, primary);
  return fits;
}

// The first partition of `disk` from `sector` on becomes current: the one
// an edit placed there (a logical one lies just behind its own table).
void selectPartitionAt(uint32_t disk, uint32_t sector) {
  command(30, disk);
  command(35, 0);
  for (;;) {
    command(12);
    if (engineQuery(35) == 0) return;
    if (engineQuery(181) != 0 && query32(56) >= sector) return;
  }
}

}  // namespace

RestoreItem* RestoreItemList::get(int32_t index) {
  if (index < 0 || index >= count_) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

bool RestoreItemList::append(const RestoreItem* item) {
  if (item == nullptr || count_ >= kCapacity) return false;
  items_[static_cast<size_t>(count_++)] = *item;
  return true;
}

void RestoreItemList::clear(int32_t index) {
  if (index < 0 || index >= count_) return;
  items_[static_cast<size_t>(index)] = RestoreItem();
  --count_;
}

void RestoreItemList::clearAll() {
  for (int32_t i = 0; i < count_; ++i) items_[static_cast<size_t>(i)] = RestoreItem();
  count_ = 0;
}

RestoreSelection::RestoreSelection(RestoreSelectionHost host, int32_t& resizeChoice, int32_t& partitionKindChoice,
                                   int32_t& letterChoice, char& driveLetter)
    : host_(std::move(host)),
      resizeChoice_(resizeChoice),
      partitionKindChoice_(partitionKindChoice),
      letterChoice_(letterChoice),
      driveLetter_(driveLetter) {}

void RestoreSelection::reset() {
  restoreSources.clear();
  targetSelection.clear();
  restoreTargets.clear();
  restoreItems.clearAll();
  stepStored_ = false;
}

bool RestoreSelection::lastSourceIsDisk() {
  PartitionSelectionItem s;
  return restoreSources.get(restoreSources.getCount() - 1, s) && s.isDisk;
}

bool RestoreSelection::targetDiskHasPartitions() {
  PartitionSelectionItem t;
  if (!targetSelection.get(0, t) || !t.isDisk) return false;
  command(44, 103);
  command(44, 36);
  command(30, static_cast<uint32_t>(t.disk));
  command(35, 0);
  bool found = false;
  for (;;) {
    command(12);
    if (engineQuery(35) == 0) break;
    if (engineQuery(181) != 0) {
      found = true;
      break;
    }
  }
  command(43, 103);
  return found;
}

void RestoreSelection::clearSourceMarks() {
  command(4);
  command(29, 0);
  for (;;) {
    command(13);
    if (engineQuery(35) == 0) break;
    if (engineQuery(181) != 0) command(47, 0);
  }
}

bool RestoreSelection::offerSourcePartitions(bool includeChosen) {
  if (host_.setShowChosen) host_.setShowChosen(!includeChosen);
  clearSourceMarks();
  command(11);
  command(29, 0);
  for (;;) {
    command(13);
    if (engineQuery(35) == 0) break;
    if (engineQuery(181) == 0 || engineQuery(5) == 0) continue;
    if (!includeChosen && restoreSources.find(static_cast<int>(query32(36)), false) != -1) continue;
    command(47, 1);
  }
  host_.openArchive();
  return true;
}

bool RestoreSelection::addRestoreItem(bool storeItem) {
  PartitionSelectionItem s;
  if (!restoreSources.get(restoreSources.getCount() - 1, s)) return false;
  if (s.isDisk) return true;
  // A new step needs room before the engine takes its source.
  const bool replace = storeItem && stepStored_ && restoreItems.count() > 0;
  if (storeItem && !replace && restoreItems.count() >= RestoreItemList::kCapacity) return false;
  command(11);
  command(36, static_cast<uintptr_t>(s.objectNumber));
  RestoreItem item;
  item.sourceIsPartition = query32(181);
  if (item.sourceIsPartition != 0 && engineCommand(89, 1) == 0) return false;
  item.sourceDisk = query32(30);
  item.sourcePosition = query32(56);
  item.sourceObject = engineQuery(36);
  item.viewDisk = query32(97);
  item.fileSystemKind = static_cast<uint8_t>(engineQuery(62));
  item.sourceAttribute = query32(179);
  item.primary = query32(68);
  item.driveLetter = query32(39);
  const uint8_t letter = static_cast<uint8_t>(item.driveLetter);
  item.letterChoice = letter >= 'C' && letter <= 'Z' ? 1 : 0;
  command(8);
  item.editKind = query32(121);
  if (item.fileSystemKind == 0 || item.editKind != 0) resizeChoice_ = 1;
  made_ = item;
  if (!storeItem) return true;
  if (replace) {
    *restoreItems.last() = item;
  } else {
    restoreItems.append(&item);
    stepStored_ = true;
  }
  return true;
}

bool RestoreSelection::applyRestoreKind() {
  RestoreItem* i = current();
  if (i == nullptr) return true;
  if (resizeChoice_ == 0) {
    command(62, i->fileSystemKind);
    i->editKind = i->fileSystemKind;
  }
  i->editObject = engineQuery(35);
  return true;
}

bool RestoreSelection::placeRestoreEdit(uintptr_t object, bool keep, uint32_t kind) {
  const uintptr_t a = engineQuery(54), b = engineQuery(56), c = engineQuery(70);
  const bool onPartition = engineQuery(181) != 0;
  const uintptr_t p = onPartition ? engineQuery(36) : 0;
  command(35, object);
  if (onPartition) {
    command(55, p);
  } else {
    command(54, a);
    command(56, b);
    if (engineQuery(167) > c) command(70, c);
    command(68, engineQuery(68));
  }
  bool fits = fitsEitherType(keep);
  if (!fits) {
    command(62, kind != 0 ? 5 : 0);
    fits = fitsEitherType(keep);
    if (!fits && kind != 0) {
      command(62, 0);
      fits = fitsEitherType(keep);
    }
  }
  if (!(keep && fits)) command(62, kind);
  return fits;
}

bool RestoreSelection::markPartitionTargets() {
  RestoreItem* i = current();
  if (i == nullptr) return true;
  uintptr_t archivePartition = 0;
  const FXWString path = host_.archivePath ? host_.archivePath() : FXWString();
  if (!path.isEmpty()) {
    host_.clearDiskSelection();
    command(42, reinterpret_cast<uintptr_t>(path.text()));
    archivePartition = engineQuery(36);
  }
  command(35, i->editObject);
  command(4);
  // The walks mark in place: the objects are collected first, so that
  // trying the edit in one of them cannot move the walk.
  for (const uint8_t walk : {uint8_t{181}, uint8_t{177}}) {
    std::vector<std::pair<uintptr_t, uintptr_t>> objects;  // object, its handle
    command(29, 0);
    for (;;) {
      command(13);
      const uintptr_t object = engineQuery(35);
      if (object == 0) break;
      if (engineQuery(walk) != 0) objects.emplace_back(object, walk == 181 ? engineQuery(36) : 0);
    }
    for (const auto& [object, handle] : objects) {
      if (walk == 181) {
        if (handle == archivePartition && archivePartition != 0) continue;
        bool earlier = false;
        for (int32_t n = 0; n + 1 < restoreItems.count(); ++n)
          if (restoreItems.get(n)->destination == handle) earlier = true;
        if (earlier) continue;
      }
      command(35, object);
      const bool fits = placeRestoreEdit(i->editObject, false, i->editKind);
      command(55, 0);
      command(35, object);
      if (fits) command(20);
    }
  }
  return true;
}

bool RestoreSelection::markDiskTargets() {
  PartitionSelectionItem s;
  if (!restoreSources.get(restoreSources.getCount() - 1, s) || !s.isDisk) return false;
  command(30, static_cast<uint32_t>(s.disk));
  const uintptr_t need = engineQuery(149), g1 = engineQuery(192), g2 = engineQuery(193);
  host_.clearDiskSelection();
  uintptr_t archiveDisk = 0;
  bool haveArchiveDisk = false;
  const FXWString path = host_.archivePath ? host_.archivePath() : FXWString();
  if (!path.isEmpty()) {
    command(42, reinterpret_cast<uintptr_t>(path.text()));
    // A path on no local partition lies on no local disk either.
    haveArchiveDisk = engineQuery(36) != 0;
    archiveDisk = engineQuery(30);
  }
  command(44, 103);
  command(44, 95);
  command(95, engineQuery(27));
  const uintptr_t n = engineQuery(153);
  command(30, 0);
  for (uintptr_t d = 0; d < n; ++d) {
    command(87, 1);
    const bool choosable = engineQuery(145) != 0 && engineQuery(149) >= need && engineQuery(192) == g1 &&
                           engineQuery(193) == g2 && !(haveArchiveDisk && engineQuery(30) == archiveDisk);
    command(32, choosable ? 1 : 0);
  }
  command(43, 103);
  return true;
}

bool RestoreSelection::restoreStepGroup(const std::function<void()>& commands) {
  command(105, 0);
  command(40, reinterpret_cast<uintptr_t>(messageText(kRestoringText)));
  commands();
  command(105, 1);
  return true;
}

bool RestoreSelection::partitionGroup(const std::function<void()>& commands) {
  // A value recorded after the edit was ended begins a new edit of the
  // current partition: that must be the restored one, and it stays current
  // for the pages that follow.
  RestoreItem* i = current();
  if (i != nullptr && i->destination != 0) command(36, i->destination);
  restoreStepGroup(commands);
  if (i != nullptr && i->destination != 0) command(36, i->destination);
  return true;
}

bool RestoreSelection::acceptDestination() {
  PartitionSelectionItem t;
  if (!targetSelection.get(0, t)) return false;
  if (t.isDisk) return restoreTargets.add(&t);
  RestoreItem* i = current();
  if (i == nullptr) return false;
  command(30, i->sourceDisk);
  command(36, i->sourceObject);
  command(11);
  command(8);
  command(104, 1);
  applyRestoreKind();
  if (!t.unallocated) {
    command(36, static_cast<uintptr_t>(t.objectNumber));
  } else {
    command(30, static_cast<uint32_t>(t.disk));
    command(33, t.start);
  }
  if (engineQuery(181) != 0) {
    if (engineCommand(89, 1) == 0) return false;
    i->replacedPartition = engineQuery(36);
  }
  placeRestoreEdit(i->editObject, true, 0);
  command(11);
  restoreStepGroup([i] {
    command(30, i->sourceDisk);
    command(36, i->sourceObject);
    command(8);
    command(21);
  });
  // The engine leaves the source current after the group; the later pages
  // work on the restored partition, found where the edit placed it.
  selectPartitionAt(static_cast<uint32_t>(t.disk), query32(166));
  i->fileSystemKind = static_cast<uint8_t>(engineQuery(121));
  i->destination = engineQuery(36);
  i->freeBefore = i->size = 0;
  i->primary = query32(68);
  return restoreTargets.add(&t);
}

bool RestoreSelection::withdrawDestination() {
  PartitionSelectionItem t;
  const bool disk = targetSelection.get(0, t) && t.isDisk;
  if (disk) {
    if (restoreTargets.getCount() > 0) restoreTargets.remove(restoreTargets.getCount() - 1);
    markDiskTargets();
  } else {
    undoLastEdit(false);
    if (RestoreItem* i = current()) {
      if (i->replacedPartition != 0) {
        command(36, i->replacedPartition);
        command(89, 0);
      }
      if (i->sourceIsPartition != 0) {
        command(36, i->sourceObject);
        command(89, 0);
      } else {
        command(33, i->sourcePosition);
      }
    }
    if (restoreTargets.getCount() > 0) restoreTargets.remove(restoreTargets.getCount() - 1);
    addRestoreItem(false);
    applyRestoreKind();
    markPartitionTargets();
  }
  host_.clearDiskSelection();
  return true;
}

bool RestoreSelection::withdrawRestoreStep() {
  PartitionSelectionItem s;
  if (restoreSources.get(restoreSources.getCount() - 1, s) && !s.isDisk && stepStored_ &&
      restoreItems.count() > 0) {
    restoreItems.clear(restoreItems.count() - 1);
  }
  stepStored_ = false;
  command(11);
  host_.openArchive();
  if (host_.setShowChosen) host_.setShowChosen(false);
  return true;
}

bool RestoreSelection::applyPartitionType() {
  RestoreItem* i = current();
  if (i == nullptr) return true;
  if (engineQuery(182) != 0) {
    i->typeFixed = 1;
    return true;
  }
  i->typeFixed = 0;
  i->primary = partitionKindChoice_ == 0 ? 1 : 0;
  const bool fits = tryValue(68, i->primary) && editFits();
  command(11);
  if (fits) {
    const uint32_t primary = i->primary;
    return partitionGroup([primary] { command(68, primary); });
  }
  FXWString text;
  formatMessage2(text, FXWString(messageText(412)), FXFormattable(FXWString(messageText(i->primary ? 1008 : 1007))),
                 FXFormattable());
  if (host_.showError) host_.showError(text);
  return false;
}

bool RestoreSelection::applyFileSystem() {
  RestoreItem* i = current();
  if (i == nullptr) return true;
  const uint8_t kind = host_.chosenFileSystem ? host_.chosenFileSystem() : i->fileSystemKind;
  i->fileSystemKind = kind;
  const bool taken = tryValue(62, kind);
  const bool fits = tryValue(58, 0) && taken && editFits();
  command(11);
  if (fits) {
    return partitionGroup([kind] {
      command(62, kind);
      command(58, 0);
    });
  }
  FXWString text;
  formatMessage2(text, FXWString(messageText(405)), FXFormattable(FXWString(fileSystemName(kind, 0))),
                 FXFormattable());
  if (host_.showError) host_.showError(text);
  return false;
}

bool RestoreSelection::applyPartitionSize() {
  RestoreItem* i = current();
  if (i == nullptr) return true;
  if (!editFits()) {
    if (host_.showError) host_.showError(FXWString(messageText(413)));
    return false;
  }
  command(11);
  partitionGroup([] { command(21); });
  if (host_.chosenSize) host_.chosenSize(i->freeBefore, i->size);
  return true;
}

bool RestoreSelection::needsLetterPage() {
  host_.clearDiskSelection();
  return engineQuery(116) != 0 && restoreFreeLetters() != 0;
}

bool RestoreSelection::applyDriveLetter() {
  RestoreItem* i = current();
  if (i == nullptr) return true;
  i->letterChoice = static_cast<uint32_t>(letterChoice_);
  i->driveLetter = static_cast<uint8_t>(driveLetter_);
  command(11);
  if (i->letterChoice == 1 && i->destination != 0) {
    // A letter is a property of the partition it is sent to, not a value
    // of the edit: a replay sends it to whatever is current then, and the
    // restore's partition exists only inside its copy edit until Proceed
    // commits it. The group therefore names "the partition being edited",
    // which needs the restored partition under an edit while it is recorded.
    const uint8_t letter = static_cast<uint8_t>(driveLetter_);
    command(36, i->destination);
    command(7);
    restoreStepGroup([letter] {
      command(36, kEditedPartition);
      command(39, letter);
    });
    command(11);
    command(36, i->destination);
  }
  return true;
}

bool RestoreSelection::restoreWholeDisk() {
  PartitionSelectionItem t, s;
  if (!restoreTargets.get(restoreTargets.getCount() - 1, t) || !t.isDisk) return true;
  if (!restoreSources.get(restoreSources.getCount() - 1, s)) return true;
  command(30, static_cast<uint32_t>(t.disk));
  if (engineCommand(86, 1) == 0) return false;
  const uint32_t target = static_cast<uint32_t>(t.disk), source = static_cast<uint32_t>(s.disk);
  return restoreStepGroup([target, source] {
    command(30, target);
    command(28, source);
  });
}

bool RestoreSelection::undoLastEdit(bool beginNew) {
  command(104, 0);
  refreshDiskList(false, false);
  if (beginNew) {
    // The replay leaves the source of the last group current; the edit
    // resumed is the restored partition's (its number is the same after a
    // replay, as the journal's own selections rely on).
    if (RestoreItem* i = current(); i != nullptr && i->destination != 0) command(36, i->destination);
    command(7);
  }
  return true;
}

void RestoreSelection::enterTypePage() {
  RestoreItem* i = current();
  if (i == nullptr) return;
  if (engineQuery(182) == 0) command(68, i->primary);
  partitionKindChoice_ = i->primary != 0 ? 0 : 1;
}

void RestoreSelection::enterFileSystemPage() {
  if (RestoreItem* i = current()) command(62, i->fileSystemKind);
}

void RestoreSelection::enterSizePage() { command(104, 1); }

void RestoreSelection::enterLetterPage() {
  RestoreItem* i = current();
  if (i == nullptr) return;
  letterChoice_ = static_cast<int32_t>(i->letterChoice);
  driveLetter_ = static_cast<char>(i->driveLetter & 0xFF);
}
