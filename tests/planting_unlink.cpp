// unlink as a program that may write the folder would leave it: by the time of the create that
// follows, a hard link to ../drives/victim stands at the name that was unlinked. Preloaded into
// the tool for the row of such a plant, which the exclusive create must refuse.

#include <dlfcn.h>
#include <unistd.h>

extern "C" int unlink(const char* path)
{
    using unlink_call = int (*)(const char*);
    static const auto real = reinterpret_cast<unlink_call>(dlsym(RTLD_NEXT, "unlink"));
    const int unlinked = real(path);
    if (unlinked == 0)
        link("../drives/victim", path);
    return unlinked;
}
