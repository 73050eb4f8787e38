// The process's surroundings: the file system and the process that the tool starts in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/tool/harness.hpp"
#include "tests/tool/output_name_setups.hpp"

namespace black_box {
namespace {

// Entries whose progress lines, behind the banner, end one byte short of the console's buffer
// (BUFSIZ: the C library's where the console's descriptor cannot tell its own), the last one's
// included: entries of the longest name, then five whose names make up the rest.
std::vector<entry> console_full_at_the_write_error()
{
    const auto line = [](const std::string& name) { return progress("vkelth" + name).size(); };
    const std::string last = "zzzzzz";
    const std::size_t longest = line(last);
    const std::size_t shortest = line("a");
    const std::size_t end = std::size_t(BUFSIZ) - 1;
    std::size_t text = banner().size() + longest;
    std::vector<entry> entries;
    for (unsigned i = 0; end - text >= longest + 5 * shortest; ++i) {
        entries.push_back({"n" + std::to_string(100000 + i).substr(1), fixture::pattern(3, i)});
        text += longest;
    }
    std::size_t rest = end - text - 5 * shortest;
    for (char filler = 'a'; filler < 'a' + 5; ++filler) {
        const std::size_t more = std::min(rest, longest - shortest);
        rest -= more;
        entries.push_back({std::string(1 + more, filler), fixture::pattern(3, unsigned(filler))});
    }
    entries.push_back({last, fixture::pattern(100, 9)});
    return entries;
}

}  // namespace

// Faults of the file system and the process around the tool.
std::vector<tool_case> environment_cases()
{
    const std::string a = fixture::pattern(10, 1);
    const steps_around_the_run earlier_a = earlier_a_kept();
    const auto read_only_work = [](const fs::path& work, const fs::path& q) {
        open_to_nobody(work, q);
        fs::permissions(work, fs::perms(0555));
    };
    // Entries of 3 bytes, then one whose data start at the archive's end: so many, and so named,
    // that the console's text before the write error ends one byte short of a full buffer, and
    // write_error() then fills it, while the failing entry's file is open.
    expectation nothing_seen{"", 1, {}};
    const std::vector<entry> small = console_full_at_the_write_error();
    for (const entry& en : small)
        nothing_seen.work["vkelth" + en.name] = en.data;
    nothing_seen.work["vkelth" + small.back().name] = "";
    std::string console_overflowing_at_a_write_error = fixture::archive(small);
    console_overflowing_at_a_write_error.resize(console_overflowing_at_a_write_error.size() - small.back().data.size());
    // More progress lines than the console's buffer holds.
    std::vector<entry> many;
    for (int i = 0; i < 600; ++i)
        many.push_back({"m" + std::to_string(i), fixture::pattern(3, unsigned(i))});
    // An existing vkelthA when the second entry's file is made, on a share whose files go with it.
    const std::string twice_a = fixture::archive({{"A", a}, {"A", a}});
    const std::string overwritten_by_the_second = banner() + progress("vkelthA") + progress("vkelthA") + succeed();
    // The archive a file of the working directory that its first entry's file would replace.
    const auto archive_in_work = [a](const fs::path& work, const fs::path& q) {
        write_bytes(work / "vkelthA", fixture::archive({{"A", a}}));
        fs::create_symlink("../../work/vkelthA", q / "music.mtf");
    };
    // A directory that the file holds but a capped address space does not.
    const auto huge_directory = [](const fs::path&, const fs::path& q) {
        const std::int32_t count = 10'000'000;  // 250 MB, in a sparse file
        write_bytes(q / "music.mtf", fixture::directory(count, {fixture::record("A", 0, 4)}));
        fs::resize_file(q / "music.mtf", 4 + 25 * std::uintmax_t(count));
    };
    return {
        // A job started without a standard input, as cron may start one, extracts as any run does.
        with_descriptors_closed(
            {"standard_input_closed", {"q"}, fixture::archive(three_entries()), extracted(three_entries())}, {0}),
        // Without standard input and output, the archive would take descriptor 0 and each output
        // file 1: the console's 8192-byte buffer, overflowing at the write error, would land in
        // the failing entry's file. Under Wine, a program started without both ends at once with
        // status 0 where Wine starts its server for it ("Protocol error ... partial recvmsg").
        posix_only(with_descriptors_closed(
            {"standard_input_and_output_closed", {"q"}, console_overflowing_at_a_write_error, nothing_seen}, {0, 1})),
        posix_only(with_descriptors_closed(
            {"standard_descriptors_all_closed", {"q"}, console_overflowing_at_a_write_error, nothing_seen}, {0, 1, 2})),
        // A reader that leaves changes nothing extracted, and the status stays the run's: at a
        // flush within the run, and at the last one, at the exit.
        with_stdout_unread(
            {"reader_gone_within_the_run", {"q"}, fixture::archive(many), {"", 0, extracted(many).work}}),
        // Before the run, at the exit of a run refused.
        with_stdout_unread({"reader_gone_before_the_usage", {}, fixture::archive(three_entries()), {"", 3, {}}}),
        with_stdout_unread(
            {"reader_gone_before_a_drive_refused", {"1"}, fixture::archive(three_entries()), {"", 2, {}}}),
        with_stdout_unread({"reader_gone_at_the_exit",
                            {"q"},
                            fixture::archive(three_entries()),
                            {"", 0, extracted(three_entries()).work}}),
        // Opened without waiting, the archive must be read in blocking mode. Wine reads every
        // file through a non-blocking descriptor and polls on EAGAIN, which this disc answers for
        // ever.
        posix_only(
            on_disc_refusing_nonblocking_reads({"archive_read_in_blocking_mode_from_a_disc_refusing_nonblocking_reads",
                                                {"q"},
                                                fixture::archive(a_b_c(10000)),
                                                extracted(a_b_c(10000))})),
        // As a user dropped from root, which no run under Wine is: its prefix is root's.
        posix_only(as_unprivileged({"working_directory_not_writable",
                                    {"q"},
                                    fixture::archive({{"A", a}}),
                                    {banner() + progress("vkelthA"), 1, {}},
                                    read_only_work})),
        // A disk that A fills: B's tail fails only at the close. Its files go with it.
        in_full_share({"full_device_at_the_close",
                       {"q"},
                       fixture::archive({{"A", a}, {"B", a}, {"C", a}}),
                       {banner() + progress("vkelthA") + progress("vkelthB") + write_error(), 1, {}}},
                      a.size()),
        // A file's identity is read once, from the file that the open found: numbers that change
        // between two looks do not stop its overwriting, nor does an inode number that it shares
        // with the console's file on another device. Wine replaces every existing file, by a
        // rename that this share refuses.
        posix_only(in_share_of_unstable_inodes(
            {"unstable_inode_numbers_at_an_output_name", {"q"}, twice_a, {overwritten_by_the_second, 0, {}}})),
        // But where the console's file or the archive is a regular file of the folder's file
        // system, no number can tell it from a file of the folder, and a taken name is only
        // replaced, which this share refuses: the run stops there, and writes no entry into the
        // console's file or the archive; also where a cache makes two looks at them agree.
        posix_only(in_share_of_unstable_inodes(with_stdout_into(
            {"unstable_inode_numbers_of_the_consoles_file_at_an_output_name", {"q"}, twice_a, {"", 1, {}}},
            "vkelthA"))),
        posix_only(in_share_of_unstable_inodes({"unstable_inode_numbers_of_the_archive_at_an_output_name",
                                                {"q"},
                                                std::nullopt,
                                                {banner() + progress("vkelthA"), 1, {}},
                                                archive_in_work})),
        posix_only(in_share_of_cached_unstable_inodes(with_stdout_into(
            {"cached_unstable_inode_numbers_of_the_consoles_file_at_an_output_name", {"q"}, twice_a, {"", 1, {}}},
            "vkelthA"))),
        posix_only(in_share_of_cached_unstable_inodes({"cached_unstable_inode_numbers_of_the_archive_at_an_output_name",
                                                       {"q"},
                                                       std::nullopt,
                                                       {banner() + progress("vkelthA"), 1, {}},
                                                       archive_in_work})),
        // A file of the user's own, written into, is first truncated: where the share refuses
        // that, the run stops there, and leaves no old byte behind the entry.
        posix_only(in_share_refusing_truncation({"truncate_refused_at_an_output_name",
                                                 {"q"},
                                                 twice_a,
                                                 {banner() + progress("vkelthA") + progress("vkelthA"), 1, {}}})),
        // A look at the file that the open found, which the share fails: nothing is known of what
        // was opened, so the run stops there, and leaves it as it was. Wine replaces every existing
        // file, by a rename that this share refuses.
        posix_only(after_the_run(in_share_failing_looks_at_open_files({"look_at_the_opened_output_failed",
                                                                       {"q"},
                                                                       fixture::archive({{"A", a}}),
                                                                       {banner() + progress("vkelthA"), 1, {}},
                                                                       earlier_a.before}),
                                 earlier_a.after)),
        posix_only(in_share_showing_the_consoles_inode(
            {"consoles_inode_number_on_another_device", {"q"}, twice_a, {"", 0, {}}})),
        // Wine itself cannot start within the cap.
        posix_only(with_address_space_limit(
            {"no_memory_for_the_directory", {"q"}, std::nullopt, {banner(), 1, {}}, huge_directory}, 64u << 20)),
        // Every write is taken and only the close fails, as on a share that checks its quota
        // then. Its files go with it. Wine drops what the close of the file reports.
        posix_only(in_failing_share({"write_error_at_the_close",
                                     {"q"},
                                     fixture::archive({{"A", a}, {"B", a}}),
                                     {banner() + progress("vkelthA") + write_error(), 1, {}}})),
    };
}

}  // namespace black_box

