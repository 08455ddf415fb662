// file_interfaces.cpp --- default rewind and size of positionable files
#include "host/file_interfaces.h"

void raccess_file::rewind() { seek_set(0); }

uint64_t raccess_file::size() {
  uint64_t here = seek_cur(0);
  uint64_t end = seek_end(0);
  seek_set(here);
  return end;
}
