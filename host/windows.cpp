// The host with drive letters: the argument as typed, the process's standard descriptors, the
// archive's drive-relative path, the path separators and the creation of an output file.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <cstring>
#include <vector>

#include "host/hosts.hpp"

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

// The disc's names are Shift_JIS, as its Japanese texts are, on a Windows of any code page:
// they are read in code page 932, where a trail byte may be 0x5C and still not be a separator.
constexpr UINT disc_code_page = 932;

// A byte that may follow a lead byte in code page 932 as the second of its character: '/' and ':'
// may not, and after a lead byte stay what they are; 0x5C may, and is then no separator.
bool is_trail_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x40 && byte <= 0x7e) || (byte >= 0x80 && byte <= 0xfc);
}

bool is_plain_name(const char* name)
{
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':')  // ':' would name an NTFS stream
            return false;
        if (IsDBCSLeadByteEx(disc_code_page, static_cast<BYTE>(*p)) && is_trail_byte(p[1]))
            ++p;
    }
    // No trail byte is a dot or a space: a last byte that is one ends the name with it.
    const std::size_t length = std::strlen(name);
    return length == 0 || (name[length - 1] != '.' && name[length - 1] != ' ');
}

// The archive is open without leave to delete it, so no rename replaces it; every taken name is
// replaced, so nothing else is to be learnt.
output_facts prepare_outputs(std::FILE* /*archive*/) { return {}; }

namespace {

// The name that the file system stores, read in code page 932 as a Japanese Windows reads it:
// bytes that are no Shift_JIS, such as a lone lead byte at its end, as Windows's own mapping of
// 932 takes them (the lone lead byte as the code page's default character, ・).
std::wstring wide_name(const char* name)
{
    const int length = MultiByteToWideChar(disc_code_page, 0, name, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(disc_code_page, 0, name, -1, wide.data(), length);
    wide.pop_back();
    return wide;
}

// Shared with other programs for reading and writing, as fopen shares a file, so that a player
// may open it while it is written; and for deleting, so that a user may delete or rename it
// meanwhile, as on POSIX. The right to delete it is asked for too, so that the open file can be
// renamed.
HANDLE create_new(const std::wstring& name)
{
    return CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A new file under the first free name <name>~N beside it, which beside tells; an error other
// than a taken name fails every name alike, and stops the search.
HANDLE create_beside(const std::wstring& name, std::wstring& beside)
{
    for (int n = 0; n < temporary_names; ++n) {
        beside = name + L'~' + std::to_wstring(n);
        const HANDLE handle = create_new(beside);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// Renames the open file onto name: a name without a folder, which the system takes for one in the
// file's own folder. Windows renames the open file itself; Wine's server renames the path that it
// recorded for it, and so whatever stands there by then.
bool rename_onto(HANDLE file, const std::wstring& name)
{
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(name_bytes);
    std::memcpy(rename->FileName, name.data(), name_bytes);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(buffer.size())) != 0;
}

// Whether name holds the open file: the same file index on the same volume.
bool holds(const std::wstring& name, HANDLE file)
{
    const HANDLE at = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (at == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION ours{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    const bool same = GetFileInformationByHandle(file, &ours) && GetFileInformationByHandle(at, &theirs) &&
                      ours.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                      ours.nFileIndexHigh == theirs.nFileIndexHigh && ours.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(at);
    return same;
}

// Wine deletes, renames and writes a link that the host made as its target, and shows it as a
// plain file; only a rename onto the name replaces the link itself. So the new file is made
// beside the name and renamed onto it. A read-only file stops this, as it stops a delete on
// Windows: Wine would replace it all the same. Windows refuses the rename onto a directory and
// onto a file open without leave to delete it, as the archive is; under Wine a file that the
// host opened (the console's file, from a Unix shell) is replaced.
HANDLE replace_existing(const std::wstring& name)
{
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return INVALID_HANDLE_VALUE;
    std::wstring beside;
    const HANDLE handle = create_beside(name, beside);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    // The check after the rename must be one that can be made: under Wine, which opens the file
    // for reading even where no access is asked, a new file that its owner may not read fails it,
    // and then the old file must not have been replaced yet.
    if (holds(beside, handle) && rename_onto(handle, name)) {
        if (holds(name, handle))
            return handle;
        // What the rename moved was not the open file, which no name reaches now: it goes with its
        // handle. No delete of the handle's name, which would be the name that it was renamed onto.
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

int open_output(const char* name)
{
    const std::wstring wide = wide_name(name);
    HANDLE handle = create_new(wide);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        handle = replace_existing(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

}  // namespace

std::FILE* create_output(const char* name, output_facts& /*run*/) { return writing_stream(open_output(name)); }
