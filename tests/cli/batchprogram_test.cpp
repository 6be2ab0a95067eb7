/*
 * Starts the built program as a child process with chosen arguments and environment, then checks
 * its exit status, its two output streams and the files it leaves. The batch tests share one small
 * drawing and a helper that fixes the locale, because both message language and decimal sign
 * depend on it. Status 1 stands for a file that cannot be opened or created, status 2 for bad
 * arguments or a window that cannot be shown. The window tests set the display variables
 * themselves, so the session running the tests does not decide the result.
 */
#include "runprogram.h"
#include "version.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Runs the built program in a locale.
ProgramRun run(const std::vector<std::string> &args, const std::string &locale = "de_DE.UTF-8")
{
    RunSettings settings;
    // An inherited LANGUAGE can outrank LC_ALL when the message language is chosen, so it is
    // removed to keep the expected German texts stable.
    settings.env = {{"LANGUAGE", std::nullopt}, {"LC_ALL", locale}};
    return runProgram(args, settings);
}

// The LINE at 50 stands before the one at 5, so the input is not in ascending order. Its line ends
// are LF, whereas the output is expected with CRLF.
const std::string drawing = lf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "50",
                                "  0", "LINE", " 10", "5", "  0", "ENDSEC", "  0", "EOF"});

} // namespace

TEST(Batch, ExitStatusesAndMessages)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, drawing);

    ProgramRun ok = run({in, out, "1", "0", "0", "0"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(readFile(out).substr(0, 40),
              crlf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "5"}).substr(0, 40));

    ProgramRun missing = run({dir.path("none.dxf"), dir.path("o2.dxf"), "1", "0", "0", "0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Konnte folgende Datei nicht öffnen: " + dir.path("none.dxf") + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("o2.dxf")));

    // Input and output are the same file: the run must refuse before writing, and the byte
    // comparison with the drawing shows that the input was not truncated.
    ProgramRun same = run({in, in, "1", "0", "0", "0"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Konnte folgende Datei nicht erstellen: " + in + "\n");
    EXPECT_EQ(readFile(in), drawing);

    // An empty output name is reported like any other, so the message ends in the blank after the
    // colon.
    ProgramRun empty = run({in, "", "1", "0", "0", "0"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Konnte folgende Datei nicht erstellen: \n");

    ProgramRun badPoint = run({in, dir.path("o3.dxf"), "2", "10.5", "0", "0"});
    EXPECT_EQ(badPoint.status, 2);
    // Only the number of lines is fixed here, so the message may be reworded but must stay on one
    // line.
    EXPECT_EQ(std::count(badPoint.err.begin(), badPoint.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path("o3.dxf")));

    ProgramRun badCriterion = run({in, dir.path("o4.dxf"), "2.5", "0", "0", "0"});
    EXPECT_EQ(badCriterion.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path("o4.dxf")));

    // The German decimal comma in the German locale, a point in the C locale.
    EXPECT_EQ(run({in, dir.path("o5.dxf"), "2", "10,5", "0", "0"}).status, 0);
    EXPECT_EQ(run({in, dir.path("o6.dxf"), "2", "10.5", "0", "0"}, "C").status, 0);
}

TEST(Batch, HelpAndVersion)
{
    ProgramRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("KRITERIUM"), std::string::npos);
    ProgramRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("Strivane ") + strivaneVersion + "\n");
}

// Fewer than six arguments ask for the window; without a display that is one line and
// status 2, not Qt's abort. A platform that needs no display still opens the window.
TEST(Window, WithoutADisplayIsRefused)
{
    const std::string refusal =
        "Ohne Bildschirm (DISPLAY oder WAYLAND_DISPLAY) kann kein Fenster geöffnet werden; das "
        "Sortieren ohne Fenster braucht sechs Argumente, siehe --help\n";
    // An unset platform and one set to the empty string are separate cases, and both must be
    // refused. The last row has five arguments, one short of a batch run.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> platform;
    } cases[] = {
        {{}, std::nullopt},          {{"a", "b"}, std::nullopt},      {{"a", "b"}, "xcb"},
        {{"a", "b"}, "wayland;xcb"}, {{"a", "b", "1", "0", "0"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(shellCommand(c.args) + " on " + c.platform.value_or("(unset)"));
        RunSettings settings;
        settings.env = {{"DISPLAY", std::nullopt},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"QT_QPA_PLATFORM", c.platform},
                        {"LC_ALL", "de_DE.UTF-8"}};
        const ProgramRun r = runProgram(c.args, settings);
        // Qt's abort would end the process by SIGABRT, which shows up as a signal and not as an
        // exit status.
        EXPECT_EQ(r.signal, 0) << "no abort";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.out, "");
    }

    // A display that is set but cannot be reached, or a Wayland session without Qt's
    // plugin for it: one German line and status 2 as well, not Qt's abort.
    struct Lost {
        std::optional<std::string> display, wayland, platform;
        // The part of the message in parentheses: the variables that are set, display first, then
        // platform, joined by a comma as in the third row.
        std::string named;
    } lost[] = {
        {":7391", std::nullopt, std::nullopt, "DISPLAY=:7391"},
        {std::nullopt, "strivane-none", std::nullopt, "WAYLAND_DISPLAY=strivane-none"},
        {":7391", std::nullopt, "wayland", "DISPLAY=:7391, QT_QPA_PLATFORM=wayland"},
    };
    for (const Lost &l : lost) {
        SCOPED_TRACE(l.named);
        RunSettings settings;
        settings.env = {{"DISPLAY", l.display},
                        {"WAYLAND_DISPLAY", l.wayland},
                        {"QT_QPA_PLATFORM", l.platform},
                        {"LC_ALL", "de_DE.UTF-8"}};
        const ProgramRun r = runProgram({"--inner-first"}, settings);
        EXPECT_EQ(r.signal, 0) << "no abort";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "Keine Verbindung zum Bildschirm (" + l.named +
                             "), kein Fenster möglich; das Sortieren ohne Fenster braucht sechs "
                             "Argumente, siehe --help\n");
        EXPECT_EQ(r.out, "");
    }

    // Still running when timeout ends it: the window came up on the offscreen platform.
    RunSettings offscreen;
    // timeout exits with 124 when it had to stop the command; a program that ended by itself
    // within two seconds would pass on its own status.
    offscreen.prefix = {"timeout", "2"};
    offscreen.env = {{"DISPLAY", std::nullopt},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"QT_QPA_PLATFORM", "offscreen"}};
    const ProgramRun window = runProgram({"a", "b"}, offscreen);
    EXPECT_EQ(window.status, 124) << window.err;
    // Both refusals above contain this word, so its absence shows that neither was printed.
    EXPECT_EQ(window.err.find("Bildschirm"), std::string::npos) << window.err;
}
