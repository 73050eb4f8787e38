// A folder that takes every file created in it and every write, reads them back, and fails every
// close with EIO, as a network share does that reports a quota only when the file is closed: a
// FUSE file system that keeps its files in memory, so they go with the mount. It removes and
// renames nothing, but with -e or -w, where it does both as a local disk does, so that only the
// fault given can stop a replace.
// Given one of these, its closes succeed, and it fails otherwise:
//   -c CAPACITY  a full disk: a write that would take its files past that many bytes fails
//                with ENOSPC;
//   -u           a file's inode number is a new one at every look, as on a file system whose
//                numbers are not stable;
//   -i INODE     every file's inode number is INODE, whatever the other files of the host;
//   -r           a truncate fails with EIO, as on a share that refuses to shorten a file;
//   -e           a look at a file by the process that opened it for writing fails with EIO for as
//                long as it is open, as on a share whose server stops answering for it; the
//                kernel keeps nothing that it learns of a file, so that every look reaches it;
//   -w           every file's mode is 0200, whatever its creator asked, as where a default ACL
//                takes the owner's read: an open for reading fails with EACCES, for root too;
// and with -u or -i, -t SECONDS keeps what the kernel learns of a file that long, as libfuse's
// default cache of 1 s does, so that two looks at one file soon after each other agree.
//
//   failing_share [-c CAPACITY | -u | -i INODE | -r | -e | -w] [-t SECONDS] MOUNTPOINT
//
// It mounts, then goes to the background; fusermount3 -u MOUNTPOINT ends it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "tests/fuse_serve.hpp"

namespace {

std::map<std::string, std::string> files;  // by path, "/" and the name
std::size_t capacity = 0;                  // 0: no limit
bool closes_fail = true;
bool unstable_inodes = false;
ino_t inode = 0;  // 0: the share's own numbers
double cached_seconds = 0;
bool truncates_fail = false;
bool write_only_files = false;
bool looks_fail_while_open = false;
struct writer {
    std::string path;
    pid_t process;
};
std::map<std::uint64_t, writer> writers;  // by the open's handle
std::uint64_t opens = 0;

bool looked_at_by_its_writer(const char* path)
{
    const pid_t looking = fuse_get_context()->pid;
    return std::any_of(writers.begin(), writers.end(),
                       [&](const auto& open) { return open.second.path == path && open.second.process == looking; });
}

std::size_t bytes_held()
{
    std::size_t held = 0;
    for (const auto& file : files)
        held += file.second.size();
    return held;
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0777;
        st->st_nlink = 2;
        return 0;
    }
    const auto file = files.find(path);
    if (file == files.end())
        return -ENOENT;
    if (looks_fail_while_open && looked_at_by_its_writer(path))
        return -EIO;
    static ino_t looks = 1000;
    st->st_ino = unstable_inodes ? ++looks : inode;
    st->st_mode = S_IFREG | (write_only_files ? 0200 : 0644);
    st->st_nlink = 1;
    // The user's who mounted it, as a network share shows its files to the user it serves.
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_size = off_t(file->second.size());
    return 0;
}

int read_directory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto& file : files)
        fill(buffer, file.first.c_str() + 1, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int create_file(const char* path, mode_t, fuse_file_info*)
{
    files[path].clear();
    return 0;
}

int open_file(const char* path, fuse_file_info* info)
{
    const auto file = files.find(path);
    if (file == files.end())
        return -ENOENT;
    if (write_only_files && (info->flags & O_ACCMODE) != O_WRONLY)
        return -EACCES;
    if (info->flags & O_TRUNC)
        file->second.clear();
    info->fh = ++opens;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        writers[info->fh] = {path, fuse_get_context()->pid};
    return 0;
}

int release_file(const char*, fuse_file_info* info)
{
    writers.erase(info->fh);
    return 0;
}

int truncate_file(const char* path, off_t size, fuse_file_info*)
{
    const auto file = files.find(path);
    if (file == files.end())
        return -ENOENT;
    if (truncates_fail)
        return -EIO;
    file->second.resize(std::size_t(size));
    return 0;
}

int read_file(const char* path, char* bytes, std::size_t size, off_t offset, fuse_file_info*)
{
    const auto file = files.find(path);
    if (file == files.end())
        return -ENOENT;
    const std::string& data = file->second;
    const std::size_t from = std::min(std::size_t(offset), data.size());
    const std::size_t count = std::min(size, data.size() - from);
    std::memcpy(bytes, data.data() + from, count);
    return int(count);
}

int write_file(const char* path, const char* bytes, std::size_t size, off_t offset, fuse_file_info*)
{
    std::string& data = files[path];
    const std::size_t end = std::size_t(offset) + size;
    if (capacity != 0 && end > data.size() && bytes_held() + (end - data.size()) > capacity)
        return -ENOSPC;
    if (data.size() < end)
        data.resize(end);
    std::memcpy(&data[std::size_t(offset)], bytes, size);
    return int(size);
}

int remove_file(const char* path) { return files.erase(path) == 1 ? 0 : -ENOENT; }

int rename_file(const char* from, const char* to, unsigned int flags)
{
    const auto file = files.find(from);
    if (file == files.end())
        return -ENOENT;
    if (flags != 0)
        return -EINVAL;
    std::string data = std::move(file->second);
    files.erase(file);
    files[to] = std::move(data);
    return 0;
}

// close(2) returns what the flush answers; the release that follows cannot report anything.
int flush_file(const char*, fuse_file_info*) { return closes_fail ? -EIO : 0; }

// Where the share gives the inode numbers, or fails looks, the kernel asks again at every look,
// unless it keeps what it learnt for a time; it takes the numbers that the share gives.
void* start(fuse_conn_info*, fuse_config* config)
{
    if (unstable_inodes || inode != 0 || looks_fail_while_open) {
        config->use_ino = unstable_inodes || inode != 0;
        config->attr_timeout = cached_seconds;
        config->entry_timeout = cached_seconds;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[])
{
    for (int option; (option = getopt(argc, argv, "c:ui:t:rew")) != -1;) {
        if (option == '?')
            return 2;
        closes_fail = false;
        if (option == 't')
            cached_seconds = std::stod(optarg);
        if (option == 'r')
            truncates_fail = true;
        if (option == 'w')
            write_only_files = true;
        if (option == 'e')
            looks_fail_while_open = true;
        if (option == 'c')
            capacity = std::stoul(optarg);
        if (option == 'u')
            unstable_inodes = true;
        if (option == 'i')
            inode = ino_t(std::stoull(optarg));
    }
    if (optind != argc - 1)
        return 2;
    fuse_operations operations{};
    operations.init = start;
    operations.getattr = get_attributes;
    operations.readdir = read_directory;
    operations.create = create_file;
    operations.open = open_file;
    operations.truncate = truncate_file;
    operations.read = read_file;
    operations.write = write_file;
    operations.flush = flush_file;
    operations.release = release_file;
    if (write_only_files || looks_fail_while_open) {
        operations.unlink = remove_file;
        operations.rename = rename_file;
    }
    return serve_file_system("failing_share", "fsname=failing_share", operations, argv[optind]);
}
