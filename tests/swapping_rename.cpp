// rename as a program that swaps a file's temporary name (<name>~N) would leave it: by the time
// of the rename, a new file has taken that name, and it is the new file that moves. Preloaded
// into Wine's server, which renames the path that it recorded for an open file, for the rows of
// such a swap.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

extern "C" int rename(const char* from, const char* to)
{
    using rename_call = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<rename_call>(dlsym(RTLD_NEXT, "rename"));
    const char* tilde = std::strrchr(from, '~');
    if (tilde != nullptr && std::strchr(tilde, '/') == nullptr && unlink(from) == 0) {
        const int swapped = open(from, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (swapped >= 0) {
            const char text[] = "swapped";
            const bool written = write(swapped, text, sizeof text - 1) == ssize_t(sizeof text - 1);
            close(swapped);
            if (!written)
                return -1;
        }
    }
    return real(from, to);
}
