// wizard_pictures.cpp --- the wizard's pictures, read from the resources once at start-up
#include "app/wizard/wizard_pictures.h"

#include "library/resource_lookup.h"

ResourcePicture::ResourcePicture(const char* name) : data(load_resource(name, &size)) {}

ResourcePicture::~ResourcePicture() { delete[] data; }

ResourcePicture _loadres_ABOUT_IMAGE("aboutico.png");
ResourcePicture _loadres_WELCOME_IMAGE("welcome.png");
ResourcePicture _loadres_ATTENTION_IMAGE("attention.png");
