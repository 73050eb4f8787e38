#include "tests/disc_mount.hpp"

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

// The helpers mount, then go to the background: once they have exited, the disc is there.
std::string mount(mounted_disc& disc, const std::vector<std::string>& command, const fs::path& mountpoint)
{
    const process_result r = run_process(command, mountpoint.parent_path(), helper_limits());
    if (r.status == 127)
        return "cannot mount: " + command[0] + " is not installed";
    if (r.status != 0)
        return "mounting refused: " + command[0] + " exited with " + std::to_string(r.status) + ": " + r.err;
    disc.mountpoint = mountpoint;
    if (fs::is_empty(mountpoint))
        return "mounting refused: nothing on " + mountpoint.string();
    return "";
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

std::string mount_failing_disc(mounted_disc& disc, const fs::path& image, std::uint64_t fail_at, const fs::path& report,
                               const fs::path& mountpoint)
{
    if (std::string(VKSND_FAILING_DISC_EXE).empty())
        return "the failing disc was not built: no libfuse3 (Debian libfuse3-dev)";
    return mount(disc,
                 {VKSND_FAILING_DISC_EXE, fs::absolute(image).string(), std::to_string(fail_at),
                  fs::absolute(report).string(), fs::absolute(mountpoint).string()},
                 mountpoint);
}

std::string mount_iso_image(mounted_disc& disc, const fs::path& content, const std::vector<std::string>& options,
                            const fs::path& iso, const fs::path& mountpoint)
{
    std::vector<std::string> master = {"genisoimage", "-quiet", "-V", "VORNKELTH", "-o", iso.string()};
    master.insert(master.end(), options.begin(), options.end());
    master.push_back(content.string());
    const process_result mastered = run_process(master, "/", helper_limits());
    if (mastered.status != 0)
        return "genisoimage failed (Debian genisoimage): " + mastered.err;
    // -n: no record of the mount in the home directory.
    return mount(disc, {"fuseiso", "-n", iso.string(), fs::absolute(mountpoint).string(), "-o", "ro"}, mountpoint);
}
