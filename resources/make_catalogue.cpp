// make_catalogue.cpp --- builds a program's catalogue file from its text: make_catalogue TEXT OUT
#include <fstream>
#include <iostream>

#include "library/message_catalog_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_catalogue TEXT OUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "make_catalogue: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << buildMessageCatalogue(readCatalogueText(in));
  if (!out.flush()) {
    std::cerr << "make_catalogue: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
