// statx as a kernel before Linux 5.8 answers it, which tells no mount's root, neither among a
// file's attributes nor in their mask: preloaded into the tool for the rows of such a kernel.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

extern "C" int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* facts)
{
    const long answered = syscall(SYS_statx, dir, path, flags, mask, facts);
    if (answered == 0) {
        facts->stx_attributes &= ~std::uint64_t(STATX_ATTR_MOUNT_ROOT);
        facts->stx_attributes_mask &= ~std::uint64_t(STATX_ATTR_MOUNT_ROOT);
    }
    return int(answered);
}
