// image_explorer.cpp --- exploring and unplugging through the image-mounting library
//
// Notes: a worker touches no widget. It makes its library call, and then
// hands its end to the GUI thread, where the loop that waits for it stops;
// the GUI thread then joins it. Attaching or detaching one drive at a time
// keeps the library's calls in the order the user sees in the progress.
#include "app/explore/image_explorer.h"

#include <fx.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/texts/password_text.h"
#include "app/texts/drive_masks.h"
#include "app/explore/explore_letters.h"
#include "app/explore/explore_progress.h"
#include "app/explore/explore_schedules.h"
#include "app/explore/mount_record.h"
#include "app/application/shell_command.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "engine/command/session.h"
#include "library/endian.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "platform/stvattach/stvattach.h"
#include "platform/win32/shell_execute.h"
#include "platform/win32/shell_info.h"
#include "ui/app/korvane_app.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/files/file_browser.h"

using namespace FX;

namespace {

constexpr uint32_t kBusRecordBytes = 12;
// The password as the archive holder checks it: 8-bit, zero-terminated.
constexpr int32_t kPasswordRoom = 256;
constexpr int kShellTries = 3;
constexpr auto kShellPause = std::chrono::milliseconds(1000);
constexpr FXint kProgressWidth = 250;
// ShellExecuteA's show mode: shown, not activated.
constexpr int kShowWithoutActivating = 8;

// "C:\" for the drive of `mask`.
std::u16string rootOf(uint32_t mask) {
  return std::u16string(1, static_cast<char16_t>(driveLetterFromMask(mask))) + u":\\";
}

// Runs `call` on a worker while the GUI thread's loop turns, then joins it.
uint32_t runOnWorker(FXApp* app, const std::function<uint32_t()>& call) {
  auto* korvane = dynamic_cast<FXKorvaneApp*>(app);
  uint32_t result = 0;
  FXuint done = 0;
  std::thread worker([&] {
    const uint32_t answer = call();
    // The end is noted on the GUI thread, which wakes its loop.
    auto end = [&] {
      result = answer;
      done = 1;
    };
    if (korvane != nullptr) {
      korvane->callOnGuiThread(end);
    } else {
      end();
    }
  });
  if (korvane != nullptr) app->runUntil(done);
  worker.join();
  return result;
}

// The worker of one attach: the library's call, then the wait until the
// shell sees the new drive (not seeing it is no failure).
uint32_t plugIn(const MountDescriptor* descriptor, uint32_t* deviceId) {
  const uint32_t result = vbPlugIn(descriptor, deviceId);
  if (result != VB_OK) return result;
  const std::u16string root = rootOf(descriptor->driveMask);
  for (int attempt = 0; attempt < kShellTries; ++attempt) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(root.c_str()), 0, &info, sizeof info, SHGFI_DISPLAYNAME) != 0)
      break;
    std::this_thread::sleep_for(kShellPause);
  }
  return result;
}

FXKSimpleProgressDialog* openProgress(FXKTallowinWizard* wizard, uint32_t title) {
  auto* dialog = new FXKSimpleProgressDialog(wizard, messageString(title), DECOR_TITLE | DECOR_BORDER, 0, 0, kProgressWidth, 0);
  dialog->create();
  dialog->show(PLACEMENT_SCREEN);
  exploreProgressDialog = dialog;
  return dialog;
}

void closeProgress(FXKSimpleProgressDialog* dialog) {
  exploreProgressDialog = nullptr;
  dialog->destroy();
  delete dialog;
}

// The device ids of the attached drives; false when the library could not
// say (the answer goes to `code`).
bool attachedDevices(std::vector<uint32_t>& ids, uint32_t& code) {
  std::vector<uint8_t> bus(kBusRecordBytes, 0);
  le::put32(bus.data(), kBusRecordBytes);
  code = vbGetBusInfo(bus.data());
  const uint32_t count = le::get32(&bus[VB_BUS_COUNT]);
  if (code == VB_ERROR_INSUFFICIENT_BUFFER && count != 0 && count <= VB_MAX_DEVICES) {
    bus.assign(size_t{count} * 4 + VB_BUS_IDS, 0);
    le::put32(bus.data(), static_cast<uint32_t>(bus.size()));
    code = vbGetBusInfo(bus.data());
  }
  if (code != VB_OK) return false;
  // Never more ids than the record holds, whatever the count says.
  const uint32_t held = std::min<uint32_t>(le::get32(&bus[VB_BUS_COUNT]),
                                           static_cast<uint32_t>((bus.size() - VB_BUS_IDS) / 4));
  ids.clear();
  for (uint32_t i = 0; i < held; ++i) ids.push_back(le::get32(&bus[VB_BUS_IDS + 4 * i]));
  return true;
}

// The record of the wizard's table for the drive of `mask`, among its first
// drives; null when none.
DeviceRecord* chosenDrive(FXKTallowinWizard* wizard, uint32_t mask) {
  if (mask == 0) return nullptr;
  for (int i = 0; i < kMountedDriveSlots && i < 26; ++i) {
    DeviceRecord& record = wizard->mountedDrives[i];
    if (endsDriveTable(record)) break;
    if (le::get32(&record[VB_DEVICE_LETTERS]) == mask) return &record;
  }
  return nullptr;
}

}  // namespace

