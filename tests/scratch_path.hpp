#pragma once

// A file name of the test process's own in the test's temporary directory. Test programs run
// in parallel and may run the same test, so the name carries the process id.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline std::string scratch_path(const char* stem)
{
    static int counter = 0;
    return testing::TempDir() + "vksnd_" + stem + "_" + std::to_string(int(getpid())) + "_" + std::to_string(++counter);
}
