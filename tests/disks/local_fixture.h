// Shared set-up of the tests over the local computer: images as the only
// drives of the disk stand-in, hooks reset, every computer gone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/base/hooks.h"
#include "engine/disk/local_computer.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/support/disk_image.h"
#include "tests/support/windows_flavour.h"

namespace disktest {

class LocalComputerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volcore::deleteComputers();
    fryzo::reset_settings();
    diskIoSetQuestionHook(nullptr);
    diskIoSetProgressHook(nullptr);
    diskIoSetErrorHook(nullptr);
  }
  void TearDown() override {
    volcore::deleteComputers();
    fryzo::reset_settings();
    diskIoSetQuestionHook(nullptr);
    diskIoSetProgressHook(nullptr);
    diskIoSetErrorHook(nullptr);
  }

  // Lists exactly these images as drives and opens the local computer.
  volcore::da_computer* open(const std::vector<std::string>& images, uint32_t sessionFlags = 0,
                             bool* added = nullptr) {
    stvtest::set_disks(images);
    return volcore::openLocalComputer(sessionFlags, added);
  }

  // The n-th partition (scheme-0 number) of the disk's holder list.
  static volcore::holder* partition(volcore::stddisk* d, uint32_t number) {
    for (volcore::holder* h = d->holders.first; h; h = h->next)
      if (h->isPartition() && h->number(0) == number) return h;
    return nullptr;
  }

  // An NT computer unless a test says otherwise: Windows 9x keeps no current
  // letters and numbers the letter families differently.
  stvtest::WindowsFlavour flavour{"nt"};
  stvtest::TempDir dir;
};

}  // namespace disktest
