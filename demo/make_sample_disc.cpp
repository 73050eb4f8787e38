// Writes a small sample music.mtf to the path given, for the demo.

#include <cstdio>

#include "tests/archive_builder.hpp"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: make_sample_disc PATH\n", stderr);
        return 2;
    }
    const std::string image = fixture::archive({
        {"title", fixture::pattern(150000, 1)},
        {"bgm01", fixture::pattern(4096, 2)},
        {"bgm02", fixture::pattern(61234, 3)},
        {"jingle", fixture::pattern(777, 4)},
        {"ending", fixture::pattern(98765, 5)},
    });
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr)
        return 1;
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
