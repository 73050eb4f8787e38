// Runs a process as a user would, with limits, and reads and writes the files of the tests.

#include "tests/run_tool.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Standard output, where the case does not collect it: into a file, or into a pipe that no one
// reads any more.
void redirect_stdout(const run_limits& limits)
{
    int fd = -1;
    if (!limits.stdout_file.empty()) {
        fd = open(limits.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (limits.stdout_unread) {
        int unread[2];
        if (pipe(unread) == 0) {
            close(unread[0]);
            fd = unread[1];
        }
    } else {
        return;
    }
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
        _exit(126);
    close(fd);
}

[[noreturn]] void child_exec(const std::vector<std::string>& argv, const fs::path& cwd, const run_limits& limits,
                             int out_fd, int err_fd)
{
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    close(out_fd);
    close(err_fd);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    if (null_fd != STDIN_FILENO)
        close(null_fd);
    if (chdir(cwd.c_str()) != 0)
        _exit(126);
    redirect_stdout(limits);
    for (int fd : limits.closed)
        close(fd);
    for (int fd = 3; fd < 3 + limits.inherited; ++fd) {
        const int opened = open("/dev/null", O_RDONLY);
        if (opened != fd && (opened < 0 || dup2(opened, fd) != fd || close(opened) != 0))
            _exit(126);
    }
    if (limits.umask >= 0)
        umask(mode_t(limits.umask));
    if (!limits.preload.empty()) {
        setenv("LD_PRELOAD", limits.preload.c_str(), 1);
        // AddressSanitizer's runtime, where the tool has it, would refuse to come second.
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               ((options != nullptr ? std::string(options) + ":" : "") + "verify_asan_link_order=0").c_str(), 1);
    }
    // As a shell leaves it: a reader that leaves ends the writer unless it ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    // By default as a shell leaves it: a write past the file-size limit ends the process unless
    // the tool itself keeps it from doing so.
    signal(SIGXFSZ, limits.size_signal_ignored ? SIG_IGN : SIG_DFL);
    const rlimit fsize{limits.file_size, limits.file_size};
    if (limits.file_size != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &fsize) != 0)
        _exit(126);
    const rlimit as{limits.address_space, limits.address_space};
    if (limits.address_space != RLIM_INFINITY && setrlimit(RLIMIT_AS, &as) != 0)
        _exit(126);
    if (limits.drop_root && geteuid() == 0 && (setgid(unprivileged_id) != 0 || setuid(unprivileged_id) != 0))
        _exit(126);
    if (limits.real_user_unprivileged && setresuid(unprivileged_id, 0, 0) != 0)
        _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Collects both pipes until the child has exited and they are drained. Pipes, not files:
// RLIMIT_FSIZE would cut a file too. The child's end is not waited for: a process it leaves
// behind (Wine's services) may hold the pipes open long after.
int collect(pid_t pid, int out_fd, int err_fd, int seconds, process_result& result)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    fcntl(out_fd, F_SETFL, O_NONBLOCK);
    fcntl(err_fd, F_SETFL, O_NONBLOCK);
    int wait_status = 0;
    bool exited = false;
    for (;;) {
        const bool drained_after_exit = exited;
        poll(fds, 2, exited ? 0 : 20);
        for (int i = 0; i < 2; ++i) {
            char buffer[4096];
            ssize_t n;
            while (fds[i].fd >= 0 && (n = read(fds[i].fd, buffer, sizeof buffer)) > 0)
                sinks[i]->append(buffer, std::size_t(n));
        }
        if (drained_after_exit)
            break;
        exited = waitpid(pid, &wait_status, WNOHANG) == pid;
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            exited = waitpid(pid, &wait_status, 0) == pid;
        }
    }
    close(out_fd);
    close(err_fd);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

process_result run_process(const std::vector<std::string>& argv, const fs::path& cwd, const run_limits& limits)
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot run " + argv[0]);
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        child_exec(argv, cwd, limits, out_pipe[1], err_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    process_result result;
    result.status = collect(pid, out_pipe[0], err_pipe[0], limits.seconds, result);
    return result;
}

std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    // A directory that a row made unreadable shows as a directory: only root sees into it.
    for (const fs::directory_entry& e :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
        const std::string name = e.path().lexically_relative(root).string();
        if (e.is_symlink())
            entries[name] = "<link to " + fs::read_symlink(e.path()).string() + ">";
        else if (e.is_directory())
            entries[name] = "<dir>";
        else if (e.is_fifo())  // opening it to read would wait for a writer
            entries[name] = "<fifo>";
        else if (e.is_socket())
            entries[name] = "<socket>";
        else
            entries[name] = read_bytes(e.path());
    }
    return entries;
}

std::string read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::string sjis(const std::string& utf8) { return convert(utf8, "UTF-8", "SHIFT_JIS"); }

std::string convert(const std::string& text, const char* from, const char* to)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == iconv_t(-1))
        throw std::runtime_error(std::string("no converter to ") + to);
    std::string in = text;
    std::string out(in.size() * 4, '\0');  // room for a single byte growing to three or four
    char* in_ptr = in.data();
    char* out_ptr = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    const std::size_t converted = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(converter);
    if (converted == std::size_t(-1))
        throw std::runtime_error(std::string("not convertible to ") + to + ": " + text);
    out.resize(out.size() - out_left);
    return out;
}

scratch_dir::scratch_dir(const fs::path& under)
{
    // The tag of the check that runs the tests, if any, tells the check its own scratch from
    // another's, wherever it lands.
    const char* tag = std::getenv("VKSND_SCRATCH_TAG");
    std::string name =
        (under / ("vksnd-test-" + (tag != nullptr ? std::string(tag) + "-" : std::string()) + "XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch directory");
    path = name;
}

namespace {

// Gives the owner back every directory below dir that a row took the rights to, so that
// remove_all can empty it. Links are not followed.
void open_to_owner(const fs::path& dir)
{
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            open_to_owner(it->path());
}

}  // namespace

scratch_dir::~scratch_dir()
{
    open_to_owner(path);
    std::error_code ignored;
    fs::remove_all(path, ignored);
}
