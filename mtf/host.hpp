#pragma once

// The only code that knows the host system.

#include <cstdint>
#include <cstdio>
#include <string>

// Where a write past the process's file-size limit would end the process with a signal, makes
// it fail as a full disk does instead, so that the run reports it and the process ends normally.
void make_size_limit_a_write_error();

// The path of music.mtf on the drive of that letter, as the host names it.
std::string archive_path(char drive_letter);

// Opens music.mtf on the drive of that letter for binary reading, or returns null. Where the
// host's names are case-sensitive, a name that differs from it in case only, or that carries a
// CD file system's version (MUSIC.MTF;1), is taken when music.mtf itself does not exist. The
// open does not wait for a writer or a device: a FIFO opens at once, and its kind refuses it.
std::FILE* open_archive(char drive_letter);

// True when an entry name, put behind the output prefix, names a file in the current
// directory: it holds no path separator as the host reads it.
bool is_plain_name(const char* name);

enum file_kind : int { regular_file, directory_file, other_file };

// What an open file is, and for a regular file its length (else 0). It asks the open file,
// not its path, so no other file can have taken the path's place since the open.
file_kind open_file_kind(std::FILE* file, std::uint64_t& length);
