// Writes a small sample music.mtf to the path given, for the demo; given a folder too, writes
// there every entry's bytes under the name vksnd gives it, as the demo expects to find them.

#include <cstdio>
#include <string>
#include <vector>

#include "fixture/archive_builder.hpp"

namespace {

bool write_file(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: make_sample_disc PATH [EXPECTED_DIR]\n", stderr);
        return 2;
    }
    const std::vector<fixture::entry> entries = {
        {"title", fixture::pattern(150000, 1)}, {"bgm01", fixture::pattern(4096, 2)},
        {"bgm02", fixture::pattern(61234, 3)},  {"jingle", fixture::pattern(777, 4)},
        {"ending", fixture::pattern(98765, 5)},
    };
    if (!write_file(argv[1], fixture::archive(entries)))
        return 1;
    for (const fixture::entry& e : entries)
        if (argc == 3 && !write_file(std::string(argv[2]) + "/vkelth" + e.name, e.data))
            return 1;
    return 0;
}
