#include "tests/tool_under_test.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace {

// Runs argv with its standard streams on /dev/null and waits for it, but not for what it leaves
// running: Wine's server and services go on, and must hold no pipe of ours, which they would
// write into long after its reader has gone.
int run_quietly(std::vector<std::string> argv)
{
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &streams, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&streams);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Wine finds drive X: as the link dosdevices/x: of its prefix.
void map_wine_drives(const fs::path& drives)
{
    const fs::path dosdevices = fs::path(std::getenv("WINEPREFIX")) / "dosdevices";
    for (char letter = 'a'; letter <= 'y'; ++letter) {
        if (letter == 'c')  // the prefix's own system drive
            continue;
        const fs::path link = dosdevices / (std::string(1, letter) + ":");
        std::error_code ignored;
        fs::remove(link, ignored);
        if (fs::is_directory(drives / std::string(1, letter)))
            fs::create_directory_symlink(drives / std::string(1, letter), link);
    }
}

}  // namespace

process_result tool_under_test::run(const std::vector<std::string>& args, const fs::path& scratch,
                                    const run_limits& limits) const
{
    if (windows)
        map_wine_drives(scratch / "drives");
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), args.begin(), args.end());
    // Windows has no signal for a file-size limit, which stands for a full disk there; Wine
    // leaves SIGXFSZ as it finds it.
    run_limits host_limits = limits;
    host_limits.size_signal_ignored = windows;
    return run_process(argv, scratch / "work", host_limits);
}

std::string tool_under_test::console_text(const std::string& text) const
{
    if (!windows)
        return text;
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

std::string tool_under_test::host_file_name(const std::string& name) const
{
    // Wine keeps a file named in code page 932 under the UTF-8 form of that name.
    return windows ? convert(name, "CP932", "UTF-8") : name;
}

const tool_under_test& current_tool()
{
    static const tool_under_test tool = [] {
        tool_under_test t;
#ifdef VKSND_SANITIZED
        t.sanitized = true;
#endif
        if (const char* exe = std::getenv("VKSND_TEST_WINE_EXE")) {
            t.windows = true;
            t.command = {VKSND_WINE_PROGRAM, exe};
            const fs::path prefix = fs::path(exe).parent_path() / "wineprefix";
            const fs::path locales = fs::path(exe).parent_path() / "locale";
            if (!fs::exists(prefix / "system.reg") || !fs::exists(locales / "ja_JP.UTF-8"))
                throw std::runtime_error("no Wine prefix or locale beside " + std::string(exe));
            setenv("WINEPREFIX", prefix.c_str(), 1);
            setenv("WINEDEBUG", "-all", 1);
            setenv("LOCPATH", locales.c_str(), 1);
            setenv("LC_ALL", "ja_JP.UTF-8", 1);
            // One server for all the runs: faster, and one started by a run would inherit its
            // RLIMIT_FSIZE and fail to save the registry. A first run, unchecked, lets Wine
            // settle the prefix for this locale without speaking into a checked run's output.
            // wineserver refuses to start a second server in the prefix, which serves as well.
            if (run_quietly({"wineserver", "-p60"}) == 127)
                throw std::runtime_error("cannot start wineserver");
            run_quietly(t.command);
        } else {
            t.command = {VKSND_SANDBOX_EXE};
        }
        return t;
    }();
    return tool;
}
