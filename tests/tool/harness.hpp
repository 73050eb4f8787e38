#pragma once

// The black-box tests' harness: a row of a table (tool_case), the modifiers that set what it
// runs in, the helpers that its tables share, and the tables, each in a file of its family. The
// one test that runs every row is harness.cpp's.

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixture/archive_builder.hpp"
#include "tests/disc_mount.hpp"
#include "tests/run_tool.hpp"

namespace black_box {

using fixture::entry;
using files = std::map<std::string, std::string>;
using setup_step = std::function<void(const fs::path& work, const fs::path& drive_q)>;

inline const std::string dir_mark = "<dir>";

inline std::string banner() { return "VornKelth TuneSieve  Ver" VKSND_VERSION "\nProgrammed by KUVOLT\n"; }
inline std::string progress(const std::string& output_name) { return "write.." + output_name + "\n"; }
inline std::string succeed() { return "succeed\n"; }
inline std::string write_error() { return "write error\n"; }
inline std::string missing() { return sjis("music.mtfが見つかりません\n"); }
inline std::string damaged() { return sjis("music.mtfが壊れています\n"); }
inline std::string invalid_drive() { return sjis("指定が不正です\n"); }

struct expectation {
    std::string out;
    int status;
    files work;  // everything in the working directory afterwards
    // Files of work/ that the run made anew: the running user's, and natively of the mode that
    // the umask leaves of 0666, whatever stood at their names before.
    std::vector<std::string> made_anew = {};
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
    setup_step after = nullptr;               // once the tool has ended, before its files are judged
    std::string build = {};                   // another build of the tool that runs it natively
    std::string wine_server_preload = {};     // a library preloaded into Wine's server for the run
    setup_step while_paused = nullptr;        // on a thread of its own, while the disc waits at faults.pause_at
    bool archive_apart = false;               // music.mtf on another file system, drive q linking to it
    bool proc_covered = false;                // /proc an empty tmpfs, as where it is not mounted
    bool in_every_code_page = false;          // under Wine in code page 1252 too, beside 932
    bool windows_only = false;                // its subject is the Windows host's alone
};

inline tool_case stored_as(tool_case c, const std::string& archive_name)
{
    c.archive_name = archive_name;
    return c;
}

inline tool_case with_file_size_limit(tool_case c, rlim_t bytes)
{
    c.limits.file_size = bytes;
    return c;
}

inline tool_case with_address_space_limit(tool_case c, rlim_t bytes)
{
    c.limits.address_space = bytes;
    return c;
}

// Run as nobody when the tests run as root, so that permissions hold.
inline tool_case as_unprivileged(tool_case c)
{
    c.limits.drop_root = true;
    return c;
}

inline tool_case posix_only(tool_case c)
{
    c.posix_only = true;
    return c;
}

// A row whose subject the POSIX host has not (the names beside a taken one, a code page): it runs
// under Wine only.
inline tool_case windows_only(tool_case c)
{
    c.windows_only = true;
    return c;
}

// A row of the disc's names, which mean the same on a Windows of any code page: it runs under Wine
// in code page 1252 too, as the tests named name_in_any_code_page_* do (tests/CMakeLists.txt), and
// takes that name from here.
inline tool_case in_every_code_page(tool_case c)
{
    c.name = "name_in_any_code_page_" + c.name;
    c.in_every_code_page = true;
    return c;
}

inline tool_case differs_on_windows(tool_case c, expectation on_windows)
{
    c.on_windows = std::move(on_windows);
    return c;
}

inline tool_case on_failing_disc(tool_case c, std::uint64_t fail_at, std::uint64_t read_below = UINT64_MAX)
{
    c.drive = medium::failing_disc;
    c.faults.fail_at = fail_at;
    c.read_below = read_below;
    return c;
}

// The failing disc, whose first read at or past fail_at fails, and every later one succeeds.
inline tool_case on_disc_failing_once(tool_case c, std::uint64_t fail_at)
{
    c = on_failing_disc(std::move(c), fail_at);
    c.faults.fails_once = true;
    return c;
}

// The failing disc, whose listing of its directory fails after naming the archive.
inline tool_case on_failing_listing(tool_case c)
{
    c.drive = medium::failing_disc;
    c.faults.listing_fails = true;
    return c;
}

// A disc that answers EAGAIN to every read made in non-blocking mode, as a device with nothing
// ready does, and reads as any disc in blocking mode.
inline tool_case on_disc_refusing_nonblocking_reads(tool_case c)
{
    c.drive = medium::failing_disc;
    c.faults.nonblocking_reads_refused = true;
    return c;
}

// Killed after that many seconds: a run that should end at once fails soon when it waits.
inline tool_case within_seconds(tool_case c, int seconds)
{
    c.limits.seconds = seconds;
    return c;
}

// Started without those standard descriptors, as a job of cron or a service may be.
inline tool_case with_descriptors_closed(tool_case c, std::vector<int> descriptors)
{
    c.limits.closed = std::move(descriptors);
    return c;
}

// Its standard output into that file of the working directory, as vksnd q > vkelthA sends it.
inline tool_case with_stdout_into(tool_case c, const std::string& name)
{
    c.limits.stdout_file = name;
    return c;
}

// Its standard output a pipe whose reader has left, as in vksnd q | head -c1.
inline tool_case with_stdout_unread(tool_case c)
{
    c.limits.stdout_unread = true;
    return c;
}

inline tool_case on_iso_image(tool_case c, std::vector<std::string> mastering = {})
{
    c.drive = medium::iso_image;
    c.mastering = std::move(mastering);
    return c;
}

inline tool_case on_bin_image(tool_case c, std::vector<std::string> mastering = {})
{
    c = on_iso_image(std::move(c), std::move(mastering));
    c.drive = medium::bin_image;
    return c;
}

inline tool_case in_failing_share(tool_case c)
{
    c.work_on_failing_share = true;
    return c;
}

// The working directory a disk that is full once its files hold capacity bytes.
inline tool_case in_full_share(tool_case c, std::uint64_t capacity)
{
    c.work_on_failing_share = true;
    c.share.capacity = capacity;
    return c;
}

// The working directory a share with the fault given.
inline tool_case in_share_where(tool_case c, bool share_faults::*fault)
{
    c.work_on_failing_share = true;
    c.share.*fault = true;
    return c;
}

// The working directory a share whose files show a new inode number at every look.
inline tool_case in_share_of_unstable_inodes(tool_case c)
{
    return in_share_where(std::move(c), &share_faults::unstable_inodes);
}

// The same, keeping what the kernel learns of a file for a second, as libfuse does by default: two
// looks at one file soon after each other agree, and a later open gets a new number.
inline tool_case in_share_of_cached_unstable_inodes(tool_case c)
{
    c = in_share_of_unstable_inodes(std::move(c));
    c.share.cached_seconds = 1;
    return c;
}

// The working directory a share that refuses to truncate a file.
inline tool_case in_share_refusing_truncation(tool_case c)
{
    return in_share_where(std::move(c), &share_faults::truncates_fail);
}

// The working directory a share that fails every look at a file that was opened for writing, for
// as long as it is open, and which removes and renames as a local disk does.
inline tool_case in_share_failing_looks_at_open_files(tool_case c)
{
    return in_share_where(std::move(c), &share_faults::looks_fail_while_open);
}

// The working directory a share whose files their owner may not read, as where a default ACL takes
// the owner's read, and which removes and renames as a local disk does.
inline tool_case in_share_of_write_only_files(tool_case c)
{
    return in_share_where(std::move(c), &share_faults::write_only_files);
}

// The working directory a share whose every file shows the inode number of the console, a file
// of another device.
inline tool_case in_share_showing_the_consoles_inode(tool_case c)
{
    c.work_on_failing_share = true;
    c.console_inode_on_share = true;
    return c;
}

inline tool_case needs_root(tool_case c, std::string to)
{
    c.needs_root_to = std::move(to);
    return c;
}

// drives/victim bind-mounted at that name of the working directory, as a container mounts a
// single file into a folder, in a mount namespace of the test's own.
inline tool_case with_victim_bound_at(tool_case c, std::string name)
{
    c.victim_bound_at = std::move(name);
    return needs_root(std::move(c), "bind-mount a file");
}

// The kernel tells no mount's root, as before Linux 5.8: a preloaded statx takes it from its
// answers.
inline tool_case on_a_kernel_telling_no_mount_roots(tool_case c)
{
    c.limits.preload = VKSND_NO_MOUNT_ROOTS_LIBRARY;
    return posix_only(std::move(c));
}

// /proc covered by an empty tmpfs, in a mount namespace of the test's own, as in a container or a
// chroot without it: the kernel's mount numbers cannot be read.
inline tool_case with_proc_covered(tool_case c)
{
    c.proc_covered = true;
    return needs_root(std::move(c), "mount over /proc");
}

// Run as root by a real user that is not, as setpriv --ruid leaves a process: the files that it
// owns are the effective user's.
inline tool_case with_another_real_user(tool_case c)
{
    c.limits.real_user_unprivileged = true;
    return needs_root(posix_only(std::move(c)), "run with another real user");
}

// Started with descriptors 3 to 9 open, as a program that hands its own on may start it; the
// tool's own files then take numbers of two digits.
inline tool_case with_descriptors_inherited(tool_case c)
{
    c.limits.inherited = 7;
    return c;
}

// The tool's unlink as a program that may write the folder would have it: a hard link to
// drives/victim is planted at the name that it unlinked.
inline tool_case with_a_link_planted_at_each_unlink(tool_case c)
{
    c.limits.preload = VKSND_PLANTING_UNLINK_LIBRARY;
    return posix_only(std::move(c));
}

// Run by the sandbox build compiled against headers that lack statx's attribute of a mount's
// root, as before Linux 5.8.
inline tool_case built_without_the_mount_root_attribute(tool_case c)
{
    c.build = VKSND_WITHOUT_MOUNT_ROOTS_EXE;
    return posix_only(std::move(c));
}

// Wine's server renames as a program that swaps the temporary name of a file, between the
// file's creation and its rename, would have it: the new file at that name moves instead.
inline tool_case with_temporary_names_swapped(tool_case c)
{
    c.wine_server_preload = VKSND_SWAPPING_RENAME_LIBRARY;
    return c;
}

// Wine's server opens as a program that removes a name between the rename of a new file onto it
// and the check of it would have it: the name is gone by the check.
inline tool_case with_the_name_removed_after_the_rename(tool_case c)
{
    c.wine_server_preload = VKSND_REMOVING_OPEN_LIBRARY;
    return c;
}

// Wine's server creates as a folder that cannot take the first temporary name would have it: its
// create fails with EIO.
inline tool_case with_the_first_temporary_name_failing(tool_case c)
{
    c.wine_server_preload = VKSND_FAILING_CREATE_LIBRARY;
    return c;
}

// On the failing disc, whose first read past pause_at waits until the step, on a thread of its
// own, has ended, as a slow drive's read waits.
inline tool_case paused_on_failing_disc(tool_case c, std::uint64_t pause_at, setup_step while_paused)
{
    c.drive = medium::failing_disc;
    c.faults.pause_at = pause_at;
    c.while_paused = std::move(while_paused);
    return c;
}

// music.mtf on another file system than the working directory's, /dev/shm's tmpfs, which drive q
// links to: no file of the folder can then be the archive, and a file of the user's own at an
// output name is written into.
inline tool_case with_the_archive_apart(tool_case c)
{
    c.archive_apart = true;
    return c;
}

inline tool_case after_the_run(tool_case c, setup_step after)
{
    c.after = std::move(after);
    return c;
}

// The test's own umask, which a run inherits unless its row sets another.
inline mode_t current_umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A short entry, one just over a block, and an empty one.
inline const std::vector<entry>& three_entries()
{
    static const std::vector<entry> entries = {
        {"A", fixture::pattern(10, 1)}, {"song", fixture::pattern(4097, 2)}, {"B", fixture::pattern(0, 3)}};
    return entries;
}

inline expectation extracted(const std::vector<entry>& entries)
{
    expectation e{banner(), 0, {}};
    for (const entry& en : entries) {
        e.out += progress("vkelth" + en.name);
        e.work["vkelth" + en.name] = en.data;
    }
    e.out += succeed();
    return e;
}

// Lets a run as nobody reach the drives and write into the working directory.
inline void open_to_nobody(const fs::path& work, const fs::path& drive_q)
{
    fs::permissions(drive_q.parent_path().parent_path(), fs::perms(0755));
    fs::permissions(work, fs::perms(0777));
}

// A run whose second entry, B, could not be copied whole: A complete, B holding b.
inline expectation second_entry_failed(const std::string& a, const std::string& b)
{
    return {banner() + progress("vkelthA") + progress("vkelthB") + write_error(), 1, {{"vkelthA", a}, {"vkelthB", b}}};
}

// Entries A (10 bytes), B (b_size bytes) and C (10 bytes), stored in that order after the
// directory, so that B's data starts at b_offset, as the archive builder lays it out.
inline std::vector<entry> a_b_c(std::size_t b_size)
{
    return {{"A", fixture::pattern(10, 1)}, {"B", fixture::pattern(b_size, 2)}, {"C", fixture::pattern(10, 3)}};
}
inline const std::uint64_t b_offset = fixture::data_offset(a_b_c(0), 1);

// The entry copy's block, as the manual page gives it: a read and a write for each 4096 bytes.
inline constexpr std::size_t copy_block = 4096;

// The tables, by family: the command line and the drive letters; the archive and its names; what
// stands at an output name; the copy's failures and the media; the process's surroundings.
std::vector<tool_case> cli_cases();
std::vector<tool_case> archive_cases();
std::vector<tool_case> archive_name_cases();
std::vector<tool_case> name_cases();
std::vector<tool_case> windows_alias_cases();
std::vector<tool_case> output_name_cases();
std::vector<tool_case> archive_at_an_output_name_cases();
std::vector<tool_case> sticky_folder_cases();
std::vector<tool_case> copy_failure_cases();
std::vector<tool_case> environment_cases();
std::vector<tool_case> read_error_cases();
std::vector<tool_case> disk_full_in_copy_cases();
std::vector<tool_case> where_the_writes_fall_cases();
std::vector<tool_case> iso_image_cases();

void PrintTo(const tool_case& c, std::ostream* os);

// The inode number of the file at that path, links followed, or 0.
std::uint64_t inode_of(const fs::path& file);

}  // namespace black_box
