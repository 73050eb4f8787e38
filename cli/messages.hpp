#pragma once

// The process entry's console texts, as their Shift_JIS bytes, and its one way to print them.
// VKSND_VERSION is the project's version, which the build defines.

#include <cstddef>
#include <iterator>

enum class cli_text { ask_for_drive, usage, banner, invalid_drive, succeed };

// Each text, in the order of cli_text.
inline constexpr const char* cli_texts[] = {
    // "VornKelth CD-ROMの入っているドライブを指定してください\n":
    // name the drive that holds the VornKelth CD-ROM
    "VornKelth CD-ROM\x82\xcc\x93\xfc\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x83\x68\x83\x89\x83\x43\x83\x75"
    "\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\n",
    "usage: vksnd q\n",
    "VornKelth TuneSieve  Ver" VKSND_VERSION "\nProgrammed by KUVOLT\n",
    // "指定が不正です\n": the drive given is not valid
    "\x8e\x77\x92\xe8\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\n",
    "succeed\n",
};
static_assert(std::size(cli_texts) == std::size_t(cli_text::succeed) + 1);

// To standard output. Only cli/console.cpp and mtf/console.cpp write to the console, which
// tests/console_writers.sh holds; so a text that the process entry prints is one of the above.
void print(cli_text text);
