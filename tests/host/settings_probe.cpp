// Writes or reads one setting through the settings store, as a separate process:
//   settings_probe write <section> <entry> <value> | read <section> <entry>
#include <cstdio>
#include <cstring>

#include "library/settings.h"

int main(int argc, char** argv) {
  FXKRegistry store(FXWString(u"Stavemark"), FXWString(u"Korvane"));
  store.readAll();
  if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
    store.writeStringEntry(argv[2], argv[3], argv[4]);
    return store.writeAll() ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    std::printf("%s", store.readStringEntry(argv[2], argv[3], "(default)"));
    return 0;
  }
  return 2;
}
