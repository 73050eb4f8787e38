// The host without drive letters, its output side: what the run learns of its folder, the rule
// for what stands at a taken name, and the creation of each output file, which carries it out.

#include "host/posix_outputs.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#ifdef STATX_ATTR_MOUNT_ROOT
#include <sys/sysmacros.h>  // makedev, for the device that statx gives in two parts
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The mount that an open file lies on, as the kernel tells it since Linux 3.15, or -1 where it
// cannot be read.
long mount_of(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const int info = open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return -1;
    char text[512];
    const ssize_t length = read(info, text, sizeof text - 1);
    close(info);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char* field = std::strstr(text, "\nmnt_id:");
    if (field == nullptr)
        return -1;
    char* end = nullptr;
    errno = 0;
    const long mount = std::strtol(field + std::strlen("\nmnt_id:"), &end, 10);
    return errno == 0 && end != field + std::strlen("\nmnt_id:") && mount >= 0 ? mount : -1;
}

// What stands at path from dir, a link not followed, or with an empty path the open file dir
// itself. Unknown where the look failed.
looked_at look_without_following(int dir, const char* path)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx x {};
    const unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE;
    if (statx(dir, path, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, wanted, &x) != 0)
        return {};
    return {true,
            makedev(x.stx_dev_major, x.stx_dev_minor),
            x.stx_ino,
            x.stx_mode,
            x.stx_nlink,
            x.stx_uid,
            x.stx_size,
            (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0,
            (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0};
#else
    struct stat st {};
    if ((*path != '\0' ? fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) : fstat(dir, &st)) != 0 || st.st_size < 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_mode, st.st_nlink, st.st_uid, std::uint64_t(st.st_size)};
#endif
}

// The same, with the mount's number of an open file where the system tells no mount's root.
looked_at look_at(int dir, const char* path)
{
    looked_at facts = look_without_following(dir, path);
    if (facts.known && !facts.mount_roots_told && *path == '\0')
        facts.mount = mount_of(dir);
    return facts;
}

