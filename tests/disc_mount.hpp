#pragma once

// Real media for the black-box tests, mounted on a drive's directory: the failing disc (a FUSE
// file system of the tests' own, failing_disc) and an ISO 9660 image mastered with genisoimage
// and mounted read-only with fuseiso, as it is or as a BIN image of raw sectors; and, for the
// working directory, a share whose every close fails (failing_share).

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

// How the failing disc fails, besides its reads from fail_at on.
struct disc_faults {
    std::uint64_t fail_at = UINT64_MAX;
    bool listing_fails = false;              // the listing fails after it has named the file
    bool nonblocking_reads_refused = false;  // a read in non-blocking mode is answered EAGAIN
    std::uint64_t pause_at = UINT64_MAX;     // the first read past it waits for <report>.resume
    bool fails_once = false;                 // only the first read at or past fail_at fails
};

// Mounts the failing disc holding image, under the image's name, on mountpoint, with those
// faults; report tells how far into the file it was read. Returns why it could not, or empty.
std::string mount_failing_disc(mounted_disc& disc, const fs::path& image, const disc_faults& faults,
                               const fs::path& report, const fs::path& mountpoint);

// How an image of a disc stores its sectors.
enum class image_format {
    iso,  // 2048 bytes of user data each, as an .iso holds them
    bin,  // raw 2352-byte mode 1 sectors, as a BIN image (of a BIN/CUE pair) holds them
};

// Masters an image from the files of content, volume label VORNKELTH, with genisoimage's further
// options (-J, -r: the name records), writes it to image in that format, and mounts it
// read-only on mountpoint. Returns why it could not, or empty.
std::string mount_iso_image(mounted_disc& disc, const fs::path& content, const std::vector<std::string>& options,
                            image_format format, const fs::path& image, const fs::path& mountpoint);

// How the failing share fails: every close with EIO, unless one of these is set.
struct share_faults {
    std::uint64_t capacity = 0;          // above 0, every write past this many bytes with ENOSPC
    bool unstable_inodes = false;        // a file shows a new inode number at every look
    std::uint64_t inode = 0;             // above 0, every file shows this inode number
    int cached_seconds = 0;              // with either, how long the kernel keeps what it learnt of a file
    bool truncates_fail = false;         // every truncate with EIO
    bool looks_fail_while_open = false;  // a look at a file opened for writing with EIO; removes and renames
    bool write_only_files = false;       // every file's mode 0200, unreadable to root too; removes and renames
};

// Mounts on mountpoint a share that takes every file and write, removes and renames nothing (but
// with looks_fail_while_open or write_only_files), and fails as faults say; its files go with the mount. Returns why it
// could not, or empty.
std::string mount_failing_share(mounted_disc& share, const fs::path& mountpoint, const share_faults& faults);
