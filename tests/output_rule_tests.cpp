// The POSIX host's rule for a taken output name: the facts of what stands there and of the run
// in, the answer out, one row per case and each on both sides of what decides it. The black-box
// rows (tests/tool/output_name_cases.cpp) prove the same cases end to end.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "host/posix_outputs.hpp"

namespace {

// Builds the facts of a name and of a run by hand and checks what answer_at_the_name makes of
// them: write into the file there, replace it, or stop. A row begins with the same pair,
// own_plain_file and run_of_user, which is answered write_into when left as it is. Its change then
// alters the facts that its case turns on, so a different answer comes from those alone. The
// helpers that take a run overwrite whole facts, so a row that wants one of them otherwise sets it
// after the call.
constexpr std::uint32_t user = 1000;
// Neither user nor 0, the owner of the shared folder below, so that a file of this owner belongs
// to neither of them.
constexpr std::uint32_t other = 2000;

// A run of user in a folder of its own, on a system that tells mount roots, whose file system's
// numbers do not hold; its console a pipe, its archive on another device.
output_facts run_of_user()
{
    // The folder is on device 5, as is the file of own_plain_file. The console's 9 and the
    // archive's 8 differ from it, so neither can be that file, even while inode numbers prove
    // nothing. The -1 that ends each is a mount number not known.
    output_facts run;
    run.user = user;
    run.folder = {true, 5, 10, S_IFDIR | 0755, 2, user, 0, false, true, -1};
    run.console = {true, 9, 20, S_IFIFO | 0600, 1, user, 0, false, true, -1};
    run.archive = {true, 8, 30, S_IFREG | 0444, 1, 0, 1000, false, true, -1};
    return run;
}

// The console's file a regular file of the folder's file system, of that inode.
void console_in_the_folders_file_system(output_facts& run, std::uint64_t inode)
{
    // Device 5 is also that of own_plain_file, so only the inode can tell the two apart, and only
    // once numbers_hold is set. Inode 99 against the file's 11 is answered replace_it without it
    // and write_into with it; inode 11 with it is answered replace_it.
    run.console = {true, 5, inode, S_IFREG | 0644, 1, user, 100, false, true, -1};
}

// A plain file of user's own there, which opened for writing.
name_facts own_plain_file() { return {0, {true, 5, 11, S_IFREG | 0644, 1, user, 3, false, true, -1}}; }

struct row {
    const char* name;
    // Works in place on the row's own copies of the two baselines, and runs before the question is
    // asked.
    std::function<void(name_facts&, output_facts&)> change;
    at_the_name answer;
};

void in_a_shared_sticky_folder(output_facts& run)
{
    // The sticky bit with write permission for everyone. Owner 0 makes the folder belong to
    // neither user nor other.
    run.folder.mode = S_IFDIR | 01777;
    run.folder.owner = 0;
}

// Where the system tells no mount's root: the kernel's mount numbers, the folder's 7.
void mounts_by_number(name_facts& name, output_facts& run, long mount)
{
    // Cleared on both sides, since the baselines say that roots are told; the answer then has to
    // come from comparing the two mount numbers.
    name.file.mount_roots_told = run.folder.mount_roots_told = false;
    run.folder.mount = 7;
    name.file.mount = mount;
}

TEST(output_rule, answers_each_case)
{
    const row rows[] = {
        {"own_plain_file", [](name_facts&, output_facts&) {}, write_into},
        {"own_plain_file_where_the_consoles_file_could_be_it",
         [](name_facts&, output_facts& run) { console_in_the_folders_file_system(run, 99); }, replace_it},
        {"own_plain_file_where_the_archive_could_be_it", [](name_facts&, output_facts& run) { run.archive.device = 5; },
         replace_it},
        {"own_plain_file_where_the_numbers_tell_the_consoles_file_from_it",
         [](name_facts&, output_facts& run) {
             console_in_the_folders_file_system(run, 99);
             run.numbers_hold = true;
         },
         write_into},
        {"own_plain_file_that_the_numbers_tell_to_be_the_consoles_file",
         [](name_facts&, output_facts& run) {
             console_in_the_folders_file_system(run, 11);
             run.numbers_hold = true;
         },
         replace_it},
        {"own_plain_file_that_the_numbers_tell_to_be_the_archive",
         [](name_facts&, output_facts& run) {
             // The device alone, as in the row above without numbers_hold, already makes the
             // archive a possible match; inode 11, that of own_plain_file, makes it a certain one.
             run.archive.device = 5;
             run.archive.inode = 11;
             run.numbers_hold = true;
         },
         replace_it},
        {"own_plain_file_where_the_consoles_file_could_not_be_looked_at",
         [](name_facts&, output_facts& run) {
             // The console keeps its device 9, which would rule it out had the look succeeded.
             // With known false that number counts for nothing, and numbers_hold does not help
             // either.
             run.console.known = false;
             run.numbers_hold = true;
         },
         replace_it},
        {"own_plain_file_where_the_archive_could_not_be_looked_at",
         [](name_facts&, output_facts& run) {
             run.archive.known = false;
             run.numbers_hold = true;
         },
         replace_it},
        {"own_file_with_another_link", [](name_facts& name, output_facts&) { name.file.links = 2; }, replace_it},
        {"own_file_of_another_device", [](name_facts& name, output_facts&) { name.file.device = 6; }, replace_it},
        {"own_file_a_mounts_root", [](name_facts& name, output_facts&) { name.file.mount_root = true; }, replace_it},
        {"own_file_on_the_folders_mount_by_its_number",
         [](name_facts& name, output_facts& run) { mounts_by_number(name, run, 7); }, write_into},
        {"own_file_on_another_mount_by_its_number",
         [](name_facts& name, output_facts& run) { mounts_by_number(name, run, 8); }, replace_it},
        {"own_file_whose_mount_number_is_unknown",
         [](name_facts& name, output_facts& run) { mounts_by_number(name, run, -1); }, replace_it},
        {"own_file_where_the_folders_mount_number_is_unknown",
         [](name_facts& name, output_facts& run) {
             // Both numbers are now -1. They are equal, yet two unknown mounts must not pass for
             // the same one, as 7 and 7 do above.
             mounts_by_number(name, run, -1);
             run.folder.mount = -1;
         },
         replace_it},
        // Where a look failed, nothing else that it told is to be trusted.
        {"opened_but_the_look_failed", [](name_facts& name, output_facts&) { name.file.known = false; }, stop_there},
        {"own_fifo_with_a_reader", [](name_facts& name, output_facts&) { name.file.mode = S_IFIFO | 0644; },
         replace_it},
        {"own_read_only_file", [](name_facts& name, output_facts&) { name.open_error = EACCES; }, stop_there},
        {"unwritable_where_the_look_failed",
         [](name_facts& name, output_facts&) {
             // EACCES is answered by the owner: stop_there for user's own file, replace_it for
             // another's. Without a look there is no owner to go by, so the answer is stop_there.
             name.open_error = EACCES;
             name.file = {};
         },
         stop_there},
        {"others_file", [](name_facts& name, output_facts&) { name.file.owner = other; }, replace_it},
        {"others_file_that_the_user_may_not_write",
         [](name_facts& name, output_facts&) {
             name.open_error = EACCES;
             name.file.owner = other;
         },
         replace_it},
        {"own_symlink", [](name_facts& name, output_facts&) { name.open_error = ELOOP; }, replace_it},
        {"symlink_where_the_look_failed",
         [](name_facts& name, output_facts&) {
             // The same holds for a symlink: user's own is replaced, but with no facts of the link
             // its owner is unknown.
             name.open_error = ELOOP;
             name.file = {};
         },
         stop_there},
        {"fifo_without_a_reader_or_socket", [](name_facts& name, output_facts&) { name.open_error = ENXIO; },
         replace_it},
        {"leased_file", [](name_facts& name, output_facts&) { name.open_error = EWOULDBLOCK; }, replace_it},
        {"directory", [](name_facts& name, output_facts&) { name.open_error = EISDIR; }, stop_there},
        {"running_program", [](name_facts& name, output_facts&) { name.open_error = ETXTBSY; }, stop_there},
        {"read_only_file_system", [](name_facts& name, output_facts&) { name.open_error = EROFS; }, stop_there},
        {"others_file_in_a_sticky_folder_that_others_may_write",
         [](name_facts& name, output_facts& run) {
             // The stop rests on several facts together: a sticky folder, write permission beyond
             // its owner, and a file owned by neither user nor the folder's owner. In the plain
             // 0755 folder of the baseline the same file is answered replace_it. The rows that
             // follow take away one of these facts at a time.
             name.file.owner = other;
             in_a_shared_sticky_folder(run);
         },
         stop_there},
        {"others_symlink_in_a_sticky_folder_that_others_may_write",
         [](name_facts& name, output_facts& run) {
             // The owner here is that of the link, which is judged as a file would be.
             name.open_error = ELOOP;
             name.file.owner = other;
             in_a_shared_sticky_folder(run);
         },
         stop_there},
        {"others_file_in_a_sticky_folder_that_only_its_owner_may_write",
         [](name_facts& name, output_facts& run) {
             name.file.owner = other;
             in_a_shared_sticky_folder(run);
             // After the helper, which sets 01777. The sticky bit stays and only the write bits of
             // group and others go, which is enough to turn the answer to replace_it.
             run.folder.mode = S_IFDIR | 01755;
         },
         replace_it},
        {"folder_owners_file_in_a_sticky_folder_that_others_may_write",
         [](name_facts& name, output_facts& run) {
             name.file.owner = other;
             in_a_shared_sticky_folder(run);
             // Also after the helper, which sets owner 0. File and folder now share an owner,
             // 2000, though the folder is still open to everyone.
             run.folder.owner = other;
         },
         replace_it},
        {"own_symlink_in_a_sticky_folder_that_others_may_write",
         [](name_facts& name, output_facts& run) {
             name.open_error = ELOOP;
             in_a_shared_sticky_folder(run);
         },
         replace_it},
        {"others_file_where_the_folder_could_not_be_looked_at",
         [](name_facts& name, output_facts& run) {
             // With no facts of the folder, a shared sticky one cannot be ruled out, so another's
             // file is left alone.
             name.file.owner = other;
             run.folder = {};
         },
         stop_there},
        {"own_symlink_where_the_folder_could_not_be_looked_at",
         [](name_facts& name, output_facts& run) {
             // A link of user's own is replaced even in a shared sticky folder, so not knowing the
             // folder changes nothing.
             name.open_error = ELOOP;
             run.folder = {};
         },
         replace_it},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so that no change carries over into the next.
        name_facts name = own_plain_file();
        output_facts run = run_of_user();
        r.change(name, run);
        // EXPECT, not ASSERT, so that a wrong answer in one row does not keep the later rows from
        // running; the trace above names the row that failed.
        EXPECT_EQ(answer_at_the_name(name, run), r.answer);
    }
}

}  // namespace
