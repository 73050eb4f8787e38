// A Windows program that opens FILE while another writes it: for reading, as a player does, with
// delete, for deleting or renaming it, as Explorer does, or for writing, as an editor does. It
// shares the file for reading, writing and deleting, so that only a writer that does not share it
// for what it asks refuses it. Its exit status is 0 where it could open it, else 1.
//   open_for_reading FILE [delete | write]

#include <windows.h>

#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 2 && (argc != 3 || (std::strcmp(argv[2], "delete") != 0 && std::strcmp(argv[2], "write") != 0)))
        return 2;
    const DWORD access = argc == 2 ? GENERIC_READ : std::strcmp(argv[2], "delete") == 0 ? DELETE : GENERIC_WRITE;
    const HANDLE file = CreateFileA(argv[1], access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(file);
    return 0;
}
