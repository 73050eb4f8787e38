#pragma once

// The POSIX host's rule for what stands at a taken output name: one answer from the facts of
// that name and of the run, which the open, the look, the unlink and the create carry out.

#include "host/hosts.hpp"

enum at_the_name : int { write_into, replace_it, stop_there };

// What an attempt to open a taken name for writing found there.
struct name_facts {
    int open_error = 0;  // 0 where the open succeeded, else its errno
    looked_at file;      // the open file where it opened, else what stands at the name, not followed
};

at_the_name answer_at_the_name(const name_facts& name, const output_facts& run);
