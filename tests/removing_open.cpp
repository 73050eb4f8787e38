// open as a program that removes a name between the rename onto it and the check of it would
// leave it: once a file's temporary name (<name>~N) has been renamed onto a name, that name is
// removed before the next open of it. Preloaded into Wine's server, which opens a file for every
// handle that a Windows program asks for, for the row of such a removal.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

std::string renamed_onto;  // the name, until its next open

int open_after_the_removal(const char* symbol, const char* path, int flags, mode_t mode)
{
    using open_call = int (*)(const char*, int, ...);
    const auto real = reinterpret_cast<open_call>(dlsym(RTLD_NEXT, symbol));
    if (!renamed_onto.empty() && renamed_onto == path) {
        renamed_onto.clear();
        unlink(path);
    }
    return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to)
{
    using rename_call = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<rename_call>(dlsym(RTLD_NEXT, "rename"));
    const char* tilde = std::strrchr(from, '~');
    const int renamed = real(from, to);
    if (renamed == 0 && tilde != nullptr && std::strchr(tilde, '/') == nullptr)
        renamed_onto = to;
    return renamed;
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_after_the_removal("open", path, flags, mode);
}
