/*
 * Checks the help text for its width and the manual page for what man makes of it. Help and page
 * are each reduced to their set of long options, so the two can be compared whatever their layout.
 * The page test writes the roff source to a temporary directory named after the process, runs man
 * on it through a shell and reads back the rendered text and the warnings.
 */
#include "helptext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace {

// A match needs two hyphens and a lower-case letter and ends before the first character that is
// neither letter nor hyphen: "--zoom=2" gives "--zoom". The set drops repeats and order.
std::set<std::string> optionsIn(const std::string &text)
{
    static const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// Collects standard output only, so a caller that wants the error stream must redirect it in the
// command. The exit status is dropped, and a pipe that does not open gives an empty string.
std::string runCommand(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

} // namespace

TEST(HelpText, EveryLineFitsAnEightyColumnTerminal)
{
    std::istringstream lines(batchHelpText());
    for (std::string line; std::getline(lines, line);) {
        std::size_t columns = 0;
        for (unsigned char c : line)
            if ((c & 0xC0) != 0x80) ++columns; // UTF-8 continuation bytes take no column
        EXPECT_LE(columns, 79u) << line;
    }
}

// The page is rendered as a reader sees it: roff escaping that swallowed a minus or a line
// would lose an option or make man warn.
TEST(ManPage, RendersWithoutWarningsAndNamesTheOptionsOfHelp)
{
    if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man fehlt";
    const auto dir =
        std::filesystem::temp_directory_path() / ("strivane-manpage-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto page = dir / "strivane.1", warnings = dir / "warnings";
    // The stream is a temporary, closed at the end of this statement, so the page is complete on
    // disk before man opens it.
    std::ofstream(page) << manPageText("1.0.0");

    const std::string rendered =
        runCommand("LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l " + page.string() +
                   " 2>" + warnings.string());
    std::ifstream warningFile(warnings);
    const std::string warningText((std::istreambuf_iterator<char>(warningFile)), {});
    std::filesystem::remove_all(dir);

    EXPECT_EQ(warningText, "");
    const std::set<std::string> inHelp = optionsIn(batchHelpText());
    EXPECT_EQ(optionsIn(rendered), inHelp);
    // Equal sets alone would also pass if both texts had lost the same option, or all of them.
    for (const char *option :
         {"--inner-first", "--improve", "--by-layer", "--layers", "--never-worse", "--stats",
          "--travel", "--preview", "--zoom", "--numbers", "--help", "--version"})
        EXPECT_TRUE(inHelp.count(option)) << option;
    for (const char *section :
         {"ÜBERSICHT", "OPTIONEN", "RÜCKGABEWERT", "ZAHLENFORMAT", "BEISPIELE", "LC_NUMERIC"})
        EXPECT_NE(rendered.find(section), std::string::npos) << section;
}
