#pragma once

// The run's console texts, as their Shift_JIS bytes, and its one way to print them.

#include <cstddef>
#include <iterator>

enum class run_text { archive_missing, archive_damaged, progress, write_error };

// Each text, in the order of run_text.
inline constexpr const char* run_texts[] = {
    // "music.mtfが見つかりません\n": music.mtf cannot be found
    "music.mtf\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n",
    // "music.mtfが壊れています\n": music.mtf is damaged
    "music.mtf\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n",
    // "write..%s\n": the progress line's head, printed before each output file is created
    "write..",
    "write error\n",
};
static_assert(std::size(run_texts) == std::size_t(run_text::write_error) + 1);

// To standard output. Only mtf/console.cpp and cli/console.cpp write to the console, which
// tests/console_writers.sh holds; so a text that the run prints is one of the above, or the
// progress line of an output: its head, the output's name and the line's end.
void print(run_text text);
void print_progress(const char* output_name);