namespace {

using namespace black_box;

// The closed-descriptor rows keep their power only while the console's text before the write
// error ends short of its buffer, which the write error then overflows.
TEST(closed_descriptor_rows, fill_the_console_at_the_write_error)
{
    std::size_t text = banner().size();
    for (const entry& en : console_full_at_the_write_error())
        text += progress("vkelth" + en.name).size();
    EXPECT_LT(text, std::size_t(BUFSIZ));
    EXPECT_GT(text + write_error().size(), std::size_t(BUFSIZ));
}

// And that buffer is BUFSIZ bytes: the C library's size for a stream whose descriptor, when its
// buffer is made at its first write, cannot tell a size of its own, as a closed one cannot. Its
// BUFSIZ bytes reach the file that then takes the descriptor only at the write that overflows
// them.
TEST(closed_descriptor_rows, rest_on_a_console_buffer_of_bufsiz_bytes)
{
    scratch_dir scratch;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen((scratch.path / "first").c_str(), "w"),
                                                                 std::fclose);
    ASSERT_NE(stream, nullptr);
    const int descriptor = fileno(stream.get());
    close(descriptor);
    std::fputc('x', stream.get());
    // Closed with the stream, whose descriptor it takes.
    const int file = open((scratch.path / "console").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(file, descriptor) << "the file did not take the stream's descriptor";
    for (int i = 1; i < BUFSIZ; ++i)
        std::fputc('x', stream.get());
    EXPECT_EQ(fs::file_size(scratch.path / "console"), 0u);
    std::fputc('x', stream.get());
    EXPECT_EQ(fs::file_size(scratch.path / "console"), std::uintmax_t(BUFSIZ));
}

}  // namespace
