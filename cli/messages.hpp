#pragma once

// The process entry's console texts, as their Shift_JIS bytes. VKSND_VERSION is the project's
// version, which the build defines.

// "VornKelth CD-ROMの入っているドライブを指定してください\n":
// name the drive that holds the VornKelth CD-ROM
inline constexpr char ask_for_drive_text[] =
    "VornKelth CD-ROM\x82\xcc\x93\xfc\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x83\x68\x83\x89\x83\x43\x83\x75"
    "\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\n";
inline constexpr char usage_text[] = "usage: vksnd q\n";
inline constexpr char banner_text[] = "VornKelth TuneSieve  Ver" VKSND_VERSION "\nProgrammed by KUVOLT\n";
// "指定が不正です\n": the drive given is not valid
inline constexpr char invalid_drive_text[] = "\x8e\x77\x92\xe8\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\n";
inline constexpr char succeed_text[] = "succeed\n";

// Every text above, for the test that finds each in the user's documentation.
inline constexpr const char* cli_texts[] = {ask_for_drive_text, usage_text, banner_text, invalid_drive_text,
                                            succeed_text};
