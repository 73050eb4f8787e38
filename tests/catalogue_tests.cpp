// Every text that the tool can print stands in each of the user's two catalogues of them: the
// manual page and the Windows readme; the manual page gives the Shift_JIS bytes of each Japanese
// one; and where those and the other docs name the version, it is the build's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// The names in the source of every constant that it initialises with a string literal, however
// it is declared.
std::set<std::string> texts_defined_in(const std::string& source)
{
    const std::regex definition(R"((\w+)\s*(\[\s*\])?\s*=\s*")");
    std::set<std::string> names;
    for (std::sregex_iterator it(source.begin(), source.end(), definition), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

// The names that the source's list initialises it with.
std::vector<std::string> names_listed_in(const std::string& source, const std::string& list)
{
    std::smatch initialiser;
    if (!std::regex_search(source, initialiser, std::regex(list + R"(\[\]\s*=\s*\{([^}]*)\})")))
        return {};
    const std::string names = initialiser[1].str();
    const std::regex name(R"(\w+)");
    return {std::sregex_token_iterator(names.begin(), names.end(), name), std::sregex_token_iterator()};
}

// A text added to a header but not to its list would escape the test below.
void expect_every_text_listed(const char* header, const char* list, std::size_t list_size)
{
    const std::string source = read_bytes(fs::path(VKSND_SOURCE_DIR) / header);
    const std::vector<std::string> listed = names_listed_in(source, list);
    ASSERT_EQ(listed.size(), list_size) << list << " in " << header << ", as its source reads";
    for (const std::string& name : texts_defined_in(source))
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), name) != listed.end())
            << header << " defines the text " << name << ", which " << list << " lacks";
}

TEST(catalogues, list_every_text_of_the_tool)
{
    expect_every_text_listed("cli/messages.hpp", "cli_texts", std::size(cli_texts));
    expect_every_text_listed("mtf/messages.hpp", "run_texts", std::size(run_texts));
    for (const catalogue& c : catalogues()) {
        const std::string text = read_bytes(c.path);
        ASSERT_FALSE(text.empty()) << "no " << c.path;
        for (const std::string& line : message_lines())
            EXPECT_NE(text.find(line), std::string::npos) << c.name << " lacks the line \"" << line << "\"";
    }
}

// The source without its comments, and with the characters of every string and character
// literal as 'x', so that what is written inside one is not taken for code. A quote after a digit
// separates digits (10'000).
std::string code_of(const std::string& source)
{
    std::string code = source;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code.compare(i, 2, "//") == 0) {
            for (; i < code.size() && code[i] != '\n'; ++i)
                code[i] = ' ';
        } else if (code.compare(i, 2, "/*") == 0) {
            const std::size_t end = std::min(code.find("*/", i + 2), code.size() - 2) + 2;
            for (; i < end; ++i)
                code[i] = ' ';
            --i;
        } else if (code[i] == '"' ||
                   (code[i] == '\'' && (i == 0 || !std::isdigit(static_cast<unsigned char>(code[i - 1]))))) {
            const char quote = code[i];
            for (++i; i < code.size() && code[i] != quote; ++i) {
                if (code[i] == '\\')
                    code[i++] = 'x';
                code[i] = 'x';
            }
        }
    }
    return code;
}

// Every call in the source that writes to the console by itself, or a write given a standard
// stream or descriptor, as it stands in the source.
std::vector<std::string> console_writes(const std::string& source)
{
    const std::regex console_call(
        R"(\b(std::)?(printf|puts|putchar|perror|vprintf|cout|cerr|clog)\b[^;]*)"
        R"(|\b(std::)?(fputs|fputc|putc|fwrite|fprintf|vfprintf|dprintf|write)\s*\([^;{}]*\b(stdout|stderr|STDOUT_FILENO|STDERR_FILENO)\b[^;{}]*\))");
    const std::string code = code_of(source);
    std::vector<std::string> calls;
    for (std::sregex_iterator it(code.begin(), code.end(), console_call), end; it != end; ++it)
        calls.push_back(source.substr(std::size_t(it->position()), std::size_t(it->length())));
    return calls;
}

// What stands in a comment or a literal is no call, and hides none after it.
TEST(catalogues, find_the_console_writes_past_comments_and_literals)
{
    const struct {
        const char* name;
        const char* source;
        std::vector<std::string> calls;
    } rows[] = {
        {"line_comment", "// std::puts(\"a\");\nstd::puts(\"b\");", {"std::puts(\"b\")"}},
        {"block_comment_with_an_apostrophe", "/* the tool's */ std::puts(\"b\");", {"std::puts(\"b\")"}},
        {"block_comment_over_lines", "/* it's\n std::puts(\"a\"); */\nstd::puts(\"b\");", {"std::puts(\"b\")"}},
        {"unclosed_block_comment", "std::puts(\"b\"); /* std::puts(\"a\");", {"std::puts(\"b\")"}},
        {"comment_marks_in_a_literal", "f(\"/* //\"); std::puts(\"b\");", {"std::puts(\"b\")"}},
        {"digit_separator", "int n = 10'000; std::puts(\"b\");", {"std::puts(\"b\")"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(console_writes(row.source), row.calls);
    }
}

// The tool writes to the console only the texts of the two lists, and the progress line's file
// name and end, which the catalogues show as write..vkelthNAME: a text written anywhere else in
// its sources, however, would reach no catalogue.
TEST(catalogues, hold_every_text_that_the_tool_writes)
{
    std::set<std::string> allowed = {"std::fputs(output_name, stdout)", R"(std::fputs("\n", stdout))"};
    for (const char* header : {"cli/messages.hpp", "mtf/messages.hpp"})
        for (const std::string& name : texts_defined_in(read_bytes(fs::path(VKSND_SOURCE_DIR) / header)))
            allowed.insert("std::fputs(" + name + ", stdout)");
    std::set<std::string> made;
    for (const char* folder : {"cli", "mtf", "host"}) {
        for (const auto& file : fs::directory_iterator(fs::path(VKSND_SOURCE_DIR) / folder)) {
            for (const std::string& call : console_writes(read_bytes(file.path()))) {
                made.insert(call);
                EXPECT_EQ(allowed.count(call), 1u) << file.path().filename().string() << " writes to the console "
                                                   << call << ", which is no text of the two lists";
            }
        }
    }
    // And each text of the lists is written somewhere: one that no call writes is listed in the
    // catalogues for nothing.
    for (const std::string& call : allowed)
        EXPECT_EQ(made.count(call), 1u) << "no call of the tool's makes " << call;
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

// The manual page, the Windows readme and the README name the names beside a taken one that
// Windows makes its new file under by the first and the last that the tool tries.
TEST(catalogues, name_the_temporary_names_that_windows_takes)
{
    const std::set<std::string> first_and_last = {"0", std::to_string(temporary_names - 1)};
    const std::regex temporary_name(R"(~([0-9]+))");
    std::vector<catalogue> docs = catalogues();
    docs.push_back(in_the_sources("README.md"));
    for (const catalogue& c : docs) {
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
