// Writes a zip archive of the given files, in the order given, each stored whole (no
// compression) under its own base name, all with one time and with no attribute of the file
// system they came from (no owner, no mode): the same files and time give the same bytes on any
// machine, under any user and umask.
//
//   make_zip ZIP EPOCH FILE...
//
// EPOCH is the entries' time in seconds since 1970, UTC; zip keeps it as a DOS date and time, to
// two seconds, from 1980 on.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint16_t version_stored = 10;  // 1.0: stored entries only, made on MS-DOS
constexpr std::uint16_t method_stored = 0;

struct member {
    std::string name;
    std::string data;
    std::uint32_t crc = 0;
    std::uint32_t offset = 0;  // of its local header
};

struct dos_stamp {
    std::uint16_t time;
    std::uint16_t date;
};

std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The time in UTC, as no local time zone may change the bytes; clamped to the years that a DOS
// date can hold.
dos_stamp dos_time(std::time_t epoch)
{
    const std::tm* t = std::gmtime(&epoch);
    if (t == nullptr || t->tm_year < 80)
        return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
    if (t->tm_year > 80 + 127)
        return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    return {std::uint16_t(t->tm_hour << 11 | t->tm_min << 5 | t->tm_sec / 2),
            std::uint16_t((t->tm_year - 80) << 9 | (t->tm_mon + 1) << 5 | t->tm_mday)};
}

bool read_member(const char* path, member& m)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    m.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string whole = path;
    const std::size_t slash = whole.find_last_of('/');
    m.name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    m.crc = crc32(m.data);
    return !in.bad();
}

// The fields that a local header and its central header share, from the version needed on.
void put_common_fields(std::string& out, const member& m, dos_stamp stamp)
{
    put16(out, version_stored);
    put16(out, 0);  // no flags
    put16(out, method_stored);
    put16(out, stamp.time);
    put16(out, stamp.date);
    put32(out, m.crc);
    put32(out, std::uint32_t(m.data.size()));
    put32(out, std::uint32_t(m.data.size()));
    put16(out, std::uint32_t(m.name.size()));
    put16(out, 0);  // no extra field
}

std::string zip_archive(std::vector<member>& members, dos_stamp stamp)
{
    std::string out;
    for (member& m : members) {
        m.offset = std::uint32_t(out.size());
        put32(out, local_header_signature);
        put_common_fields(out, m, stamp);
        out += m.name;
        out += m.data;
    }
    const std::uint32_t directory_offset = std::uint32_t(out.size());
    for (const member& m : members) {
        put32(out, central_header_signature);
        put16(out, version_stored);  // made by
        put_common_fields(out, m, stamp);
        put16(out, 0);  // no comment
        put16(out, 0);  // disk 0
        put16(out, 0);  // no internal attributes
        put32(out, 0);  // no external attributes
        put32(out, m.offset);
        out += m.name;
    }
    const std::uint32_t directory_size = std::uint32_t(out.size()) - directory_offset;
    put32(out, end_of_directory_signature);
    put16(out, 0);  // this disk
    put16(out, 0);  // the directory's disk
    put16(out, std::uint32_t(members.size()));
    put16(out, std::uint32_t(members.size()));
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, 0);  // no comment
    return out;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fputs("usage: make_zip ZIP EPOCH FILE...\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const long long epoch = std::strtoll(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0') {
        std::fprintf(stderr, "make_zip: not a time in seconds: %s\n", argv[2]);
        return 2;
    }
    std::vector<member> members(std::size_t(argc - 3));
    std::uint64_t total = 0;
    for (int i = 3; i < argc; ++i) {
        member& m = members[std::size_t(i - 3)];
        if (!read_member(argv[i], m)) {
            std::fprintf(stderr, "make_zip: cannot read %s\n", argv[i]);
            return 1;
        }
        total += 30 + 46 + 2 * m.name.size() + m.data.size();
    }
    // Without the zip64 extension, offsets and sizes are 32-bit and the count 16-bit.
    if (total + 22 > UINT32_MAX || members.size() > 0xFFFF) {
        std::fputs("make_zip: too large for a zip without zip64\n", stderr);
        return 1;
    }
    const std::string archive = zip_archive(members, dos_time(std::time_t(epoch)));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), std::streamsize(archive.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_zip: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
