#include "tests/tool_under_test.hpp"

#include <cstdlib>
#include <stdexcept>

namespace {

// Wine finds drive X: as the link dosdevices/x: of its prefix.
void map_wine_drives(const fs::path& drives)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr)
        throw std::runtime_error("WINEPREFIX is not set");
    const fs::path dosdevices = fs::path(prefix) / "dosdevices";
    for (char letter = 'd'; letter <= 'y'; ++letter) {
        const fs::path link = dosdevices / (std::string(1, letter) + ":");
        std::error_code ignored;
        fs::remove(link, ignored);
        if (fs::is_directory(drives / std::string(1, letter)))
            fs::create_directory_symlink(drives / std::string(1, letter), link);
    }
}

}  // namespace

process_result tool_under_test::run(const std::vector<std::string>& args, const fs::path& scratch,
                                    const run_limits& limits) const
{
    if (windows)
        map_wine_drives(scratch / "drives");
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, scratch / "work", limits);
}

std::string tool_under_test::console_text(const std::string& text) const
{
    if (!windows)
        return text;
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

const tool_under_test& current_tool()
{
    static const tool_under_test tool = [] {
        tool_under_test t;
#ifdef VKSND_SANITIZED
        t.sanitized = true;
#endif
        if (const char* exe = std::getenv("VKSND_TEST_WINE_EXE")) {
            t.windows = true;
            t.command = {"wine", exe};
        } else {
            t.command = {VKSND_SANDBOX_EXE};
        }
        return t;
    }();
    return tool;
}
