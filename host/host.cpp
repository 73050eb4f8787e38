// What both hosts share: an output's stream on its descriptor, and the kind of an open file.

#include "host/hosts.hpp"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

std::FILE* writing_stream(int fd)
{
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr)
        close(fd);
    return file;
}

namespace {
#ifdef _WIN32
// The 64-bit length, which the plain stat of the C runtime lacks.
using stat_result = struct _stat64;
int stat_open_file(std::FILE* file, stat_result& facts) { return _fstat64(_fileno(file), &facts); }
#else
using stat_result = struct stat;
int stat_open_file(std::FILE* file, stat_result& facts) { return fstat(fileno(file), &facts); }
#endif
}  // namespace

file_kind open_file_kind(std::FILE* file, std::uint64_t& length)
{
    length = 0;
    stat_result facts{};
    if (stat_open_file(file, facts) != 0)
        return other_file;
    if ((facts.st_mode & S_IFMT) == S_IFDIR)
        return directory_file;
    if ((facts.st_mode & S_IFMT) != S_IFREG || facts.st_size < 0)
        return other_file;
    length = std::uint64_t(facts.st_size);
    return regular_file;
}
