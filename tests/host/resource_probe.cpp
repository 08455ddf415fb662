// Prints a resource as the program finds it: "<bytes>" or "null".
#include <cstdio>
#include <cstring>

#include "library/resource_lookup.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  uint64_t size = 0;
  uint8_t* data = load_resource(argv[1], &size);
  if (data == nullptr) {
    std::printf("null");
    return 0;
  }
  std::fwrite(data, 1, size, stdout);
  delete[] data;
  return 0;
}
