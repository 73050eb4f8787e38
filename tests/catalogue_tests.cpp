// Every text that the tool can print stands in each of the user's two catalogues of them: the
// manual page and the Windows readme; the manual page gives the Shift_JIS bytes of each Japanese
// one; and where those and the other docs name the version, it is the build's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/messages.hpp"
#include "host/hosts.hpp"
#include "mtf/messages.hpp"
#include "tests/run_tool.hpp"

namespace {

struct catalogue {
    const char* name;
    fs::path path;
};

// Where the messages stand: the manual page, and the Windows readme, its counterpart there.
const std::vector<catalogue>& catalogues()
{
    static const std::vector<catalogue> all = {
        {"the manual page", VKSND_MANUAL_PAGE},
        {"readme.txt", VKSND_WINDOWS_README},
    };
    return all;
}

catalogue in_the_sources(const char* name) { return {name, fs::path(VKSND_SOURCE_DIR) / name}; }

// Each line of every text, in UTF-8, as a catalogue shows it.
std::vector<std::string> message_lines()
{
    std::vector<std::string> texts(std::begin(cli_texts), std::end(cli_texts));
    texts.insert(texts.end(), std::begin(run_texts), std::end(run_texts));
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        const std::string utf8 = convert(text, "SHIFT_JIS", "UTF-8");
        std::size_t start = 0;
        for (std::size_t end; (end = utf8.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(utf8.substr(start, end - start));
        if (start < utf8.size())
            lines.push_back(utf8.substr(start));
    }
    return lines;
}

TEST(catalogues, list_every_text_of_the_tool)
{
    for (const catalogue& c : catalogues()) {
        const std::string text = read_bytes(c.path);
        ASSERT_FALSE(text.empty()) << "no " << c.path;
        for (const std::string& line : message_lines())
            EXPECT_NE(text.find(line), std::string::npos) << c.name << " lacks the line \"" << line << "\"";
    }
}

// The bytes of text's Japanese part, from its first byte that is not ASCII to its last, in hex as
// the manual page gives them: "8E 77 ...".
std::string japanese_part_in_hex(const std::string& utf8)
{
    const std::string sjis = convert(utf8, "UTF-8", "SHIFT_JIS");
    const auto not_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    const auto first = std::find_if(sjis.begin(), sjis.end(), not_ascii);
    const auto last = std::find_if(sjis.rbegin(), sjis.rend(), not_ascii).base();
    std::string hex;
    for (auto it = first; it < last; ++it) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", hex.empty() ? "" : " ", static_cast<unsigned char>(*it));
        hex += byte;
    }
    return hex;
}

// Each Japanese message's item in the manual page gives its bytes, and every run of bytes that the
// page gives after a Japanese word is that word's.
TEST(catalogues, give_the_shift_jis_bytes_of_each_japanese_text_in_the_manual_page)
{
    const std::string page = read_bytes(VKSND_MANUAL_PAGE);
    int japanese_lines = 0;
    for (const std::string& line : message_lines()) {
        const std::string hex = japanese_part_in_hex(line);
        if (hex.empty())
            continue;
        ++japanese_lines;
        EXPECT_TRUE(page.find(line + " Bq " + hex + "\n") != std::string::npos)
            << "the manual page lacks \"" << line << " Bq " << hex << "\"";
    }
    EXPECT_GT(japanese_lines, 0);
    const std::regex bytes_given(R"((\S+)(?: Bq |\n\.Pq Shift_JIS bytes )((?:[0-9A-F]{2} )*[0-9A-F]{2}))");
    int runs = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), bytes_given), end; it != end; ++it, ++runs)
        EXPECT_EQ((*it)[2].str(), japanese_part_in_hex((*it)[1].str())) << "the manual page gives " << it->str();
    EXPECT_GE(runs, japanese_lines);
}

// The manual page and the Windows readme name the names beside a taken one that Windows makes its
// new file under by the first and the last that the tool tries.
TEST(catalogues, name_the_temporary_names_that_windows_takes)
{
    const std::set<std::string> first_and_last = {"0", std::to_string(temporary_names - 1)};
    const std::regex temporary_name(R"(~([0-9]+))");
    for (const catalogue& c : catalogues()) {
        const std::string text = read_bytes(c.path);
        std::set<std::string> named;
        for (std::sregex_iterator it(text.begin(), text.end(), temporary_name), end; it != end; ++it)
            named.insert((*it)[1].str());
        EXPECT_EQ(named, first_and_last) << c.name;
    }
}

TEST(catalogues, name_the_version_of_the_build)
{
    const std::regex named(R"((TuneSieve  Ver|vksnd[-_])([0-9][0-9.]*[0-9]))");
    std::vector<catalogue> docs = catalogues();
    for (const char* name : {"README.md", "GUIDE.md", "DEVELOPING.md"})
        docs.push_back(in_the_sources(name));
    for (const catalogue& c : docs) {
        const std::string text = read_bytes(c.path);
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
            EXPECT_EQ((*it)[2].str(), VKSND_VERSION) << c.name << " names " << it->str();
    }
}

}  // namespace
