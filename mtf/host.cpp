// Everything that differs between Windows and a host without drive letters: the process's
// signals and standard descriptors, the archive's path for a drive letter and its lookup there,
// the path separators, the creation of an output file, and the kind of an open file.

#include "mtf/host.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32

#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <cstring>

bool typed_as_given(char first_byte)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool same = arguments != nullptr && count >= 2 &&
                      arguments[1][0] == static_cast<wchar_t>(static_cast<unsigned char>(first_byte));
    LocalFree(arguments);
    return same;
}

// Windows resolves "q:music.mtf" against drive Q's current directory by itself, whatever the
// case of the name on the disc.
std::string archive_path(char drive_letter) { return std::string(1, drive_letter) + ":music.mtf"; }

std::FILE* open_archive(char drive_letter) { return std::fopen(archive_path(drive_letter).c_str(), "rb"); }

// Windows has no signals for a file-size limit or a pipe: such writes fail by themselves. Its C
// runtime hands out the number of a standard descriptor that the process lacks.
void prepare_the_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1)
            continue;
        const int null = _open("NUL", _O_RDWR);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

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
    // No trail byte is a dot or a space: a last byte that is one ends the name with it.
    const std::size_t length = std::strlen(name);
    return length == 0 || (name[length - 1] != '.' && name[length - 1] != ' ');
}

namespace {

// The name as the C runtime's fopen reads it: in the ANSI code page, a lone lead byte at its end
// read as the code page's default character.
std::wstring wide_name(const char* name)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
    wide.pop_back();
    return wide;
}

// Shared for reading and writing with other programs, as fopen shares it; and for deleting, so
// that it can be renamed while open.
HANDLE create_new(const std::wstring& name)
{
    return CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine deletes, renames and writes a link that the host made as its target, and shows it as a
// plain file; only a rename onto the name replaces the link itself. So the new file is made
// under a free name beside it and renamed onto it. A read-only file stops this, as it stops a
// delete on Windows: Wine would replace it all the same. A directory, or a file open elsewhere
// (the console's own, the archive), is refused by the rename.
HANDLE replace_existing(const std::wstring& name)
{
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return INVALID_HANDLE_VALUE;
    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int n = 0; n < 100; ++n) {
        temporary = name + L'~' + std::to_wstring(n);
        handle = create_new(temporary);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE || MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING))
        return handle;
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::FILE* create_output(const char* name)
{
    const std::wstring wide = wide_name(name);
    HANDLE handle = create_new(wide);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        handle = replace_existing(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr)
        _close(fd);
    return file;
}

namespace {
using file_facts = struct _stat64;
int read_facts(std::FILE* file, file_facts& facts) { return _fstat64(_fileno(file), &facts); }
}  // namespace

#else

#include <dirent.h>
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A regular file with no other name, which is not where the console's text goes.
bool is_own_plain_file(const struct stat& facts)
{
    struct stat console {};
    return S_ISREG(facts.st_mode) && facts.st_nlink == 1 &&
           !(fstat(STDOUT_FILENO, &console) == 0 && same_file(facts, console));
}

// Opens the plain file that stood at the name, and truncates it once the open file is known to
// be the one that was examined, still with one link: a link or a FIFO put in its place meanwhile
// is neither followed nor waited for (O_NONBLOCK, which a regular file does not heed).
int overwrite_in_place(const char* name, const struct stat& examined)
{
    const int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !same_file(opened, examined) || opened.st_nlink != 1 || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int create_exclusively(const char* name) { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

}  // namespace

std::FILE* create_output(const char* name)
{
    int fd = create_exclusively(name);
    struct stat facts {};
    if (fd < 0 && errno == EEXIST && lstat(name, &facts) == 0 && !S_ISDIR(facts.st_mode)) {
        if (is_own_plain_file(facts))
            fd = overwrite_in_place(name, facts);
        else if (unlink(name) == 0)
            fd = create_exclusively(name);
    }
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr)
        close(fd);
    return file;
}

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
