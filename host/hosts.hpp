#pragma once

// What the two hosts share beyond the run's contract (host.hpp), and what their tests reach of
// them: the archive's path for a drive letter, the stream on an output's descriptor, and how many
// names beside a taken one the Windows host tries.

#include <cstdio>
#include <string>

#include "host/host.hpp"

// The path of music.mtf on the drive of that letter, as the host names it.
std::string archive_path(char drive_letter);

// A stream for binary writing on a C runtime descriptor open for writing, or null, the descriptor
// then closed; null for a descriptor of -1.
std::FILE* writing_stream(int fd);

// The Windows host makes a new file under the first free name <name>~N, N from 0 to one below this.
constexpr int temporary_names = 100;