bool initImageExplorer(FXKTallowinWizard* wizard) {
  if (!isInstallComplete(true)) return false;
  WizardState* state = wizard->getState();
  if (state->explorerReady) return true;
  ExplorerInitRecord record{};
  record.size = sizeof record;
  if (vbInit(&record) == VB_OK) {
    state->explorerReady = 1;
    return true;
  }
  // The action page is described before the wizard has a window: the box
  // then belongs to the application's root window.
  showMessage(wizard->application()->questionOwner(), MSG_ERROR, messageString(415));
  return false;
}

uint32_t pluggedImageDrives(FXKTallowinWizard* wizard) {
  if (!wizard->getState()->explorerReady) return 0;
  std::vector<uint8_t> bus(kBusRecordBytes, 0);
  le::put32(bus.data(), kBusRecordBytes);
  const uint32_t result = vbGetBusInfo(bus.data());
  return result == VB_OK || result == VB_ERROR_INSUFFICIENT_BUFFER ? le::get32(&bus[VB_BUS_COUNT]) : 0;
}

void doneImageExplorer(FXKTallowinWizard* wizard) {
  if (wizard->getState()->explorerReady) vbDone();
}

bool mountArchivePartitions(FXKTallowinWizard* wizard) {
  FXApp* app = wizard->getApp();
  FXKSimpleProgressDialog* dialog = openProgress(wizard, 954);
  setProgressText(wizard, false, 0, mountCount);
  app->runWhileEvents();

  MountRecord record;
  bool named = wizard->archiveBrowser != nullptr && record.setArchivePath(wizard->archiveBrowser->getCurrentPath());
  if (named && wizard->explorePasswordAccepted) {
    // The bytes the archive's reader accepted on page 25.
    char bytes[kPasswordRoom] = {};
    const int32_t length = codePageBytes(wizard->explorePassword, bytes, kPasswordRoom);
    if (length > 0) record.setPassword(std::string_view(bytes, static_cast<size_t>(length)));
    volatile char* wipe = bytes;
    for (int32_t i = 0; i < kPasswordRoom; ++i) wipe[i] = 0;
  }
  bool ok = true;
  if (!named) {
    // A name part too long for the record: the archive cannot be named to
    // the library at all.
    dialog->hide();
    showMessage(wizard, MSG_ERROR, messageString(866));
    ok = false;
  } else {
    wizard->openArchive();
    beginArchiveWalk();
    uint32_t attached = 0;
    for (;;) {
      engineCommand(22, 0);
      if (engineQuery(35) == 0) break;
      if (engineQuery(181) == 0) continue;
      const auto mask = static_cast<uint32_t>(engineQuery(47));
      if (mask == 0) continue;
      record.setPartition(mask, engineQuery(62) == 4, static_cast<uint32_t>(engineQuery(110)));
      uint32_t deviceId = 0;
      const uint32_t result = runOnWorker(app, [&] { return plugIn(record.descriptor(), &deviceId); });
      if (result != VB_OK) {
        dialog->hide();
        showMessage(wizard, MSG_ERROR, messageString(866));
        ok = false;
        break;
      }
      ++attached;
      setProgressText(wizard, false, attached, mountCount);
      const std::string root = FXWString(rootOf(mask).c_str()).toUtf8();
      ShellExecuteA(nullptr, "open", root.c_str(), nullptr, root.c_str(), kShowWithoutActivating);
    }
    engineCommand(43, 103);
  }
  closeProgress(dialog);
  return ok;
}

bool unplugDrives(FXKTallowinWizard* wizard) {
  FXApp* app = wizard->getApp();
  FXKSimpleProgressDialog* dialog = openProgress(wizard, 944);
  setProgressText(wizard, true, 0, unplugCount);
  app->runWhileEvents();

  std::vector<uint32_t> ids;
  uint32_t code = VB_OK;
  if (attachedDevices(ids, code)) {
    uint32_t unplugged = 0;
    for (auto id = ids.rbegin(); id != ids.rend() && code == VB_OK; ++id) {
      DeviceRecord info{};
      le::put32(info.data(), VB_DEVICE_RECORD_SIZE);
      code = vbGetDeviceInfo(*id, info.data());
      if (code != VB_OK) break;
      const uint32_t mask = le::get32(&info[VB_DEVICE_LETTERS]);
      DeviceRecord* chosen = chosenDrive(wizard, mask);
      if (chosen == nullptr) continue;
      // Matched once: a second device with the same letter is not taken for it.
      le::put32(&(*chosen)[VB_DEVICE_LETTERS], 0);
      for (;;) {
        const uint32_t device = *id;
        code = runOnWorker(app, [device] { return vbUnPlug(device); });
        if (code != VB_ERROR_ACCESS_DENIED) break;
        dialog->hide();
        FXWString text;
        formatMessage2(text, messageString(395), FXFormattable(FXWString(static_cast<char16_t>(driveLetterFromMask(mask)))),
                       FXFormattable());
        const FXuint answer = showMessage(wizard, MSG_ERROR, text, FXWString(), mb::kRetry | mb::kCancel);
        app->runWhileEvents();
        if (answer != mb::kRetry) break;
        dialog->show(PLACEMENT_SCREEN);
        app->runWhileEvents();
      }
      ++unplugged;
      setProgressText(wizard, true, unplugged, unplugCount);
    }
  }
  if (code != VB_OK && code != VB_ERROR_ACCESS_DENIED) {
    dialog->hide();
    showMessage(wizard, MSG_ERROR, messageString(313));
  }
  closeProgress(dialog);
  return code == VB_OK;
}
