// What the output-name tables put at an output name before a run, and what some of them do once
// it has ended.

#include "tests/tool/output_name_setups.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include "tests/scratch_path.hpp"
#include "tests/tool_under_test.hpp"

namespace black_box {

// Builds the callbacks that prepare a working folder and drive q for one run, mostly by placing
// something at vkelthA. Apart from this function and lease, which act at once, a call here touches
// no file: it returns lambdas that hold their arguments by value and do the work when invoked with
// the two paths. The paired steps share state through a shared_ptr that before fills and after
// reads, so before must run first. An ASSERT that fails inside a step leaves that step only, so
// cleanup that must happen comes ahead of it.
fs::path victim_beside(const fs::path& drive_q)
{
    write_bytes(drive_q.parent_path() / "victim", kept);
    return drive_q.parent_path() / "victim";
}

setup_step symlink_at_a(const std::string& target)
{
    // The target is stored as text and need not exist; a relative one is resolved from work, where
    // the link lies, not from the test's current directory.
    return [target](const fs::path& work, const fs::path&) { fs::create_symlink(target, work / "vkelthA"); };
}

setup_step hard_link_at_a_to_the_victim()
{
    // The victim is written first, since a hard link needs an existing file.
    return [](const fs::path& work, const fs::path& q) { fs::create_hard_link(victim_beside(q), work / "vkelthA"); };
}

setup_step hard_link_at_a_to_the_archive()
{
    return [](const fs::path& work, const fs::path& q) { fs::create_hard_link(q / "music.mtf", work / "vkelthA"); };
}

setup_step a_and_b_linked_to_each_other()
{
    return [](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        fs::create_hard_link(work / "vkelthA", work / "vkelthB");
    };
}

// Bound by its name in the working directory, which fits a socket's address however deep the
// directory lies.
setup_step socket_at_a()
{
    return [](const fs::path& work, const fs::path&) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short of the field, and the address was zeroed, so the path
        // stays terminated.
        std::string("vkelthA").copy(address.sun_path, sizeof address.sun_path - 1);
        const fs::path here = fs::current_path();
        // This changes the directory of the whole process, so it is put back before the assertion
        // can leave the step.
        fs::current_path(work);
        const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // Saved at once, because restoring the directory and closing the socket may overwrite
        // errno.
        const int error = errno;
        fs::current_path(here);
        close(fd);
        ASSERT_EQ(bound, 0) << std::strerror(error);
    };
}

setup_step a_of_mode(fs::perms mode)
{
    return [mode](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        fs::permissions(work / "vkelthA", mode);
    };
}

setup_step runners_own_a(fs::perms mode)
{
    return [mode](const fs::path& work, const fs::path& q) {
        open_to_nobody(work, q);
        a_of_mode(mode)(work, q);
        // Only root may give a file away; for another user the file just written is already the
        // runner's own.
        if (geteuid() == 0) {
            ASSERT_EQ(chown((work / "vkelthA").c_str(), unprivileged_id, unprivileged_id), 0);
        }
    };
}

setup_step victim_and_an_empty_a()
{
    return [](const fs::path& work, const fs::path& q) {
        victim_beside(q);
        // A bind mount of a file needs an existing file to cover.
        write_bytes(work / "vkelthA", "");
    };
}

void lease(const fs::path& file)
{
    // The default action of SIGIO would end the test process.
    std::signal(SIGIO, SIG_IGN);  // how the lease's holder learns of an open that would break it
    // A read lease needs a descriptor opened for reading only. It is left open on purpose, as
    // closing it would give up the lease, and close-on-exec keeps it out of the tool.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
}

setup_step leased_a()
{
    return [](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        lease(work / "vkelthA");
    };
}

setup_step taken_beside(const std::string& mark)
{
    return [mark](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        if (mark == dir_mark)
            fs::create_directory(work / "vkelthA~0");
        else
            write_bytes(work / "vkelthA~0", mark);
        // The mode is set last, since the mark must be written while the file is still writable.
        if (mark == "<read-only>")
            fs::permissions(work / "vkelthA~0", fs::perms(0444));
    };
}

setup_step names_taken_but(int free, int count)
{
    return [free, count](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        // With free 2 and count 4, the names ~0, ~1 and ~3 are taken; -1 equals no n, so all of
        // them are.
        for (int n = 0; n < count; ++n)
            if (n != free)
                write_bytes(work / ("vkelthA~" + std::to_string(n)), "taken");
    };
}

