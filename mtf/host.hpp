#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The only code that knows the host system.

// The path the host opens for music.mtf on the drive of that letter.
std::string archive_path(char drive_letter);

// True when an entry name, put behind the output prefix, names a file in the current
// directory: it holds no path separator as the host reads it.
bool is_plain_name(const char* name);

enum file_kind : int { regular_file, directory_file, other_file };

// What an open file is, and for a regular file its length (else 0). It asks the open file,
// not its path, so no other file can have taken the path's place since the open.
file_kind open_file_kind(std::FILE* file, std::uint64_t& length);
