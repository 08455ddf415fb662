// wizard_pictures.h --- the wizard's pictures, read from the resources once at start-up
#pragma once

#include <cstdint>

// A picture's PNG data, or null when the resource is missing.
struct ResourcePicture {
  explicit ResourcePicture(const char* name);
  ~ResourcePicture();
  ResourcePicture(const ResourcePicture&) = delete;
  ResourcePicture& operator=(const ResourcePicture&) = delete;
  uint8_t* data = nullptr;
  uint64_t size = 0;
};

extern ResourcePicture _loadres_ABOUT_IMAGE;
extern ResourcePicture _loadres_WELCOME_IMAGE;
extern ResourcePicture _loadres_ATTENTION_IMAGE;
