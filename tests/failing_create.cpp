// open as a folder that cannot take one name would have it: creating a file whose name ends in ~0
// fails with EIO, as where the disk fails the folder's block that would hold it. Preloaded into
// Wine's server, which makes every file that a Windows program creates, for the row of a first
// temporary name that fails for another reason than being taken.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

extern "C" int open(const char* path, int flags, ...)
{
    using open_call = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<open_call>(dlsym(RTLD_NEXT, "open"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(arguments, int)) : 0;
    va_end(arguments);
    const std::size_t length = std::strlen(path);
    if ((flags & O_CREAT) != 0 && length >= 2 && std::strcmp(path + length - 2, "~0") == 0) {
        errno = EIO;
        return -1;
    }
    return real(path, flags, mode);
}
