// Writes the fuzzer's seed corpus, valid and damaged archives, into the directory given.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fixture/archive_builder.hpp"

// Builds each seed in memory as a name and its bytes, then writes each to a file of that name in a
// directory that must already exist; returns 2 for a wrong argument count, 1 at the first failed
// write.
int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    using fixture::directory;
    using fixture::record;
    const std::string data = fixture::pattern(9000, 1);
    // Data follows the directory at 4 + 25 = 29 for one record and 54 for two. The wrapping count
    // times 25 is 4294967300, which 32 bits would cut to 4. 4097 is one byte over a copy block.
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"valid_three", fixture::archive({{"title", data.substr(0, 100)}, {"bgm01", data.substr(0, 4097)}, {"", ""}})},
        {"empty", ""},
        {"count_zero", directory(0, {})},
        {"count_negative", directory(-1, {}) + data.substr(0, 50)},
        {"count_wrapping", directory(171798692, {record("A", 29, 4)}) + "abcd"},
        {"directory_short", directory(2, {record("A", 0, 4)})},
        {"name_without_nul", directory(1, {record("ABCDEFG", 29, 10)}) + data.substr(0, 10)},
        {"name_with_slash", directory(2, {record("A", 54, 5), record("../x", 54, 5)}) + data.substr(0, 5)},
        {"data_past_end", directory(1, {record("A", 29, 5000)}) + data.substr(0, 4200)},
        {"offset_negative", directory(1, {record("A", -5, 10)}) + data.substr(0, 10)},
        {"overlapping", directory(2, {record("A", 0, 40), record("A", 10, 30)}) + data.substr(0, 20)},
    };
    for (const auto& [name, bytes] : seeds) {
        std::FILE* f = std::fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
        // Closing comes last because buffered bytes may fail to reach the file only then.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            return 1;
    }
    return 0;
}
