// The one test of the black-box tables: each row's run, as a user drives the tool (arguments
// in, console bytes, exit status and the files left in the working directory out).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/messages.hpp"
#include "mtf/messages.hpp"
#include "tests/tool/harness.hpp"
#include "tests/tool_under_test.hpp"

namespace black_box {

std::vector<tool_case> all_cases()
{
    std::vector<tool_case> cases;
    for (auto group : {cli_cases, archive_cases, archive_name_cases, name_cases, windows_alias_cases, output_name_cases,
                       archive_at_an_output_name_cases, sticky_folder_cases, copy_failure_cases, environment_cases,
                       read_error_cases, disk_full_in_copy_cases, where_the_writes_fall_cases, iso_image_cases})
        for (tool_case& c : group())
            cases.push_back(std::move(c));
    return cases;
}

void PrintTo(const tool_case& c, std::ostream* os) { *os << c.name; }

std::uint64_t inode_of(const fs::path& file)
{
    struct stat facts {};
    return stat(file.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

}  // namespace black_box

namespace {

using namespace black_box;

// Up to 8 bytes of s from at, in hex, or "end" where s ends there.
std::string hex_at(const std::string& s, std::size_t at)
{
    if (at >= s.size())
        return "end";
    std::string hex;
    for (std::size_t i = at; i < std::min(s.size(), at + 8); ++i) {
        static const char digits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(s[i]);
        hex += std::string(hex.empty() ? "" : " ") + digits[byte >> 4] + digits[byte & 15];
    }
    return hex;
}

// Two snapshots the same, or what tells them apart: each name that one of them lacks, and for a
// file in both, the sizes and the first offset where they differ, with the bytes from there.
testing::AssertionResult same_files(const files& actual, const files& expected)
{
    std::string differences;
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            differences += "\n  missing: " + name;
            continue;
        }
        const std::string& got = found->second;
        if (got == bytes)
            continue;
        const auto first = std::size_t(
            std::mismatch(got.begin(), got.begin() + std::min(got.size(), bytes.size()), bytes.begin()).first -
            got.begin());
        const std::size_t from = first < 4 ? 0 : first - 4;
        differences += "\n  " + name + ": " + std::to_string(got.size()) + " bytes, not " +
                       std::to_string(bytes.size()) + "; first difference at offset " + std::to_string(first) +
                       ": from offset " + std::to_string(from) + ", " + hex_at(got, from) + ", not " +
                       hex_at(bytes, from);
    }
    for (const auto& entry : actual)
        if (expected.count(entry.first) == 0)
            differences += "\n  not expected: " + entry.first + " (" + std::to_string(entry.second.size()) + " bytes)";
    if (differences.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the files differ:" << differences;
}

class tool : public testing::TestWithParam<tool_case> {};

dev_t device_of(const fs::path& file)
{
    struct stat facts {};
    return stat(file.c_str(), &facts) == 0 ? facts.st_dev : 0;
}

// The mounts that a case made in a mount namespace of this process's own, which the tool inherits
// and no other process sees; taken down, the last first, when this goes.
struct case_mounts {
    case_mounts() = default;
    ~case_mounts()
    {
        for (auto it = at.rbegin(); it != at.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }
    case_mounts(const case_mounts&) = delete;
    case_mounts& operator=(const case_mounts&) = delete;
    std::vector<fs::path> at;
};

// Mounts source (of that type, or bound where none) at at, in the case's own namespace. Returns
// why it could not, or empty.
std::string mount_for_the_case(case_mounts& mounts, const fs::path& source, const char* type, const fs::path& at)
{
    if (mounts.at.empty() &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        return std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    if (mount(source.c_str(), at.c_str(), type, type == nullptr ? MS_BIND : 0, nullptr) != 0)
        return "cannot mount " + source.string() + " at " + at.string() + ": " + std::strerror(errno);
    mounts.at.push_back(at);
    return "";
}

// Puts the case's music.mtf on the disc it names, kept in disc_dir, and mounts that on drive_q.
// Returns why it could not, or empty.
std::string mount_disc(const tool_case& c, const fs::path& disc_dir, const fs::path& drive_q, mounted_disc& disc)
{
    if (std::string unavailable = fuse_unavailable(); !unavailable.empty())
        return unavailable;
    fs::create_directories(disc_dir / "content");
    const fs::path image = disc_dir / "content" / c.archive_name;
    write_bytes(image, c.archive.value_or(""));
    if (c.drive == medium::iso_image || c.drive == medium::bin_image) {
        const bool bin = c.drive == medium::bin_image;
        return mount_iso_image(disc, disc_dir / "content", c.mastering, bin ? image_format::bin : image_format::iso,
                               disc_dir / (bin ? "disc.bin" : "disc.iso"), drive_q);
    }
    return mount_failing_disc(disc, image, c.faults, disc_dir / "read_end", drive_q);
}

// A disc case skips only where no disc can be mounted here. Where scripts/check asks for every disc
// case, and wherever this user may open /dev/fuse and a mount was refused all the same, it fails.
bool must_mount(const std::string& refused)
{
    return std::getenv("VKSND_REQUIRE_DISCS") != nullptr ||
           (access("/dev/fuse", R_OK | W_OK) == 0 && refused.rfind("mounting refused", 0) == 0);
}

// Why a row cannot run here, or empty: before it builds anything.
std::string reason_to_skip(const tool_case& c, const tool_under_test& t)
{
    if (t.windows && c.posix_only)
        return "Wine cannot be made to show this fault";
    if (!t.windows && c.windows_only)
        return "its subject is the Windows host's alone";
    if (t.sanitized && c.limits.address_space != RLIM_INFINITY)
        return "the sanitizers' runtime needs more address space than the cap";
    if (t.sanitized && c.proc_covered)
        return "the sanitizers' runtime reads /proc";
    if (!c.needs_root_to.empty() && geteuid() != 0)
        return "only root may " + c.needs_root_to;
    return "";
}

// The row's folders in scratch: work/, and drives/q with its archive, on /dev/shm where the row
// keeps it apart; then the row's setup, unless its working directory is a share, which is not
// mounted yet.
void lay_out(const tool_case& c, const fs::path& scratch, std::optional<scratch_dir>& apart)
{
    const fs::path work = scratch / "work";
    const fs::path drive_q = scratch / "drives" / "q";
    fs::create_directories(work);
    fs::create_directories(drive_q);
    if (c.archive && c.drive == medium::folder && c.archive_apart) {
        apart.emplace("/dev/shm");
        if (device_of(apart->path) == device_of(work))
            GTEST_SKIP() << "the temporary directory lies on /dev/shm's file system";
        fs::permissions(apart->path, fs::perms(0755));
        write_bytes(apart->path / c.archive_name, *c.archive);
        fs::create_symlink(apart->path / c.archive_name, drive_q / c.archive_name);
    } else if (c.archive && c.drive == medium::folder) {
        write_bytes(drive_q / c.archive_name, *c.archive);
    }
    if (c.setup && !c.work_on_failing_share)
        c.setup(work, drive_q);
}

// The run, and what drives/ held before it.
struct row_run {
    process_result result;
    files drives_before;
};

// What a row's run stands in, taken down in the reverse order when it goes: the disc, the share
// and the row's own mounts; and the run's limits, with the console a file where the share shows
// its inode number.
struct surroundings {
    mounted_disc disc;
    mounted_disc share;
    case_mounts mounts;
    run_limits limits;
};

// The row's disc or share mounted, the share's files made once it is, its file bound and /proc
// covered.
void set_up_surroundings(const tool_case& c, const fs::path& scratch, const fs::path& disc_dir, surroundings& around,
                         row_run& run)
{
    const fs::path work = scratch / "work";
    const fs::path drive_q = scratch / "drives" / "q";
    run.drives_before = snapshot(scratch / "drives");
    around.limits = c.limits;
    share_faults share_faults = c.share;
    if (c.console_inode_on_share) {
        around.limits.stdout_file = disc_dir / "console";
        write_bytes(around.limits.stdout_file, "");
        share_faults.inode = inode_of(around.limits.stdout_file);
        ASSERT_NE(share_faults.inode, 0u);
    }
    std::string refused;
    if (c.drive != medium::folder)
        refused = mount_disc(c, disc_dir, drive_q, around.disc);
    if (refused.empty() && c.work_on_failing_share)
        refused = mount_failing_share(around.share, work, share_faults);
    if (!refused.empty()) {
        if (must_mount(refused))
            FAIL() << refused;
        GTEST_SKIP() << refused;
    }
    if (c.setup && c.work_on_failing_share) {
        c.setup(work, drive_q);
        run.drives_before = snapshot(scratch / "drives");
    }
    if (!c.victim_bound_at.empty()) {
        ASSERT_EQ(mount_for_the_case(around.mounts, scratch / "drives" / "victim", nullptr, work / c.victim_bound_at),
                  "");
    }
    if (c.proc_covered) {
        ASSERT_EQ(mount_for_the_case(around.mounts, "tmpfs", "tmpfs", "/proc"), "");
    }
}

// The run by the build under test or by the row's own, with a step on a thread of its own once
// the disc has paused, after which the disc goes on (a disc that never pauses is given up after a
// minute, as the disc itself gives up), and Wine's server preloaded where the row asks; then the
// row's step after the run.
void run_the_tool(const tool_case& c, const tool_under_test& t, const fs::path& scratch, const fs::path& disc_dir,
                  const run_limits& limits, row_run& run)
{
    const fs::path work = scratch / "work";
    const fs::path drive_q = scratch / "drives" / "q";
    std::thread paused;
    if (c.while_paused) {
        paused = std::thread([&] {
            for (int waited = 0; waited < 6000 && !fs::exists(disc_dir / "read_end.paused"); ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            c.while_paused(work, drive_q);
            write_bytes(disc_dir / "read_end.resume", "");
        });
    }
    const bool server_preloaded = t.windows && !c.wine_server_preload.empty();
    if (server_preloaded)
        t.serve_with(c.wine_server_preload);
    if (c.build.empty()) {
        run.result = t.run(c.args, scratch, limits);
    } else {
        std::vector<std::string> argv = {c.build};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run.result = run_process(argv, work, limits);
    }
    if (paused.joinable())
        paused.join();
    if (server_preloaded)
        t.serve_with("");
    if (c.after)
        c.after(work, drive_q);
}

// The row's expectation against what the run printed, how it ended, and what it left in work/
// and drives/; the owner and mode of the files that it made anew; how far the disc was read.
void judge(const tool_case& c, const tool_under_test& t, const row_run& run, const fs::path& scratch,
           const fs::path& disc_dir)
{
    const fs::path work = scratch / "work";
    const expectation& e = t.windows && c.on_windows ? *c.on_windows : c.expected;
    EXPECT_EQ(run.result.out, t.console_text(e.out));
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, e.status);
    files expected_work;
    for (const auto& [name, bytes] : e.work)
        expected_work[t.host_file_name(name)] = bytes;
    EXPECT_TRUE(same_files(snapshot(work), expected_work)) << "in work/";
    EXPECT_TRUE(same_files(snapshot(scratch / "drives"), run.drives_before)) << "in drives/";
    EXPECT_EQ(snapshot(scratch).size(), 2 + run.drives_before.size() + e.work.size()) << "files beside work/";
    // Under Wine the tool runs as the test does, whatever the row asks.
    const uid_t runner = c.limits.drop_root && geteuid() == 0 && !t.windows ? unprivileged_id : geteuid();
    const mode_t mask = c.limits.umask >= 0 ? mode_t(c.limits.umask) : current_umask();
    for (const std::string& name : e.made_anew) {
        struct stat facts {};
        EXPECT_EQ(lstat((work / t.host_file_name(name)).c_str(), &facts), 0) << name;
        EXPECT_EQ(facts.st_uid, runner) << name << "'s owner";
        // Under Wine a new file takes the umask of Wine's server.
        if (!t.windows) {
            EXPECT_EQ(facts.st_mode & 07777, 0666 & ~mask) << name << "'s mode";
        }
    }
    if (c.read_below != UINT64_MAX) {
        EXPECT_LT(std::stoull(read_bytes(disc_dir / "read_end")), c.read_below) << "the disc was read on";
    }
}

TEST_P(tool, leaves_exactly_what_it_should)
{
    const tool_case& c = GetParam();
    const tool_under_test& t = current_tool();
    if (const std::string reason = reason_to_skip(c, t); !reason.empty())
        GTEST_SKIP() << reason;
    scratch_dir scratch;
    scratch_dir disc_dir;
    std::optional<scratch_dir> apart;
    lay_out(c, scratch.path, apart);
    if (IsSkipped() || HasFatalFailure())
        return;
    row_run run;
    {
        // Taken down before the judge, whose view of work/ no share's files reach.
        surroundings around;
        set_up_surroundings(c, scratch.path, disc_dir.path, around, run);
        if (IsSkipped() || HasFatalFailure())
            return;
        run_the_tool(c, t, scratch.path, disc_dir.path, around.limits, run);
    }
    if (HasFatalFailure())
        return;
    judge(c, t, run, scratch.path, disc_dir.path);
}

INSTANTIATE_TEST_SUITE_P(cases, tool, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<tool_case>& info) { return info.param.name; });

// Each text of the tool's two lists is printed in some row, since a row that passes printed what
// it expects: no catalogue lists a text that the tool never writes. The rows state their texts in
// their own terms; only this reads the tool's lists, to find each of them among those.
TEST(tables, expect_every_text_of_the_tools_lists)
{
    std::string expected;
    for (const tool_case& c : all_cases())
        expected += c.expected.out + (c.on_windows ? c.on_windows->out : "");
    for (const auto& list : {std::vector<const char*>(std::begin(cli_texts), std::end(cli_texts)),
                             std::vector<const char*>(std::begin(run_texts), std::end(run_texts))})
        for (const char* text : list)
            EXPECT_NE(expected.find(text), std::string::npos) << "no row prints \"" << text << "\"";
}

}  // namespace
