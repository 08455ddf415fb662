// archive_holder.cpp --- ArchiveHolder: opening, unlocking and closing the wizard's archive
//
// Notes: the engine's archive computer owns the reader once command 41 has
// it; until then (a protected archive whose password was never accepted, or
// an engine that refused it) the holder is the only owner and frees it.
#include "app/wizard/archive_holder.h"

#include <string.h>

#include <cstring>

#include "app/commit/media_prompt.h"
#include "app/texts/password_text.h"
#include "app/application/tallowin_app.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "app/texts/markup_literal.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "library/message_catalog.h"
#include "library/message_format.h"

namespace {

constexpr int32_t kPasswordBufferSize = 256;

// Hands the reader to the engine, which owns it from then on, whatever the
// outcome: a computer it could not finish is still in its list.
bool openInEngine(volcore::BackupImageReaderImp* reader) {
  engineCommand(41, reinterpret_cast<uintptr_t>(reader));
  return engineQuery(volcore::kQueryStatus) == volcore::kStatusOk;
}

}  // namespace

FXWString archiveOpenFailureText(const FXWString& path, bool exists) {
  FXWString text;
  formatMessage2(text, FXWString(messageText(exists ? 403 : 404)), FXFormattable(markupLiteral(path)),
                 FXFormattable());
  return text;
}

bool splitAtLastDot(const FXWString& name, FXWString& extension, FXWString& prefix) {
  const int32_t dot = name.lastIndexOf(u'.');
  if (dot < 0) {
    prefix = name;
    extension = FXWString();
  } else {
    prefix = name.substring(0, dot);
    extension = name.substring(dot);
  }
  return true;
}

volcore::BackupImageReaderImp* createArchiveReader(ArchiveHolder* holder, ri_dir* locator, const FXWString& name) {
  if (locator == nullptr) return nullptr;
  FXWString prefix, extension;
  splitAtLastDot(name, extension, prefix);
  MediaPrompt* prompt = holder != nullptr && holder->application != nullptr ? holder->application->getMediaPrompt()
                                                                              : nullptr;
  backupmedia::MultiFileArchiveReader* volumes =
      backupmedia::OpenArchiveReader(locator, prefix.text(), extension.text(), prompt);
  if (volumes == nullptr) return nullptr;
  return volcore::CreateBackupImageReader(volumes);
}

ArchiveHolder::ArchiveHolder(TallowinApp* app) : application(app) {}

ArchiveHolder::~ArchiveHolder() {
  if (!opened) delete reader;
}

bool ArchiveHolder::open(ri_dir* locator, const FXWString& name) {
  reader = createArchiveReader(this, locator, name);
  if (reader == nullptr) return false;
  if (reader->CheckPassword("", 0)) {
    opened = 1;
    if (!openInEngine(reader)) {
      close();
      return false;
    }
  } else {
    passwordPending = 1;
  }
  return true;
}

bool ArchiveHolder::checkPassword(const FXWString& text) {
  if (!passwordPending || reader == nullptr) return false;
  char buffer[kPasswordBufferSize];
  const int32_t length = codePageBytes(text, buffer, kPasswordBufferSize);
  const bool accepted = length >= 0 && reader->CheckPassword(buffer, static_cast<uint32_t>(length));
  explicit_bzero(buffer, sizeof buffer);
  return accepted;
}

bool ArchiveHolder::unlock() {
  if (reader == nullptr) return false;
  if (!opened) {
    opened = 1;
    passwordPending = 0;
    if (!openInEngine(reader)) {
      close();
      return false;
    }
  }
  return true;
}

void ArchiveHolder::close() {
  if (!opened) return;
  engineCommand(27, 0);
  engineCommand(5, 0);
  if (engineQuery(5) != 0) engineCommand(18, 0);
  opened = 0;
  reader = nullptr;
}
