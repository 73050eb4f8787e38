#pragma once

// What the run and the process entry need of the host system, and the only code that knows it:
// posix.cpp (with posix_outputs.cpp) and windows.cpp, one of which the build takes, and host.cpp,
// what both share (hosts.hpp).

#include <cstdint>
#include <cstdio>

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

// Opens music.mtf on the drive of that letter for binary reading, or returns null. Where the
// host's names are case-sensitive, a name that differs from it in case only, or that carries a
// CD file system's version (MUSIC.MTF;1), is taken when music.mtf itself does not exist. The
// open does not wait for a writer or a device: a FIFO opens at once, and its kind refuses it.
std::FILE* open_archive(char drive_letter);

// True when an entry name, put behind the output prefix, names a file in the current
// directory under that very name: it holds no path separator as the host reads it, and the
// host stores it unchanged (Windows drops a trailing dot or space).
bool is_plain_name(const char* name);

// One file as a look at it told it, in the system's numbers; where the look failed, known is
// false and nothing else is told.
struct looked_at {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint64_t size = 0;
    bool mount_root = false;        // a mount's root, which may have its folder's device (a bind mount)
    bool mount_roots_told = false;  // whether the system tells a mount's root at all
    long mount = -1;                // the kernel's number of its mount, where it tells none; -1 unknown
};

// What a run learns once, before its first output, of the folder that it writes into and of the
// console's file and the archive, which no output may be written into; and whether every output's
// name so far was free. Windows needs none of it.
struct output_facts {
    std::uint32_t user = 0;  // the run's effective user
    looked_at folder;
    looked_at console;
    looked_at archive;
    // Whether the folder's file system gives each file one inode number for as long as it lives,
    // which no other living file of it shares: a local one's own numbers.
    bool numbers_hold = false;
    bool names_are_free = true;
};

// Learns that once the run has opened its archive.
output_facts prepare_outputs(std::FILE* archive);

// Creates the output file of that name in the current directory for binary writing, or returns
// null; the run stops there. A plain file of this user's own in the folder, with no other name,
// which is neither the console's file nor the archive, is overwritten in place where the host lets
// this user write it; but not where the console's file or the archive is a regular file of the
// folder's file system and its inode numbers cannot tell them from it. A file of this user's own
// that it may not write stops the run. Whatever else stands at the name, another user's file, a
// link, a file with other links, the console's file, the archive, a FIFO, a socket or a device,
// is replaced by a new file of this user's, and what it pointed to stays untouched; where the
// system refuses to replace it (a directory, a mount), the run stops. Whatever of another user's
// stands at the name in a sticky folder that others may write stops the run, for root too; so
// does whatever stands there where a look at it failed. Windows replaces every file, since a link
// may show there as a plain file, making the new one under the first free name <name>~N beside
// it, N from 0 to 99, and renaming it onto the name.
std::FILE* create_output(const char* name, output_facts& run);

enum file_kind : int { regular_file, directory_file, other_file };

// What an open file is, and for a regular file its length (else 0). It asks the open file,
// not its path, so no other file can have taken the path's place since the open.
file_kind open_file_kind(std::FILE* file, std::uint64_t& length);
