#include "mtf/host.hpp"

#include <sys/stat.h>

#ifdef _WIN32

#include <windows.h>

// Windows resolves "q:music.mtf" against drive Q's current directory by itself.
std::string archive_path(char drive_letter) { return std::string(1, drive_letter) + ":music.mtf"; }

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

#include <cstring>

#ifndef VKSND_DRIVE_ROOT
#define VKSND_DRIVE_ROOT "/mnt"
#endif

// Without drive letters, drive Q is the directory <root>/q, the way WSL mounts drive C: at /mnt/c.
std::string archive_path(char drive_letter)
{
    const bool upper = drive_letter >= 'A' && drive_letter <= 'Z';
    const char directory = upper ? char(drive_letter - 'A' + 'a') : drive_letter;
    return std::string(VKSND_DRIVE_ROOT) + '/' + directory + "/music.mtf";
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
