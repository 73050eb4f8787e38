// Everything that differs between Windows and a host without drive letters: the archive's path
// for a drive letter and its lookup there, the path separators, and the kind of an open file.

#include "mtf/host.hpp"

#include <sys/stat.h>

#ifdef _WIN32

#include <windows.h>

// Windows resolves "q:music.mtf" against drive Q's current directory by itself, whatever the
// case of the name on the disc.
std::string archive_path(char drive_letter) { return std::string(1, drive_letter) + ":music.mtf"; }

std::FILE* open_archive(char drive_letter) { return std::fopen(archive_path(drive_letter).c_str(), "rb"); }

// Windows has no signal for a file-size limit: a write past a quota fails by itself.
void make_size_limit_a_write_error() {}

bool is_plain_name(const char* name)
{
    // Narrow file names are read in the ANSI code page; in a double-byte code page such as
    // 932 a trail byte may be 0x5C and still not be a separator.
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':')  // ':' would name an NTFS stream
            return false;
        if (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*p)) && p[1] != '\0')
            ++p;
    }
    return true;
}

namespace {
using file_facts = struct _stat64;
int read_facts(std::FILE* file, file_facts& facts) { return _fstat64(_fileno(file), &facts); }
}  // namespace

#else

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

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

std::string archive_path(char drive_letter) { return drive_directory(drive_letter) + '/' + archive_name; }

// A process past its RLIMIT_FSIZE gets SIGXFSZ, which ends it unless ignored; ignored, the
// write fails with EFBIG.
void make_size_limit_a_write_error() { std::signal(SIGXFSZ, SIG_IGN); }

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
using file_facts = struct stat;
int read_facts(std::FILE* file, file_facts& facts) { return fstat(fileno(file), &facts); }
}  // namespace

#endif

file_kind open_file_kind(std::FILE* file, std::uint64_t& length)
{
    length = 0;
    file_facts facts{};
    if (read_facts(file, facts) != 0)
        return other_file;
    if ((facts.st_mode & S_IFMT) == S_IFDIR)
        return directory_file;
    if ((facts.st_mode & S_IFMT) != S_IFREG || facts.st_size < 0)
        return other_file;
    length = std::uint64_t(facts.st_size);
    return regular_file;
}
