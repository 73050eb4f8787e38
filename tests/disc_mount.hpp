#pragma once

// Real media for the black-box tests, mounted on a drive's directory: the failing disc (a FUSE
// file system of the tests' own, failing_disc) and an ISO 9660 image mastered with genisoimage
// and mounted read-only with fuseiso.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/run_tool.hpp"

// Why no disc can be mounted on this machine, or empty when one can.
std::string fuse_unavailable();

// A disc mounted on a directory, unmounted (fusermount3 -u) when this goes, also when a case fails.
struct mounted_disc {
    mounted_disc() = default;
    ~mounted_disc();
    mounted_disc(const mounted_disc&) = delete;
    mounted_disc& operator=(const mounted_disc&) = delete;
    fs::path mountpoint;  // empty while nothing is mounted
};

// Mounts the failing disc holding image on mountpoint: every read at or past fail_at fails, and
// report tells how far into the file it was read. Returns why it could not, or empty.
std::string mount_failing_disc(mounted_disc& disc, const fs::path& image, std::uint64_t fail_at, const fs::path& report,
                               const fs::path& mountpoint);

// Masters iso from the files of content, volume label VORNKELTH, with genisoimage's further
// options (-J, -r: the name records), and mounts it read-only on mountpoint. Returns why it
// could not, or empty.
std::string mount_iso_image(mounted_disc& disc, const fs::path& content, const std::vector<std::string>& options,
                            const fs::path& iso, const fs::path& mountpoint);
