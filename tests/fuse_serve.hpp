#pragma once

// How the tests' FUSE file systems mount: single-threaded, with their mount options, on one
// mount point; they go to the background once mounted, and end when it is unmounted.

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <string>

inline int serve_file_system(std::string name, std::string options, const fuse_operations& operations,
                             std::string mountpoint)
{
    char single[] = "-s";
    char options_flag[] = "-o";
    char* argv[] = {name.data(), single, options_flag, options.data(), mountpoint.data(), nullptr};
    return fuse_main(5, argv, &operations, nullptr);
}
