#pragma once

#include <string>

// The only code that knows the host system.

// Turns a drive-relative path such as "q:music.mtf" into a path the host can open.
std::string host_path(const char* drive_path);

// True when an entry name, put behind the output prefix, names a file in the current
// directory: it holds no path separator as the host reads it.
bool is_plain_name(const char* name);
