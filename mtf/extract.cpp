// The extraction run: opens music.mtf on the drive, loads and checks its directory, and writes
// every entry to a file of its own in the current directory.

#include "mtf/extract.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "host/host.hpp"
#include "mtf/archive.hpp"
#include "mtf/messages.hpp"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

constexpr char output_prefix[] = "vkelth";
// The prefix and a name that fills its field, and the NUL.
constexpr std::size_t path_buffer_size = sizeof output_prefix + name_field_size;

// Stream buffers larger than the C library's default, so that each block of the entry copy costs
// a copy rather than a system call. glibc ignores a size given without its buffer, so the
// buffers are ours: one for the archive, one for the single output stream open at a time.
constexpr std::size_t stream_buffer_size = std::size_t(128) << 10;
char archive_buffer[stream_buffer_size];
char output_buffer[stream_buffer_size];

struct directory {
    std::unique_ptr<unsigned char[]> entries;
    std::int32_t count = 0;
};

int refuse_directory()
{
    print(run_text::archive_damaged);
    return run_bad_directory;
}

// Reads the count and the whole directory, refusing one the file cannot hold before its
// size is allocated.
int load_directory(std::FILE* archive, std::uint64_t length, directory& dir)
{
    unsigned char count_field[count_field_size] = {};
    if (length < count_field_size || std::fread(count_field, 1, count_field_size, archive) != count_field_size)
        return refuse_directory();

    const std::int32_t count = read_le32_signed(count_field);
    if (count < 0)
        return refuse_directory();
    const std::uint64_t directory_size = std::uint64_t(count) * entry_size;
    if (directory_size > length - count_field_size || directory_size > SIZE_MAX)
        return refuse_directory();

    dir.entries.reset(new (std::nothrow) unsigned char[std::size_t(directory_size)]);
    // The archive is sound, only the memory is short: no message calls it damaged.
    if (!dir.entries)
        return run_bad_directory;
    if (std::fread(dir.entries.get(), 1, std::size_t(directory_size), archive) != directory_size)
        return refuse_directory();
    dir.count = count;
    return run_ok;
}

int extract_entry(std::FILE* archive, const mtf_entry& entry, output_facts& outputs)
{
    char output_name[path_buffer_size];
    std::snprintf(output_name, sizeof output_name, "%s%s", output_prefix, entry.name);
    print_progress(output_name);
    if (!is_plain_name(entry.name))
        return run_cannot_create;

    file_ptr output(create_output(output_name, outputs));
    if (!output)
        return run_cannot_create;
    std::setvbuf(output.get(), output_buffer, _IOFBF, sizeof output_buffer);
    if (copy_entry(archive, output.get(), entry.offset, entry.size) != 0)
        return run_copy_failed;
    // The tail may still sit in the stream's buffer: only the flush and the close tell whether
    // it reached the file.
    const bool flushed = std::fflush(output.get()) == 0 && std::ferror(output.get()) == 0;
    if (std::fclose(output.release()) != 0 || !flushed) {
        report_write_error();
        return run_copy_failed;
    }
    return run_ok;
}

int extract_entries(std::FILE* archive, const directory& dir, output_facts& outputs)
{
    for (std::int32_t index = 0; index < dir.count; ++index) {
        const int extracted = extract_entry(archive, decode_entry(dir.entries.get() + index * entry_size), outputs);
        if (extracted != run_ok)
            return extracted;
    }
    return run_ok;
}

}  // namespace

int extract_archive(char drive_letter)
{
    file_ptr archive(open_archive(drive_letter));
    std::uint64_t length = 0;
    // Some hosts open a directory for reading; it is no archive all the same. Any other file
    // that is not a regular one has no length, and is refused as damaged.
    if (!archive || open_file_kind(archive.get(), length) == directory_file) {
        print(run_text::archive_missing);
        return run_archive_missing;
    }

    std::setvbuf(archive.get(), archive_buffer, _IOFBF, sizeof archive_buffer);
    output_facts outputs = prepare_outputs(archive.get());

    directory dir;
    const int loaded = load_directory(archive.get(), length, dir);
    if (loaded != run_ok)
        return loaded;
    return extract_entries(archive.get(), dir, outputs);
}
