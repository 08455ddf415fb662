// A program with a three-message catalogue "probe.msg": prints its texts, one a line.
#include <cstdio>
#include <string>

#include "library/message_catalog.h"
#include "platform/win32/codepage.h"

STV_MESSAGE_CATALOGUE("probe.msg", 3)

// Built after the catalogue: may already use its texts.
static const std::u16string firstText = messageText(0);

int main() {
  std::printf("%s\n", win32::WideToUtf8(firstText).c_str());
  std::printf("%s\n", win32::WideToUtf8(messageText(1)).c_str());
  std::printf("%s\n", programCatalog->bytes(2));
  return 0;
}
