// The host without drive letters: its signals and standard descriptors, the drive's directory
// and the archive's name there, the path separator, and the creation of an output file.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef STATX_ATTR_MOUNT_ROOT
#include <sys/sysmacros.h>  // makedev, for the device that statx gives in two parts
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host.hpp"

#ifndef VKSND_DRIVE_ROOT
#error "VKSND_DRIVE_ROOT names the directory that holds the drives; the build defines it"
#endif

namespace {

constexpr char archive_name[] = "music.mtf";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Without drive letters, drive Q is the directory <root>/q.
std::string drive_directory(char drive_letter)
{
    return std::string(VKSND_DRIVE_ROOT) + '/' + ascii_lower(drive_letter);
}

// A CD file system may show the ISO 9660 version behind a name: ';' and its digits.
bool is_version_suffix(const char* text)
{
    if (text[0] != ';' || text[1] == '\0')
        return false;
    for (const char* p = text + 1; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool names_the_archive(const char* name)
{
    std::size_t i = 0;
    for (; archive_name[i] != '\0'; ++i)
        if (ascii_lower(name[i]) != archive_name[i])
            return false;
    return name[i] == '\0' || is_version_suffix(name + i);
}

// A FIFO, or a device that waits for its other end, would block a plain open until a writer
// came. Opened without waiting, its kind then refuses it; the stream reads in blocking mode,
// so that a slow disc is still waited for.
std::FILE* open_without_waiting(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1)
        file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

struct directory_closer {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// The drive's name for the archive, as Windows would find it on the same disc; where several
// qualify, the first by bytes, so that one disc always gives the same archive. Empty when
// there is none or the drive's directory cannot be read.
std::string find_archive_name(const std::string& directory)
{
    const std::unique_ptr<DIR, directory_closer> dir(opendir(directory.c_str()));
    std::string found;
    if (!dir)
        return found;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr)
            return errno == 0 ? found : std::string();
        if (names_the_archive(entry->d_name) && (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0))
            found = entry->d_name;
    }
}

}  // namespace

bool typed_as_given(char /*first_byte*/) { return true; }

std::string archive_path(char drive_letter) { return drive_directory(drive_letter) + '/' + archive_name; }

// A process past its RLIMIT_FSIZE gets SIGXFSZ, and one writing to a pipe without a reader
// SIGPIPE; either ends it unless ignored, and ignored, the write fails (EFBIG, EPIPE). The null
// device is opened in the mode that a standard descriptor is not used in, as gnulib's stdopen
// does, so that any use of it fails.
void prepare_the_process()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

std::FILE* open_archive(char drive_letter)
{
    std::FILE* archive = open_without_waiting(archive_path(drive_letter));
    if (archive != nullptr || errno != ENOENT)
        return archive;
    const std::string directory = drive_directory(drive_letter);
    const std::string name = find_archive_name(directory);
    return name.empty() ? nullptr : open_without_waiting(directory + '/' + name);
}

bool is_plain_name(const char* name) { return std::strchr(name, '/') == nullptr; }

namespace {

// What an open file is, as far as the choice between writing into it and replacing it goes.
struct file_facts {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    off_t size = 0;
    bool mount_root = false;        // a mount's root, which may have its folder's device (a bind mount)
    bool mount_roots_told = false;  // whether the system tells a mount's root at all
    long mount = -1;                // the mount it lies on, found where it tells none
};

// The mount that an open file lies on, as the kernel tells it since Linux 3.15, or -1.
long mount_of(int fd)
{
    char path[40];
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
    return field != nullptr ? std::strtol(field + std::strlen("\nmnt_id:"), nullptr, 10) : -1;
}

// The mount of the current folder, looked at without opening it for reading.
long mount_of_the_folder()
{
    const int fd = open(".", O_PATH | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const long mount = mount_of(fd);
    close(fd);
    return mount;
}

// What stands at path from dir, a link not followed, or with an empty path the open file dir
// itself.
int read_facts(int dir, const char* path, file_facts& facts)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx x {};
    const unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE;
    if (statx(dir, path, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, wanted, &x) != 0)
        return -1;
    facts = {makedev(x.stx_dev_major, x.stx_dev_minor),
             ino_t(x.stx_ino),
             mode_t(x.stx_mode),
             nlink_t(x.stx_nlink),
             uid_t(x.stx_uid),
             off_t(x.stx_size),
             (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0,
             (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0};
#else
    struct stat st {};
    if ((*path != '\0' ? lstat(path, &st) : fstat(dir, &st)) != 0)
        return -1;
    facts = {st.st_dev, st.st_ino, st.st_mode, st.st_nlink, st.st_uid, st.st_size};
#endif
    return 0;
}

bool same_file(const file_facts& a, const file_facts& b) { return a.device == b.device && a.inode == b.inode; }

// What the run learned before its first output.
struct {
    file_facts archive;
    file_facts console;
    file_facts folder;
    uid_t user;  // the run's effective user, asked once
    // Whether two looks at each of them agree. Where they do not, the file system's numbers tell
    // no file from another, and every taken name is replaced, which never writes into the file
    // that stood there.
    bool identities_hold;
} known;

// A sticky folder that others may write, such as /tmp, where a file may be another user's: the
// kernel's protected_regular refuses this user's open that may create it, and the run, root's
// too, neither writes into nor replaces whatever of another user's stands there.
bool is_others_file_in_a_shared_folder(const file_facts& file)
{
    const mode_t others_write = S_IWGRP | S_IWOTH;
    return (known.folder.mode & S_ISVTX) != 0 && (known.folder.mode & others_write) != 0 && file.owner != known.user &&
           file.owner != known.folder.owner;
}

// A regular file of this user's and of the folder, with no other name, which is neither the
// console's file nor the archive: one that the run may write into. Another user's file is
// replaced by one of this user's, as tar does, so that it neither stays that user's to read nor
// keeps that user's mode.
bool is_own_plain_file(const file_facts& file)
{
    return known.identities_hold && S_ISREG(file.mode) && file.links == 1 && file.owner == known.user &&
           file.device == known.folder.device && !file.mount_root && file.mount == known.folder.mount &&
           !same_file(file, known.console) && !same_file(file, known.archive);
}

// Whether an open that failed tells that what stands at the name is no file to write into, and
// so one to replace: a link (not followed), a FIFO without a reader, a socket or a device without
// its driver (not waited for), a file that another process holds a lease on (whose break is not
// waited for), or another user's file that this user may not write. A file of this user's own
// that it may not write stops the run.
bool is_to_replace_unopened(int error, const char* name)
{
    file_facts facts;
    return error == ELOOP || error == ENXIO || error == EWOULDBLOCK ||
           (error == EACCES && read_facts(AT_FDCWD, name, facts) == 0 && facts.owner != known.user);
}

constexpr int output_flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;

// The name is unlinked and made anew, O_EXCL following no link; but not where what stands there
// is another user's in a folder that others share, whatever it is.
int replace(const char* name)
{
    file_facts facts;
    if (read_facts(AT_FDCWD, name, facts) != 0 || is_others_file_in_a_shared_folder(facts) || unlink(name) != 0)
        return -1;
    return open(name, output_flags | O_CREAT | O_EXCL, 0666);
}

// What stands at the name is opened as it is, the open being the look, so that nothing can take
// its place between the two: a link is not followed, and neither a FIFO's reader nor a lease's
// break is waited for. Nothing is written before the open file is known to be this user's plain
// file of the folder; anything else is closed unwritten and replaced. A device, which an open could
// stir, can stand in the folder only where root made it: mknod needs that right, and FUSE and
// user namespaces mount without devices.
int open_taken_name(const char* name)
{
    const int fd = open(name, output_flags | O_CREAT | O_NONBLOCK, 0666);
    if (fd < 0)
        return is_to_replace_unopened(errno, name) ? replace(name) : -1;
    file_facts facts;
    if (read_facts(fd, "", facts) != 0) {
        close(fd);
        return -1;
    }
    // A kernel before Linux 5.8, or headers before it, tell no mount's root: then the mount is
    // told apart from the folder's by its number.
    if (!facts.mount_roots_told)
        facts.mount = mount_of(fd);
    if (!is_own_plain_file(facts)) {
        close(fd);
        return replace(name);
    }
    if (facts.size == 0 || ftruncate(fd, 0) == 0)
        return fd;
    close(fd);
    return -1;
}

// Whether every output's name so far was free. A run's folder is mostly either empty or full of
// an earlier run's files, and each way of opening costs the other kind of name a call more; the
// first taken name turns the run to the second way.
bool names_are_free = true;

// What stands at path from dir (or the open file dir), looked at twice: false where the two looks
// disagree on which file it is.
bool look_twice(int dir, const char* path, file_facts& facts)
{
    file_facts again;
    read_facts(dir, path, facts);
    read_facts(dir, path, again);
    return same_file(facts, again);
}

}  // namespace

void prepare_outputs(std::FILE* archive)
{
    known = {};
    known.user = geteuid();
    names_are_free = true;
    const bool archive_holds = look_twice(fileno(archive), "", known.archive);
    const bool console_holds = look_twice(STDOUT_FILENO, "", known.console);
    known.identities_hold = look_twice(AT_FDCWD, ".", known.folder) && archive_holds && console_holds;
    if (!known.folder.mount_roots_told)
        known.folder.mount = mount_of_the_folder();
}

// A free name is created exclusively (C11's x), which follows no link; a taken one is opened as
// it stands.
std::FILE* create_output(const char* name)
{
    if (names_are_free) {
        std::FILE* created = std::fopen(name, "wbx");
        if (created != nullptr || errno != EEXIST)
            return created;
        names_are_free = false;
    }
    return writing_stream(open_taken_name(name));
}
