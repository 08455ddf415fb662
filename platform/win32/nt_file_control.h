// nt_file_control.h --- the native file-system control call of ntdll and its neighbours
//
// NtFsControlFile answers FSCTL_GET_RETRIEVAL_POINTERS for files of an image
// drive: the file's clusters, followed through the partition's FAT, as
// logical cluster numbers counted from the first data cluster (cluster 2 is
// LCN 0), as the FAT driver counts them. Every other file or code answers
// STATUS_INVALID_DEVICE_REQUEST. The symbolic-link calls exist (code looks
// them up) but resolve nothing here: they answer STATUS_NOT_IMPLEMENTED.
// All three are found through GetProcAddress on the NT family only.
#pragma once

#include "platform/win32/types.h"

#define FSCTL_GET_RETRIEVAL_POINTERS 0x00090073u
#define STATUS_BUFFER_OVERFLOW static_cast<LONG>(0x80000005u)
#define STATUS_NOT_IMPLEMENTED static_cast<LONG>(0xC0000002u)
#define STATUS_INVALID_PARAMETER static_cast<LONG>(0xC000000Du)
#define STATUS_INVALID_DEVICE_REQUEST static_cast<LONG>(0xC0000010u)
#define STATUS_END_OF_FILE static_cast<LONG>(0xC0000011u)
#define STATUS_BUFFER_TOO_SMALL static_cast<LONG>(0xC0000023u)

// The status block is pointer-wide in its first field.
struct IO_STATUS_BLOCK {
  uintptr_t Status;
  uintptr_t Information;  // bytes of output
};

// Input: the 64-bit starting VCN. Output: u32 extent count, 4 bytes of
// padding, the 64-bit starting VCN of the first extent, then per extent the
// 64-bit next VCN and LCN; a buffer too small for every extent from there
// gets those that fit and STATUS_BUFFER_OVERFLOW.
LONG NtFsControlFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* status,
                     ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength);
LONG NtOpenSymbolicLinkObject(HANDLE* link, DWORD access, void* attributes);
LONG NtQuerySymbolicLinkObject(HANDLE link, void* target, ULONG* length);
