// scripts/install-deps, run against stand-ins for the commands it calls: id, sudo (which, as
// Debian's does, resets the environment), dpkg-query, apt-get and clang. They record how they were
// called in a log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_tool.hpp"

namespace {

struct machine {
    std::string uid;
    std::string missing;        // the one package dpkg-query calls not installed
    std::string clang_version;  // what clang --version prints
};

void write_command(const fs::path& dir, const std::string& name, const std::string& body)
{
    write_bytes(dir / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir / name, fs::perms(0755));
}

// Runs install-deps with those arguments on that machine and returns the log of what it called.
process_result install_deps(const machine& m, const fs::path& scratch, std::string& log,
                            const std::vector<std::string>& arguments = {})
{
    const fs::path bin = scratch / "bin";
    const fs::path log_file = scratch / "log";
    fs::create_directories(bin);
    write_bytes(log_file, "");
    const std::string path = bin.string() + ":/usr/bin:/bin";
    write_command(bin, "id", "echo " + m.uid);
    write_command(bin, "sudo", "echo sudo >>" + log_file.string() + "; exec env -i PATH=" + path + " \"$@\"");
    write_command(bin, "dpkg-query",
                  "for p; do :; done; [ \"$p\" = '" + m.missing + "' ] || printf 'install ok installed'");
    write_command(bin, "apt-get",
                  "echo \"apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset} $*\" >>" + log_file.string());
    write_command(bin, "clang", "echo '" + m.clang_version + "'");
    std::vector<std::string> command = {"env", "PATH=" + path, "bash", VKSND_INSTALL_DEPS};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const process_result r = run_process(command, scratch);
    log = read_bytes(log_file);
    return r;
}

TEST(install_deps, installs_what_is_missing_noninteractively_through_sudo)
{
    const struct {
        const char* name;
        machine m;
        std::string log;
    } rows[] = {
        {"user_with_sudo_without_git",
         {"1000", "git", "Debian clang version 14.0.6"},
         "sudo\napt-get DEBIAN_FRONTEND=noninteractive update\n"
         "sudo\napt-get DEBIAN_FRONTEND=noninteractive install -y git\n"},
        {"root_without_the_fuzzer_runtime",
         {"0", "libclang-rt-14-dev", "Debian clang version 14.0.6"},
         "apt-get DEBIAN_FRONTEND=noninteractive update\n"
         "apt-get DEBIAN_FRONTEND=noninteractive install -y libclang-rt-14-dev\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scratch_dir scratch;
        std::string log;
        const process_result r = install_deps(row.m, scratch.path, log);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(log, row.log);
    }
}

// The Debian package's build alone: debhelper where it is missing, and no fuzzer's runtime, whose
// clang the package's build does not need.
TEST(install_deps, installs_for_the_package_build_only_what_it_needs)
{
    scratch_dir scratch;
    std::string log;
    const process_result r = install_deps({"0", "debhelper", "clang of no known make"}, scratch.path, log, {"--deb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(log, "apt-get DEBIAN_FRONTEND=noninteractive update\n"
                   "apt-get DEBIAN_FRONTEND=noninteractive install -y debhelper\n");
}

TEST(install_deps, stops_when_the_clang_version_cannot_be_read)
{
    scratch_dir scratch;
    std::string log;
    const process_result r = install_deps({"0", "none", "clang of no known make"}, scratch.path, log);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read the version of clang"), std::string::npos) << r.err;
    EXPECT_EQ(log, "");
}

}  // namespace
