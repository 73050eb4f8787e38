// How drive letters and entry names meet the host. Built once for each drive root.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "host/hosts.hpp"
#include "tests/scratch_path.hpp"

namespace {

// The kind and length come from the open stream, whatever its path names by then.
TEST(open_file_kind, tells_a_regular_file_by_its_length)
{
    const std::string path = scratch_path("kind");
    std::FILE* written = std::fopen(path.c_str(), "wb");
    ASSERT_NE(written, nullptr);
    std::fputs("12345", written);
    std::fclose(written);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::remove(path.c_str());  // where the host allows it, the open file outlives its name
    std::uint64_t length = 99;
    EXPECT_EQ(open_file_kind(file, length), regular_file);
    EXPECT_EQ(length, 5u);
    std::fclose(file);
    std::remove(path.c_str());
}

#ifndef _WIN32
TEST(open_file_kind, tells_a_directory_and_a_device_by_their_kind)
{
    const struct {
        const char* path;
        file_kind kind;
    } rows[] = {{"/", directory_file}, {"/dev/null", other_file}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::FILE* file = std::fopen(row.path, "rb");
        ASSERT_NE(file, nullptr);
        std::uint64_t length = 99;
        EXPECT_EQ(open_file_kind(file, length), row.kind);
        EXPECT_EQ(length, 0u);
        std::fclose(file);
    }
}

TEST(archive_path, maps_a_drive_letter_to_a_directory_under_the_root)
{
    const struct {
        char letter;
        const char* path;
    } rows[] = {
        {'a', VKSND_TEST_DRIVE_ROOT "/a/music.mtf"}, {'q', VKSND_TEST_DRIVE_ROOT "/q/music.mtf"},
        {'z', VKSND_TEST_DRIVE_ROOT "/z/music.mtf"}, {'A', VKSND_TEST_DRIVE_ROOT "/a/music.mtf"},
        {'Q', VKSND_TEST_DRIVE_ROOT "/q/music.mtf"}, {'Z', VKSND_TEST_DRIVE_ROOT "/z/music.mtf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.letter);
        EXPECT_EQ(archive_path(row.letter), row.path);
    }
}
#else
TEST(archive_path, leaves_the_drive_relative_path_to_windows)
{
    EXPECT_EQ(archive_path('q'), "q:music.mtf");
    EXPECT_EQ(archive_path('Q'), "Q:music.mtf");
}
#endif

// Windows reads the names in code page 932, whatever its own, where 95 5C is one character (表)
// and 5C alone a backslash; every other host splits names at '/' only.
TEST(is_plain_name, refuses_the_host_separators)
{
    const struct {
        const char* name;
        const char* entry_name;
        bool posix;
        bool windows;
    } rows[] = {
        {"empty", "", true, true},
        // Windows drops the dots and spaces that end a name, which would then name another file.
        {"dot_dot", "..", true, false},
        {"ending_in_a_dot", "ab.", true, false},
        {"ending_in_a_space", "ab ", true, false},
        {"inner_dot_and_space", "a. b", true, true},
        {"beginning_with_a_dot_and_a_space", ". ab", true, true},
        {"slash", "/", false, false},
        {"inner_slash", "a/b", false, false},
        {"backslash", "a\\b", true, false},
        {"colon_of_a_stream", "a:b", true, false},
        {"trail_byte_5C", "\x95\x5c", true, true},
        {"backslash_after_a_double_byte", "\x95\x5c\\", true, false},
        // A name that fills its field may end in a lead byte; the byte after it is no part of it.
        {"lead_byte_ending_the_name", "abcdef\x95\0\\", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
#ifdef _WIN32
        EXPECT_EQ(is_plain_name(row.entry_name), row.windows);
#else
        EXPECT_EQ(is_plain_name(row.entry_name), row.posix);
#endif
    }
}

// A process started without standard descriptors: no file that the run opens may take one of
// their numbers, where its console text would land.
TEST(prepare_the_process, fills_the_closed_standard_descriptors)
{
#ifdef _WIN32
    const auto duplicate = _dup;
    const auto duplicate_onto = _dup2;
    const auto close_descriptor = _close;
#else
    const auto duplicate = dup;
    const auto duplicate_onto = dup2;
    const auto close_descriptor = close;
#endif
    const std::string path = scratch_path("descriptor");
    std::FILE* written = std::fopen(path.c_str(), "wb");
    ASSERT_NE(written, nullptr);
    std::fclose(written);
    std::fflush(stdout);
    std::fflush(stderr);
    int saved[3];
    for (int fd = 0; fd <= 2; ++fd)
        saved[fd] = duplicate(fd);
    for (int fd = 0; fd <= 2; ++fd)
        close_descriptor(fd);
    prepare_the_process();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const int taken = file != nullptr ? fileno(file) : -1;
    if (file != nullptr)
        std::fclose(file);
    for (int fd = 0; fd <= 2; ++fd) {
        duplicate_onto(saved[fd], fd);
        close_descriptor(saved[fd]);
    }
    std::remove(path.c_str());
    EXPECT_GT(taken, 2);
}

}  // namespace
