// resource_lookup.h --- finding the program's resources: loose files, then the archive
//
// Every resource (message catalogue, pictures, the text library's data) is
// opened through `resourceOpener`. A loose file of the name in the program's
// own folder wins; otherwise the member of the resource archive: the file
// named like the program with the extension "dat", or else the ZIP appended
// to the program file itself. Nothing throws.
#pragma once

#include <cstdint>

#include "host/dir_interfaces.h"
#include "host/file_interfaces.h"

// Opens a resource by its byte name (widened byte by byte); null when neither
// a loose file nor an archive member exists. The caller deletes the stream.
i_file* open_resource(const char* name);

// The function every resource is opened through (initially open_resource).
extern i_file* (*resourceOpener)(const char* name);

// The folder that holds the program file (the caller deletes it), or null.
rio_dir* program_folder();

// A member of the resource archive, opening the archive on first use.
i_file* open_archive_member(const char16_t* name);

// Deletes the archive and its input file (runs at program exit). Member
// streams must be gone by then.
void close_resource_archive();

// The whole resource in a new buffer (free with delete[]); null when it cannot
// be opened, is empty, cannot be allocated or reads short. `*size` (when given)
// receives its length.
uint8_t* load_resource(const char* name, uint64_t* size = nullptr);

// File-stream functions through which the text library reads its data file
// ("icudt20l.dat"), so that its data also comes from the archive.
struct icu_data_file;
icu_data_file* icu_data_open(const char* name, const char* mode);
void icu_data_close(icu_data_file* file);
int32_t icu_data_read(icu_data_file* file, void* buffer, int32_t count);
int32_t icu_data_size(icu_data_file* file);
bool icu_data_error(icu_data_file* file);
