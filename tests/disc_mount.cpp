// Mounts the discs of the black-box tests with FUSE: the failing disc, the failing share and the
// ISO and BIN images of a pressed disc; and unmounts them whatever the case did.

#include "tests/disc_mount.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

run_limits helper_limits()
{
    run_limits limits;
    limits.seconds = 30;
    return limits;
}

bool is_mount_point(const fs::path& directory)
{
    struct stat here {};
    struct stat parent {};
    return stat(directory.c_str(), &here) == 0 && stat(directory.parent_path().c_str(), &parent) == 0 &&
           here.st_dev != parent.st_dev;
}

// The helpers mount, then go to the background: once they have exited, the disc is there.
std::string mount(mounted_disc& disc, const std::vector<std::string>& command, const fs::path& mountpoint)
{
    const process_result r = run_process(command, mountpoint.parent_path(), helper_limits());
    if (r.status == 127)
        return "cannot mount: " + command[0] + " is not installed";
    if (r.status != 0)
        return "mounting refused: " + command[0] + " exited with " + std::to_string(r.status) + ": " + r.err;
    disc.mountpoint = mountpoint;
    if (!is_mount_point(mountpoint))
        return "mounting refused: nothing mounted on " + mountpoint.string();
    return "";
}

// A BIN image of the ISO image: each 2048-byte sector behind the 12 sync bytes and a mode 1
// header that gives its address (minutes, seconds and frames behind the 2-second lead-in, in
// BCD), with the 288 bytes of EDC and ECC left zero, which fuseiso does not check.
void write_bin_image(const fs::path& iso, const fs::path& bin)
{
    constexpr std::size_t sector_size = 2048;
    constexpr unsigned frames_per_second = 75;
    constexpr unsigned lead_in = 2 * frames_per_second;
    const std::string sectors = read_bytes(iso);
    auto bcd = [](unsigned value) { return char(((value / 10) << 4) | (value % 10)); };
    std::string raw;
    for (std::size_t i = 0; i * sector_size < sectors.size(); ++i) {
        const unsigned address = unsigned(i) + lead_in;
        raw += '\0' + std::string(10, '\xff') + '\0';
        raw += bcd(address / (60 * frames_per_second));
        raw += bcd(address / frames_per_second % 60);
        raw += bcd(address % frames_per_second);
        raw += '\x01';
        std::string data = sectors.substr(i * sector_size, sector_size);
        data.resize(sector_size, '\0');
        raw += data + std::string(288, '\0');
    }
    write_bytes(bin, raw);
}

}  // namespace

std::string fuse_unavailable()
{
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse to mount a disc with";
    return "";
}

mounted_disc::~mounted_disc()
{
    if (mountpoint.empty())
        return;
    // Right after a run the file system may still be busy for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run_process({"fusermount3", "-u", mountpoint.string()}, "/", helper_limits()).status == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run_process({"fusermount3", "-u", "-z", mountpoint.string()}, "/", helper_limits());
}

std::string mount_failing_disc(mounted_disc& disc, const fs::path& image, const disc_faults& faults,
                               const fs::path& report, const fs::path& mountpoint)
{
    if (std::string(VKSND_FAILING_DISC_EXE).empty())
        return "the failing disc was not built: no libfuse3 (Debian libfuse3-dev)";
    std::vector<std::string> command = {VKSND_FAILING_DISC_EXE};
    if (faults.listing_fails)
        command.push_back("-l");
    if (faults.nonblocking_reads_refused)
        command.push_back("-n");
    if (faults.fails_once)
        command.push_back("-o");
    if (faults.pause_at != UINT64_MAX)
        command.insert(command.end(), {"-p", std::to_string(faults.pause_at)});
    for (const std::string& arg : {fs::absolute(image).string(), std::to_string(faults.fail_at),
                                   fs::absolute(report).string(), fs::absolute(mountpoint).string()})
        command.push_back(arg);
    return mount(disc, command, mountpoint);
}

std::string mount_iso_image(mounted_disc& disc, const fs::path& content, const std::vector<std::string>& options,
                            image_format format, const fs::path& image, const fs::path& mountpoint)
{
    const fs::path iso = format == image_format::iso ? image : fs::path(image).replace_extension(".iso");
    std::vector<std::string> master = {"genisoimage", "-quiet", "-V", "VORNKELTH", "-o", iso.string()};
    master.insert(master.end(), options.begin(), options.end());
    master.push_back(content.string());
    const process_result mastered = run_process(master, "/", helper_limits());
    if (mastered.status != 0)
        return "genisoimage failed (Debian genisoimage): " + mastered.err;
    if (format == image_format::bin)
        write_bin_image(iso, image);
    // -n: no record of the mount in the home directory.
    return mount(disc, {"fuseiso", "-n", image.string(), fs::absolute(mountpoint).string(), "-o", "ro"}, mountpoint);
}

std::string mount_failing_share(mounted_disc& share, const fs::path& mountpoint, const share_faults& faults)
{
    if (std::string unavailable = fuse_unavailable(); !unavailable.empty())
        return unavailable;
    if (std::string(VKSND_FAILING_SHARE_EXE).empty())
        return "the failing share was not built: no libfuse3 (Debian libfuse3-dev)";
    std::vector<std::string> command = {VKSND_FAILING_SHARE_EXE};
    if (faults.capacity != 0)
        command.insert(command.end(), {"-c", std::to_string(faults.capacity)});
    if (faults.unstable_inodes)
        command.push_back("-u");
    if (faults.inode != 0)
        command.insert(command.end(), {"-i", std::to_string(faults.inode)});
    if (faults.truncates_fail)
        command.push_back("-r");
    if (faults.write_only_files)
        command.push_back("-w");
    if (faults.looks_fail_while_open)
        command.push_back("-e");
    if (faults.cached_seconds != 0)
        command.insert(command.end(), {"-t", std::to_string(faults.cached_seconds)});
    command.push_back(fs::absolute(mountpoint).string());
    return mount(share, command, mountpoint);
}
