#pragma once

// What the output-name tables put at an output name before a run, and what some of them do once
// it has ended: links, special files, files of a mode, a lease, names taken beside, a FIFO whose
// reader waits, an overlay, and others' opens while a file is written.

#include <string>

#include "tests/tool/harness.hpp"

namespace black_box {

// What a file that must come out as it was holds.
inline const std::string kept = "kept\n";

// drives/victim, holding kept, beside drive q, which must come out unchanged; its path.
fs::path victim_beside(const fs::path& drive_q);

setup_step symlink_at_a(const std::string& target);
setup_step hard_link_at_a_to_the_victim();
setup_step hard_link_at_a_to_the_archive();
setup_step a_and_b_linked_to_each_other();
setup_step socket_at_a();
// vkelthA, holding kept, of that mode; and one of the running user's own (nobody's, where the
// test is root's and runs the tool as nobody).
setup_step a_of_mode(fs::perms mode);
setup_step runners_own_a(fs::perms mode);
// The victim, and an empty vkelthA to bind it at.
setup_step victim_and_an_empty_a();
// A read lease on file, held until the test's process ends.
void lease(const fs::path& file);
setup_step leased_a();
// vkelthA, holding kept, and at the first of the names beside it a file (that text), a directory
// (dir_mark) or a read-only file ("<read-only>"); or every one of count names beside it taken but
// free (-1: none).
setup_step taken_beside(const std::string& mark);
setup_step names_taken_but(int free, int count);

// A step before the run and one after it, which share what the first made.
struct steps_around_the_run {
    setup_step before;
    setup_step after;
};
// A FIFO whose reader waits, the test holding it open for writing too, so that the reader is there
// when the tool opens it and sees its end only once the run is over; what it reads shows as a file
// beside the FIFO.
steps_around_the_run fifo_with_a_waiting_reader();
// The working directory an overlay whose layers are two tmpfs mounts, in a mount namespace of the
// test's own; vkelthA a file of the lower layer, which shows that file system's device, not the
// folder's. Once the run has ended, vkelthA must be a new file holding a, which an overlay would
// not have made of a file written in place (its mode shows it), and the mounts go, with their files.
steps_around_the_run overlay_at_work(const std::string& a);
// vkelthA, holding kept; after the run, that it is still that file, by its inode number, its size
// and, where the folder lets it be read, its bytes, with no new file beside it.
steps_around_the_run earlier_a_kept();
// vkelthB opened by others while the run writes it, for reading, writing and deleting; each must
// have opened.
steps_around_the_run b_opened_while_written();

}  // namespace black_box
