// Runs the extraction on any bytes as music.mtf, in a scratch directory of its own, and checks
// what it left: nothing outside the working directory, only files named "vkelth" plus a name,
// and after a success exactly the bytes that the directory names, the last entry of a name winning.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "mtf/extract.hpp"

namespace {

namespace fs = std::filesystem;

fs::path scratch;

void remove_scratch()
{
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// libFuzzer ends a run on SIGINT or SIGTERM with _Exit, which skips atexit: a child that ignores
// both removes the scratch once this process has ended, however it ended, which it learns from the
// end of a pipe that only this process holds open.
void remove_scratch_when_ended()
{
    int ends[2];
    if (pipe(ends) != 0)
        std::abort();
    const std::string path = scratch.string();
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
        close(ends[1]);
        // Nothing of the child reaches the fuzzer's output, nor holds a pipe that a caller reads.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        char byte;
        ssize_t got;
        do
            got = read(ends[0], &byte, 1);
        while (got > 0 || (got < 0 && errno == EINTR));
        execl("/bin/rm", "rm", "-rf", "--", path.c_str(), static_cast<char*>(nullptr));
        _exit(1);
    }
    close(ends[0]);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
}

// The run finds drive q at ../drives/q and writes into the current directory, work/.
void make_scratch()
{
    // In memory where the host has a tmpfs: every run creates and removes files. The tag of the
    // check that runs it, if any, tells the check its own scratch from another's.
    const char* tag = std::getenv("VKSND_SCRATCH_TAG");
    std::string name = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/vksnd-fuzz-" +
                       (tag != nullptr ? std::string(tag) + "-" : std::string()) + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
        std::abort();
    scratch = name;
    fs::create_directories(scratch / "drives" / "q");
    fs::create_directories(scratch / "work");
    if (chdir((scratch / "work").c_str()) != 0)
        std::abort();
    std::atexit(remove_scratch);
    remove_scratch_when_ended();
    // The run's console lines would drown the fuzzer's own.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every output's name begins with it.
constexpr std::string_view output_prefix = "vkelth";

// The archive decoded here on its own, at raw byte offsets: the count at 0, then records of
// 25 bytes, each with its name at 10 (7 bytes, up to a NUL), its offset at 17 (signed) and its
// size at 21. Nothing of the tool's decoding is used, so a fault there cannot hide on both sides.
std::uint64_t unsigned_field(const std::uint8_t* bytes)
{
    return std::uint64_t(bytes[0]) | std::uint64_t(bytes[1]) << 8 | std::uint64_t(bytes[2]) << 16 |
           std::uint64_t(bytes[3]) << 24;
}

std::int64_t signed_field(const std::uint8_t* bytes)
{
    const std::uint64_t bits = unsigned_field(bytes);
    return bits >= 0x80000000u ? std::int64_t(bits) - (std::int64_t(1) << 32) : std::int64_t(bits);
}

// What a successful run must leave, the last entry of a name winning; a name that stands for
// no file when the run succeeds says why it cannot.
std::map<std::string, std::string> expected_files(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return {{"<no count>", ""}};
    const std::int64_t count = signed_field(data);
    if (count < 0 || 4 + 25 * std::uint64_t(count) > size)
        return {{"<no directory>", ""}};
    std::map<std::string, std::string> files;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = data + 4 + 25 * i;
        const char* name_field = reinterpret_cast<const char*>(record + 10);
        const std::string name(name_field, std::find(name_field, name_field + 7, '\0'));
        const std::int64_t offset = signed_field(record + 17);
        const std::uint64_t length = unsigned_field(record + 21);
        if (length > 0 && (offset < 0 || std::uint64_t(offset) + length > size))
            return {{"<an entry that cannot be copied whole>", ""}};
        files[std::string(output_prefix) + name] =
            length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data) + offset, length);
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (make_scratch(), true);
    (void)ready;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch / "work"))
        fs::remove_all(e.path());
    {
        std::ofstream archive(scratch / "drives/q/music.mtf", std::ios::binary | std::ios::trunc);
        archive.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    const int result = extract_archive('q');
    std::fflush(stdout);

    if (result < 0 || result > 4)
        std::abort();
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(scratch))
        if (e.path() != scratch / "work" && e.path().parent_path() != scratch / "work" &&
            e.path() != scratch / "drives" && e.path() != scratch / "drives/q" &&
            e.path() != scratch / "drives/q/music.mtf")
            std::abort();  // something written outside the working directory
    std::map<std::string, std::string> written;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch / "work")) {
        const std::string name = e.path().filename().string();
        if (name.compare(0, output_prefix.size(), output_prefix) != 0 || !e.is_regular_file())
            std::abort();
        written[name] = read_file(e.path());
    }
    if (result == 0 && written != expected_files(data, size))
        std::abort();
    return 0;
}
