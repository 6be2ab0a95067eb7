#include "qthandoff.h"
#include "runprogram.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string drawing =
    lf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "50",     " 11", "60", //
        "  0", "LINE",    " 10", "5",        " 11", "7",    "  0", "ENDSEC", "  0", "EOF"});

// The locale variables as given, the others removed.
RunSettings inLocale(std::map<std::string, std::optional<std::string>> vars)
{
    RunSettings settings;
    // The removals come first so that the given values can replace them. An empty string stays a
    // set but empty variable, which is a different case from a removed one.
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG", "LANGUAGE"})
        settings.env[name] = std::nullopt;
    for (const auto &[name, value] : vars)
        settings.env[name] = value;
    return settings;
}

} // namespace

// The program started sorts every batch itself, with the separator from its table; the
// program with Qt reads Qt's locale: in every locale, both give the same statuses, texts
// and bytes.
TEST(QtHandOff, TheProgramStartedAndTheOneWithQtAgree)
{
    using Vars = std::map<std::string, std::optional<std::string>>;
    const std::vector<Vars> locales{
        {},
        {{"LANG", "C.UTF-8"}},
        {{"LANG", "C.utf8"}, {"LC_ALL", "POSIX"}},
        {{"LC_ALL", ""}, {"LANG", "C"}},
        {{"LC_NUMERIC", "C"}},
        {{"LANG", "C"}, {"LANGUAGE", "de_DE:de"}},
        {{"LC_ALL", "de_DE.UTF-8"}},
        {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}},
        {{"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}},
        {{"LANG", "de_CH.UTF-8"}},
        {{"LC_NUMERIC", "de_AT.UTF-8"}, {"LANG", "en_US.UTF-8"}},
        {{"LC_ALL", "fr_FR@euro"}},
        {{"LANG", "sr_RS@latin"}},
        {{"LANG", "ar_EG.UTF-8"}},
        {{"LANG", "es_419"}},
        {{"LANG", "xx_YY"}},
    };
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    writeFile(in, drawing);
    for (std::size_t k = 0; k < locales.size(); ++k) {
        for (const std::string x : {"1.5", "1,5", "1\xd9\xab" "5"}) {
            auto args = [&](const std::string &out) {
                return std::vector<std::string>{"--stats", in, dir.path(out), "1", x, "0", "0"};
            };
            RunSettings started = inLocale(locales[k]), withQt = started;
            withQt.program = STRIVANE_QT_BINARY;
            const ProgramRun a = runProgram(args("a.dxf"), started);
            const ProgramRun b = runProgram(args("b.dxf"), withQt);
            EXPECT_EQ(a.status, b.status) << k << " " << x << "\n" << a.err << b.err;
            EXPECT_EQ(a.out, b.out) << k << " " << x;
            EXPECT_EQ(a.err, b.err) << k << " " << x;
            EXPECT_EQ(fs::exists(dir.path("a.dxf")), fs::exists(dir.path("b.dxf"))) << k;
            if (a.status == 0) {
                EXPECT_TRUE(readFile(dir.path("a.dxf")) == readFile(dir.path("b.dxf"))) << k;
            }
            fs::remove(dir.path("a.dxf"));
            fs::remove(dir.path("b.dxf"));
        }
    }
}

// The picture and the window are the program with Qt's, in the C locale too.
TEST(QtHandOff, PictureAndWindowInThePlainCLocale)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    writeFile(in, drawing);
    RunSettings headless = inLocale({{"LANG", "C.UTF-8"}});
    headless.env["DISPLAY"] = std::nullopt;
    headless.env["WAYLAND_DISPLAY"] = std::nullopt;
    headless.env["QT_QPA_PLATFORM"] = std::nullopt;
    const ProgramRun picture = runProgram(
        {"--preview", dir.path("p.png"), in, dir.path("out.dxf"), "1", "0", "0", "0"}, headless);
    EXPECT_EQ(picture.status, 0) << picture.err;
    // file_size throws when the picture is missing, which also fails the test.
    EXPECT_GT(fs::file_size(dir.path("p.png")), 0u);
    // With no arguments the program wants its window. Lacking a display it must end with status 2
    // and a German message, even in the C locale.
    const ProgramRun window = runProgram({}, headless);
    EXPECT_EQ(window.status, 2);
    EXPECT_NE(window.err.find("Ohne Bildschirm"), std::string::npos) << window.err;
}

// Without the program with Qt, every batch still sorts, in the German format too; the
// picture, which needs Qt, fails with a German line instead of starting anything else.
TEST(QtHandOff, WithoutTheProgramWithQt)
{
    TempDir dir;
    const std::string alone = dir.path("strivane");
    fs::copy_file(builtProgram(), alone);
    ASSERT_EQ(chmod(alone.c_str(), 0755), 0);
    const std::string in = dir.path("in.dxf");
    writeFile(in, drawing);
    RunSettings plain = inLocale({{"LANG", "C.UTF-8"}});
    plain.program = alone;
    EXPECT_EQ(runProgram({in, dir.path("out.dxf"), "1", "0.5", "0", "0"}, plain).status, 0);
    RunSettings german = inLocale({{"LC_ALL", "de_DE.UTF-8"}});
    german.program = alone;
    const ProgramRun sorted = runProgram({in, dir.path("out2.dxf"), "1", "0,5", "0", "0"}, german);
    EXPECT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_TRUE(readFile(dir.path("out2.dxf")) == readFile(dir.path("out.dxf")));
    const ProgramRun failed = runProgram(
        {"--preview", dir.path("p.png"), in, dir.path("out3.dxf"), "1", "0,5", "0", "0"}, german);
    EXPECT_EQ(failed.status, 1);
    // Neither beside it nor where it would be installed: the installed place is named.
    const fs::path installed =
        (fs::path(dir.path("")) / qtProgramFromBin / qtProgramName).lexically_normal();
    EXPECT_EQ(failed.err, "Konnte das Programm nicht starten: " + installed.string() + "\n");
    EXPECT_FALSE(fs::exists(dir.path("out3.dxf")));
}

// Installed, the program with Qt is no command of its own: it lies under libexec, and
// the program started finds it there, as it finds it beside itself in a build tree.
TEST(QtHandOff, FindsTheProgramWithQtWhereItIsInstalled)
{
    TempDir dir;
    const fs::path bin = fs::path(dir.path("usr")) / "bin";
    const fs::path qtDir = (bin / qtProgramFromBin).lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(qtDir);
    fs::copy_file(builtProgram(), bin / "strivane");
    fs::copy_file(STRIVANE_QT_BINARY, qtDir / qtProgramName);
    const std::string in = dir.path("in.dxf");
    writeFile(in, drawing);
    RunSettings german = inLocale({{"LC_ALL", "de_DE.UTF-8"}});
    german.program = (bin / "strivane").string();
    german.env["DISPLAY"] = std::nullopt;
    german.env["WAYLAND_DISPLAY"] = std::nullopt;
    const ProgramRun run =
        runProgram({"--preview", dir.path("p.png"), in, dir.path("de.dxf"), "1", "1,5", "0", "0"},
                   german);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::file_size(dir.path("p.png")), 0u);
    RunSettings plain = inLocale({});
    EXPECT_EQ(runProgram({in, dir.path("c.dxf"), "1", "1.5", "0", "0"}, plain).status, 0);
    EXPECT_TRUE(readFile(dir.path("de.dxf")) == readFile(dir.path("c.dxf")));
}
