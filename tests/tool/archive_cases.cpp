// The archive and its names: what music.mtf holds, the names it may stand under, and the
// entries' names that must not leave the working directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tool_under_test.hpp"

#include "tests/tool/harness.hpp"

namespace black_box {
namespace {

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

}  // namespace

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
        {"existing_file_emptied_by_an_empty_entry",
         {"q"},
         fixture::archive({{"A", ""}}),
         extracted({{"A", ""}}),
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
        // The ISO 9660 version behind a name, which a Windows CD file system hides.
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
        // These two as a user dropped from root, which no run under Wine is: its prefix is root's.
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
        // The disc's names are Shift_JIS, and mean the same on a Windows of any code page: these
        // rows run under Wine in code page 932 and in 1252 too. A trail byte of 0x5C (表) or 0x7C
        // (ポ) is no separator, one of 0x40 to 0x7E (楽) no ASCII character; a name whose bytes
        // are no Shift_JIS takes Windows's own mapping of 932, a lone lead byte its default
        // character ・ (81 45).
        in_every_code_page({"with_a_trail_byte_of_5c", {"q"}, two("\x95\x5cx"), kept_three("\x95\x5cx")}),
        in_every_code_page({"with_a_trail_byte_of_7c", {"q"}, two("\x83\x7cy"), kept_three("\x83\x7cy")}),
        in_every_code_page(
            {"with_trail_bytes_of_40_to_7e", {"q"}, two("\x89\xb9\x8a\x79"), kept_three("\x89\xb9\x8a\x79")}),
        in_every_code_page(
            differs_on_windows({"of_no_shift_jis", {"q"}, two("x\x95"), kept_three("x\x95")},
                               {kept_three("x\x95").out, 0, {{"vkelthA", a}, {"vkelthx\x81\x45", a}, {"vkelthC", a}}})),
        // Natively this is lower_q again.
        windows_only(
            in_every_code_page({"of_ascii", {"q"}, fixture::archive(three_entries()), extracted(three_entries())})),
        // Over a file of its own name, which Windows replaces by one made beside it.
        in_every_code_page({"over_its_earlier_file",
                            {"q"},
                            two("\x95\x5cx"),
                            kept_three("\x95\x5cx"),
                            [](const fs::path& work, const fs::path&) {
                                write_bytes(work / current_tool().host_file_name("vkelth\x95\x5cx"), "earlier");
                            }}),
        // A lead byte before a byte that is no trail byte, '/' (2F) or ':' (3A): that byte is what
        // it is, a separator, or a stream's on Windows.
        in_every_code_page({"with_a_lead_byte_before_a_slash", {"q"}, two("\x81/x"), refused_second("\x81/x")}),
        in_every_code_page(
            differs_on_windows({"with_a_lead_byte_before_a_colon", {"q"}, two("a\x81:b"), kept_three("a\x81:b")},
                               refused_second("a\x81:b"))),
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

}  // namespace black_box
