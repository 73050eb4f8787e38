#include "mtf/host.hpp"

#ifdef _WIN32

#include <clocale>
#include <cstdlib>

// Windows resolves "q:music.mtf" against drive Q's current directory by itself.
std::string host_path(const char* drive_path) { return drive_path; }

bool is_plain_name(const char* name)
{
    // Narrow file names are read in the ANSI code page; in a double-byte code page such as
    // 932 a trail byte may be 0x5C and still not be a separator.
    static const bool ansi_code_page = std::setlocale(LC_CTYPE, ".ACP") != nullptr;
    (void)ansi_code_page;
    std::mblen(nullptr, 0);
    for (const char* p = name; *p != '\0';) {
        if (*p == '/' || *p == '\\' || *p == ':')  // ':' would name an NTFS stream
            return false;
        const int length = std::mblen(p, MB_CUR_MAX);
        p += length > 1 ? length : 1;
    }
    return true;
}

#else

#include <cstring>

#ifndef VKSND_DRIVE_ROOT
#define VKSND_DRIVE_ROOT "/mnt"
#endif

// Without drive letters, drive Q is the directory <root>/q, the way WSL mounts drive C: at /mnt/c.
std::string host_path(const char* drive_path)
{
    const char letter = drive_path[0];
    const bool upper = letter >= 'A' && letter <= 'Z';
    const bool lower = letter >= 'a' && letter <= 'z';
    if (!(upper || lower) || drive_path[1] != ':')
        return drive_path;
    const char directory = upper ? char(letter - 'A' + 'a') : letter;
    return std::string(VKSND_DRIVE_ROOT) + '/' + directory + '/' + (drive_path + 2);
}

bool is_plain_name(const char* name) { return std::strchr(name, '/') == nullptr; }

#endif
