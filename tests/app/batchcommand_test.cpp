/*
 * Checks how parseBatchCommand turns an argument list into an action, a criterion, a start point
 * and plan options, and how travelStatsLine words the saving. The parser tests pass their lists
 * through parse() and compare the action, the fields or a part of the German error text. The
 * decimal separator is handed in as an argument, so the expected results do not hang on the locale
 * of the machine.
 */
#include "batchcommand.h"
#include "messages.h"

#include <gtest/gtest.h>

namespace {

// The separator defaults to a comma, so numbers in the tests are written the German way unless a
// test passes another one.
BatchCommand parse(std::vector<std::string> args, const char *point = ",")
{
    return parseBatchCommand(args, point);
}

} // namespace

TEST(Batch, Criterion)
{
    // A whole number outside 1 to 3 falls back to LastPart, while text that is no whole number is
    // refused. Leading blanks, a plus sign and the prefixes $, x and 0x are taken, but a trailing
    // blank is not. The last row does not fit into 32 bits and is refused instead of wrapping to
    // some criterion.
    struct Case {
        const char *text;
        bool reads;
        SortCriterion criterion;
    } cases[] = {
        {"1", true, SortCriterion::LastPart},
        {"2", true, SortCriterion::Origin},
        {"3", true, SortCriterion::LeftEdge},
        {"0", true, SortCriterion::LastPart},
        {"4", true, SortCriterion::LastPart},
        {"-1", true, SortCriterion::LastPart},
        {"$2", true, SortCriterion::Origin},
        {"x3", true, SortCriterion::LeftEdge},
        {"0x3", true, SortCriterion::LeftEdge},
        {"  2", true, SortCriterion::Origin},
        {"+2", true, SortCriterion::Origin},
        {"2.5", false, {}},
        {"2.0", false, {}},
        {"zwei", false, {}},
        {"2 ", false, {}},
        {"", false, {}},
        {"99999999999", false, {}},
    };
    for (const Case &c : cases) {
        BatchCommand b = parse({"in", "out", c.text, "0", "0", "0"});
        ASSERT_EQ(b.action == BatchCommand::Action::Sort, c.reads) << c.text;
        if (c.reads) {
            EXPECT_EQ(b.criterion, c.criterion) << c.text;
        } else {
            // Messages count the arguments from 1 with the input file as the first, so the
            // criterion is the third.
            EXPECT_NE(b.error.find("3. Argument"), std::string::npos) << b.error;
        }
    }
}

