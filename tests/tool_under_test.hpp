#pragma once

// Which build of vksnd the black-box tests drive: the sandbox build of this host, or the
// Windows executable under Wine when VKSND_TEST_WINE_EXE names it. Wine runs in the environment
// that the Windows build wrote beside the exe (wine-environment): a Japanese locale (ANSI code
// page 932) and, for each case, a prefix of its own made from the build's (wineprefix-pool/).

#include <string>
#include <vector>

#include "tests/run_tool.hpp"

struct tool_under_test {
    bool windows = false;
    bool sanitized = false;  // sanitizer runtimes reserve more address space than a cap allows
    std::vector<std::string> command;

    // Runs the tool with args in <scratch>/work, with <scratch>/drives/<x> as drive X:.
    process_result run(const std::vector<std::string>& args, const fs::path& scratch, const run_limits& limits) const;

    // What the console shows of text written with LF line ends.
    std::string console_text(const std::string& text) const;

    // The name this host's file system shows for a file the tool created under name.
    std::string host_file_name(const std::string& name) const;

    // Whether another program may open file now: for reading as a player would, to delete or
    // rename it, or for writing ("read", "delete", "write"); under Wine, by a Windows program of
    // the Windows build's tests, for which Wine enforces the writer's sharing. POSIX lets anyone
    // with the rights do each.
    bool may_be_opened(const fs::path& file, const std::string& way) const;

    // Under Wine: the prefix's server started anew, with that library preloaded into it (empty:
    // none); it serves the runs until the next call.
    void serve_with(const std::string& preload) const;
};

const tool_under_test& current_tool();
