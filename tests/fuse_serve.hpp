#pragma once

// How the tests' FUSE file systems mount: single-threaded unless asked otherwise, with their
// mount options, on one mount point; they go to the background once mounted, and end when it is
// unmounted.

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <string>

inline int serve_file_system(std::string name, std::string options, const fuse_operations& operations,
                             std::string mountpoint, bool single_threaded = true)
{
    char single[] = "-s";
    char options_flag[] = "-o";
    char* argv[] = {name.data(), options_flag, options.data(), mountpoint.data(), single, nullptr};
    return fuse_main(single_threaded ? 5 : 4, argv, &operations, nullptr);
}
