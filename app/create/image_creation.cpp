// image_creation.cpp --- the create branch's set-up: imaged items, archive writer, compression, comments, password
//
// Notes:
// - The writer is made when page 11 is entered and handed to the engine by
//   the commit (command 77), which destroys it whatever the outcome; the
//   wizard forgets it at that moment. Going back from page 11 deletes a
//   writer that was never handed over.
// - A writer creates its first volume only when the engine writes, so a
//   folder that cannot take files would be found only then, with the
//   engine's marks set and nothing reported. The folder is therefore tried
//   with a new file of its own (never one that exists) before the writer is
//   made, and page 10 says why when there is none.
// - Command 80 copies the compression record; it lives on the stack here.
#include "app/create/image_creation.h"

#include <string.h>

#include <memory>
#include <utility>

#include "app/wizard/archive_holder.h"
#include "app/commit/media_prompt.h"
#include "app/texts/password_text.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "backup/cd/cd_archive_writer.h"
#include "backup/cd/recorder_folder.h"
#include "engine/command/session.h"
#include "host/file_object.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "ui/dialogs/message_box.h"
#include "ui/files/file_browser.h"
#include "ui/files/select_drive_browser.h"
#include "ui/widgets/partition_selection.h"
#include "ui/wizard/wizard_item.h"

namespace {

// The recorder program takes its device as at most 15 bytes and a zero.
constexpr int32_t kRecorderAddressSize = 16;
constexpr int32_t kPasswordTextSize = 256;
constexpr int kProbeAttempts = 8;

// What the builder's SetPassword receives, as the archive keeps it.
struct PasswordRecord {
  uint32_t reserved = 0;
  uint32_t length = 0;
  char text[kPasswordTextSize] = {};
};

// The compression record of command 80: level and chunk size.
struct CompressionRecord {
  uint32_t level;
  uint32_t chunkSize;
};
static_assert(sizeof(CompressionRecord) == 8, "command 80 copies eight bytes");

MediaPrompt* promptOf(ArchiveHolder* holder) {
  return holder != nullptr && holder->application != nullptr ? holder->application->getMediaPrompt() : nullptr;
}

// Whether the folder that holds `prefix` (which may carry a path) inside
// `fileSpace` takes a new file: one of its own is created and deleted.
uint8_t probeFolder(o_dir* fileSpace, const FXWString& prefix) {
  FXWString path(prefix);
  const char16_t* rest = path.text();
  std::unique_ptr<o_dir> folder(fileSpace->open_path(&rest));
  if (!folder) return fileSpace->status != status_ok ? fileSpace->status : status_not_found;
  uint8_t status = status_cannot_create;
  for (int n = 0; n < kProbeAttempts; ++n) {
    FXWString name(rest);
    name.append(u'~').append(static_cast<char16_t>(u'0' + n)).append(FXWString(u".tmp"));
    std::unique_ptr<o_file> probe(folder->create_new(name.text()));
    if (probe) {
      probe.reset();
      folder->delete_file(name.text());
      return status_ok;
    }
    if (folder->status != status_ok) status = folder->status;
  }
  return status;
}

volcore::BackupImageBuilderImp* builderOver(backupmedia::MultiFileArchiveWriter* writer, uint8_t* status) {
  volcore::BackupImageBuilderImp* builder = writer != nullptr ? volcore::CreateBackupImageBuilder(writer) : nullptr;
  if (builder == nullptr && status != nullptr) *status = status_no_memory;
  return builder;
}

}  // namespace

volcore::BackupImageBuilderImp* createFileArchiveWriter(ArchiveHolder* holder, o_dir* fileSpace,
                                                        const FXWString& name, uint64_t limit, uint8_t* status) {
  if (status != nullptr) *status = status_ok;
  if (fileSpace == nullptr) {
    if (status != nullptr) *status = status_not_found;
    return nullptr;
  }
  FXWString prefix, extension;
  splitAtLastDot(name, extension, prefix);
  if (const uint8_t probe = probeFolder(fileSpace, prefix); probe != status_ok) {
    if (status != nullptr) *status = probe;
    return nullptr;
  }
  return builderOver(
      backupmedia::CreateFileArchiveWriter(fileSpace, prefix.text(), extension.text(), promptOf(holder), limit),
      status);
}

volcore::BackupImageBuilderImp* createCdArchiveWriter(ArchiveHolder* holder, const FXWString& name,
                                                      const FXWString& address, uint8_t* status) {
  if (status != nullptr) *status = status_ok;
  FXWString prefix, extension;
  splitAtLastDot(name, extension, prefix);
  FXWString folder;
  backupmedia::ReadRecorderFolder(folder);
  char device[kRecorderAddressSize];
  const int32_t length = codePageBytes(address, device, kRecorderAddressSize);
  if (!isAbsoluteFolder(folder) || length <= 0) {
    if (status != nullptr) *status = status_not_ready;
    return nullptr;
  }
  return builderOver(backupmedia::CreateCDArchiveWriter(folder, std::string(device, static_cast<size_t>(length)),
                                                        prefix.text(), extension.text(), promptOf(holder)),
                     status);
}

