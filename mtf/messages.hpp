#pragma once

// The run's console texts, as their Shift_JIS bytes.

// "music.mtfが見つかりません\n": music.mtf cannot be found
inline constexpr char archive_missing_text[] =
    "music.mtf\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

// "music.mtfが壊れています\n": music.mtf is damaged
inline constexpr char archive_damaged_text[] = "music.mtf\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n";

// "write..%s\n": the progress line, printed before each output file is created
inline constexpr char progress_prefix[] = "write..";

inline constexpr char write_error_text[] = "write error\n";

// Every text above, for the test that finds each in the user's documentation.
inline constexpr const char* run_texts[] = {archive_missing_text, archive_damaged_text, progress_prefix,
                                            write_error_text};
