// Times the real extraction against the floor of its design and against cat, into an empty folder
// and over its own earlier output, and measures the peak memory of the vksnd process, on archives
// made here in a scratch directory.
//
//   bench_extract VKSND SCRATCH [ROUNDS [--small]]
//
// VKSND is the sandbox build: it finds drive q at ../drives/q beside its working directory.
// --small runs every workload with a 64th of its entries, as the tests do: a run that shows the
// benchmark works, whose times mean nothing. Every run checks that vksnd wrote what the floor
// wrote, file for file, and the smoke run that its memory column is vksnd's own.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/archive_builder.hpp"

namespace {

namespace fs = std::filesystem;

struct workload {
    std::string name;
    std::vector<std::uint32_t> entry_sizes;
    bool over_earlier_output = false;  // each run into the folder of the one before it, not an empty one
};

struct child_run {
    double seconds;
    long peak_kib;
};

// Writes the archive: the directory, then every entry's data in order.
void make_archive(const fs::path& path, const std::vector<std::uint32_t>& sizes)
{
    std::vector<std::string> records;
    std::uint64_t offset = 4 + 25 * std::uint64_t(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        records.push_back(fixture::record(std::to_string(i), std::int32_t(offset), sizes[i]));
        offset += sizes[i];
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string head = fixture::directory(std::int32_t(sizes.size()), records);
    std::fwrite(head.data(), 1, head.size(), f);
    const std::string chunk = fixture::pattern(1 << 20, 7);
    for (const std::uint32_t size : sizes)
        for (std::uint32_t left = size; left > 0;) {
            const std::uint32_t n = std::min<std::uint32_t>(left, std::uint32_t(chunk.size()));
            std::fwrite(chunk.data(), 1, n, f);
            left -= n;
        }
    if (std::fclose(f) != 0)
        std::exit(1);
}

void empty_directory(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct child_status {
    int status;
    long peak_kib;
};

// Runs argv in cwd with its standard output to out_file, in a child of this process; waits for it.
child_status spawn_and_wait(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out_file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return {127, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

bool read_all(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// The contenders run as children of a launcher, forked at the start while the benchmark holds
// nothing: a child forked from the benchmark later would start with all of its memory, which
// Linux keeps in the child's peak (ru_maxrss) across its exec. A request is the working
// directory, the output file and the arguments, each ended by a NUL, behind its length.
struct launcher {
    int requests;
    int replies;
};

launcher start_launcher()
{
    int requests[2];
    int replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0)
        std::exit(1);
    if (fork() == 0) {
        close(requests[1]);
        close(replies[0]);
        std::uint32_t length = 0;
        while (read_all(requests[0], &length, sizeof length)) {
            std::string request(length, '\0');
            if (!read_all(requests[0], request.data(), length))
                break;
            std::vector<std::string> fields;
            for (std::size_t start = 0, end; (end = request.find('\0', start)) != std::string::npos; start = end + 1)
                fields.push_back(request.substr(start, end - start));
            const child_status done =
                spawn_and_wait(std::vector<std::string>(fields.begin() + 2, fields.end()), fields[0], fields[1]);
            if (write(replies[1], &done, sizeof done) != ssize_t(sizeof done))
                break;
        }
        _exit(0);
    }
    close(requests[0]);
    close(replies[1]);
    return {requests[1], replies[0]};
}

// Runs argv in cwd with standard output to out_file, through the launcher; the time and the
// child's peak memory.
child_run run_child(const launcher& l, const std::vector<std::string>& argv, const fs::path& cwd,
                    const fs::path& out_file)
{
    std::string request = cwd.string() + '\0' + out_file.string() + '\0';
    for (const std::string& a : argv)
        request += a + '\0';
    const auto length = std::uint32_t(request.size());
    const auto start = std::chrono::steady_clock::now();
    child_status done{};
    if (write(l.requests, &length, sizeof length) != ssize_t(sizeof length) ||
        write(l.requests, request.data(), length) != ssize_t(length) || !read_all(l.replies, &done, sizeof done)) {
        std::fprintf(stderr, "the launcher failed\n");
        std::exit(1);
    }
    const double seconds = seconds_since(start);
    if (done.status != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return {seconds, done.peak_kib};
}

// The floor: the same calls per entry, plainly, with the streams' default buffers.
double floor_extract(const fs::path& archive_path, const fs::path& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* archive = std::fopen(archive_path.c_str(), "rb");
    unsigned char count_field[4];
    std::fread(count_field, 1, 4, archive);
    const std::uint32_t count =
        count_field[0] | count_field[1] << 8 | count_field[2] << 16 | std::uint32_t(count_field[3]) << 24;
    std::vector<unsigned char> dir(25 * std::size_t(count));
    std::fread(dir.data(), 1, dir.size(), archive);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* r = dir.data() + 25 * std::size_t(i);
        const std::string name = "vkelth" + std::string(reinterpret_cast<const char*>(r + 10),
                                                        strnlen(reinterpret_cast<const char*>(r + 10), 7));
        const long offset = long(r[17] | r[18] << 8 | r[19] << 16 | std::uint32_t(r[20]) << 24);
        std::uint32_t left = r[21] | r[22] << 8 | r[23] << 16 | std::uint32_t(r[24]) << 24;
        std::FILE* out = std::fopen((work / name).c_str(), "wb");
        std::fseek(archive, offset, SEEK_SET);
        unsigned char block[4096];
        while (left > 0) {
            const std::size_t want = std::min<std::uint32_t>(left, sizeof block);
            const std::size_t n = std::fread(block, 1, want, archive);
            std::fwrite(block, 1, n, out);
            left -= std::uint32_t(n);
            if (n < want)
                break;
        }
        std::fclose(out);
    }
    std::fclose(archive);
    return seconds_since(start);
}

// Every file of one folder, by name, with its bytes.
std::vector<std::pair<std::string, std::string>> folder_contents(const fs::path& dir)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::FILE* f = std::fopen(e.path().c_str(), "rb");
        std::string bytes(std::size_t(e.file_size()), '\0');
        const bool read = f != nullptr && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f != nullptr)
            std::fclose(f);
        if (!read) {
            std::fprintf(stderr, "cannot read %s\n", e.path().c_str());
            std::exit(1);
        }
        files.emplace_back(e.path().filename().string(), std::move(bytes));
    }
    std::sort(files.begin(), files.end());
    return files;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::uint64_t total_bytes(const workload& w)
{
    std::uint64_t total = 0;
    for (const std::uint32_t s : w.entry_sizes)
        total += s;
    return total;
}

// The memory that this process holds now, which a child forked from it would start with, in KiB.
long resident_kib()
{
    long size = 0;
    long resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The last workload's peak, as the launcher measured it, is vksnd's own: nearer to what a process
// of its own measures, which holds no memory of the benchmark's, than to what a child forked from
// the benchmark would start with. The pages that the kernel maps around a fault vary with the page
// cache, so the two of vksnd's may differ a little.
bool same_peak_alone(const std::string& vksnd, const fs::path& work, const fs::path& scratch, long peak)
{
    empty_directory(work);
    const fs::path self_path = fs::canonical("/proc/self/exe");
    const int status =
        spawn_and_wait({self_path.string(), "--peak-of", work.string(), (scratch / "console.txt").string(), vksnd, "q"},
                       scratch, scratch / "peak.txt")
            .status;
    std::FILE* f = std::fopen((scratch / "peak.txt").c_str(), "r");
    long alone = -1;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld", &alone) != 1)
            alone = -1;
        std::fclose(f);
    }
    const long benchmark = resident_kib();
    if (status == 0 && alone > 0 && 2 * std::labs(alone - peak) < benchmark - alone)
        return true;
    std::fprintf(stderr,
                 "vksnd's peak: %ld KiB through the launcher, but %ld KiB in a process of its own, while the "
                 "benchmark holds %ld KiB\n",
                 peak, alone, benchmark);
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // bench_extract --peak-of CWD OUT COMMAND...: COMMAND's peak, in KiB, measured by a process
    // of its own, which the smoke run holds the launcher's measure to.
    if (argc > 4 && std::strcmp(argv[1], "--peak-of") == 0) {
        const child_status done = spawn_and_wait(std::vector<std::string>(argv + 4, argv + argc), argv[2], argv[3]);
        std::printf("%ld\n", done.peak_kib);
        return done.status;
    }
    const launcher contenders = start_launcher();
    constexpr char usage[] = "usage: bench_extract VKSND SCRATCH [ROUNDS [--small]]\n";
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string vksnd = fs::absolute(argv[1]).string();
    const fs::path scratch = fs::absolute(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    const std::size_t scale = argc > 4 && std::strcmp(argv[4], "--small") == 0 ? 64 : 1;
    if (rounds < 1 || (argc > 4 && scale == 1)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const fs::path drive = scratch / "drives" / "q";
    const fs::path work = scratch / "work";
    const fs::path floor_work = scratch / "floor";
    const fs::path cat_out = scratch / "cat.out";
    fs::create_directories(drive);

    std::vector<workload> workloads;
    workloads.push_back({"large entries (128 x 4 MiB)", std::vector<std::uint32_t>(128, 4u << 20)});
    std::vector<std::uint32_t> small;
    for (int i = 0; i < 20000; ++i)
        small.push_back(1024 + std::uint32_t(i * 7919 % 7169));  // 1 KiB to 8 KiB
    workloads.push_back({"small entries (20000 x 1-8 KiB)", small});
    workloads.push_back({"the same, over their earlier output", small, true});
    workloads.push_back(
        {"half of them (10000 x 1-8 KiB)", std::vector<std::uint32_t>(small.begin(), small.begin() + 10000)});
    workloads.push_back({"memory, small (64 x 256 KiB)", std::vector<std::uint32_t>(64, 256u << 10)});
    workloads.push_back({"memory, 16x (64 x 4 MiB)", std::vector<std::uint32_t>(64, 4u << 20)});

    // The process's own baseline: a whole run, on an archive of no entries.
    make_archive(drive / "music.mtf", {});
    empty_directory(work);
    const long baseline_kib = run_child(contenders, {vksnd, "q"}, work, scratch / "console.txt").peak_kib;

    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("%d cores for this process, %d rounds each, medians; vksnd's baseline (no entries) %ld KiB peak%s\n\n",
                CPU_COUNT(&cores), rounds, baseline_kib, scale > 1 ? "; a 64th of each workload's entries" : "");
    // The ratios are of times: below 1.00 the extraction is the faster. cat may copy inside the
    // kernel (copy_file_range); dd with 128 KiB blocks is the copy through user space.
    std::printf("%-32s %9s %9s %9s %9s %11s %9s %8s %9s %8s\n", "workload", "vksnd", "floor", "cat", "dd",
                "vksnd/floor", "vksnd/cat", "vksnd/dd", "peak KiB", "dir KiB");
    std::printf("%-32s %9s %9s %9s %9s\n", "", "MB/s", "MB/s", "MB/s", "MB/s");
    for (workload& w : workloads)
        w.entry_sizes.resize(std::max<std::size_t>(1, w.entry_sizes.size() / scale));
    long peak = 0;
    for (const workload& w : workloads) {
        const fs::path archive = drive / "music.mtf";
        make_archive(archive, w.entry_sizes);
        std::vector<double> tool_times, floor_times, cat_times, dd_times;
        peak = 0;
        // A first run of each, for the next to overwrite.
        if (w.over_earlier_output) {
            empty_directory(work);
            run_child(contenders, {vksnd, "q"}, work, scratch / "console.txt");
            empty_directory(floor_work);
            floor_extract(archive, floor_work);
        }
        for (int round = 0; round < rounds; ++round) {
            // Each contender starts with no dirty pages of another's to write back, and the
            // order turns each round, so that none always follows the same one.
            for (int turn = 0; turn < 4; ++turn) {
                switch ((round + turn) % 4) {
                case 0: {
                    if (!w.over_earlier_output)
                        empty_directory(work);
                    sync();
                    const child_run tool = run_child(contenders, {vksnd, "q"}, work, scratch / "console.txt");
                    tool_times.push_back(tool.seconds);
                    peak = std::max(peak, tool.peak_kib);
                    break;
                }
                case 1:
                    if (!w.over_earlier_output)
                        empty_directory(floor_work);
                    sync();
                    floor_times.push_back(floor_extract(archive, floor_work));
                    break;
                case 2:
                    fs::remove(cat_out);
                    sync();
                    cat_times.push_back(run_child(contenders, {"cat", archive.string()}, scratch, cat_out).seconds);
                    break;
                default:
                    fs::remove(cat_out);
                    sync();
                    dd_times.push_back(
                        run_child(contenders,
                                  {"dd", "if=" + archive.string(), "of=" + cat_out.string(), "bs=128K", "status=none"},
                                  scratch, scratch / "dd.txt")
                            .seconds);
                }
            }
        }
        if (folder_contents(work) != folder_contents(floor_work) ||
            fs::file_size(cat_out) != 4 + 25 * w.entry_sizes.size() + total_bytes(w)) {
            std::fprintf(stderr, "%s: vksnd did not write what the floor wrote\n", w.name.c_str());
            return 1;
        }
        const double mb = double(total_bytes(w)) / 1e6;
        const double tool_s = median(tool_times), floor_s = median(floor_times), cat_s = median(cat_times),
                     dd_s = median(dd_times);
        std::printf("%-32s %9.0f %9.0f %9.0f %9.0f %11.2f %9.2f %8.2f %9ld %8.1f\n", w.name.c_str(), mb / tool_s,
                    mb / floor_s, mb / cat_s, mb / dd_s, tool_s / floor_s, tool_s / cat_s, tool_s / dd_s, peak,
                    25.0 * double(w.entry_sizes.size()) / 1024);
    }
    if (scale > 1 && !same_peak_alone(vksnd, work, scratch, peak))
        return 1;
    fs::remove_all(scratch);
    return 0;
}
