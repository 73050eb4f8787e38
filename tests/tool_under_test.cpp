// The build of vksnd that the black-box tests drive, and how it runs: natively, or under Wine.

#include "tests/tool_under_test.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Wine ends its prefix's services as soon as no program of the prefix runs, and starts them again
// with the next program, which, where it meets them on their way out, may end at once with status
// 1 and no output. So a program of the prefix's own runs for as long as this test process does:
// cmd, reading commands from a pipe whose only writer is this process, so that it ends as this
// process ends. It is started before the first run that counts, and again after the server has
// been restarted. Its banner shows that it has started, and the services with it; where it
// ended without one instead, having met them on their way out, it is started again.
void keep_the_prefix_busy()
{
    static int writer = -1;
    for (int tries = 0; tries < 5; ++tries) {
        if (writer >= 0)
            close(writer);
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe for the program that keeps Wine's services up");
        writer = input[1];
        posix_spawn_file_actions_t streams;
        posix_spawn_file_actions_init(&streams);
        posix_spawn_file_actions_adddup2(&streams, input[0], 0);
        posix_spawn_file_actions_adddup2(&streams, output[1], 1);
        posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
        char* args[] = {const_cast<char*>(VKSND_WINE_PROGRAM), const_cast<char*>("cmd"), nullptr};
        pid_t keeper = -1;
        const int spawned = posix_spawn(&keeper, VKSND_WINE_PROGRAM, &streams, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&streams);
        close(input[0]);
        close(output[1]);
        char byte = 0;
        const bool started = spawned == 0 && read(output[0], &byte, 1) == 1;
        close(output[0]);
        if (started)
            return;
        if (spawned == 0)
            waitpid(keeper, nullptr, 0);
    }
    throw std::runtime_error("cmd under Wine would not start, to keep the prefix's services up");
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

// The Windows build's environment for Wine, as it wrote it beside vksnd.exe: its prefix, its
// locale and the server of its Wine, one NAME=VALUE a line.
void take_wine_environment(const fs::path& exe)
{
    const fs::path file = exe.parent_path() / "wine-environment";
    const std::string text = read_bytes(file);
    if (text.empty())
        throw std::runtime_error("no " + file.string() + ": build the Windows build first");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
    }
    if (std::getenv("WINEPREFIX") == nullptr || std::getenv("WINESERVER") == nullptr)
        throw std::runtime_error(file.string() + " names no WINEPREFIX or no WINESERVER");
}

// Cases run in parallel, and each sets the drive links of the prefix it runs in: so each takes
// a prefix of its own from a pool beside the build's, the first free one, and holds it until it
// ends (the lock goes with the process). A pool prefix has the registry of the build's prefix,
// drive q: a CD-ROM drive among it, and shares its drive_c, which the tool never writes.
constexpr int wine_pool_size = 8;

fs::path take_pool_prefix(const fs::path& prefix)
{
    const fs::path pool = prefix.string() + "-pool";
    fs::create_directories(pool);
    int lock = -1;
    int slot = 0;
    for (; slot < wine_pool_size; ++slot) {
        lock = open((pool / (std::to_string(slot) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0)
            break;
        if (lock >= 0)
            close(lock);
        lock = -1;
    }
    if (lock < 0) {  // all taken: wait for one
        slot = int(getpid() % wine_pool_size);
        lock = open((pool / (std::to_string(slot) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || flock(lock, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock a Wine prefix of " + pool.string());
    }
    const fs::path own = pool / std::to_string(slot);
    const fs::path registry = own / "system.reg";
    if (!fs::exists(registry) || fs::last_write_time(prefix / "system.reg") > fs::last_write_time(registry)) {
        fs::create_directories(own / "dosdevices");
        for (const char* file : {"user.reg", "userdef.reg", ".update-timestamp", "system.reg"})
            fs::copy_file(prefix / file, own / file, fs::copy_options::overwrite_existing);
        std::error_code ignored;
        fs::create_directory_symlink(prefix / "drive_c", own / "dosdevices" / "c:", ignored);
        fs::create_directory_symlink("/", own / "dosdevices" / "z:", ignored);
    }
    return own;
}

// Wine writes into the home only where its environment lets it (winemenubuilder): the runs get a
// home of their own, beside their prefix, and what appears in it fails the case that made it.
std::string writes_into_home()
{
    std::string written;
    for (const auto& entry : fs::directory_iterator(std::getenv("HOME"))) {
        written += "Wine wrote into its home: " + entry.path().string() + "\n";
        fs::remove_all(entry.path());
    }
    return written;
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
    // The Wine prefix is root's: there a row for a user without a right runs as root, whom
    // Windows's read-only attribute stops all the same.
    host_limits.drop_root = limits.drop_root && !windows;
    process_result result = run_process(argv, scratch / "work", host_limits);
    if (windows)
        result.err += writes_into_home();
    return result;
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

bool tool_under_test::may_be_opened(const fs::path& file, const std::string& way) const
{
    if (!windows) {
        const int fd = open(file.c_str(), (way == "write" ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }
    // The reader that the Windows build makes beside its tests.
    const fs::path reader = fs::path(command.back()).parent_path() / "tests" / "open_for_reading.exe";
    // Wine's drive Z: is the host's root.
    std::string windows_path = "Z:" + fs::absolute(file).string();
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    std::vector<std::string> reading = {VKSND_WINE_PROGRAM, reader.string(), windows_path};
    if (way != "read")
        reading.push_back(way);
    return run_quietly(reading) == 0;
}

void tool_under_test::serve_with(const std::string& preload) const
{
    const std::string server = std::getenv("WINESERVER");
    run_quietly({server, "-k"});
    run_quietly({server, "-w"});
    if (run_quietly({"env", "LD_PRELOAD=" + preload, server, "-p60"}) != 0)
        throw std::runtime_error("cannot start wineserver");
    keep_the_prefix_busy();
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
            take_wine_environment(exe);
            // A row run in another locale than the build's, and with it another ANSI code page.
            if (const char* locale = std::getenv("VKSND_TEST_WINE_LOCALE"))
                setenv("LC_ALL", locale, 1);
            const fs::path prefix = std::getenv("WINEPREFIX");
            if (!fs::exists(prefix / "system.reg"))
                throw std::runtime_error("no Wine prefix at " + prefix.string());
            const fs::path own = take_pool_prefix(prefix);
            setenv("WINEPREFIX", own.c_str(), 1);
            fs::create_directories(own / "home");
            setenv("HOME", (own / "home").c_str(), 1);
            // One server for all the runs in a prefix: faster, and one started by a run would
            // inherit its RLIMIT_FSIZE and fail to save the registry. A first run, unchecked, lets
            // Wine settle the prefix for this locale without speaking into a checked run's output.
            // wineserver refuses to start a second server in the prefix, which serves as well.
            if (run_quietly({std::getenv("WINESERVER"), "-p60"}) == 127)
                throw std::runtime_error("cannot start wineserver");
            keep_the_prefix_busy();
            run_quietly(t.command);
            if (const std::string written = writes_into_home(); !written.empty())
                throw std::runtime_error(written);
        } else {
            t.command = {VKSND_SANDBOX_EXE};
        }
        return t;
    }();
    return tool;
}
