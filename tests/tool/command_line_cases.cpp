// The command line and the drive letters: what the tool takes for a drive, and what it refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool_under_test.hpp"

#include "tests/tool/harness.hpp"

namespace black_box {

std::vector<tool_case> cli_cases()
{
    const std::string disc = fixture::archive(three_entries());
    const expectation refused{banner() + invalid_drive(), 2, {}};
    const expectation done = extracted(three_entries());
    const expectation no_disc{banner() + missing(), 1, {}};
    const auto disc_on_drive_a = [disc](const fs::path&, const fs::path& q) {
        fs::create_directory(q.parent_path() / "a");
        write_bytes(q.parent_path() / "a" / "music.mtf", disc);
    };
    return {
        {"no_argument",
         {},
         disc,
         {sjis("VornKelth CD-ROMの入っているドライブを指定してください\n") + "usage: vksnd q\n", 3, {}}},
        {"digit", {"1"}, disc, refused},
        {"dash_q", {"-q"}, disc, refused},
        {"empty_argument", {""}, disc, refused},
        {"byte_above_ascii", {"\xe9"}, disc, refused},
        {"byte_after_z", {"{"}, disc, refused},
        {"byte_before_a", {"`"}, disc, refused},
        {"byte_before_A", {"@"}, disc, refused},
        // Windows's best fit in code page 932 turns à into a, and keeps ｑ a double-byte character.
        {"letter_with_a_grave_accent", {"à"}, disc, refused},
        {"fullwidth_q", {"ｑ"}, disc, refused},
        {"byte_after_Z", {"["}, disc, refused},
        {"first_letter_lower_a", {"a"}, std::nullopt, done, disc_on_drive_a},
        {"first_letter_upper_A", {"A"}, std::nullopt, done, disc_on_drive_a},
        {"last_letter_lower_z", {"z"}, disc, no_disc},
        {"last_letter_upper_Z", {"Z"}, disc, no_disc},
        {"lower_q", {"q"}, disc, done},
        {"upper_Q", {"Q"}, disc, done},
        {"Q_colon", {"Q:"}, disc, done},
        {"Q_colon_backslash", {"Q:\\"}, disc, done},
        {"word_quit", {"quit"}, disc, done},
        {"further_arguments_ignored", {"q", "1", "--help"}, disc, done},
    };
}

}  // namespace black_box

namespace {

using namespace black_box;

// The build for the real drive root, on the paths that open no drive.
TEST(real_build, prints_usage_and_refuses_a_digit)
{
    scratch_dir scratch;
    const process_result usage = run_process({VKSND_REAL_EXE}, scratch.path);
    EXPECT_EQ(usage.out, sjis("VornKelth CD-ROMの入っているドライブを指定してください\n") + "usage: vksnd q\n");
    EXPECT_EQ(usage.status, 3);
    const process_result digit = run_process({VKSND_REAL_EXE, "1"}, scratch.path);
    EXPECT_EQ(digit.out, banner() + invalid_drive());
    EXPECT_EQ(digit.status, 2);
    EXPECT_TRUE(fs::is_empty(scratch.path));
}

}  // namespace
