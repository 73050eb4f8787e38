// How drive-relative paths and entry names meet the host. Built once for each drive root.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "mtf/host.hpp"

namespace {

#ifndef _WIN32
TEST(host_path, maps_a_drive_letter_to_a_directory_under_the_root)
{
    EXPECT_EQ(host_path("q:music.mtf"), VKSND_TEST_DRIVE_ROOT "/q/music.mtf");
    EXPECT_EQ(host_path("Q:music.mtf"), VKSND_TEST_DRIVE_ROOT "/q/music.mtf");
    EXPECT_EQ(host_path("a:music.mtf"), VKSND_TEST_DRIVE_ROOT "/a/music.mtf");
    EXPECT_EQ(host_path("Z:music.mtf"), VKSND_TEST_DRIVE_ROOT "/z/music.mtf");
    EXPECT_EQ(host_path("vkelthA"), "vkelthA");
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
TEST(host_path, leaves_the_path_to_windows)
{
    EXPECT_EQ(host_path("q:music.mtf"), "q:music.mtf");
    EXPECT_EQ(host_path("Q:music.mtf"), "Q:music.mtf");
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
