// The process entry's one way to the console: the texts of its list.

#include <cstdio>

#include "cli/messages.hpp"

void print(cli_text text) { std::fputs(cli_texts[std::size_t(text)], stdout); }
