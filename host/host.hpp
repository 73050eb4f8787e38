#pragma once

// What the tool needs of the host system, and the only code that knows it: posix.cpp and
// windows.cpp, one of which the build takes, and host.cpp, what both share.

#include <cstdint>
#include <cstdio>
#include <string>

// Readies the process, before it prints or opens anything, for a run whose outcome is its own:
// a write past the file-size limit, or to a pipe whose reader has left, fails instead of ending
// the process by a signal; and each standard descriptor that the process was started without is
// opened on the null device, so that no file of the run takes its number and the console's text
// never lands in it.
void prepare_the_process();

// False where the first argument, as the user typed it, does not begin with that byte. Windows
// hands a program its command line converted into the ANSI code page, where a character that
// the code page lacks may come out as its best fit, an ASCII letter (à as a in code page 932).
// Elsewhere the program gets the bytes as typed.
bool typed_as_given(char first_byte);

// The path of music.mtf on the drive of that letter, as the host names it.
std::string archive_path(char drive_letter);

// Opens music.mtf on the drive of that letter for binary reading, or returns null. Where the
// host's names are case-sensitive, a name that differs from it in case only, or that carries a
// CD file system's version (MUSIC.MTF;1), is taken when music.mtf itself does not exist. The
// open does not wait for a writer or a device: a FIFO opens at once, and its kind refuses it.
std::FILE* open_archive(char drive_letter);

// True when an entry name, put behind the output prefix, names a file in the current
// directory under that very name: it holds no path separator as the host reads it, and the
// host stores it unchanged (Windows drops a trailing dot or space).
bool is_plain_name(const char* name);

// Learns, once a run has opened its archive and before its first output, what no output may be
// written into: the archive, the console's file and, where the host has them, the working
// folder's device and rights. They do not change during a run.
void prepare_outputs(std::FILE* archive);

// Creates the output file of that name in the current directory for binary writing, or returns
// null; the run stops there. A plain file of this user's own in the folder, with no other name,
// which is neither the console's file nor the archive, is overwritten in place where the host
// lets this user write it. Whatever else stands at the name, another user's file, a link, a file
// with other links, the console's file, the archive, a FIFO, a socket or a device, is replaced by
// a new file of this user's, and what it pointed to stays untouched; where the system refuses to
// replace it (a directory, a mount), the run stops. Whatever of another user's stands at the name
// in a sticky folder that others may write stops the run, for root too. Windows replaces every
// file, since a link may show there as a plain file, making the new one under the first free
// name <name>~N beside it, N below temporary_names, and renaming it onto the name.
std::FILE* create_output(const char* name);
constexpr int temporary_names = 100;

// A stream for binary writing on a C runtime descriptor open for writing, or null, the descriptor
// then closed; null for a descriptor of -1.
std::FILE* writing_stream(int fd);

enum file_kind : int { regular_file, directory_file, other_file };

// What an open file is, and for a regular file its length (else 0). It asks the open file,
// not its path, so no other file can have taken the path's place since the open.
file_kind open_file_kind(std::FILE* file, std::uint64_t& length);
