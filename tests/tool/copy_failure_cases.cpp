// The copy's failures and the media: what the tool does when a copy cannot be whole, on a
// scratched disc, a full disk, and a copy of a pressed disc.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tool/harness.hpp"

namespace black_box {

std::vector<tool_case> copy_failure_cases()
{
    const std::string a = fixture::pattern(10, 1);
    const std::string data = fixture::pattern(10000, 2);
    // A's data behind a directory of three entries, and B's behind A's.
    const auto a_at = std::int32_t(fixture::data_offset({{"A", a}, {"B", ""}, {"C", a}}, 0));
    const auto b_at = std::int32_t(a_at + a.size());
    // An archive whose second entry claims size bytes at offset, of which only the file's bytes exist
    // (kept of those behind A's data); A and C share A's data.
    auto cut = [&](std::int32_t offset, std::uint32_t size, std::size_t kept) {
        const std::string head = fixture::directory(3, {fixture::record("A", a_at, std::uint32_t(a.size())),
                                                        fixture::record("B", offset, size),
                                                        fixture::record("C", a_at, std::uint32_t(a.size()))});
        return (head + a + data).substr(0, std::size_t(b_at) + kept);
    };
    const auto block = std::uint32_t(copy_block);
    auto failed = [&](const std::string& b) { return second_entry_failed(a, b); };
    return {
        {"archive_ends_inside_first_block", {"q"}, cut(b_at, 10000, 3000), failed(data.substr(0, 3000))},
        {"archive_ends_at_end_of_a_block", {"q"}, cut(b_at, 10000, block), failed(data.substr(0, block))},
        {"archive_ends_at_start_of_tail", {"q"}, cut(b_at, 5000, block), failed(data.substr(0, block))},
        {"archive_ends_inside_tail", {"q"}, cut(b_at, 5000, 4500), failed(data.substr(0, 4500))},
        {"offset_at_end_small_size", {"q"}, cut(b_at, 100, 0), failed("")},
        {"offset_past_end_full_block", {"q"}, cut(100000, block, 100), failed("")},
        {"offset_negative", {"q"}, cut(-1, 100, 100), failed("")},
        {"size_zero_past_end",
         {"q"},
         cut(100000, 0, 100),
         {banner() + progress("vkelthA") + progress("vkelthB") + progress("vkelthC") + succeed(),
          0,
          {{"vkelthA", a}, {"vkelthB", ""}, {"vkelthC", a}}}},
        // The output buffer holds the whole entry, so the limit shows only when the file is closed
        // (where_the_writes_fall_cases shows that it does).
        with_file_size_limit({"disk_full_at_the_close", {"q"}, cut(b_at, 10000, 10000), failed(data.substr(0, 6000))},
                             6000),
        with_file_size_limit(
            {"disk_full_at_the_close_in_the_tail", {"q"}, cut(b_at, 100, 100), failed(data.substr(0, 50))}, 50),
        {"size_largest", {"q"}, cut(b_at, UINT32_MAX, 10000), failed(data)},
        {"offset_largest", {"q"}, cut(INT32_MAX, 100, 10000), failed("")},
    };
}

// A scratched disc: every read from one byte on fails. B has two full blocks and a tail of 1808.
std::vector<tool_case> read_error_cases()
{
    const std::vector<entry> entries = a_b_c(10000);
    const std::string disc = fixture::archive(entries);
    auto b_cut_at = [&](std::size_t kept) {
        return second_entry_failed(entries[0].data, entries[1].data.substr(0, kept));
    };
    const expectation refused{banner() + damaged(), 1, {}};
    return {
        on_failing_disc({"read_error_in_the_count", {"q"}, disc, refused}, 0),
        on_failing_disc({"read_error_in_the_directory", {"q"}, disc, refused}, 4 + 25 + 12),
        on_failing_disc({"read_error_in_a_full_block", {"q"}, disc, b_cut_at(copy_block + 1000)},
                        b_offset + copy_block + 1000),
        // A read that fails once is the copy's failure all the same: no read is tried again into
        // a whole file that the run would call written. Wine's C runtime itself reads again within
        // the one fread that met the error, and so gets the bytes: the entry is whole there.
        on_disc_failing_once(
            differs_on_windows({"read_error_once_in_a_full_block", {"q"}, disc, b_cut_at(copy_block + 1000)},
                               extracted(entries)),
            b_offset + copy_block + 1000),
        // Wine's C runtime drops what one fread had read when a read error ends that same call:
        // here the first block's read starts the entry, so B's readable 1000 bytes are lost there.
        on_failing_disc(differs_on_windows({"read_error_in_the_first_block", {"q"}, disc, b_cut_at(1000)}, b_cut_at(0)),
                        b_offset + 1000),
        // The first block's last byte: the block is no shorter, as Wine's fread shows.
        on_failing_disc(
            differs_on_windows({"read_error_at_the_first_blocks_last_byte", {"q"}, disc, b_cut_at(copy_block - 1)},
                               b_cut_at(0)),
            b_offset + copy_block - 1),
        on_failing_disc({"read_error_at_a_block_boundary", {"q"}, disc, b_cut_at(copy_block)}, b_offset + copy_block),
        on_failing_disc({"read_error_at_an_entry_start", {"q"}, disc, b_cut_at(0)}, b_offset),
        on_failing_disc({"read_error_in_the_tail", {"q"}, disc, b_cut_at(2 * copy_block + 500)},
                        b_offset + 2 * copy_block + 500),
        on_failing_disc({"read_error_past_the_last_entry", {"q"}, disc, extracted(entries)}, disc.size()),
    };
}

// The output fills up while the entry is still being copied: B is larger than the output's
// stream buffer, so a block's write fails inside the copy, and the copy stops reading the disc
// there instead of reading B to its end.
std::vector<tool_case> disk_full_in_copy_cases()
{
    const std::vector<entry> entries = a_b_c(1 << 20);
    const std::string disc = fixture::archive(entries);
    const std::uint64_t b_end = b_offset + entries[1].data.size();
    auto full_at = [&](std::size_t limit) {
        return second_entry_failed(entries[0].data, entries[1].data.substr(0, limit));
    };
    return {
        on_failing_disc(
            with_file_size_limit({"disk_full_in_the_copy_first_flush", {"q"}, disc, full_at(100000)}, 100000),
            UINT64_MAX, b_end),
        on_failing_disc(
            with_file_size_limit({"disk_full_in_the_copy_later_flush", {"q"}, disc, full_at(300000)}, 300000),
            UINT64_MAX, b_end),
    };
}

// Where the rows above meet the limit rests on how the tool's writes fall: an entry that its
// output buffer (128 KiB) holds reaches the file in one write, at the close; a larger one a
// buffer at a time. A full share refuses a write whole and keeps every write before it, so what
// B's file holds on it once the run has failed shows where those writes fell. Its files go with
// it: they are judged before it is taken down.
std::vector<tool_case> where_the_writes_fall_cases()
{
    constexpr std::size_t output_buffer = 128 << 10;
    auto b_holds = [](std::size_t bytes) {
        return [bytes](const fs::path& work, const fs::path&) {
            EXPECT_EQ(fs::file_size(work / "vkelthB"), bytes) << "in vkelthB on the share";
        };
    };
    auto full_at = [&](const char* name, std::size_t b_size, std::size_t b_room, std::size_t b_kept) {
        const std::vector<entry> entries = a_b_c(b_size);
        const expectation failed{banner() + progress("vkelthA") + progress("vkelthB") + write_error(), 1, {}};
        return after_the_run(
            in_full_share({name, {"q"}, fixture::archive(entries), failed}, entries[0].data.size() + b_room),
            b_holds(b_kept));
    };
    return {
        full_at("full_share_at_the_close", output_buffer - 1000, output_buffer - 2000, 0),
        full_at("full_share_in_the_copy_first_flush", 1 << 20, output_buffer - 1000, 0),
        full_at("full_share_in_the_copy_later_flush", 1 << 20, 3 * output_buffer - 1000, 2 * output_buffer),
    };
}

// A copy of a pressed disc: music.mtf on an ISO 9660 file system, entries around the block and
// sector sizes and one of several hundred KiB.
std::vector<tool_case> iso_image_cases()
{
    std::vector<entry> entries;
    unsigned seed = 1;
    for (std::size_t size : {0, 1, 2047, 2048, 2049, 4095, 4096, 4097, 8191, 8192, 8193, 12288})
        // append, not +: GCC 12 under C++20 warns of an overlap in operator+ that is not there.
        entries.push_back({std::string("s").append(std::to_string(size)), fixture::pattern(size, seed++)});
    entries.push_back({"long", fixture::pattern(700 * 1024 + 123, seed)});
    const std::string disc = fixture::archive(entries);
    // Joliet and Rock Ridge keep the name as mastered, where plain ISO 9660 shows it in lower case.
    return {
        on_iso_image({"iso_image_of_the_disc", {"q"}, disc, extracted(entries)}),
        on_iso_image(stored_as({"joliet_image_named_MUSIC_MTF", {"q"}, disc, extracted(entries)}, "MUSIC.MTF"), {"-J"}),
        on_iso_image(stored_as({"rock_ridge_image_named_MUSIC_MTF", {"q"}, disc, extracted(entries)}, "MUSIC.MTF"),
                     {"-r"}),
        on_bin_image({"bin_image_of_the_disc", {"q"}, disc, extracted(entries)}),
        on_bin_image(stored_as({"bin_image_with_joliet_named_MUSIC_MTF", {"q"}, disc, extracted(entries)}, "MUSIC.MTF"),
                     {"-J"}),
    };
}

}  // namespace black_box
