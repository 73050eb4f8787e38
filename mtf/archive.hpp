#pragma once

// The layout of music.mtf and the decoding of its fields.

#include <cstddef>
#include <cstdint>

#include "mtf/extract.hpp"

// Layout of music.mtf: a signed 32-bit entry count, then the directory of packed 25-byte
// entries; all integers little-endian.
constexpr std::size_t count_field_size = 4;
constexpr std::size_t entry_size = 25;
constexpr std::size_t name_field_offset = 10;
constexpr std::size_t name_field_size = 7;
constexpr std::size_t offset_field_offset = 17;
constexpr std::size_t size_field_offset = 21;

std::uint32_t read_le32(const unsigned char* bytes);
std::int32_t read_le32_signed(const unsigned char* bytes);

// Decodes the entry whose 25 bytes start at record.
mtf_entry decode_entry(const unsigned char* record);
