#pragma once

// Builds music.mtf images for the tests, the demo and the fuzzer's seeds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

inline std::string le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// One 25-byte directory record; name is cut or NUL-padded to its 7-byte field.
inline std::string record(std::string name, std::int32_t offset, std::uint32_t size,
                          const std::string& ignored = std::string(10, '\0'))
{
    name.resize(7, '\0');
    return ignored.substr(0, 10) + std::string(10 - std::min<std::size_t>(10, ignored.size()), '\0') + name +
           le32(std::uint32_t(offset)) + le32(size);
}

// The count field followed by the given records, as stored.
inline std::string directory(std::int32_t count, const std::vector<std::string>& records)
{
    std::string bytes = le32(std::uint32_t(count));
    for (const std::string& r : records)
        bytes += r;
    return bytes;
}

// Recognisable bytes: each position and seed give their own value.
inline std::string pattern(std::size_t length, unsigned seed = 1)
{
    std::string bytes(length, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = char(state >> 24);
    }
    return bytes;
}

struct entry {
    std::string name;
    std::string data;
};

// A sound archive: the directory, then each entry's data in directory order.
inline std::string archive(const std::vector<entry>& entries)
{
    std::vector<std::string> records;
    std::size_t offset = 4 + 25 * entries.size();
    for (const entry& e : entries) {
        records.push_back(record(e.name, std::int32_t(offset), std::uint32_t(e.data.size())));
        offset += e.data.size();
    }
    std::string bytes = directory(std::int32_t(entries.size()), records);
    for (const entry& e : entries)
        bytes += e.data;
    return bytes;
}

}  // namespace fixture
