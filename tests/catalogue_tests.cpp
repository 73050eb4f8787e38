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

struct bytes_given {
    std::string words;               // what they are the bytes of
    std::string hex;                 // "8E 77 ..."
    std::vector<std::string> lines;  // as the page breaks them, each "8E 77 ..."
};

// Each run of bytes that the manual page gives: in an item's block, after the message that the
// item names, or inline after a word, joined by spaces that do not break.
std::vector<bytes_given> bytes_given_in(const std::string& page)
{
    const std::regex run(
        R"(\.It ([^\n]+)\n\.Bd -literal -compact\nShift_JIS: ((?:[0-9A-F]{2}(?: |\n {11}))*[0-9A-F]{2})\n)"
        R"(|(\S+)\n\.Pq Shift_JIS bytes ((?:[0-9A-F]{2}\\~)*[0-9A-F]{2}))");
    std::vector<bytes_given> given;
    for (std::sregex_iterator it(page.begin(), page.end(), run), end; it != end; ++it) {
        const bool in_a_block = (*it)[1].matched;
        bytes_given g{(*it)[in_a_block ? 1 : 3].str(), "", {}};
        const std::string bytes = (*it)[in_a_block ? 2 : 4].str();
        const std::regex line_break("\n {11}");
        g.lines = {std::sregex_token_iterator(bytes.begin(), bytes.end(), line_break, -1),
                   std::sregex_token_iterator()};
        for (std::string& line : g.lines) {
            line = std::regex_replace(line, std::regex(R"(\\~)"), " ");
            g.hex += (g.hex.empty() ? "" : " ") + line;
        }
        given.push_back(g);
    }
    return given;
}

// Each Japanese message's item in the manual page gives its bytes, and every run of bytes that the
// page gives is the bytes of the words before it, at most sixteen to a line, which no terminal of
// 80 columns breaks.
TEST(catalogues, give_the_shift_jis_bytes_of_each_japanese_text_in_the_manual_page)
{
    const std::vector<bytes_given> given = bytes_given_in(read_bytes(VKSND_MANUAL_PAGE));
    int japanese_lines = 0;
    for (const std::string& line : message_lines()) {
        const std::string hex = japanese_part_in_hex(line);
        if (hex.empty())
            continue;
        ++japanese_lines;
        const auto item =
            std::find_if(given.begin(), given.end(), [&](const bytes_given& g) { return g.words == line; });
        EXPECT_TRUE(item != given.end() && item->hex == hex) << "the manual page lacks \"" << line << "\": " << hex;
    }
    EXPECT_GT(japanese_lines, 0);
    for (const bytes_given& g : given) {
        EXPECT_EQ(g.hex, japanese_part_in_hex(g.words)) << "the manual page gives these bytes after " << g.words;
        for (const std::string& line : g.lines)
            EXPECT_LE((line.size() + 1) / 3, 16u) << "the bytes of " << g.words << " in a line of " << line;
    }
    EXPECT_GE(given.size(), std::size_t(japanese_lines));
}

// The manual page and the Windows readme name the names beside a taken one that Windows makes its
// new file under by the first and the last that the tool tries.
TEST(catalogues, name_the_temporary_names_that_windows_takes)
{
    const std::set<std::string> first_and_last = {"0", std::to_string(temporary_names - 1)};
    // A roff escape such as \~ names none.
    const std::regex temporary_name(R"((?:^|[^\\])~([0-9]+))");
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