bool FXKTallowinWizard::selectImagedItems() {
  PartitionSelectionItem item;
  for (int i = 0; imagedItems != nullptr && i < imagedItems->getCount(); ++i) {
    if (!imagedItems->get(i, item)) continue;
    engineCommand(30, static_cast<uintptr_t>(item.disk));
    if (item.isDisk) {
      engineCommand(78, 1);
    } else {
      engineCommand(36, static_cast<uintptr_t>(item.objectNumber));
      engineCommand(81, 1);
    }
  }
  return true;
}

bool FXKTallowinWizard::prepareImageCreation(uint8_t* failure) {
  uint8_t status = status_ok;
  if (failure != nullptr) *failure = status_ok;
  selectImagedItems();
  ArchiveHolder holder(app_);
  FXKFileBrowserItem* entry = nullptr;
  if (archiveLocation == 0) {
    mediaIsRemovable = 0;
    entry = archiveBrowser ? archiveBrowser->getCurrentItem() : nullptr;
    if (entry != nullptr && entry->getDirectory() != nullptr) {
      const uint8_t kind = entry->getDirectory()->volume_kind();
      if (kind == ENTRY_FLOPPY || kind == ENTRY_REMOVABLE || kind == ENTRY_RECORDER) mediaIsRemovable = 1;
    }
    if (entry != nullptr) {
      const FXWString path = archiveBrowser->getCurrentPath();
      engineCommand(83, reinterpret_cast<uintptr_t>(path.text()));
      const uint64_t limit = splitType == 1 ? static_cast<uint64_t>(splitSize) : kFillEachMedium;
      archiveWriter = createFileArchiveWriter(&holder, entry->getDirectory(), entry->name, limit, &status);
    } else {
      status = status_not_found;
    }
  } else {
    mediaIsRemovable = 1;
    entry = mediaBrowser ? mediaBrowser->getCurrentItem() : nullptr;
    const FXWString extension = FXWString(u".").append(FXWString(messageText(29)));
    if (entry == nullptr) {
      status = status_not_found;
    } else if (entry->type == ENTRY_RECORDER) {
      engineCommand(76, app_->getRecordingRate());
      archiveWriter = createCdArchiveWriter(&holder, removableFileName + extension, entry->name, &status);
    } else {
      archiveWriter = createFileArchiveWriter(&holder, entry->getDirectory(),
                                              entry->name + removableFileName + extension, kFillEachMedium, &status);
    }
  }
  if (archiveWriter == nullptr) {
    if (failure != nullptr) *failure = status != status_ok ? status : status_cannot_create;
    return false;
  }
  const volcore::CompressionSettings defaults = archiveWriter->GetCompression();
  CompressionRecord compression{static_cast<uint32_t>(compressionLevel), defaults.chunkSize};
  engineCommand(80, reinterpret_cast<uintptr_t>(&compression));
  if (!comments.isEmpty())
    archiveWriter->SetComments(comments.getBuffer(), static_cast<uint32_t>(comments.length()) * 2);
  if (!password.isEmpty()) {
    PasswordRecord record;
    const int32_t length = codePageBytes(password, record.text, kPasswordTextSize);
    record.length = length > 0 ? static_cast<uint32_t>(length) : 0;
    if (length > 0) archiveWriter->SetPassword(record.text, record.length);
    explicit_bzero(&record, sizeof record);
  }
  return true;
}

bool FXKTallowinWizard::prepareCreateReadyPage() {
  uint8_t status = status_ok;
  if (prepareImageCreation(&status)) return true;
  // Nothing may stay marked for a commit that has no writer.
  engineCommand(16, 0);
  FXWString text;
  if (app_ != nullptr && app_->getMediaPrompt() != nullptr) app_->getMediaPrompt()->describeMediaStatus(status, text, mediaIsRemovable);
  text.append(FXWString(messageText(431)));
  showMessage(this, MSG_ERROR, text);
  return false;
}

void FXKTallowinWizard::forgetImageCreation() {
  engineCommand(16, 0);
  delete archiveWriter;
  archiveWriter = nullptr;
  closeArchive();
}

void FXKTallowinWizard::limitPasswordFields() {
  const std::pair<FXKWizardItem*, FXWString*> fields[] = {{passwordField, &password},
                                                          {passwordConfirmField, &passwordConfirm}};
  for (const auto& [item, value] : fields) {
    auto* field = item != nullptr ? dynamic_cast<FX::FXTextField*>(item->widget) : nullptr;
    if (field == nullptr) continue;
    FXWString typed = fromFXString(field->getText());
    if (typed.length() > kPasswordLimit) {
      typed.truncate(kPasswordLimit);
      field->setText(toFXString(typed));
      field->setCursorPos(kPasswordLimit);
      *value = typed;
    }
    wipeText(typed);
  }
}

int32_t FXKTallowinWizard::startOperations() {
  hide();
  return static_cast<int32_t>(app_->commitPendingOperations(action == kActionCreate));
}
