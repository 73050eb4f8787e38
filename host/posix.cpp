// The host without drive letters: its signals and standard descriptors, the drive's directory
// and the archive's name there, and the path separator. Its output side is posix_outputs.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/hosts.hpp"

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
