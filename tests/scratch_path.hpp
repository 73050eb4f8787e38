// A file name of the test process's own in the test's temporary directory. Test programs run
// in parallel and may run the same test, so the name carries the process id.
#ifndef VKSND_TESTS_SCRATCH_PATH_HPP
#define VKSND_TESTS_SCRATCH_PATH_HPP

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

inline std::string scratch_path(const char* stem)
{
#ifdef _WIN32
    const int process_id = _getpid();
#else
    const int process_id = int(getpid());
#endif
    static int counter = 0;
    return testing::TempDir() + "vksnd_" + stem + "_" + std::to_string(process_id) + "_" + std::to_string(++counter);
}

#endif
