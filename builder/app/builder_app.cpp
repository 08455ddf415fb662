// builder_app.cpp --- the builder's application: command line
#include "builder/app/builder_app.h"

fx_builder_app* builder_app = nullptr;

namespace {

bool equalsIgnoringAsciiCase(const char* a, const char* b) {
  // Folds only A to Z, independent of the locale; other bytes must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // The loop stops at the first terminator, so the strings are equal only if both ended there:
  // "-uninstaller" does not match "-uninstall".
  return *a == *b;
}

}  // namespace

bool has_under_install(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && equalsIgnoringAsciiCase(argv[i], "under_install")) return true;
  return false;
}

bool has_uninstall_switch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && equalsIgnoringAsciiCase(argv[i], "-uninstall")) return true;
  return false;
}

void fx_builder_app::init(int& argc, char** argv, bool connect) {
  // The base goes first and takes argc by reference, so the scan sees the arguments as the
  // framework leaves them.
  FXKorvaneApp::init(argc, argv, connect);
  started_by_setup = has_under_install(argc, argv);
}

void imager_app::init(int& argc, char** argv, bool connect) {
  fx_builder_app::init(argc, argv, connect);
  uninstall_mode = has_uninstall_switch(argc, argv);
}
