#pragma once

// The extraction of music.mtf: its directory entry, the run over a drive's archive and the copy of
// one entry, with their results.

#include <cstdint>
#include <cstdio>

// One directory entry of music.mtf, decoded from its 25 bytes.
struct mtf_entry {
    char name[8];  // up to 7 bytes, NUL-terminated here
    std::int32_t offset;
    std::uint32_t size;
};

// Results of extract_archive.
enum run_result : int {
    run_ok = 0,
    run_archive_missing = 1,
    run_cannot_create = 2,
    run_copy_failed = 3,
    run_bad_directory = 4,  // no memory for the directory, or a directory the file cannot hold
};

// Writes every entry of <drive_letter>:music.mtf into the current directory.
int extract_archive(char drive_letter);

// Copies size bytes at offset of archive into out; 0 when the entry was copied whole, else 1.
int copy_entry(std::FILE* archive, std::FILE* out, std::int32_t offset, std::uint32_t size);

// Reports an entry that could not be written whole, as the copy does and the run does where the
// output's close fails; returns the copy's failure code.
int report_write_error();
