// A disc that cannot be read past one byte, as a scratched one: a FUSE file system that serves
// one read-only file, IMAGE under its own name, with every read at or past FAIL_AT failing with
// EIO, and a read that starts before it delivering the bytes up to it. Reads bypass the page
// cache (direct_io), so each read of the tool reaches it as asked. After every read it writes
// to REPORT how far into the file it was read, as a decimal number. With -l, the listing of the
// disc's directory fails with EIO after it has named the file. With -n, a read of a descriptor in
// non-blocking mode is answered EAGAIN, as a device with nothing ready answers it. With -p
// PAUSE_AT, the first read that reaches past that byte waits, as a slow drive does: it makes
// REPORT.paused, and goes on once REPORT.resume is there (after a minute at the latest). With -o,
// only the first read at or past FAIL_AT fails, and every later one succeeds, as a drive that
// reads a sector at its second try.
//
//   failing_disc [-l] [-n] [-o] [-p PAUSE_AT] IMAGE FAIL_AT REPORT MOUNTPOINT
//
// It mounts, then goes to the background; fusermount3 -u MOUNTPOINT ends it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fuse_serve.hpp"

namespace {

std::string archive_name;  // "/" and the image's name
bool listing_fails = false;
bool nonblocking_reads_refused = false;
bool fails_once = false;
std::string image;
std::uint64_t fail_at = 0;
int report_fd = -1;
std::uint64_t read_end = 0;
std::uint64_t pause_at = UINT64_MAX;
std::string report_path;

int get_attributes(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (archive_name != path)
        return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = off_t(image.size());
    return 0;
}

// The names carry offsets, so that the kernel asks once more for what follows the last of them:
// a listing that fails partway fails there.
int read_directory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
                   fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    const char* names[] = {".", "..", archive_name.c_str() + 1};
    constexpr off_t count = 3;
    for (off_t i = offset; i < count; ++i)
        if (fill(buffer, names[i], nullptr, i + 1, fuse_fill_dir_flags(0)) != 0)
            return 0;
    return offset >= count && listing_fails ? -EIO : 0;
}

int open_file(const char* path, fuse_file_info* info)
{
    if (archive_name != path)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    info->direct_io = 1;
    return 0;
}

void report(std::uint64_t end)
{
    read_end = std::max(read_end, end);
    const std::string text = std::to_string(read_end) + "\n";
    if (pwrite(report_fd, text.data(), text.size(), 0) != ssize_t(text.size()))
        std::abort();
}

int read_file(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info)
{
    // The flags of the descriptor as it is at this read, not as it was opened.
    if (nonblocking_reads_refused && (info->flags & O_NONBLOCK) != 0)
        return -EAGAIN;
    const std::uint64_t start = std::uint64_t(offset);
    if (start + size > pause_at) {
        pause_at = UINT64_MAX;
        std::ofstream(report_path + ".paused").flush();
        for (int waited = 0; waited < 6000 && access((report_path + ".resume").c_str(), F_OK) != 0; ++waited)
            usleep(10000);
    }
    if (start >= fail_at) {
        report(start);
        if (fails_once)
            fail_at = UINT64_MAX;
        return -EIO;
    }
    const std::uint64_t end = std::min({start + size, fail_at, std::uint64_t(image.size())});
    const std::size_t length = start < end ? std::size_t(end - start) : 0;
    if (length > 0)
        std::memcpy(buffer, image.data() + start, length);
    report(start + length);
    return int(length);
}

}  // namespace

int main(int argc, char* argv[])
{
    for (int option; (option = getopt(argc, argv, "lnop:")) != -1;) {
        if (option == 'l')
            listing_fails = true;
        else if (option == 'o')
            fails_once = true;
        else if (option == 'n')
            nonblocking_reads_refused = true;
        else if (option == 'p')
            pause_at = std::strtoull(optarg, nullptr, 10);
        else
            return 2;
    }
    if (argc - optind != 4)
        return 2;
    char** arguments = argv + optind;
    std::ifstream in(arguments[0], std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* slash = std::strrchr(arguments[0], '/');
    archive_name = std::string("/") + (slash != nullptr ? slash + 1 : arguments[0]);
    fail_at = std::strtoull(arguments[1], nullptr, 10);
    report_path = arguments[2];
    report_fd = open(arguments[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!in || report_fd < 0)
        return 1;
    report(0);

    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_directory;
    operations.open = open_file;
    operations.read = read_file;
    // Read-only, as a disc is; where a read may wait, the rest of the disc answers meanwhile.
    return serve_file_system("failing_disc", "ro,default_permissions,fsname=failing_disc", operations, arguments[3],
                             pause_at == UINT64_MAX);
}