steps_around_the_run fifo_with_a_waiting_reader()
{
    struct fifo_ends {
        pid_t reader = -1;
        int writer = -1;
    };
    const auto ends = std::make_shared<fifo_ends>();
    const setup_step before = [ends](const fs::path& work, const fs::path&) {
        ASSERT_EQ(mkfifo((work / "vkelthA").c_str(), 0644), 0);
        // The reader must be another process: opening a FIFO for one direction waits until the
        // other end is opened too.
        ends->reader = fork();
        ASSERT_GE(ends->reader, 0);
        if (ends->reader == 0) {
            const int fifo = open((work / "vkelthA").c_str(), O_RDONLY);
            char byte;
            // read gives 0 once every writer has closed, so the marker file appears only if a byte
            // really came through.
            if (fifo >= 0 && read(fifo, &byte, 1) == 1)
                write_bytes(work / "read from the FIFO", "");
            // Leaves without running the exit handlers or flushing the stdio buffers that the
            // child copied from the test.
            _exit(0);
        }
        ends->writer = open((work / "vkelthA").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(ends->writer, 0);
    };
    const setup_step after = [ends](const fs::path&, const fs::path&) {
        // Closed before the wait: while this end is open the reader sees no end of file, and
        // waitpid would hang.
        close(ends->writer);
        int status = 0;
        ASSERT_EQ(waitpid(ends->reader, &status, 0), ends->reader);
    };
    return {before, after};
}

steps_around_the_run overlay_at_work(const std::string& a)
{
    const auto layers = std::make_shared<fs::path>();
    const setup_step before = [layers](const fs::path& work, const fs::path&) {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        // Made private so that the mounts below do not spread to the namespace this one was copied
        // from.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        *layers = scratch_path("layers");
        for (const char* layer : {"lower", "upper"}) {
            fs::create_directories(*layers / layer);
            ASSERT_EQ(mount("tmpfs", (*layers / layer).c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
        }
        write_bytes(*layers / "lower" / "vkelthA", kept);
        // A mode that a new file would not get under a common umask: 022 leaves 0644, so 0600
        // afterwards betrays the old file.
        fs::permissions(*layers / "lower" / "vkelthA", fs::perms(0600));
        // Overlayfs wants upperdir and workdir on one file system, hence two folders of the same
        // tmpfs.
        fs::create_directories(*layers / "upper" / "files");
        fs::create_directories(*layers / "upper" / "work");
        const std::string options = "lowerdir=" + (*layers / "lower").string() +
                                    ",upperdir=" + (*layers / "upper" / "files").string() +
                                    ",workdir=" + (*layers / "upper" / "work").string();
        ASSERT_EQ(mount("overlay", work.c_str(), "overlay", 0, options.c_str()), 0) << std::strerror(errno);
    };
    const setup_step after = [layers, a](const fs::path& work, const fs::path&) {
        struct stat facts {};
        EXPECT_EQ(lstat((work / "vkelthA").c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 07777, 0666 & ~current_umask()) << "vkelthA's mode";
        EXPECT_EQ(read_bytes(work / "vkelthA"), a);
        // The overlay goes before the layers it rests on, and the emptied mount points are removed
        // last.
        umount2(work.c_str(), MNT_DETACH);
        for (const char* layer : {"lower", "upper"})
            umount2((*layers / layer).c_str(), MNT_DETACH);
        fs::remove_all(*layers);
    };
    return {before, after};
}

steps_around_the_run earlier_a_kept()
{
    const auto inode = std::make_shared<std::uint64_t>();
    const setup_step before = [inode](const fs::path& work, const fs::path&) {
        write_bytes(work / "vkelthA", kept);
        *inode = inode_of(work / "vkelthA");
        // inode_of gives 0 when it cannot look at the file; going on would let two failed looks
        // compare as equal.
        ASSERT_NE(*inode, 0u);
    };
    const setup_step after = [inode](const fs::path& work, const fs::path&) {
        const fs::path a = work / "vkelthA";
        EXPECT_EQ(inode_of(a), *inode) << "vkelthA is another file than the earlier one";
        EXPECT_EQ(fs::file_size(a), kept.size()) << "the earlier vkelthA was written into";
        // Where the file's mode forbids reading, the inode and size checks have to do.
        if (std::ifstream(a)) {
            EXPECT_EQ(read_bytes(a), kept) << "the earlier vkelthA was written into";
        }
        EXPECT_FALSE(fs::exists(work / "vkelthA~0")) << "a new file is left beside vkelthA";
    };
    return {before, after};
}

steps_around_the_run b_opened_while_written()
{
    struct opens {
        bool to_read = false;
        bool to_delete = false;
        bool to_write = false;
    };
    const auto opened = std::make_shared<opens>();
    // The answers are only stored here; the other step judges them with EXPECT, so one refusal
    // does not hide the other two.
    const setup_step before = [opened](const fs::path& work, const fs::path&) {
        opened->to_read = current_tool().may_be_opened(work / "vkelthB", "read");
        opened->to_delete = current_tool().may_be_opened(work / "vkelthB", "delete");
        opened->to_write = current_tool().may_be_opened(work / "vkelthB", "write");
    };
    const setup_step after = [opened](const fs::path&, const fs::path&) {
        EXPECT_TRUE(opened->to_read) << "vkelthB could not be opened for reading while it was written";
        EXPECT_TRUE(opened->to_delete) << "vkelthB could not be opened to delete it while it was written";
        EXPECT_TRUE(opened->to_write) << "vkelthB could not be opened for writing while it was written";
    };
    return {before, after};
}

}  // namespace black_box
