// The entry copy: one entry's bytes from the archive into its output file, a block at a time.

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "mtf/extract.hpp"
#include "mtf/messages.hpp"

namespace {

constexpr std::uint32_t block_size = 4096;

}  // namespace

int report_write_error()
{
    print(run_text::write_error);
    return 1;
}

int copy_entry(std::FILE* archive, std::FILE* out, std::int32_t offset, std::uint32_t size)
{
    unsigned char block[block_size];
    // A failed positioning leaves the stream where it was: reading on would copy the wrong bytes.
    if (size > 0 && std::fseek(archive, offset, SEEK_SET) != 0)
        return report_write_error();

    for (std::uint32_t remaining = size; remaining > 0;) {
        const std::size_t wanted = std::min(remaining, block_size);
        const std::size_t read = std::fread(block, 1, wanted, archive);
        if (std::fwrite(block, 1, read, out) < read || read < wanted)
            return report_write_error();
        remaining -= std::uint32_t(read);
    }
    return 0;
}
