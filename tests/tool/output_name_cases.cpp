// What stands at an output name: links, special files, files of its own and of others, the archive
// itself; and the modes of the files made.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tool_under_test.hpp"

#include "tests/tool/harness.hpp"
#include "tests/tool/output_name_setups.hpp"

namespace black_box {

// Whatever stands at an output name: a link or special file is replaced by a new file, and what
// it pointed to stays as it was; a plain file of its own is overwritten, a read-only one stops a
// user who may not write it. Outside files lie in drives/, which must come out unchanged.
std::vector<tool_case> output_name_cases()
{
    // The names that Windows tries beside a taken one, as the manual page gives them: ~0 to ~99.
    constexpr int temporary_names = 100;
    const std::string a = fixture::pattern(10, 1);
    const std::string b = fixture::pattern(20, 2);
    const std::string disc = fixture::archive({{"A", a}, {"B", b}});
    const expectation done = extracted({{"A", a}, {"B", b}});
    const setup_step read_only_a = runners_own_a(fs::perms(0444));
    // One that it may write but not read.
    const setup_step write_only_a = runners_own_a(fs::perms(0200));
    const auto beside = [](expectation e, const std::string& mark) {
        e.work["vkelthA~0"] = mark;
        return e;
    };
    const auto taken_but = [](expectation e, int free) {
        for (int n = 0; n < temporary_names; ++n)
            if (n != free)
                e.work["vkelthA~" + std::to_string(n)] = "taken";
        return e;
    };
    const steps_around_the_run fifo_with_a_reader = fifo_with_a_waiting_reader();
    const steps_around_the_run overlay = overlay_at_work(a);
    // A file that the run writes is shared for reading, for writing and for deleting: another
    // program may open it meanwhile, as a player would, to write it, or to delete or rename it.
    const std::vector<entry> a_and_a_long_b = a_b_c(1 << 20);
    const steps_around_the_run opened = b_opened_while_written();
    const steps_around_the_run earlier_a = earlier_a_kept();
    // Where Windows refuses to put the new file in the old one's place: the run stops at A.
    const expectation refused_at_a{banner() + progress("vkelthA"), 1, {}};
    auto refused_keeping = [&](const std::string& mark) {
        expectation e = refused_at_a;
        e.work["vkelthA"] = mark;
        return e;
    };
    const auto keeps_its_mode = [](const fs::path& work, const fs::path&) {
        EXPECT_EQ(fs::status(work / "vkelthA").permissions(), fs::perms(0600)) << "vkelthA made anew";
    };
    const auto made_anew_at_a = [](expectation e) {
        e.made_anew = {"vkelthA"};
        return e;
    };
    // drives/victim bind-mounted at vkelthA, which the system refuses to replace: the run stops.
    // The archive lies on another file system, so that a file of the folder's could be written
    // into, and only the mount's guard keeps it from the victim.
    const auto bound_at_a = [&](const std::string& name) {
        return with_the_archive_apart(
            with_victim_bound_at({name, {"q"}, disc, refused_keeping(""), victim_and_an_empty_a()}, "vkelthA"));
    };
    return {
        {"symlink_to_a_file_outside_at_an_output_name", {"q"}, disc, done, symlink_at_a("../drives/victim")},
        {"dangling_symlink_at_an_output_name", {"q"}, disc, done, symlink_at_a("../drives/new")},
        // Windows renames no file over one that is open, as the archive is: the run stops there.
        differs_on_windows(
            {"symlink_to_the_archive_at_an_output_name", {"q"}, disc, done, symlink_at_a("../drives/q/music.mtf")},
            refused_keeping("<link to ../drives/q/music.mtf>")),
        {"hard_link_to_a_file_outside_at_an_output_name", {"q"}, disc, done, hard_link_at_a_to_the_victim()},
        differs_on_windows(
            {"hard_link_to_the_archive_at_an_output_name", {"q"}, disc, done, hard_link_at_a_to_the_archive()},
            refused_keeping(disc)),
        {"output_names_hard_linked_to_each_other", {"q"}, disc, done, a_and_b_linked_to_each_other()},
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
        differs_on_windows({"socket_at_an_output_name", {"q"}, disc, done, socket_at_a()}, refused_keeping("<socket>")),
        // Windows's read-only attribute stops root too, as Wine runs here.
        as_unprivileged({"read_only_file_at_an_output_name", {"q"}, disc, refused_keeping(kept), read_only_a}),
        // Root, who may write any file, overwrites a read-only one of its own; Windows's read-only
        // attribute stops it all the same.
        needs_root(differs_on_windows(
                       {"read_only_file_at_an_output_name_as_root", {"q"}, disc, done, a_of_mode(fs::perms(0444))},
                       refused_keeping(kept)),
                   "write a read-only file"),
        // The console's file is no file of the user's to overwrite: the entry's file is a new one,
        // and what the console wrote goes with the old.
        with_stdout_into({"console_file_at_an_output_name", {"q"}, disc, {"", 0, done.work}}, "vkelthA"),
        // A mount's root, though it has its folder's device: the system refuses to replace it.
        // Wine's server, which makes the rename, sees no mount of the test's own namespace.
        posix_only(bound_at_a("file_bound_at_an_output_name")),
        // Wine's server, which makes the rename, sees no mount of the test's own namespace.
        posix_only(needs_root(after_the_run({"lower_layers_file_of_an_overlay_over_two_file_systems_at_an_output_name",
                                             {"q"},
                                             disc,
                                             {done.out, 0, {}},
                                             overlay.before},
                                            overlay.after),
                              "mount an overlay")),
        on_a_kernel_telling_no_mount_roots(
            bound_at_a("file_bound_at_an_output_name_on_a_kernel_telling_no_mount_roots")),
        built_without_the_mount_root_attribute(
            bound_at_a("file_bound_at_an_output_name_built_without_the_mount_root_attribute")),
        // Where no mount's number can be read either, no file is known to be on the folder's
        // mount, and none is written into: a replace, which the system refuses at a mount.
        on_a_kernel_telling_no_mount_roots(with_proc_covered(
            bound_at_a("file_bound_at_an_output_name_with_proc_covered_on_a_kernel_telling_no_mount_roots"))),
        built_without_the_mount_root_attribute(with_proc_covered(
            bound_at_a("file_bound_at_an_output_name_with_proc_covered_built_without_the_mount_root_attribute"))),
        // And a file of the user's own there is written in place all the same, where the archive
        // lies on another file system: it keeps its mode.
        on_a_kernel_telling_no_mount_roots(
            with_the_archive_apart(after_the_run({"own_file_at_an_output_name_on_a_kernel_telling_no_mount_roots",
                                                  {"q"},
                                                  disc,
                                                  done,
                                                  a_of_mode(fs::perms(0600))},
                                                 keeps_its_mode))),
        built_without_the_mount_root_attribute(
            with_the_archive_apart(after_the_run({"own_file_at_an_output_name_built_without_the_mount_root_attribute",
                                                  {"q"},
                                                  disc,
                                                  done,
                                                  a_of_mode(fs::perms(0600))},
                                                 keeps_its_mode))),
        // The folder's mount is looked up without reading the folder, which a folder that may be
        // written and searched but not read allows.
        on_a_kernel_telling_no_mount_roots(with_the_archive_apart(after_the_run(
            as_unprivileged({"own_file_in_a_folder_that_may_not_be_read_on_a_kernel_telling_no_mount_roots",
                             {"q"},
                             disc,
                             done,
                             [](const fs::path& work, const fs::path& q) {
                                 runners_own_a(fs::perms(0600))(work, q);
                                 fs::permissions(work, fs::perms(0333));
                             }}),
            [keeps_its_mode](const fs::path& work, const fs::path& q) {
                fs::permissions(work, fs::perms(0777));
                keeps_its_mode(work, q);
            }))),
        // Where its mount's number cannot be read, it is replaced by a file of the umask's mode.
        on_a_kernel_telling_no_mount_roots(
            with_proc_covered(with_the_archive_apart({"own_file_with_proc_covered_on_a_kernel_telling_no_mount_roots",
                                                      {"q"},
                                                      disc,
                                                      made_anew_at_a(done),
                                                      a_of_mode(fs::perms(0600))}))),
        // The owner that counts is the effective user: root's own file, where the real user is
        // nobody, is written in place.
        with_another_real_user(with_the_archive_apart(after_the_run(
            {"own_file_at_an_output_name_with_another_real_user", {"q"}, disc, done, a_of_mode(fs::perms(0600))},
            keeps_its_mode))),
        // The mount's number is read for a descriptor of any number, the folder's and the file's.
        on_a_kernel_telling_no_mount_roots(with_descriptors_inherited(bound_at_a(
            "file_bound_at_an_output_name_with_descriptors_3_to_9_inherited_on_a_kernel_telling_no_mount_roots"))),
        on_a_kernel_telling_no_mount_roots(with_descriptors_inherited(with_the_archive_apart(
            after_the_run({"own_file_with_descriptors_3_to_9_inherited_on_a_kernel_telling_no_mount_roots",
                           {"q"},
                           disc,
                           done,
                           a_of_mode(fs::perms(0600))},
                          keeps_its_mode)))),
        // What another program plants at the name between the replace's unlink and its create is
        // not written into: the exclusive create refuses it, and the run stops there.
        with_a_link_planted_at_each_unlink({"link_planted_at_the_name_while_it_is_replaced",
                                            {"q"},
                                            disc,
                                            refused_keeping(kept),
                                            [](const fs::path& work, const fs::path& q) {
                                                victim_beside(q);
                                                fs::create_symlink("nowhere", work / "vkelthA");
                                            }}),
        built_without_the_mount_root_attribute(
            {"dangling_symlink_at_an_output_name_built_without_the_mount_root_attribute",
             {"q"},
             disc,
             done,
             symlink_at_a("../drives/new")}),
        // Another process holds a lease on it, as a file server does on the files it serves.
        {"file_leased_at_an_output_name", {"q"}, disc, done, leased_a()},
        // On Windows a taken name is replaced by a new file renamed onto it. Under Wine, whose
        // server renames the path that it recorded for the file, a swap of that path before the
        // rename moves the other file; the name then holds no file of the run's, and the run
        // stops there.
        windows_only(differs_on_windows(
            with_temporary_names_swapped(
                {"temporary_name_swapped_before_the_rename", {"q"}, disc, done, a_of_mode(fs::perms(0644))}),
            refused_keeping("swapped"))),
        // A name removed between the rename and the check holds no file of the run's either: the
        // new file, which no name reaches now, goes with its handle, and the run stops there.
        windows_only(differs_on_windows(
            with_the_name_removed_after_the_rename(
                {"name_removed_between_the_rename_and_the_check", {"q"}, disc, done, a_of_mode(fs::perms(0644))}),
            refused_at_a)),
        // Under Wine every existing file is replaced by a new one under a free name beside it. The
        // POSIX host makes no such name: natively, every taken name beside it is left as it is.
        windows_only({"file_at_the_first_temporary_name", {"q"}, disc, beside(done, "<file>"), taken_beside("<file>")}),
        windows_only(
            {"directory_at_the_first_temporary_name", {"q"}, disc, beside(done, dir_mark), taken_beside(dir_mark)}),
        windows_only({"read_only_file_at_the_first_temporary_name",
                      {"q"},
                      disc,
                      beside(done, "<read-only>"),
                      taken_beside("<read-only>")}),
        differs_on_windows(
            {"every_temporary_name_taken", {"q"}, disc, taken_but(done, -1), names_taken_but(-1, temporary_names)},
            taken_but(refused_keeping(kept), -1)),
        // A first temporary name that fails for another reason than being taken fails every name
        // alike: the run stops there, without trying the next.
        windows_only(with_the_first_temporary_name_failing({"first_temporary_name_failing_otherwise",
                                                            {"q"},
                                                            disc,
                                                            refused_keeping(kept),
                                                            a_of_mode(fs::perms(0644))})),
        windows_only({"only_the_first_temporary_name_free",
                      {"q"},
                      disc,
                      taken_but(done, 0),
                      names_taken_but(0, temporary_names)}),
        windows_only({"only_the_last_temporary_name_free",
                      {"q"},
                      disc,
                      taken_but(done, temporary_names - 1),
                      names_taken_but(temporary_names - 1, temporary_names)}),
        // A new file that its owner may not read, as where a default ACL takes the owner's read:
        // Wine opens it for reading to check that the name holds it, even where no access is asked,
        // and cannot. That check is tried on the new file before the rename, so that the run stops
        // with the old file still in place and the new one gone.
        windows_only(after_the_run(
            in_share_of_write_only_files(
                {"taken_name_where_the_new_file_may_not_be_read", {"q"}, disc, refused_at_a, earlier_a.before}),
            earlier_a.after)),
        // The disc waits half-way into B, whose file the run holds open, and others open it. Only
        // the Windows host's share modes could refuse those opens: POSIX has none.
        windows_only(after_the_run(paused_on_failing_disc({"output_opened_by_others_while_written",
                                                           {"q"},
                                                           fixture::archive(a_and_a_long_b),
                                                           extracted(a_and_a_long_b)},
                                                          b_offset + a_and_a_long_b[1].data.size() / 2, opened.before),
                                   opened.after)),
        // Opened for writing only: an open that asked to read it too would be refused. Once the
        // run has ended, the test may read it back, which a user who is not root could not.
        after_the_run(as_unprivileged({"write_only_file_at_an_output_name", {"q"}, disc, done, write_only_a}),
                      [](const fs::path& work, const fs::path&) {
                          fs::permissions(work / "vkelthA", fs::perms::owner_read, fs::perm_options::add);
                      }),
        // Its open for writing succeeds, but it is no plain file: the reader gets nothing.
        // Wine renames no file over a FIFO.
        after_the_run(
            within_seconds(
                differs_on_windows(
                    {"fifo_with_a_waiting_reader_at_an_output_name", {"q"}, disc, done, fifo_with_a_reader.before},
                    refused_keeping("<fifo>")),
                10),
            fifo_with_a_reader.after),
    };
}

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

// Another user's file, which is never written into: replaced by one of the running user's where
// the folder lets that user replace it, and not in a sticky folder that others may write, unless
// it is the folder owner's; there the same holds of whatever of another user's stands at the
// name, for root too. The tool runs as root unless the row says otherwise; the other user has
// no name.
std::vector<tool_case> sticky_folder_cases()
{
    constexpr uid_t another_user = 4242;
    const std::string a = fixture::pattern(10, 1);
    const std::string disc = fixture::archive({{"A", a}});
    const expectation done = extracted({{"A", a}});
    const auto refused_keeping = [&](const std::string& mark) {
        return expectation{banner() + progress("vkelthA"), 1, {{"vkelthA", mark}}};
    };
    const expectation refused = refused_keeping(kept);
    using make_step = std::function<void(const fs::path& at)>;
    const make_step file = [](const fs::path& at) {
        write_bytes(at, kept);
        fs::permissions(at, fs::perms(0666));
    };
    const make_step read_only_file = [](const fs::path& at) {
        write_bytes(at, kept);
        fs::permissions(at, fs::perms(0444));
    };
    const make_step fifo = [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); };
    const make_step symlink = [](const fs::path& at) { fs::create_symlink("../drives/victim", at); };
    const make_step leased_file = [file](const fs::path& at) {
        file(at);
        lease(at);
    };
    auto folder = [=](unsigned mode, uid_t folder_owner, uid_t file_owner, const make_step& make) {
        return [=](const fs::path& work, const fs::path& q) {
            open_to_nobody(work, q);
            write_bytes(q.parent_path() / "victim", kept);
            make(work / "vkelthA");
            ASSERT_EQ(lchown((work / "vkelthA").c_str(), file_owner, file_owner), 0);
            ASSERT_EQ(chown(work.c_str(), folder_owner, folder_owner), 0);
            fs::permissions(work, fs::perms(mode));
        };
    };
    // Wine replaces every existing file that it may, which root may do in any folder; a FIFO it
    // may not, and a read-only file it refuses.
    auto row = [&](const std::string& name, unsigned mode, uid_t folder_owner, uid_t file_owner, const expectation& e,
                   const make_step& make, const expectation& on_windows) {
        return needs_root(
            differs_on_windows({name, {"q"}, disc, e, folder(mode, folder_owner, file_owner, make)}, on_windows),
            "give a file to another user");
    };
    expectation done_anew = done;
    done_anew.made_anew = {"vkelthA"};
    auto file_row = [&](const std::string& name, unsigned mode, uid_t folder_owner, uid_t file_owner,
                        const expectation& e) { return row(name, mode, folder_owner, file_owner, e, file, done_anew); };
    return {
        file_row("other_users_file_in_a_sticky_folder_that_all_may_write", 01777, 0, another_user, refused),
        file_row("other_users_file_in_a_sticky_folder_that_its_group_may_write", 01770, 0, another_user, refused),
        file_row("other_users_file_in_a_sticky_folder_that_others_but_not_its_group_may_write", 01757, 0, another_user,
                 refused),
        file_row("other_users_file_in_a_sticky_folder_that_only_its_owner_may_write", 01755, 0, another_user,
                 done_anew),
        file_row("other_users_file_in_a_folder_that_all_may_write_without_the_sticky_bit", 0777, 0, another_user,
                 done_anew),
        file_row("other_users_file_in_a_setgid_folder_that_its_group_may_write", 02775, 0, another_user, done_anew),
        file_row("folder_owners_file_in_a_sticky_folder_that_all_may_write", 01777, another_user, another_user,
                 done_anew),
        file_row("own_file_in_a_sticky_folder_that_all_may_write", 01777, another_user, 0, done),
        as_unprivileged(file_row("other_users_file_in_a_sticky_folder_that_all_may_write_as_a_user", 01777, 0,
                                 another_user, refused)),
        as_unprivileged(
            file_row("other_users_file_in_a_folder_that_all_may_write_as_a_user", 0777, 0, another_user, done_anew)),
        as_unprivileged(row("other_users_read_only_file_in_a_folder_that_all_may_write_as_a_user", 0777, 0,
                            another_user, done_anew, read_only_file, refused)),
        // What stands there is no file to write into, and so one to replace, but another user's.
        within_seconds(row("other_users_fifo_in_a_sticky_folder_that_all_may_write", 01777, 0, another_user,
                           refused_keeping("<fifo>"), fifo, refused_keeping("<fifo>")),
                       10),
        row("other_users_symlink_in_a_sticky_folder_that_all_may_write", 01777, 0, another_user,
            refused_keeping("<link to ../drives/victim>"), symlink, done_anew),
        row("other_users_leased_file_in_a_sticky_folder_that_all_may_write", 01777, 0, another_user, refused,
            leased_file, done_anew),
        // And what of the running user's own stands there is replaced as anywhere: the sticky rule
        // is only for another user's.
        row("own_symlink_in_another_users_sticky_folder_that_all_may_write", 01777, another_user, 0, done_anew, symlink,
            done_anew),
    };
}

}  // namespace black_box

namespace {

using namespace black_box;

// A new file's mode is what the umask leaves of 0666, as tar and cp make a file: in an empty
// folder, and in one whose names are taken, where a link is replaced and a file of the user's
// keeps its own mode. The archive lies on another file system, so that none of the folder's can
// be it, whatever the folder's file system.
TEST(output_files, take_the_mode_that_the_umask_leaves)
{
    for (const mode_t mask : {0002, 0022, 0077}) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(std::to_string(mask) + (taken ? ", names taken" : ", an empty folder"));
            scratch_dir scratch;
            scratch_dir apart("/dev/shm");
            const fs::path work = scratch.path / "work";
            const fs::path q = scratch.path / "drives" / "q";
            fs::create_directories(work);
            fs::create_directories(q);
            write_bytes(apart.path / "music.mtf", fixture::archive(three_entries()));
            fs::create_symlink(apart.path / "music.mtf", q / "music.mtf");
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

}  // namespace
