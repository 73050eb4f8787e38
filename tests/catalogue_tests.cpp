// Every text that the tool can print stands in each of the user's three catalogues of them: the
// README, the manual page and the Windows readme; and where those name the version, it is the
// build's own.

#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cli/messages.hpp"
#include "mtf/messages.hpp"
#include "tests/run_tool.hpp"

namespace {

struct catalogue {
    const char* name;
    fs::path path;
};

const std::vector<catalogue>& catalogues()
{
    static const std::vector<catalogue> all = {
        {"README.md", fs::path(VKSND_SOURCE_DIR) / "README.md"},
        {"the manual page", VKSND_MANUAL_PAGE},
        {"readme.txt", VKSND_WINDOWS_README},
    };
    return all;
}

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

// How many texts a header defines, each as an inline constexpr char array.
std::ptrdiff_t texts_defined_in(const char* header)
{
    const std::string source = read_bytes(fs::path(VKSND_SOURCE_DIR) / header);
    const std::regex definition(R"(inline constexpr char \w+\[\] =)");
    return std::distance(std::sregex_iterator(source.begin(), source.end(), definition), std::sregex_iterator());
}

TEST(catalogues, list_every_text_of_the_tool)
{
    // A text added to a header but not to its list would escape the test below.
    ASSERT_EQ(texts_defined_in("cli/messages.hpp"), std::ptrdiff_t(std::size(cli_texts)));
    ASSERT_EQ(texts_defined_in("mtf/messages.hpp"), std::ptrdiff_t(std::size(run_texts)));
    for (const catalogue& c : catalogues()) {
        const std::string text = read_bytes(c.path);
        ASSERT_FALSE(text.empty()) << "no " << c.path;
        for (const std::string& line : message_lines())
            EXPECT_NE(text.find(line), std::string::npos) << c.name << " lacks the line \"" << line << "\"";
    }
}

TEST(catalogues, name_the_version_of_the_build)
{
    const std::regex named(R"((TuneSieve  Ver|vksnd-)([0-9][0-9.]*[0-9]))");
    std::vector<catalogue> docs = catalogues();
    docs.push_back({"DEVELOPING.md", fs::path(VKSND_SOURCE_DIR) / "DEVELOPING.md"});
    for (const catalogue& c : docs) {
        const std::string text = read_bytes(c.path);
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
            EXPECT_EQ((*it)[2].str(), VKSND_VERSION) << c.name << " names " << it->str();
    }
}

}  // namespace
