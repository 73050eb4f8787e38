// Decoding the directory's records.

#include <gtest/gtest.h>

#include <string>

#include "fixture/archive_builder.hpp"
#include "mtf/archive.hpp"

namespace {

TEST(decode_entry, reads_fields_by_their_offsets)
{
    // The offset 0x01020304 is stored as 04 03 02 01, so a swapped or shifted byte shows.
    // "ab\0cdef" needs its explicit length of 7, or the string would end at "ab" and leave nothing
    // after the NUL.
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
        // decode_entry gets a bare pointer without a length, so a record of the wrong size ends
        // the test here.
        ASSERT_EQ(c.record.size(), entry_size);
        const mtf_entry e = decode_entry(reinterpret_cast<const unsigned char*>(c.record.data()));
        // "1234567" leaves no NUL in its field: reading on would add the offset's first byte, 05.
        EXPECT_EQ(std::string(e.name), c.entry_name);
        EXPECT_EQ(e.offset, c.offset);
        EXPECT_EQ(e.size, c.size);
    }
}

}  // namespace
