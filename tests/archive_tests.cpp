// Decoding the directory's records, and how drive-relative paths and entry names meet the host.

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "mtf/archive.hpp"
#include "mtf/host.hpp"
#include "tests/archive_builder.hpp"

namespace {

TEST(decode_entry, reads_fields_by_their_offsets)
{
    const struct {
        const char* name;
        std::string record;
        std::string entry_name;
        std::int32_t offset;
        std::uint32_t size;
    } cases[] = {
        {"plain", fixture::record("abc", 0x01020304, 0xA0B0C0D0), "abc", 0x01020304, 0xA0B0C0D0u},
        {"negative_offset", fixture::record("x", -2, 7), "x", -2, 7},
        {"most_negative_offset", fixture::record("x", INT32_MIN, 0), "x", INT32_MIN, 0},
        {"largest_size", fixture::record("x", 1, 0xFFFFFFFF), "x", 1, 0xFFFFFFFFu},
        {"empty_name", fixture::record("", 5, 6), "", 5, 6},
        {"name_fills_the_field", fixture::record("1234567", 5, 6), "1234567", 5, 6},
        {"bytes_after_nul_ignored", fixture::record(std::string("ab\0cdef", 7), 5, 6), "ab", 5, 6},
        {"ignored_bytes", fixture::record("n", 1, 2, std::string(10, '\xff')), "n", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.record.size(), entry_size);
        const mtf_entry e = decode_entry(reinterpret_cast<const unsigned char*>(c.record.data()));
        EXPECT_EQ(std::string(e.name), c.entry_name);
        EXPECT_EQ(e.offset, c.offset);
        EXPECT_EQ(e.size, c.size);
    }
}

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
