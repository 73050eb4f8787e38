// The whole tool, driven as a user drives it: arguments in, console bytes, exit status and the
// files left in the working directory out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixture/archive_builder.hpp"
#include "tests/disc_mount.hpp"
#include "tests/run_tool.hpp"
#include "tests/tool_under_test.hpp"

namespace {

using fixture::entry;
using files = std::map<std::string, std::string>;
using setup_step = std::function<void(const fs::path& work, const fs::path& drive_q)>;

const std::string dir_mark = "<dir>";

std::string banner() { return "VornKelth TuneSieve  Ver" VKSND_VERSION "\nProgrammed by KUVOLT\n"; }
std::string progress(const std::string& output_name) { return "write.." + output_name + "\n"; }
std::string succeed() { return "succeed\n"; }
std::string write_error() { return "write error\n"; }
std::string missing() { return sjis("music.mtfが見つかりません\n"); }
std::string damaged() { return sjis("music.mtfが壊れています\n"); }
std::string invalid_drive() { return sjis("指定が不正です\n"); }

struct expectation {
    std::string out;
    int status;
    files work;  // everything in the working directory afterwards
};

// Where drive q's music.mtf lies.
enum class medium {
    folder,        // a plain directory
    failing_disc,  // a disc whose reads fail from byte fail_at on, or whose listing fails
    iso_image,     // an ISO 9660 image, as a copy of a pressed disc
    bin_image,     // the same image in raw sectors, as a BIN image holds it
};

struct tool_case {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> archive;  // music.mtf on drive q, if any
    expectation expected;
    setup_step setup = nullptr;
    // Set by the modifiers below.
    std::string archive_name = "music.mtf";  // the name archive is stored under
    run_limits limits = {};
    std::optional<expectation> on_windows = std::nullopt;  // where the Windows build, under Wine, differs
    bool posix_only = false;                               // a fault that Wine cannot be made to show
    medium drive = medium::folder;
    std::vector<std::string> mastering = {};  // genisoimage's options for the image's name records
    disc_faults faults = {};                  // of the failing disc
    std::uint64_t read_below = UINT64_MAX;    // how far into music.mtf the run may read, at most
    bool work_on_failing_share = false;       // the working directory a failing share
    share_faults share = {};                  // and how it fails
    bool console_inode_on_share = false;      // the console a file outside, whose inode number the share shows
    std::string needs_root_to = {};           // what only root may do, for which the case skips for others
    std::string victim_bound_at = {};         // drives/victim bind-mounted at this name of work/
};

tool_case stored_as(tool_case c, const std::string& archive_name)
{
    c.archive_name = archive_name;
    return c;
}

tool_case with_file_size_limit(tool_case c, rlim_t bytes)
{
    c.limits.file_size = bytes;
    return c;
}

tool_case with_address_space_limit(tool_case c, rlim_t bytes)
{
    c.limits.address_space = bytes;
    return c;
}

// Run as nobody when the tests run as root, so that permissions hold.
tool_case as_unprivileged(tool_case c)
{
    c.limits.drop_root = true;
    return c;
}

tool_case posix_only(tool_case c)
{
    c.posix_only = true;
    return c;
}

tool_case differs_on_windows(tool_case c, expectation on_windows)
{
    c.on_windows = std::move(on_windows);
    return c;
}

tool_case on_failing_disc(tool_case c, std::uint64_t fail_at, std::uint64_t read_below = UINT64_MAX)
{
    c.drive = medium::failing_disc;
    c.faults.fail_at = fail_at;
    c.read_below = read_below;
    return c;
}

// The failing disc, whose listing of its directory fails after naming the archive.
tool_case on_failing_listing(tool_case c)
{
    c.drive = medium::failing_disc;
    c.faults.listing_fails = true;
    return c;
}

// A disc that answers EAGAIN to every read made in non-blocking mode, as a device with nothing
// ready does, and reads as any disc in blocking mode.
tool_case on_disc_refusing_nonblocking_reads(tool_case c)
{
    c.drive = medium::failing_disc;
    c.faults.nonblocking_reads_refused = true;
    return c;
}

// Killed after that many seconds: a run that should end at once fails soon when it waits.
tool_case within_seconds(tool_case c, int seconds)
{
    c.limits.seconds = seconds;
    return c;
}

// Started without those standard descriptors, as a job of cron or a service may be.
tool_case with_descriptors_closed(tool_case c, std::vector<int> descriptors)
{
    c.limits.closed = std::move(descriptors);
    return c;
}

// Its standard output into that file of the working directory, as vksnd q > vkelthA sends it.
tool_case with_stdout_into(tool_case c, const std::string& name)
{
    c.limits.stdout_file = name;
    return c;
}

// Its standard output a pipe whose reader has left, as in vksnd q | head -c1.
tool_case with_stdout_unread(tool_case c)
{
    c.limits.stdout_unread = true;
    return c;
}

tool_case on_iso_image(tool_case c, std::vector<std::string> mastering = {})
{
    c.drive = medium::iso_image;
    c.mastering = std::move(mastering);
    return c;
}

tool_case on_bin_image(tool_case c, std::vector<std::string> mastering = {})
{
    c = on_iso_image(std::move(c), std::move(mastering));
    c.drive = medium::bin_image;
    return c;
}

tool_case in_failing_share(tool_case c)
{
    c.work_on_failing_share = true;
    return c;
}

// The working directory a disk that is full once its files hold capacity bytes.
tool_case in_full_share(tool_case c, std::uint64_t capacity)
{
    c.work_on_failing_share = true;
    c.share.capacity = capacity;
    return c;
}

// The working directory a share whose files show a new inode number at every look.
tool_case in_share_of_unstable_inodes(tool_case c)
{
    c.work_on_failing_share = true;
    c.share.unstable_inodes = true;
    return c;
}

// The working directory a share whose every file shows the inode number of the console, a file
// of another device.
tool_case in_share_showing_the_consoles_inode(tool_case c)
{
    c.work_on_failing_share = true;
    c.console_inode_on_share = true;
    return c;
}

tool_case needs_root(tool_case c, std::string to)
{
    c.needs_root_to = std::move(to);
    return c;
}

// drives/victim bind-mounted at that name of the working directory, as a container mounts a
// single file into a folder, in a mount namespace of the test's own.
tool_case with_victim_bound_at(tool_case c, std::string name)
{
    c.victim_bound_at = std::move(name);
    return needs_root(std::move(c), "bind-mount a file");
}

// A short entry, one just over a block, and an empty one.
const std::vector<entry>& three_entries()
{
    static const std::vector<entry> entries = {
        {"A", fixture::pattern(10, 1)}, {"song", fixture::pattern(4097, 2)}, {"B", fixture::pattern(0, 3)}};
    return entries;
}

expectation extracted(const std::vector<entry>& entries)
{
    expectation e{banner(), 0, {}};
    for (const entry& en : entries) {
        e.out += progress("vkelth" + en.name);
        e.work["vkelth" + en.name] = en.data;
    }
    e.out += succeed();
    return e;
}

setup_step make_dir(const std::string& name)
{
    return [name](const fs::path& work, const fs::path&) { fs::create_directory(work / name); };
}

setup_step make_fifo_on_drive_q(const std::string& name)
{
    return [name](const fs::path&, const fs::path& q) { ASSERT_EQ(mkfifo((q / name).c_str(), 0644), 0); };
}

// Further files on drive q, by name.
setup_step on_drive_q(const files& drive_files)
{
    return [drive_files](const fs::path&, const fs::path& q) {
        for (const auto& [name, bytes] : drive_files)
            write_bytes(q / name, bytes);
    };
}

// Lets a run as nobody reach the drives and write into the working directory.
void open_to_nobody(const fs::path& work, const fs::path& drive_q)
{
    fs::permissions(drive_q.parent_path().parent_path(), fs::perms(0755));
    fs::permissions(work, fs::perms(0777));
}

// A run whose second entry, B, could not be copied whole: A complete, B holding b.
expectation second_entry_failed(const std::string& a, const std::string& b)
{
    return {banner() + progress("vkelthA") + progress("vkelthB") + write_error(), 1, {{"vkelthA", a}, {"vkelthB", b}}};
}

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

std::vector<tool_case> archive_cases()
{
    const std::vector<entry> boundaries = {{"s0", fixture::pattern(0, 1)},       {"s1", fixture::pattern(1, 2)},
                                           {"s4095", fixture::pattern(4095, 3)}, {"s4096", fixture::pattern(4096, 4)},
                                           {"s4097", fixture::pattern(4097, 5)}, {"s8192", fixture::pattern(8192, 6)},
                                           {"s8292", fixture::pattern(8292, 7)}};
    const std::string a = fixture::pattern(10, 1);
    const std::string big = fixture::pattern(10000, 8);

    // Entries whose data lie before the directory's end or overlap each other.
    const std::string overlap_data = fixture::pattern(100, 9);
    const std::string overlapping = fixture::directory(3, {fixture::record("head", 0, 40), fixture::record("x", 79, 60),
                                                           fixture::record("y", 100, 39)}) +
                                    overlap_data;

    const std::string ignored_bytes =
        fixture::directory(1, {fixture::record("A", 29, 10, std::string(10, '\xff'))}) + a;

    return {
        {"drive_without_directory", {"x"}, fixture::archive(three_entries()), {banner() + missing(), 1, {}}},
        {"drive_without_archive", {"q"}, std::nullopt, {banner() + missing(), 1, {}}},
        {"archive_is_a_directory",
         {"q"},
         std::nullopt,
         {banner() + missing(), 1, {}},
         [](const fs::path&, const fs::path& q) { fs::create_directory(q / "music.mtf"); }},
        {"archive_is_a_link_to_dev_null",
         {"q"},
         std::nullopt,
         {banner() + damaged(), 1, {}},
         [](const fs::path&, const fs::path& q) { fs::create_symlink("/dev/null", q / "music.mtf"); }},
        // Endless zeros, which a reader that trusted them would take for a count of 0 and success:
        // a device, no archive, so refused as damaged.
        {"archive_is_a_link_to_dev_zero",
         {"q"},
         std::nullopt,
         {banner() + damaged(), 1, {}},
         [](const fs::path&, const fs::path& q) { fs::create_symlink("/dev/zero", q / "music.mtf"); }},
        // A FIFO without a writer: an open that waited for one would never end. Windows has none.
        posix_only(within_seconds({"archive_is_a_fifo",
                                   {"q"},
                                   std::nullopt,
                                   {banner() + damaged(), 1, {}},
                                   make_fifo_on_drive_q("music.mtf")},
                                  10)),
        posix_only(within_seconds({"archive_named_MUSIC_MTF_is_a_fifo",
                                   {"q"},
                                   std::nullopt,
                                   {banner() + damaged(), 1, {}},
                                   make_fifo_on_drive_q("MUSIC.MTF")},
                                  10)),
        {"count_zero", {"q"}, fixture::directory(0, {}) + "trailing bytes", {banner() + succeed(), 0, {}}},
        {"count_zero_and_nothing_after", {"q"}, fixture::directory(0, {}), {banner() + succeed(), 0, {}}},
        {"empty_archive", {"q"}, std::string(), {banner() + damaged(), 1, {}}},
        {"archive_of_three_bytes", {"q"}, std::string("\x01\x00\x00", 3), {banner() + damaged(), 1, {}}},
        {"count_above_records",
         {"q"},
         fixture::directory(2, {fixture::record("A", 0, 4)}) + a,
         {banner() + damaged(), 1, {}}},
        {"directory_one_byte_short",
         {"q"},
         fixture::directory(1, {fixture::record("A", 0, 4)}).substr(0, 28),
         {banner() + damaged(), 1, {}}},
        {"count_minus_one", {"q"}, fixture::directory(-1, {}) + std::string(100, 'x'), {banner() + damaged(), 1, {}}},
        {"count_most_negative",
         {"q"},
         fixture::directory(INT32_MIN, {}) + std::string(100, 'x'),
         {banner() + damaged(), 1, {}}},
        {"count_largest",
         {"q"},
         fixture::directory(INT32_MAX, {}) + std::string(100, 'x'),
         {banner() + damaged(), 1, {}}},
        // 25 * 171798692 is 2^32 + 4: in 32 bits a directory of one byte-short record.
        {"count_wrapping_32_bits",
         {"q"},
         fixture::directory(171798692, {fixture::record("A", 29, 10)}) + a,
         {banner() + damaged(), 1, {}}},
        {"block_boundaries", {"q"}, fixture::archive(boundaries), extracted(boundaries)},
        {"empty_name", {"q"}, fixture::archive({{"", a}}), extracted({{"", a}})},
        {"name_filling_its_field", {"q"}, fixture::archive({{"ABCDEFG", a}}), extracted({{"ABCDEFG", a}})},
        // The last byte of the field leads a double-byte character in code page 932, and the byte
        // after the field, the offset's lowest, is 0x5C: a backslash to a reader that went on.
        // Windows names the file with the lone lead byte read as the code page's default
        // character, 81 45 (・).
        differs_on_windows(
            {"name_filling_its_field_ending_in_a_lead_byte",
             {"q"},
             fixture::directory(1, {fixture::record("abcdef\x95", 0x5C, 10)}) + std::string(0x5C - 29, 'x') + a,
             extracted({{"abcdef\x95", a}})},
            {banner() + progress("vkelthabcdef\x95") + succeed(), 0, {{"vkelthabcdef\x81\x45", a}}}),
        // "あ表~": the trail byte of 表 is 0x5C, a backslash outside a double-byte character.
        {"double_byte_name_unchanged",
         {"q"},
         fixture::archive({{"\x82\xa0\x95\x5c~", a}}),
         extracted({{"\x82\xa0\x95\x5c~", a}})},
        // Windows allows no control characters in file names: the name cannot be created there.
        differs_on_windows({"control_bytes_of_name_unchanged",
                            {"q"},
                            fixture::archive({{"\x01\x1f\x7f", a}}),
                            extracted({{"\x01\x1f\x7f", a}})},
                           {banner() + progress("vkelth\x01\x1f\x7f"), 1, {}}),
        {"same_name_twice",
         {"q"},
         fixture::archive({{"A", a}, {"A", big}}),
         {banner() + progress("vkelthA") + progress("vkelthA") + succeed(), 0, {{"vkelthA", big}}}},
        {"existing_file_truncated",
         {"q"},
         fixture::archive({{"A", a}}),
         extracted({{"A", a}}),
         [big](const fs::path& work, const fs::path&) { write_bytes(work / "vkelthA", big); }},
        {"data_overlapping_and_in_directory",
         {"q"},
         overlapping,
         {banner() + progress("vkelthhead") + progress("vkelthx") + progress("vkelthy") + succeed(),
          0,
          {{"vkelthhead", overlapping.substr(0, 40)},
           {"vkelthx", overlapping.substr(79, 60)},
           {"vkelthy", overlapping.substr(100, 39)}}}},
        {"ignored_bytes_without_effect", {"q"}, ignored_bytes, extracted({{"A", a}})},
        {"output_name_is_a_directory",
         {"q"},
         fixture::archive({{"A", a}, {"B", big}, {"C", a}}),
         {banner() + progress("vkelthA") + progress("vkelthB"), 1, {{"vkelthA", a}, {"vkelthB", dir_mark}}},
         make_dir("vkelthB")},
    };
}

// music.mtf as a disc's file system may show it: in upper or mixed case, or with the ISO 9660
// version that only a CD file system hides.
std::vector<tool_case> archive_name_cases()
{
    const std::string disc = fixture::archive(three_entries());
    const std::string other = fixture::archive({{"other", fixture::pattern(20, 9)}});
    const expectation done = extracted(three_entries());
    const expectation not_found{banner() + missing(), 1, {}};
    const setup_step alike_names = on_drive_q({{"music.mtf.bak", disc},
                                               {"xmusic.mtf", disc},
                                               {"music.mt", disc},
                                               {"music.mtf;", disc},
                                               {"music.mtf;1x", disc},
                                               {"music.mtf;:", disc}});
    const auto exact_name_unreadable = [disc](const fs::path& work, const fs::path& q) {
        open_to_nobody(work, q);
        write_bytes(q / "MUSIC.MTF", disc);
        write_bytes(q / "music.mtf", disc);
        fs::permissions(q / "music.mtf", fs::perms::none);
    };
    const auto drive_unreadable = [disc](const fs::path& work, const fs::path& q) {
        open_to_nobody(work, q);
        write_bytes(q / "MUSIC.MTF", disc);
        fs::permissions(q, fs::perms(0311));
    };
    return {
        stored_as({"archive_named_MUSIC_MTF", {"q"}, disc, done}, "MUSIC.MTF"),
        stored_as({"archive_named_Music_Mtf", {"q"}, disc, done}, "Music.Mtf"),
        posix_only(stored_as({"archive_named_MUSIC_MTF_with_version", {"q"}, disc, done}, "MUSIC.MTF;1")),
        posix_only(stored_as({"archive_named_with_version_0", {"q"}, disc, done}, "music.MTF;0")),
        posix_only(stored_as({"archive_named_with_version_9", {"q"}, disc, done}, "Music.mtf;9")),
        {"archive_named_exactly_beside_MUSIC_MTF", {"q"}, disc, done, on_drive_q({{"MUSIC.MTF", other}})},
        // Which of several names Windows takes is its own affair.
        posix_only({"archive_named_first_by_bytes",
                    {"q"},
                    std::nullopt,
                    done,
                    on_drive_q({{"Music.mtf", other}, {"MUSIC.MTF", disc}, {"music.MTF;2", other}})}),
        {"archive_named_alike_only", {"q"}, std::nullopt, not_found, alike_names},
        {"archive_named_MUSIC_MTF_is_a_directory",
         {"q"},
         std::nullopt,
         not_found,
         [](const fs::path&, const fs::path& q) { fs::create_directory(q / "MUSIC.MTF"); }},
        posix_only(as_unprivileged({"archive_named_otherwise_only_when_the_exact_name_is_absent",
                                    {"q"},
                                    std::nullopt,
                                    not_found,
                                    exact_name_unreadable})),
        posix_only(as_unprivileged(
            {"archive_named_otherwise_on_an_unreadable_drive", {"q"}, std::nullopt, not_found, drive_unreadable})),
        // Wine's own lookup takes what the listing named before it failed.
        posix_only(on_failing_listing(
            stored_as({"archive_named_otherwise_on_a_listing_that_fails", {"q"}, disc, not_found}, "MUSIC.MTF"))),
    };
}

// Names that would put a file somewhere else than the working directory.
std::vector<tool_case> name_cases()
{
    const std::string a = fixture::pattern(10, 1);
    auto refused_second = [&a](const std::string& name) {
        return expectation{banner() + progress("vkelthA") + progress("vkelth" + name), 1, {{"vkelthA", a}}};
    };
    auto two = [&a](const std::string& name) { return fixture::archive({{"A", a}, {name, a}, {"C", a}}); };
    auto kept_three = [&a](const std::string& name) { return extracted({{"A", a}, {name, a}, {"C", a}}); };

    expectation into_subdirectory = refused_second("x/y");
    into_subdirectory.work["vkelthx"] = dir_mark;
    expectation climbing_out = refused_second("/../a");
    climbing_out.work["vkelth"] = dir_mark;

    return {
        {"name_into_subdirectory", {"q"}, two("x/y"), into_subdirectory, make_dir("vkelthx")},
        {"name_climbing_out", {"q"}, two("/../a"), climbing_out, make_dir("vkelth")},
        {"name_of_one_slash", {"q"}, two("/"), refused_second("/")},
        differs_on_windows({"name_with_backslash", {"q"}, two("a\\b"), kept_three("a\\b")}, refused_second("a\\b")),
        differs_on_windows({"name_with_colon", {"q"}, two("a:b"), kept_three("a:b")}, refused_second("a:b")),
    };
}

// Names that Windows would store under another name, after a file of that other name: refused
// there, before anything is created, as a separator is. Names that differ in case only are one
// file there, which the later entry overwrites, as it overwrites an identical name.
std::vector<tool_case> windows_alias_cases()
{
    const std::string first = fixture::pattern(10, 1);
    const std::string second = fixture::pattern(20, 2);
    const std::string c = fixture::pattern(30, 3);
    auto after_ab = [&](const std::string& name) {
        return fixture::archive({{"ab", first}, {name, second}, {"C", c}});
    };
    auto kept = [&](const std::string& name) { return extracted({{"ab", first}, {name, second}, {"C", c}}); };
    auto refused = [&](const std::string& name) {
        return expectation{banner() + progress("vkelthab") + progress("vkelth" + name), 1, {{"vkelthab", first}}};
    };
    auto alias_row = [&](const std::string& row, const std::string& name) {
        return differs_on_windows({row, {"q"}, after_ab(name), kept(name)}, refused(name));
    };
    auto kept_row = [&](const std::string& row, const std::string& name) {
        return tool_case{row, {"q"}, after_ab(name), kept(name)};
    };
    expectation one_file = kept("AB");
    one_file.work = {{"vkelthab", second}, {"vkelthC", c}};
    return {
        alias_row("name_ending_in_a_dot", "ab."),
        alias_row("name_ending_in_a_space", "ab "),
        alias_row("name_ending_in_dots_and_spaces", "ab. ."),
        alias_row("name_of_one_dot", "."),
        kept_row("name_with_an_inner_dot", "a.b"),
        kept_row("name_with_an_inner_space", "a b"),
        kept_row("name_beginning_with_a_dot", ".ab"),
        differs_on_windows({"names_differing_in_case_only", {"q"}, after_ab("AB"), kept("AB")}, one_file),
    };
}

// Whatever stands at an output name: a link or special file is replaced by a new file, and what
// it pointed to stays as it was; a plain file of its own is overwritten, a read-only one stops a
// user who may not write it. Outside files lie in drives/, which must come out unchanged.
std::vector<tool_case> output_name_cases()
{
    const std::string a = fixture::pattern(10, 1);
    const std::string b = fixture::pattern(20, 2);
    const std::string kept = "kept\n";
    const std::string disc = fixture::archive({{"A", a}, {"B", b}});
    const expectation done = extracted({{"A", a}, {"B", b}});
    const auto outside = [kept](const fs::path& q) {
        write_bytes(q.parent_path() / "victim", kept);
        return q.parent_path() / "victim";
    };
    const auto symlink_to = [](const std::string& target) {
        return [target](const fs::path& work, const fs::path&) { fs::create_symlink(target, work / "vkelthA"); };
    };
    const auto hard_link_to_victim = [outside](const fs::path& work, const fs::path& q) {
        fs::create_hard_link(outside(q), work / "vkelthA");
    };
    const auto hard_link_to_archive = [](const fs::path& work, const fs::path& q) {
        fs::create_hard_link(q / "music.mtf", work / "vkelthA");
    };
    const auto names_linked_to_each_other = [kept](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        fs::create_hard_link(work / "vkelthA", work / "vkelthB");
    };
    // Bound by its name in the working directory, which fits a socket's address however deep the
    // directory lies.
    const auto socket_at_a = [](const fs::path& work, const fs::path&) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string("vkelthA").copy(address.sun_path, sizeof address.sun_path - 1);
        const fs::path here = fs::current_path();
        fs::current_path(work);
        const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        fs::current_path(here);
        close(fd);
        ASSERT_EQ(bound, 0) << std::strerror(error);
    };
    const auto read_only_a = [kept](const fs::path& work, const fs::path& q) {
        open_to_nobody(work, q);
        write_bytes(work / "vkelthA", kept);
        fs::permissions(work / "vkelthA", fs::perms(0444));
    };
    const auto bound_victim = [outside](const fs::path& work, const fs::path& q) {
        outside(q);
        write_bytes(work / "vkelthA", "");
    };
    const auto leased_a = [kept](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        std::signal(SIGIO, SIG_IGN);  // how the lease's holder learns of an open that would break it
        // Held until the test's process ends.
        const int fd = open((work / "vkelthA").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fcntl(fd, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
    };
    // vkelthA, holding kept, and at the first of the names beside it a file, a directory or a
    // read-only file; or at every one of them a file.
    const auto taken_beside = [kept](const std::string& mark) {
        return [kept, mark](const fs::path& work, const fs::path&) {
            write_bytes(work / "vkelthA", kept);
            if (mark == dir_mark)
                fs::create_directory(work / "vkelthA~0");
            else
                write_bytes(work / "vkelthA~0", mark);
            if (mark == "<read-only>")
                fs::permissions(work / "vkelthA~0", fs::perms(0444));
        };
    };
    const auto beside = [](expectation e, const std::string& mark) {
        e.work["vkelthA~0"] = mark;
        return e;
    };
    constexpr int temporary_names = 100;
    const auto all_names_taken = [kept](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        for (int n = 0; n < temporary_names; ++n)
            write_bytes(work / ("vkelthA~" + std::to_string(n)), "taken");
    };
    const auto all_taken = [](expectation e) {
        for (int n = 0; n < temporary_names; ++n)
            e.work["vkelthA~" + std::to_string(n)] = "taken";
        return e;
    };
    // Where Windows refuses to put the new file in the old one's place: the run stops at A.
    const expectation refused_at_a{banner() + progress("vkelthA"), 1, {}};
    auto refused_keeping = [&](const std::string& mark) {
        expectation e = refused_at_a;
        e.work["vkelthA"] = mark;
        return e;
    };
    return {
        {"symlink_to_a_file_outside_at_an_output_name", {"q"}, disc, done, symlink_to("../drives/victim")},
        {"dangling_symlink_at_an_output_name", {"q"}, disc, done, symlink_to("../drives/new")},
        // Windows renames no file over one that is open, as the archive is: the run stops there.
        differs_on_windows(
            {"symlink_to_the_archive_at_an_output_name", {"q"}, disc, done, symlink_to("../drives/q/music.mtf")},
            refused_keeping("<link to ../drives/q/music.mtf>")),
        {"hard_link_to_a_file_outside_at_an_output_name", {"q"}, disc, done, hard_link_to_victim},
        differs_on_windows({"hard_link_to_the_archive_at_an_output_name", {"q"}, disc, done, hard_link_to_archive},
                           refused_keeping(disc)),
        {"output_names_hard_linked_to_each_other", {"q"}, disc, done, names_linked_to_each_other},
        // A FIFO without a reader, which an open for writing would wait at for ever.
        // Wine renames no file over a FIFO or a socket, which Windows has not.
        within_seconds(differs_on_windows({"fifo_at_an_output_name",
                                           {"q"},
                                           disc,
                                           done,
                                           [](const fs::path& work, const fs::path&) {
                                               ASSERT_EQ(mkfifo((work / "vkelthA").c_str(), 0644), 0);
                                           }},
                                          refused_keeping("<fifo>")),
                       10),
        differs_on_windows({"socket_at_an_output_name", {"q"}, disc, done, socket_at_a}, refused_keeping("<socket>")),
        // Windows's read-only attribute stops root too, as Wine runs here.
        as_unprivileged({"read_only_file_at_an_output_name", {"q"}, disc, refused_keeping(kept), read_only_a}),
        // The console's file is no file of the user's to overwrite: the entry's file is a new one,
        // and what the console wrote goes with the old.
        with_stdout_into({"console_file_at_an_output_name", {"q"}, disc, {"", 0, done.work}}, "vkelthA"),
        // A mount's root, though it has its folder's device: the system refuses to replace it.
        // Wine's server, which makes the rename, sees no mount of the test's own namespace.
        posix_only(with_victim_bound_at(
            {"file_bound_at_an_output_name", {"q"}, disc, refused_keeping(""), bound_victim}, "vkelthA")),
        // Another process holds a lease on it, as a file server does on the files it serves.
        {"file_leased_at_an_output_name", {"q"}, disc, done, leased_a},
        // Under Wine every existing file is replaced by a new one under a free name beside it.
        {"file_at_the_first_temporary_name", {"q"}, disc, beside(done, "<file>"), taken_beside("<file>")},
        {"directory_at_the_first_temporary_name", {"q"}, disc, beside(done, dir_mark), taken_beside(dir_mark)},
        {"read_only_file_at_the_first_temporary_name",
         {"q"},
         disc,
         beside(done, "<read-only>"),
         taken_beside("<read-only>")},
        differs_on_windows({"every_temporary_name_taken", {"q"}, disc, all_taken(done), all_names_taken},
                           all_taken(refused_keeping(kept))),
    };
}

std::vector<tool_case> copy_failure_cases()
{
    const std::string a = fixture::pattern(10, 1);
    const std::string data = fixture::pattern(10000, 2);
    // An archive whose second entry claims size bytes at offset, of which only the file's bytes exist.
    auto cut = [&](std::int32_t offset, std::uint32_t size, std::size_t kept) {
        const std::string head = fixture::directory(
            3, {fixture::record("A", 79, 10), fixture::record("B", offset, size), fixture::record("C", 79, 10)});
        return (head + a + data).substr(0, 89 + kept);
    };
    auto failed = [&](const std::string& b) { return second_entry_failed(a, b); };
    return {
        {"archive_ends_inside_first_block", {"q"}, cut(89, 10000, 3000), failed(data.substr(0, 3000))},
        {"archive_ends_at_end_of_a_block", {"q"}, cut(89, 10000, 4096), failed(data.substr(0, 4096))},
        {"archive_ends_at_start_of_tail", {"q"}, cut(89, 5000, 4096), failed(data.substr(0, 4096))},
        {"archive_ends_inside_tail", {"q"}, cut(89, 5000, 4500), failed(data.substr(0, 4500))},
        {"offset_at_end_small_size", {"q"}, cut(89, 100, 0), failed("")},
        {"offset_past_end_full_block", {"q"}, cut(100000, 4096, 100), failed("")},
        {"offset_negative", {"q"}, cut(-1, 100, 100), failed("")},
        {"size_zero_past_end",
         {"q"},
         cut(100000, 0, 100),
         {banner() + progress("vkelthA") + progress("vkelthB") + progress("vkelthC") + succeed(),
          0,
          {{"vkelthA", a}, {"vkelthB", ""}, {"vkelthC", a}}}},
        // The output buffer holds the whole entry, so the limit shows only when the file is closed.
        with_file_size_limit({"disk_full_at_the_close", {"q"}, cut(89, 10000, 10000), failed(data.substr(0, 6000))},
                             6000),
        with_file_size_limit(
            {"disk_full_at_the_close_in_the_tail", {"q"}, cut(89, 100, 100), failed(data.substr(0, 50))}, 50),
        {"size_largest", {"q"}, cut(89, UINT32_MAX, 10000), failed(data)},
        {"offset_largest", {"q"}, cut(INT32_MAX, 100, 10000), failed("")},
    };
}

// Entries A (10 bytes), B (b_size bytes) and C (10 bytes), stored in that order after the
// directory, so that B's data starts at b_offset.
std::vector<entry> a_b_c(std::size_t b_size)
{
    return {{"A", fixture::pattern(10, 1)}, {"B", fixture::pattern(b_size, 2)}, {"C", fixture::pattern(10, 3)}};
}
constexpr std::uint64_t b_offset = 4 + 3 * 25 + 10;

// The archive that the drive links to a file of the working directory, which an entry's file
// would replace while it is read. B is larger than any stream's buffer, so that it is read on
// after A's file is made.
std::vector<tool_case> archive_at_an_output_name_cases()
{
    const std::vector<entry> entries = a_b_c(1 << 20);
    const std::string disc = fixture::archive(entries);
    const auto archive_in_work = [disc](const fs::path& work, const fs::path& q) {
        write_bytes(work / "vkelthA", disc);
        fs::create_symlink("../../work/vkelthA", q / "music.mtf");
    };
    // Windows renames no file over one that is open, as the archive is: the run stops there.
    return {differs_on_windows({"archive_at_an_output_name", {"q"}, std::nullopt, extracted(entries), archive_in_work},
                               {banner() + progress("vkelthA"), 1, {{"vkelthA", disc}}})};
}

// Another user's file in a sticky folder: never written into where others may write the folder,
// unless it is the folder owner's. The tool runs as root, which the folder's owner is not
// always; the file's owner is a user of no name.
std::vector<tool_case> sticky_folder_cases()
{
    constexpr uid_t another_user = 4242;
    const std::string a = fixture::pattern(10, 1);
    const std::string kept = "kept\n";
    const std::string disc = fixture::archive({{"A", a}});
    const expectation done = extracted({{"A", a}});
    const expectation refused{banner() + progress("vkelthA"), 1, {{"vkelthA", kept}}};
    auto folder = [=](unsigned mode, uid_t folder_owner, uid_t file_owner) {
        return [=](const fs::path& work, const fs::path& q) {
            open_to_nobody(work, q);
            write_bytes(work / "vkelthA", kept);
            fs::permissions(work / "vkelthA", fs::perms(0666));
            ASSERT_EQ(chown((work / "vkelthA").c_str(), file_owner, file_owner), 0);
            ASSERT_EQ(chown(work.c_str(), folder_owner, folder_owner), 0);
            fs::permissions(work, fs::perms(mode));
        };
    };
    // Wine replaces every existing file, which root may do in any folder.
    auto row = [&](const std::string& name, unsigned mode, uid_t folder_owner, uid_t file_owner, const expectation& e) {
        return needs_root(differs_on_windows({name, {"q"}, disc, e, folder(mode, folder_owner, file_owner)}, done),
                          "give a file to another user");
    };
    return {
        row("other_users_file_in_a_sticky_folder_that_all_may_write", 01777, 0, another_user, refused),
        row("other_users_file_in_a_sticky_folder_that_its_group_may_write", 01770, 0, another_user, refused),
        row("other_users_file_in_a_sticky_folder_that_only_its_owner_may_write", 01755, 0, another_user, done),
        row("other_users_file_in_a_folder_that_all_may_write_without_the_sticky_bit", 0777, 0, another_user, done),
        row("folder_owners_file_in_a_sticky_folder_that_all_may_write", 01777, another_user, another_user, done),
        row("own_file_in_a_sticky_folder_that_all_may_write", 01777, another_user, 0, done),
        as_unprivileged(
            row("other_users_file_in_a_sticky_folder_that_all_may_write_as_a_user", 01777, 0, another_user, refused)),
    };
}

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

// Faults of the file system and the process around the tool.
std::vector<tool_case> environment_cases()
{
    const std::string a = fixture::pattern(10, 1);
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
    // A directory that the file holds but a capped address space does not.
    const auto huge_directory = [](const fs::path&, const fs::path& q) {
        const std::int32_t count = 10'000'000;  // 250 MB, in a sparse file
        write_bytes(q / "music.mtf", fixture::directory(count, {fixture::record("A", 0, 4)}));
        fs::resize_file(q / "music.mtf", 4 + 25 * std::uintmax_t(count));
    };
    return {
        // A job started without a standard input gets descriptor 0 for the archive.
        with_descriptors_closed({"standard_input_closed_archive_on_descriptor_0",
                                 {"q"},
                                 fixture::archive(three_entries()),
                                 extracted(three_entries())},
                                {0}),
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
        posix_only(in_share_showing_the_consoles_inode(
            {"consoles_inode_number_on_another_device", {"q"}, twice_a, {"", 0, {}}})),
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
        on_failing_disc({"read_error_in_a_full_block", {"q"}, disc, b_cut_at(4096 + 1000)}, b_offset + 4096 + 1000),
        // Wine's C runtime drops what one fread had read when a read error ends that same call:
        // here the first block's read starts the entry, so B's readable 1000 bytes are lost there.
        on_failing_disc(differs_on_windows({"read_error_in_the_first_block", {"q"}, disc, b_cut_at(1000)}, b_cut_at(0)),
                        b_offset + 1000),
        on_failing_disc({"read_error_at_a_block_boundary", {"q"}, disc, b_cut_at(4096)}, b_offset + 4096),
        on_failing_disc({"read_error_at_an_entry_start", {"q"}, disc, b_cut_at(0)}, b_offset),
        on_failing_disc({"read_error_in_the_tail", {"q"}, disc, b_cut_at(8192 + 500)}, b_offset + 8192 + 500),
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

std::vector<tool_case> all_cases()
{
    std::vector<tool_case> cases;
    for (auto group : {cli_cases, archive_cases, archive_name_cases, name_cases, windows_alias_cases, output_name_cases,
                       archive_at_an_output_name_cases, sticky_folder_cases, copy_failure_cases, environment_cases,
                       read_error_cases, disk_full_in_copy_cases, iso_image_cases})
        for (tool_case& c : group())
            cases.push_back(std::move(c));
    return cases;
}

void PrintTo(const tool_case& c, std::ostream* os) { *os << c.name; }

// Up to 8 bytes of s from at, in hex, or "end" where s ends there.
std::string hex_at(const std::string& s, std::size_t at)
{
    if (at >= s.size())
        return "end";
    std::string hex;
    for (std::size_t i = at; i < std::min(s.size(), at + 8); ++i) {
        static const char digits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(s[i]);
        hex += std::string(hex.empty() ? "" : " ") + digits[byte >> 4] + digits[byte & 15];
    }
    return hex;
}

// Two snapshots the same, or what tells them apart: each name that one of them lacks, and for a
// file in both, the sizes and the first offset where they differ, with the bytes from there.
testing::AssertionResult same_files(const files& actual, const files& expected)
{
    std::string differences;
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            differences += "\n  missing: " + name;
            continue;
        }
        const std::string& got = found->second;
        if (got == bytes)
            continue;
        const auto first = std::size_t(
            std::mismatch(got.begin(), got.begin() + std::min(got.size(), bytes.size()), bytes.begin()).first -
            got.begin());
        const std::size_t from = first < 4 ? 0 : first - 4;
        differences += "\n  " + name + ": " + std::to_string(got.size()) + " bytes, not " +
                       std::to_string(bytes.size()) + "; first difference at offset " + std::to_string(first) +
                       ": from offset " + std::to_string(from) + ", " + hex_at(got, from) + ", not " +
                       hex_at(bytes, from);
    }
    for (const auto& entry : actual)
        if (expected.count(entry.first) == 0)
            differences += "\n  not expected: " + entry.first + " (" + std::to_string(entry.second.size()) + " bytes)";
    if (differences.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the files differ:" << differences;
}

class tool : public testing::TestWithParam<tool_case> {};

std::uint64_t inode_of(const fs::path& file)
{
    struct stat facts {};
    return stat(file.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

// A file bound at another name, unbound when this goes.
struct bound_file {
    bound_file() = default;
    ~bound_file()
    {
        if (!at.empty())
            umount2(at.c_str(), MNT_DETACH);
    }
    bound_file(const bound_file&) = delete;
    bound_file& operator=(const bound_file&) = delete;
    fs::path at;
};

// Binds file at the file at, in a mount namespace of this process's own, which the tool inherits
// and no other process sees. Returns why it could not, or empty.
std::string bind_file_at(bound_file& bound, const fs::path& file, const fs::path& at)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    if (mount(file.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "cannot bind " + file.string() + " at " + at.string() + ": " + std::strerror(errno);
    bound.at = at;
    return "";
}

// Puts the case's music.mtf on the disc it names, kept in disc_dir, and mounts that on drive_q.
// Returns why it could not, or empty.
std::string mount_disc(const tool_case& c, const fs::path& disc_dir, const fs::path& drive_q, mounted_disc& disc)
{
    if (std::string unavailable = fuse_unavailable(); !unavailable.empty())
        return unavailable;
    fs::create_directories(disc_dir / "content");
    const fs::path image = disc_dir / "content" / c.archive_name;
    write_bytes(image, c.archive.value_or(""));
    if (c.drive == medium::iso_image || c.drive == medium::bin_image) {
        const bool bin = c.drive == medium::bin_image;
        return mount_iso_image(disc, disc_dir / "content", c.mastering, bin ? image_format::bin : image_format::iso,
                               disc_dir / (bin ? "disc.bin" : "disc.iso"), drive_q);
    }
    return mount_failing_disc(disc, image, c.faults, disc_dir / "read_end", drive_q);
}

// A disc case skips only where no disc can be mounted here. Where scripts/check asks for every disc
// case, and wherever this user may open /dev/fuse and a mount was refused all the same, it fails.
bool must_mount(const std::string& refused)
{
    return std::getenv("VKSND_REQUIRE_DISCS") != nullptr ||
           (access("/dev/fuse", R_OK | W_OK) == 0 && refused.rfind("mounting refused", 0) == 0);
}

TEST_P(tool, leaves_exactly_what_it_should)
{
    const tool_case& c = GetParam();
    const tool_under_test& t = current_tool();
    scratch_dir scratch;
    scratch_dir disc_dir;
    const fs::path work = scratch.path / "work";
    const fs::path drive_q = scratch.path / "drives" / "q";
    if (t.windows && c.posix_only)
        GTEST_SKIP() << "Wine cannot be made to show this fault";
    if (t.sanitized && c.limits.address_space != RLIM_INFINITY)
        GTEST_SKIP() << "the sanitizers' runtime needs more address space than the cap";
    if (!c.needs_root_to.empty() && geteuid() != 0)
        GTEST_SKIP() << "only root may " << c.needs_root_to;
    fs::create_directories(work);
    fs::create_directories(drive_q);
    if (c.archive && c.drive == medium::folder)
        write_bytes(drive_q / c.archive_name, *c.archive);
    if (c.setup)
        c.setup(work, drive_q);
    const auto drives_before = snapshot(scratch.path / "drives");

    process_result r;
    {
        run_limits limits = c.limits;
        share_faults share_faults = c.share;
        if (c.console_inode_on_share) {
            limits.stdout_file = disc_dir.path / "console";
            write_bytes(limits.stdout_file, "");
            share_faults.inode = inode_of(limits.stdout_file);
            ASSERT_NE(share_faults.inode, 0u);
        }
        mounted_disc disc;
        mounted_disc share;
        bound_file bound;
        std::string refused;
        if (c.drive != medium::folder)
            refused = mount_disc(c, disc_dir.path, drive_q, disc);
        if (refused.empty() && c.work_on_failing_share)
            refused = mount_failing_share(share, work, share_faults);
        if (!refused.empty()) {
            if (must_mount(refused))
                FAIL() << refused;
            GTEST_SKIP() << refused;
        }
        if (!c.victim_bound_at.empty()) {
            ASSERT_EQ(bind_file_at(bound, scratch.path / "drives" / "victim", work / c.victim_bound_at), "");
        }
        r = t.run(c.args, scratch.path, limits);
    }

    const expectation& e = t.windows && c.on_windows ? *c.on_windows : c.expected;
    EXPECT_EQ(r.out, t.console_text(e.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, e.status);
    files expected_work;
    for (const auto& [name, bytes] : e.work)
        expected_work[t.host_file_name(name)] = bytes;
    EXPECT_TRUE(same_files(snapshot(work), expected_work)) << "in work/";
    EXPECT_TRUE(same_files(snapshot(scratch.path / "drives"), drives_before)) << "in drives/";
    EXPECT_EQ(snapshot(scratch.path).size(), 2 + drives_before.size() + e.work.size()) << "files beside work/";
    if (c.read_below != UINT64_MAX) {
        EXPECT_LT(std::stoull(read_bytes(disc_dir.path / "read_end")), c.read_below) << "the disc was read on";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, tool, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<tool_case>& info) { return info.param.name; });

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

// A new file's mode is what the umask leaves of 0666, as tar and cp make a file: in an empty
// folder, and in one whose names are taken, where a file of the user's keeps its own mode and a
// link is replaced.
TEST(output_files, take_the_mode_that_the_umask_leaves)
{
    if (current_tool().windows)
        GTEST_SKIP() << "Windows has no umask: under Wine, the files take the umask of Wine's server";
    for (const mode_t mask : {0002, 0022, 0077}) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(std::to_string(mask) + (taken ? ", names taken" : ", an empty folder"));
            scratch_dir scratch;
            const fs::path work = scratch.path / "work";
            fs::create_directories(work);
            fs::create_directories(scratch.path / "drives" / "q");
            write_bytes(scratch.path / "drives" / "q" / "music.mtf", fixture::archive(three_entries()));
            if (taken) {
                write_bytes(work / "vkelthA", "kept");
                fs::permissions(work / "vkelthA", fs::perms(0600));
                fs::create_symlink("nowhere", work / "vkelthB");
            }
            run_limits limits;
            limits.umask = int(mask);
            EXPECT_EQ(current_tool().run({"q"}, scratch.path, limits).status, 0);
            for (const entry& en : three_entries()) {
                struct stat facts {};
                ASSERT_EQ(lstat((work / ("vkelth" + en.name)).c_str(), &facts), 0) << en.name;
                EXPECT_EQ(facts.st_mode & 07777, taken && en.name == "A" ? 0600 : 0666 & ~mask) << en.name;
            }
        }
    }
}

// The build for the real drive root, on the paths that open no drive.
TEST(real_build, prints_usage_and_refuses_a_digit)
{
    if (current_tool().windows)
        GTEST_SKIP() << "the Windows build has a single configuration";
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
