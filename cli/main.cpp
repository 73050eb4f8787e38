#include <cstdio>

#include "mtf/extract.hpp"

namespace {

enum exit_status : int {
    exit_success = 0,
    exit_extraction_failed = 1,
    exit_invalid_drive = 2,
    exit_no_argument = 3,
};

// "VornKelth CD-ROMの入っているドライブを指定してください\n":
// name the drive that holds the VornKelth CD-ROM
constexpr char ask_for_drive_text[] =
    "VornKelth CD-ROM\x82\xcc\x93\xfc\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x83\x68\x83\x89\x83\x43\x83\x75"
    "\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\n";
constexpr char usage_text[] = "usage: vksnd q\n";
constexpr char banner_text[] = "VornKelth TuneSieve  Ver1.0\nProgrammed by KUVOLT\n";
// "指定が不正です\n": the drive given is not valid
constexpr char invalid_drive_text[] = "\x8e\x77\x92\xe8\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\n";
constexpr char succeed_text[] = "succeed\n";

bool is_ascii_letter(unsigned char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs(ask_for_drive_text, stdout);
        std::fputs(usage_text, stdout);
        return exit_no_argument;
    }
    std::fputs(banner_text, stdout);
    const char drive_letter = argv[1][0];
    if (!is_ascii_letter(static_cast<unsigned char>(drive_letter))) {
        std::fputs(invalid_drive_text, stdout);
        return exit_invalid_drive;
    }
    if (extract_archive(drive_letter) != run_ok)
        return exit_extraction_failed;
    std::fputs(succeed_text, stdout);
    return exit_success;
}
