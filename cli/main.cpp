// The process entry: checks the drive letter, prints the banner and the closing line, runs the
// extraction once and turns its outcome into the exit status.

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
        print(cli_text::ask_for_drive);
        print(cli_text::usage);
        return exit_no_argument;
    }
    print(cli_text::banner);
    const char drive_letter = argv[1][0];
    if (!is_ascii_letter(static_cast<unsigned char>(drive_letter)) || !typed_as_given(drive_letter)) {
        print(cli_text::invalid_drive);
        return exit_invalid_drive;
    }
    if (extract_archive(drive_letter) != run_ok)
        return exit_extraction_failed;
    print(cli_text::succeed);
    return exit_success;
}
