// Forced ahead of the host's own includes, so that it compiles as against the headers of a Linux
// before 5.8, which lack statx's attribute of a mount's root: the headers, guarded, define it
// no more.

#include <sys/stat.h>
#undef STATX_ATTR_MOUNT_ROOT