TEST(Batch, StartPointAsTheStartFieldsShowIt)
{
    // The value is rounded to two decimals with halves going away from zero: 0,125 becomes 0.13
    // and -0,125 becomes -0.13. Unlike the criterion, a number here may have blanks on both sides
    // and an exponent. A point is refused while the comma is the separator, also as a thousands
    // mark.
    struct Case {
        const char *text;
        bool reads;
        long double value;
    } cases[] = {
        {"10", true, 10},       {"10,5", true, 10.5L},    {"1,23456", true, 1.23L},
        {"0,125", true, 0.13L}, {"-0,125", true, -0.13L}, {" 1e2 ", true, 100},
        {"10.5", false, 0},     {"1.000,5", false, 0},    {"abc", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        BatchCommand b = parse({"in", "out", "2", c.text, "0", "0"});
        ASSERT_EQ(b.action == BatchCommand::Action::Sort, c.reads) << c.text;
        if (c.reads) {
            // Compared exactly, so the rounded value must be the very long double that the literal
            // with its L suffix gives.
            EXPECT_EQ(b.start.x, c.value) << c.text;
        } else {
            EXPECT_NE(b.error.find("4. Argument"), std::string::npos) << b.error;
        }
    }
    // The same text 3,5 is read as z with a comma as separator and refused as the sixth argument
    // with a point.
    BatchCommand b = parse({"in", "out", "1", "1", "2", "3,5"}, ",");
    EXPECT_EQ(b.start.y, 2);
    EXPECT_EQ(b.start.z, 3.5L);
    EXPECT_NE(parse({"in", "out", "1", "1", "2", "3,5"}, ".").error.find("6. Argument"),
              std::string::npos);
}

TEST(Batch, ArgumentCounts)
{
    // Plain arguments past the sixth are ignored, and the sort still runs.
    EXPECT_EQ(parse({"in", "out", "1", "0", "0", "0", "extra", "more"}).action,
              BatchCommand::Action::Sort);
    // Fewer than six open the window, as do plan options with them; other options don't.
    EXPECT_EQ(parse({"in", "out", "1", "0", "0"}).action, BatchCommand::Action::Window);
    // With -- or --preview in the list, too few arguments are an error and no longer open the
    // window.
    EXPECT_EQ(parse({"--", "in"}).action, BatchCommand::Action::Error);
    EXPECT_EQ(parse({"--preview", "p.png", "in"}).action, BatchCommand::Action::Error);
    EXPECT_EQ(parse({"--help"}).action, BatchCommand::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, BatchCommand::Action::Version);
    EXPECT_EQ(parse({"--bogus", "in", "out", "1", "0", "0", "0"}).action,
              BatchCommand::Action::Error);
    // After -- a leading dash no longer marks an option, so a file called --in can be the input.
    BatchCommand dashed = parse({"--", "--in", "out", "1", "0", "0", "0"});
    EXPECT_EQ(dashed.input, "--in");
}

// An option after the six arguments was ignored with them: the sort ran without it
// and reported success.
TEST(Batch, OptionsAfterTheSixArgumentsAreRefused)
{
    for (const char *option : {"--inner-first", "--improve", "--stats", "--preview"}) {
        const BatchCommand b = parse({"in", "out", "1", "0", "0", "0", option});
        EXPECT_EQ(b.action, BatchCommand::Action::Error) << option;
        EXPECT_NE(b.error.find(std::string(option) + " steht nach den sechs Argumenten"),
                  std::string::npos)
            << b.error;
    }
    // Only names that the parser knows are refused here; an unknown one counts as a surplus
    // argument, although the same kind of name in front of the six is an error.
    EXPECT_EQ(parse({"in", "out", "1", "0", "0", "0", "--unknown-extra"}).action,
              BatchCommand::Action::Sort);
}

// Every row of the option table as the parser reads it: a value it needs, where it
// applies, and refused after the six arguments.
TEST(Batch, EveryOptionOfTheTable)
{
    // Going through the table itself means that a new row is tested without a change here.
    for (const OptionRow &row : optionTable()) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        if (row.kind != OptionRow::Kind::Setting) continue;
        // The name stands last, without a value even where it needs one: the message about its
        // place must win over the one about the missing value.
        const BatchCommand after = parse({"in", "out", "1", "0", "0", "0", name});
        EXPECT_NE(after.error.find(name + " steht nach den sechs Argumenten"), std::string::npos)
            << after.error;
        if (row.takesValue()) {
            // Nothing follows the name, so there is no value to take. The check of switches below
            // does not fit such a row, hence the continue.
            EXPECT_NE(parse({name}).error.find(name + " braucht einen Wert"), std::string::npos);
            continue;
        }
        // A switch of the window's sorts opens the window; another needs the six arguments.
        EXPECT_EQ(parse({name}).action, row.scope == OptionRow::Scope::Window
                                            ? BatchCommand::Action::Window
                                            : BatchCommand::Action::Error);
    }
    EXPECT_EQ(findOption("--bogus"), nullptr);
}

