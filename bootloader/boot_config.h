// boot_config.h --- the boot manager's configuration text
//
// A narrow text, lines ended by "\n" alone: the fixed head, "RUN" lines for
// programs to run first, "WRITEMBR" naming the saved master boot record, and
// the kernel block. Files are named by numbers (NT family, inside the loader
// map) or by 8.3 paths (Windows 9x), which `translate` puts into the rescue
// environment's drive lettering.
#pragma once

#include <string>

// "[BOOTMGR]", "AUTOMATIC ON", "QUIET ON", "[1]": the text's first lines.
void start_boot_config(std::string& text);

// Replaces `out` by the next numeric name ("1", "2", ...). The counter is
// process-wide and never goes back, so a second installation continues it.
void append_counter_name(std::string& out);

void append_run_line(std::string& text, const std::string& reference, bool translate);
void append_writembr_line(std::string& text, const std::string& reference, bool translate);
// "VGA VESA", "MBRCRCS ON", "INITRD <ramdisk> /S", "KERNEL <kernel> quiet":
// kernel first in the arguments, the RAM disk's line first in the text.
void append_kernel_lines(std::string& text, const std::string& kernel, const std::string& ramdisk,
                         bool translate);

// The path with its drive letter as the rescue environment assigns it; unchanged
// when no partition of this computer has that Windows letter.
std::string translate_boot_path(const std::string& path);

// The 8.3 form of an existing path, in the OEM code page; open_file_exception
// (code 2) when there is none.
std::string short_path(const std::u16string& path);