// The local file systems, whose inode numbers are their own: one for each file as long as it
// lives, which no other living file shares. A share's or a FUSE file system's may give one file a
// new number at every look, and its cache make two looks agree; an overlay's may come from either
// layer.
bool numbers_hold_on(int fd)
{
    struct statfs facts {};
    if (fstatfs(fd, &facts) != 0)
        return false;
    switch (static_cast<unsigned long>(facts.f_type)) {
    case EXT4_SUPER_MAGIC:  // and ext2's and ext3's
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// The folder, looked at without opening it for reading, which a folder that may be searched but
// not read allows; and whether its file system's numbers hold.
void look_at_the_folder(output_facts& run)
{
    const int fd = open(".", O_PATH | O_CLOEXEC);
    if (fd < 0)
        return;
    run.folder = look_at(fd, "");
    run.numbers_hold = numbers_hold_on(fd);
    close(fd);
}

// A regular file of the folder's file system that its numbers cannot tell from another, or one
// that could not be looked at, might stand at an output name.
bool may_stand_unseen_in(const looked_at& file, const output_facts& run)
{
    return !file.known || (S_ISREG(file.mode) && file.device == run.folder.device && !run.numbers_hold);
}

bool is_the_consoles_or_the_archive(const looked_at& file, const output_facts& run)
{
    const auto same = [&file](const looked_at& other) {
        return other.known && other.device == file.device && other.inode == file.inode;
    };
    return same(run.console) || same(run.archive);
}

// A plain file of the user's own on the folder's mount, with no other name.
bool is_own_plain_file(const looked_at& file, const output_facts& run)
{
    const bool on_the_folders_mount =
        file.mount_roots_told ? !file.mount_root : file.mount >= 0 && file.mount == run.folder.mount;
    return S_ISREG(file.mode) && file.links == 1 && file.owner == run.user && file.device == run.folder.device &&
           on_the_folders_mount;
}

// A sticky folder that others may write, such as /tmp, where a file may be another user's: the
// kernel's protected_regular refuses this user's open that may create it, and the run, root's
// too, neither writes into nor replaces whatever of another user's stands there. A folder that
// could not be looked at may be one.
bool is_others_in_a_shared_folder(const looked_at& file, const output_facts& run)
{
    const looked_at& folder = run.folder;
    const bool shared = !folder.known || ((folder.mode & S_ISVTX) != 0 && (folder.mode & (S_IWGRP | S_IWOTH)) != 0);
    return shared && file.owner != run.user && (!folder.known || file.owner != folder.owner);
}

at_the_name replaced_unless_others_in_a_shared_folder(const looked_at& file, const output_facts& run)
{
    return file.known && !is_others_in_a_shared_folder(file, run) ? replace_it : stop_there;
}

// Whether the numbers tell the file from the console's file and the archive, and it is neither.
bool told_apart_from_the_console_and_the_archive(const looked_at& file, const output_facts& run)
{
    return run.folder.known && !may_stand_unseen_in(run.console, run) && !may_stand_unseen_in(run.archive, run) &&
           !is_the_consoles_or_the_archive(file, run);
}

// The errors of an open for writing where a replace may still put a new file at the name.
bool replaced_after(int open_error)
{
    return open_error == 0 || open_error == EACCES || open_error == ELOOP || open_error == ENXIO ||
           open_error == EWOULDBLOCK;
}

}  // namespace

// The cases in the order in which the manual page lists them.
at_the_name answer_at_the_name(const name_facts& name, const output_facts& run)
{
    const looked_at& file = name.file;
    // A plain file of the user's own, which opened for writing and is neither the console's file
    // nor the archive, is written into, where their numbers tell them from it.
    if (name.open_error == 0 && file.known && is_own_plain_file(file, run) &&
        told_apart_from_the_console_and_the_archive(file, run))
        return write_into;
    // What the user may not open for writing stops the run where it is the user's own, or where no
    // look could tell whose: a read-only file, a FIFO, socket or device, a running program.
    if (name.open_error == EACCES && (!file.known || file.owner == run.user))
        return stop_there;
    // Whatever else stands there is replaced: another user's file, a link (not followed), a file
    // with other links, a file that another process holds a lease on (whose break is not waited
    // for), a FIFO without a reader or a socket (not waited for), a FIFO with one or a device; the
    // console's file and the archive; any file where they could be it unseen; a file of another
    // mount, or of a mount whose number is not known. A directory stops the run (EISDIR), and the
    // system refuses to replace a mount (EBUSY) or another user's file where the folder does not
    // let the user (EACCES, EPERM).
    if (!replaced_after(name.open_error))
        return stop_there;
    // But not whatever of another user's stands in a sticky folder that others may write, nor
    // what no look could tell of.
    return replaced_unless_others_in_a_shared_folder(file, run);
}

output_facts prepare_outputs(std::FILE* archive)
{
    output_facts run;
    run.user = geteuid();
    look_at_the_folder(run);
    run.console = look_at(STDOUT_FILENO, "");
    run.archive = look_at(fileno(archive), "");
    return run;
}

namespace {

constexpr int output_flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;

// The name unlinked and made anew, O_EXCL following no link and taking nothing that another
// process made there meanwhile.
int replace(const char* name)
{
    if (unlink(name) != 0)
        return -1;
    return open(name, output_flags | O_CREAT | O_EXCL, 0666);
}

// What stands at the name is opened as it is, the open being the look, so that nothing can take
// its place between the two: a link is not followed, and neither a FIFO's reader nor a lease's
// break is waited for. Nothing is written before the rule has answered. A device, which an open
// could stir, can stand in the folder only where root made it: mknod needs that right, and FUSE
// and user namespaces mount without devices.
int open_taken_name(const char* name, const output_facts& run)
{
    name_facts facts;
    const int fd = open(name, output_flags | O_CREAT | O_NONBLOCK, 0666);
    facts.open_error = fd < 0 ? errno : 0;
    facts.file = fd >= 0 ? look_at(fd, "") : look_at(AT_FDCWD, name);
    switch (answer_at_the_name(facts, run)) {
    case write_into:
        // A truncate that the file system refuses would leave the old file's tail behind.
        if (facts.file.size == 0 || ftruncate(fd, 0) == 0)
            return fd;
        break;
    case replace_it:
        if (fd >= 0)
            close(fd);
        return replace(name);
    case stop_there:
        break;
    }
    if (fd >= 0)
        close(fd);
    return -1;
}

}  // namespace

// A free name is created exclusively (C11's x), which follows no link; a taken one is opened as
// it stands. A run's folder is mostly either empty or full of an earlier run's files, and each
// way of opening costs the other kind of name a call more: the first taken name turns the run to
// the second way.
std::FILE* create_output(const char* name, output_facts& run)
{
    if (run.names_are_free) {
        std::FILE* created = std::fopen(name, "wbx");
        if (created != nullptr || errno != EEXIST)
            return created;
        run.names_are_free = false;
    }
    return writing_stream(open_taken_name(name, run));
}