TEST(Batch, PlanOptions)
{
    struct Case {
        std::vector<std::string> args;
        BatchCommand::Action action;
        const char *error; // part of the message, for an error
    };
    // The rows with --plan and --improve come in both orders, since an explicit --improve must be
    // refused with criterion 3 whichever of the two is read first. The value 1e999 stands for a
    // number too large for a double, which must not pass as a tolerance.
    const Case cases[] = {
        {{"--inner-first", "--improve", "--never-worse", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Sort,
         nullptr},
        {{"--improve", "in", "out", "2", "0", "0", "0"},
         BatchCommand::Action::Error,
         "nur mit Kriterium 1"},
        {{"--improve", "in", "out", "3", "0", "0", "0"},
         BatchCommand::Action::Error,
         "nur mit Kriterium 1"},
        // Any other number means criterion 1.
        {{"--improve", "in", "out", "7", "0", "0", "0"}, BatchCommand::Action::Sort, nullptr},
        {{"--layers"}, BatchCommand::Action::Error, "braucht einen Wert"},
        {{"--layers", "A,,B", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Error,
         "leeren Namen"},
        {{"--layers", "", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Error,
         "leeren Namen"},
        {{"--inner-first", "--improve", "--never-worse"}, BatchCommand::Action::Window, nullptr},
        {{"--by-layer", "--stats", "--travel", "a.dxf"}, BatchCommand::Action::Window, nullptr},
        // The recommended plan leaves --improve out with criterion 2 or 3; asked for, it is not.
        {{"--plan", "in", "out", "2", "0", "0", "0"}, BatchCommand::Action::Sort, nullptr},
        {{"--improve", "--plan", "in", "out", "3", "0", "0", "0"},
         BatchCommand::Action::Error,
         "nur mit Kriterium 1"},
        {{"--plan", "--improve", "in", "out", "3", "0", "0", "0"},
         BatchCommand::Action::Error,
         "nur mit Kriterium 1"},
        {{"--join-tolerance", "0,25", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Sort,
         nullptr},
        {{"--join-tolerance", "-1", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Error,
         "muss eine Zahl ab 0 sein"},
        {{"--join-tolerance", "1e999", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Error,
         "muss eine Zahl ab 0 sein"},
        {{"--join-tolerance", "x", "in", "out", "1", "0", "0", "0"},
         BatchCommand::Action::Error,
         "muss eine Zahl ab 0 sein"},
    };
    for (const Case &c : cases) {
        const BatchCommand b = parse(c.args);
        // The trace names just the first argument, which several rows share; the action or error
        // text tells them apart.
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(b.action, c.action) << b.error;
        if (c.error) {
            EXPECT_NE(b.error.find(c.error), std::string::npos) << b.error;
        }
    }
    // Blanks around a layer name are dropped and its case is kept, so " Cut ,mark" gives Cut and
    // mark.
    const BatchCommand all =
        parse({"--inner-first", "--improve", "--by-layer", "--layers", " Cut ,mark",
               "--never-worse", "--stats", "--travel", "in", "out", "1", "0", "0", "0"});
    EXPECT_TRUE(all.plan.innerFirst && all.plan.improve && all.plan.byLayer &&
                all.plan.neverWorse && all.stats && all.travel);
    EXPECT_EQ(all.plan.layers, (std::vector<std::string>{"Cut", "mark"}));
    // The tolerance 0.5 is read although parse() passes a comma as separator, and 0,25 is accepted
    // above; the start point is stricter and refuses 10.5 in that case.
    const BatchCommand recommended = parse({"--plan", "--join-tolerance", "0.5", "in", "out", "1", "0", "0", "0"});
    EXPECT_TRUE(recommended.plan.innerFirst && recommended.plan.improve &&
                recommended.plan.neverWorse && recommended.plan.join && recommended.plan.reverse &&
                recommended.plan.bestStart);
    EXPECT_EQ(recommended.plan.joinTolerance, 0.5);
    const BatchCommand window = parse({"--inner-first", "--travel"});
    // An option that was not given must stay off, so improve is checked as well as the two that
    // were set.
    EXPECT_TRUE(window.plan.innerFirst && window.travel && !window.plan.improve);
    EXPECT_EQ(window.input, "");
    // The menu entry opens a DXF file with the window: its open dialog starts there.
    EXPECT_EQ(parse({"--inner-first", "plate.dxf"}).input, "plate.dxf");
    EXPECT_EQ(parse({"plate.dxf"}).input, "plate.dxf");
}

TEST(Batch, TravelStatsLine)
{
    // The saving is taken relative to the way before: (200 - 50) / 200 = 75 %.
    EXPECT_EQ(travelStatsLine(200, 50, ","),
              "Leerweg vorher: 200,00, nachher: 50,00, Ersparnis: 75,0 %");
    EXPECT_EQ(travelStatsLine(1234.567, 1234.567, "."),
              "Leerweg vorher: 1234.57, nachher: 1234.57, Ersparnis: 0.0 %");
    // With no way before there is nothing to divide by, and the saving reads 0.
    EXPECT_EQ(travelStatsLine(0, 0, ","), "Leerweg vorher: 0,00, nachher: 0,00, Ersparnis: 0,0 %");
    EXPECT_EQ(travelStatsLine(100, 110, ","),
              "Leerweg vorher: 100,00, nachher: 110,00, Ersparnis: -10,0 %");
    // A loss too small to show is no loss: never "-0,0".
    EXPECT_EQ(travelStatsLine(1000, 1000.0004L, ","),
              "Leerweg vorher: 1000,00, nachher: 1000,00, Ersparnis: 0,0 %");
    // The counterpart to the case above: a loss of 0.06 % rounds to 0.1 and keeps its minus sign.
    EXPECT_EQ(travelStatsLine(100, 100.06L, "."),
              "Leerweg vorher: 100.00, nachher: 100.06, Ersparnis: -0.1 %");
}
