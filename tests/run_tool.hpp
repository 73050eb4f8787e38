#pragma once

// Runs the real vksnd binary the way a user would, in a scratch directory of its own:
//   <scratch>/work       the current directory, where the files land
//   <scratch>/drives/x   drive X:, for the sandbox build or, under Wine, a dosdevices link

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct process_result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended it
};

// nobody, whom a run dropped from root runs as.
constexpr uid_t unprivileged_id = 65534;

struct run_limits {
    rlim_t file_size = RLIM_INFINITY;      // RLIMIT_FSIZE, with SIGXFSZ at its default
    bool size_signal_ignored = false;      // SIGXFSZ ignored instead
    rlim_t address_space = RLIM_INFINITY;  // RLIMIT_AS
    bool drop_root = false;                // run as nobody when root, so that permissions hold
    bool real_user_unprivileged = false;   // as root: the real user nobody, the effective root
    int inherited = 0;                     // descriptors 3 on that it inherits, open on /dev/null
    std::vector<int> closed = {};          // standard descriptors it starts without (0 is else /dev/null)
    std::string stdout_file = {};          // standard output into this file of cwd, not the pipe
    bool stdout_unread = false;            // standard output a pipe whose reader has left
    int umask = -1;                        // its umask, or -1: the test's own
    std::string preload = {};              // a library that its dynamic linker loads first
    int seconds = 120;                     // then it is killed: a run that never ends fails its case
};

// Runs argv in cwd and collects what it printed and how it ended, killing it once its time is up.
process_result run_process(const std::vector<std::string>& argv, const fs::path& cwd, const run_limits& limits = {});

// Every file, directory and link below root, by relative path: a file's bytes, "<dir>",
// "<fifo>", "<socket>" or "<link to TARGET>".
std::map<std::string, std::string> snapshot(const fs::path& root);

std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, const std::string& bytes);

// The UTF-8 text as Shift_JIS bytes. The tests' narrow literals are UTF-8, as GCC and Clang
// keep a UTF-8 source's text by default.
std::string sjis(const std::string& utf8);
std::string convert(const std::string& text, const char* from, const char* to);

// A fresh directory under the system's temporary directory, or under another, removed by its
// destructor.
struct scratch_dir {
    explicit scratch_dir(const fs::path& under = fs::temp_directory_path());
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    fs::path path;
};
