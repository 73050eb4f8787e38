#include <cstddef>

#include "mtf/extract.hpp"
#include "mtf/messages.hpp"

namespace {

constexpr std::size_t block_size = 4096;

int report_write_error()
{
    std::fputs(write_error_text, stdout);
    return 1;
}

}  // namespace

int copy_entry(std::FILE* archive, std::FILE* out, std::int32_t offset, std::uint32_t size)
{
    unsigned char block[block_size];
    // A failed positioning leaves the stream where it was: reading on would copy the wrong bytes.
    if (std::fseek(archive, offset, SEEK_SET) != 0)
        return size == 0 ? 0 : report_write_error();

    std::uint32_t remaining = size;
    while (remaining >= block_size) {
        const std::size_t read = std::fread(block, 1, block_size, archive);
        remaining -= std::uint32_t(read);
        // Against the block size, not against read: a block cut short by the archive's end fails too.
        if (std::fwrite(block, 1, read, out) < block_size)
            return report_write_error();
    }

    const std::size_t tail = remaining;
    const std::size_t read = std::fread(block, 1, tail, archive);
    if (std::fwrite(block, 1, read, out) < read || read < tail)
        return report_write_error();
    return 0;
}
