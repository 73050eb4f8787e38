// Decodes the little-endian fields and the directory entries of music.mtf from their bytes.

#include "mtf/archive.hpp"

#include <cstring>

std::uint32_t read_le32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::int32_t read_le32_signed(const unsigned char* bytes)
{
    const std::uint32_t bits = read_le32(bytes);
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

mtf_entry decode_entry(const unsigned char* record)
{
    mtf_entry entry{};
    // A name that fills its field has no NUL; all of its bytes are the name then.
    const unsigned char* name = record + name_field_offset;
    std::size_t length = 0;
    while (length < name_field_size && name[length] != 0)
        ++length;
    std::memcpy(entry.name, name, length);
    entry.offset = read_le32_signed(record + offset_field_offset);
    entry.size = read_le32(record + size_field_offset);
    return entry;
}
