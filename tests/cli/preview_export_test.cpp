/*
 * Checks the picture that --preview writes after a batch sort, by starting the built program with
 * no display and inspecting its status, its messages and the PNG. The fixture writes a small
 * drawing of two lines into a fresh folder for each test, sortWith puts the options under test in
 * front of the fixed batch arguments, and the tests then load the picture or look for the files
 * left behind. The expected messages are German, so the runs pin the locale.
 */
#include "runprogram.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the built program without any display or platform setting of its own.
ProgramRun runHeadless(const std::vector<std::string> &args)
{
    RunSettings settings;
    // A missing value removes the variable. An inherited QT_QPA_PLATFORM or display could
    // otherwise let the run pass on a setting the user may not have, and LANGUAGE could override
    // LC_ALL for the choice of messages.
    settings.env = {{"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"QT_QPA_PLATFORM", std::nullopt},
                    {"LANGUAGE", std::nullopt},
                    {"LC_ALL", "de_DE.UTF-8"}};
    return runProgram(args, settings);
}

// Two lines spanning (0, 0) to (100, 50); the sort from the origin swaps them.
const std::string drawing =
    lf({"  0", "SECTION", "  2", "ENTITIES",                                         //
        "  0", "LINE",    " 10", "90",       " 20", "40", " 11", "100", " 21", "50", //
        "  0", "LINE",    " 10", "0",        " 20", "0",  " 11", "10",  " 21", "5",  //
        "  0", "ENDSEC",  "  0", "EOF"});

class PreviewExport : public ::testing::Test {
protected:
    void SetUp() override { writeFile(in(), drawing); }

    std::string in() const { return dir.path("in.dxf"); }
    std::string out() const { return dir.path("out.dxf"); }
    std::string png() const { return dir.path("p.png"); }

    // Options must come as complete pairs: a trailing option without its value would take the
    // input path as that value. The run is criterion 1 from the origin.
    ProgramRun sortWith(std::vector<std::string> options)
    {
        options.insert(options.end(), {in(), out(), "1", "0", "0", "0"});
        return runHeadless(options);
    }

    // Counts the pixels that differ from pure white, each comparison adding 0 or 1. A picture that
    // failed to load has no rows and gives 0.
    static int inked(const QImage &img)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) != Qt::white;
        return n;
    }

    TempDir dir;
};

TEST_F(PreviewExport, WritesThePictureOfTheWindowAfterTheSort)
{
    const ProgramRun run = sortWith({"--preview", png()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(readFile(out()).empty());

    const QImage img(QString::fromStdString(png()), "PNG");
    // The drawing spans 100 by 50 units at one pixel per unit, with 10 more on each side. Y grows
    // upwards in the drawing and downwards in the picture, so (0, 0) lands on (10, 70 - 1 - 10) =
    // (10, 59) and (100, 50) on (110, 9).
    ASSERT_EQ(img.size(), QSize(120, 70));
    EXPECT_EQ(img.pixelColor(10, 59), Qt::black) << "first point of the second line";
    EXPECT_EQ(img.pixelColor(110, 9), Qt::black) << "last point of the first line";
}

TEST_F(PreviewExport, ZoomAndNumbersChangeThePicture)
{
    // Every call writes the same p.png, so the image is loaded into memory before the next run
    // replaces the file.
    auto picture = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {"--preview", png()});
        const ProgramRun run = sortWith(options);
        EXPECT_EQ(run.status, 0) << run.err;
        return QImage(QString::fromStdString(png()), "PNG");
    };
    EXPECT_EQ(picture({"--zoom", "200"}).size(), QSize(230, 130));

    const QImage fresh = picture({});
    const QImage neu = picture({"--numbers", "new"});
    const QImage old = picture({"--numbers", "old"});
    const QImage none = picture({"--numbers", "none"});
    EXPECT_TRUE(fresh == neu) << "the new order is the default";
    EXPECT_FALSE(neu == old) << "the sort swapped the two lines";
    // Each line runs 10 units in x and no more than 10 in y, so it covers the 11 columns from 0 to
    // 10 or from 90 to 100 with one pixel in each.
    EXPECT_EQ(inked(none), 11 + 11) << "two lines, one pixel per column, no labels";
    EXPECT_GT(inked(neu), inked(none));
}

TEST_F(PreviewExport, PictureFailuresComeAfterTheSortedOutput)
{
    // The folder does not exist, so the sort can succeed while the picture cannot be written.
    // Status 1 marks this failure, as against 2 for refused options.
    const std::string missing = dir.path("no/such/folder/p.png");
    ProgramRun run = sortWith({"--preview", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Konnte das Vorschaubild nicht schreiben: " + missing + "\n");
    EXPECT_FALSE(readFile(out()).empty()) << "the sort itself went through";

    // 2000 units at 10000 % are far beyond what one picture may hold.
    writeFile(in(), lf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "0", " 20", "0",
                        " 11", "2000", " 21", "2000", "  0", "ENDSEC", "  0", "EOF"}));
    run = sortWith({"--preview", png(), "--zoom", "10000"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Vorschaubild nicht erstellen"), std::string::npos) << run.err;
    // The first run aimed at another path, so a p.png here could come only from this run.
    EXPECT_FALSE(std::filesystem::exists(png()));
}

TEST_F(PreviewExport, BadOptionsAreRefusedBeforeSorting)
{
    // Covers values just outside the range (0 and 10001), forms a lenient number parser would take
    // ("1e2", " 5"), an unknown word, picture options without --preview, and an empty file name.
    const std::vector<std::vector<std::string>> cases = {
        {"--zoom", "0", "--preview", "x.png"},
        {"--zoom", "10001", "--preview", "x.png"},
        {"--zoom", "1e2", "--preview", "x.png"},
        {"--zoom", " 5", "--preview", "x.png"},
        {"--numbers", "neu", "--preview", "x.png"},
        {"--zoom", "50"},
        {"--numbers", "old"},
        {"--preview", ""},
    };
    for (const auto &options : cases) {
        const ProgramRun run = sortWith(options);
        EXPECT_EQ(run.status, 2) << options[0] << " " << options[1];
        EXPECT_NE(run.err, "");
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
    // Started without sortWith, whose input path would otherwise be taken as the missing value.
    const ProgramRun last = runHeadless({"--preview"});
    EXPECT_EQ(last.status, 2);
    EXPECT_NE(last.err.find("--preview"), std::string::npos) << last.err;
}

TEST_F(PreviewExport, HelpNamesTheOptions)
{
    const ProgramRun run = runProgram({"--help"});
    ASSERT_EQ(run.status, 0);
    const std::string &help = run.out;
    for (const char *option : {"--preview DATEI", "--zoom N", "--numbers new|old|none"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

} // namespace
