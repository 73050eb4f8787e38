// The run's one way to the console: the texts of its list, and each output's progress line.

#include <cstdio>

#include "mtf/messages.hpp"

void print(run_text text) { std::fputs(run_texts[std::size_t(text)], stdout); }

void print_progress(const char* output_name)
{
    print(run_text::progress);
    std::fputs(output_name, stdout);
    std::fputs("\n", stdout);
}
