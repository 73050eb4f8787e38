// The process entry: checks the drive letter, prints the banner and the closing line, runs the
// extraction once and turns its outcome into the exit status.

#include <cstdio>

#include "cli/messages.hpp"
#include "host/host.hpp"
#include "mtf/extract.hpp"

namespace {

enum exit_status : int {
    exit_success = 0,
    exit_extraction_failed = 1,
    exit_invalid_drive = 2,
    exit_no_argument = 3,
};

bool is_ascii_letter(unsigned char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

}  // namespace

int main(int argc, char* argv[])
{
    prepare_the_process();
    if (argc < 2) {
        std::fputs(ask_for_drive_text, stdout);
        std::fputs(usage_text, stdout);
        return exit_no_argument;
    }
    std::fputs(banner_text, stdout);
    const char drive_letter = argv[1][0];
    if (!is_ascii_letter(static_cast<unsigned char>(drive_letter)) || !typed_as_given(drive_letter)) {
        std::fputs(invalid_drive_text, stdout);
        return exit_invalid_drive;
    }
    if (extract_archive(drive_letter) != run_ok)
        return exit_extraction_failed;
    std::fputs(succeed_text, stdout);
    return exit_success;
}
