// check_skin_pictures.cpp --- build step: every skin picture in the folder has its entry's size
//
// Usage: check_skin_pictures <pictures folder>. Names each picture that is
// missing or of another size and fails.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/look/skin_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check_skin_pictures <pictures folder>\n";
    return 2;
  }
  int faults = 0;
  for (const SkinPictureEntry& entry : skinPictureTable()) {
    if (entry.resource == nullptr) continue;
    std::ifstream in(std::string(argv[1]) + "/" + entry.resource, std::ios::binary);
    if (!in) {
      std::cerr << entry.resource << ": missing\n";
      ++faults;
      continue;
    }
    std::vector<unsigned char> head(24);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    std::string fault = checkSkinPicture(entry, head.data(), head.size());
    if (!fault.empty()) {
      std::cerr << fault << "\n";
      ++faults;
    }
  }
  return faults == 0 ? 0 : 1;
}
