// How drive letters and entry names meet the host. Built once for each drive root.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <string>

#include "mtf/host.hpp"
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
    for (const char* path : {"/", "/dev/null"}) {
        SCOPED_TRACE(path);
        std::FILE* file = std::fopen(path, "rb");
        ASSERT_NE(file, nullptr);
        std::uint64_t length = 99;
        EXPECT_EQ(open_file_kind(file, length), path[1] == '\0' ? directory_file : other_file);
        EXPECT_EQ(length, 0u);
        std::fclose(file);
    }
}
#endif

#ifndef _WIN32
TEST(archive_path, maps_a_drive_letter_to_a_directory_under_the_root)
{
    EXPECT_EQ(archive_path('q'), VKSND_TEST_DRIVE_ROOT "/q/music.mtf");
    EXPECT_EQ(archive_path('Q'), VKSND_TEST_DRIVE_ROOT "/q/music.mtf");
    EXPECT_EQ(archive_path('a'), VKSND_TEST_DRIVE_ROOT "/a/music.mtf");
    EXPECT_EQ(archive_path('Z'), VKSND_TEST_DRIVE_ROOT "/z/music.mtf");
}

TEST(is_plain_name, refuses_only_the_slash)
{
    EXPECT_TRUE(is_plain_name(""));
    EXPECT_TRUE(is_plain_name("a\\b:c"));
    EXPECT_TRUE(is_plain_name(".."));
    EXPECT_FALSE(is_plain_name("/"));
    EXPECT_FALSE(is_plain_name("a/b"));
}
#else
TEST(archive_path, leaves_the_drive_relative_path_to_windows)
{
    EXPECT_EQ(archive_path('q'), "q:music.mtf");
    EXPECT_EQ(archive_path('Q'), "Q:music.mtf");
}

TEST(is_plain_name, refuses_every_separator_and_streams)
{
    EXPECT_TRUE(is_plain_name(""));
    EXPECT_TRUE(is_plain_name(".."));
    EXPECT_FALSE(is_plain_name("a/b"));
    EXPECT_FALSE(is_plain_name("a\\b"));
    EXPECT_FALSE(is_plain_name("a:b"));
}

TEST(is_plain_name, reads_a_0x5C_byte_as_the_ansi_code_page_does)
{
    // In code page 932, 95 5C is one character; in a single-byte code page 5C is a backslash.
    EXPECT_EQ(is_plain_name("\x95\x5c"), GetACP() == 932);
    EXPECT_FALSE(is_plain_name("\x95\x5c\\"));
}
#endif

}  // namespace
