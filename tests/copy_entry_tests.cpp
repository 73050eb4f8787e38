// copy_entry on real streams: block boundaries, archives that end early, positions that
// cannot be reached, and an output that takes nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "fixture/archive_builder.hpp"
#include "mtf/extract.hpp"
#include "tests/scratch_path.hpp"

namespace {

// A stream on a file of its own, removed when the stream is closed. Not tmpfile(): the
// Windows C runtime names its files in a way that collides between parallel test processes.
struct closer {
    std::string path;
    void operator()(std::FILE* f) const
    {
        std::fclose(f);
        std::remove(path.c_str());
    }
};
using stream = std::unique_ptr<std::FILE, closer>;

stream open_stream(const std::string& path, const char* mode)
{
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr)
        throw std::runtime_error("cannot open " + path);
    return stream(f, closer{path});
}

stream stream_holding(const std::string& bytes)
{
    stream s = open_stream(scratch_path("copy"), "w+b");
    std::fwrite(bytes.data(), 1, bytes.size(), s.get());
    std::rewind(s.get());
    return s;
}

std::string contents(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string bytes;
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    return bytes;
}

struct copy_case {
    const char* name;
    std::size_t archive_size;
    std::int32_t offset;
    std::uint32_t size;
    int result;
    std::size_t copied;  // bytes from offset that reach the output
};

const copy_case copy_cases[] = {
    {"size_0", 20000, 10, 0, 0, 0},
    {"size_1", 20000, 10, 1, 0, 1},
    {"one_short_of_a_block", 20000, 10, 4095, 0, 4095},
    {"one_block", 20000, 10, 4096, 0, 4096},
    {"block_and_a_byte", 20000, 10, 4097, 0, 4097},
    {"two_blocks", 20000, 10, 8192, 0, 8192},
    {"two_blocks_and_100", 20000, 10, 8292, 0, 8292},
    {"ends_at_archive_end", 8302, 10, 8292, 0, 8292},
    {"archive_ends_inside_first_block", 2010, 10, 5000, 1, 2000},
    {"archive_ends_inside_second_block", 6010, 10, 9000, 1, 6000},
    {"archive_ends_at_end_of_earlier_block", 4106, 10, 8292, 1, 4096},
    {"archive_ends_at_start_of_tail", 4106, 10, 4150, 1, 4096},
    {"archive_ends_inside_tail", 4126, 10, 4150, 1, 4116},
    {"offset_at_end_small_size", 100, 100, 50, 1, 0},
    {"offset_at_end_size_0", 100, 100, 0, 0, 0},
    {"offset_past_end_full_block", 100, 5000, 4096, 1, 0},
    {"offset_negative", 100, -1, 10, 1, 0},
    {"offset_most_negative_size_0", 100, INT32_MIN, 0, 0, 0},
};

TEST(copy_entry, copies_what_the_archive_holds_and_fails_on_anything_less)
{
    const std::string archive_bytes = fixture::pattern(20000, 7);
    for (const copy_case& c : copy_cases) {
        SCOPED_TRACE(c.name);
        stream archive = stream_holding(archive_bytes.substr(0, c.archive_size));
        stream out = stream_holding("");
        // Start the archive elsewhere, so that a copy which skips its positioning shows.
        std::fseek(archive.get(), 3, SEEK_SET);

        testing::internal::CaptureStdout();
        const int result = copy_entry(archive.get(), out.get(), c.offset, c.size);
        const std::string printed = testing::internal::GetCapturedStdout();

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(printed, c.result == 0 ? "" : "write error\n");
        const std::string expected =
            c.copied == 0 ? std::string() : archive_bytes.substr(std::size_t(c.offset), c.copied);
        EXPECT_EQ(contents(out.get()), expected);
    }
}

TEST(copy_entry, fails_when_the_output_takes_nothing)
{
    const std::string archive_bytes = fixture::pattern(10000, 3);
    for (const std::uint32_t size : {4096u, 9000u, 100u}) {
        SCOPED_TRACE(size);
        stream archive = stream_holding(archive_bytes);
        // A stream open for reading only refuses every write, buffered or not.
        const std::string path = scratch_path("copy");
        std::fclose(std::fopen(path.c_str(), "wb"));
        stream out = open_stream(path, "rb");

        testing::internal::CaptureStdout();
        const int result = copy_entry(archive.get(), out.get(), 0, size);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "write error\n");
        EXPECT_EQ(result, 1);
    }
}

TEST(copy_entry, leaves_both_streams_open)
{
    stream archive = stream_holding(fixture::pattern(100, 1));
    stream out = stream_holding("");
    ASSERT_EQ(copy_entry(archive.get(), out.get(), 0, 100), 0);
    EXPECT_EQ(std::fseek(archive.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(std::fputc('x', out.get()), 'x');
}

}  // namespace
