/*
 * Checks how parseBatchCommand() turns an argument list into a BatchCommand. The table rows put
 * one text into an otherwise valid list of six arguments, so a refusal can come only from that
 * text. The loops compare the action first, then either the parsed value or the error, which must
 * name the argument by its place, counted from 1.
 */
#include "batch.h"

#include <gtest/gtest.h>

namespace {

BatchCommand parse(std::vector<std::string> args, const char *point = ",")
{
    return parseBatchCommand(args, point);
}

} // namespace

TEST(Batch, Criterion)
{
    // Whole numbers outside 1 to 3 fall back to LastPart, while text that is no whole number is
    // refused. Leading blanks are accepted, a trailing one is not. The criterion of a refused row
    // is never compared.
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
            EXPECT_NE(b.error.find("3. Argument"), std::string::npos) << b.error;
        }
    }
}

TEST(Batch, StartPointAsTheStartFieldsShowIt)
{
    // Values are rounded to two places, ties away from zero: 0,125 gives 0.13 and -0,125 gives
    // -0.13.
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
            EXPECT_EQ(b.start.x, c.value) << c.text;
        } else {
            EXPECT_NE(b.error.find("4. Argument"), std::string::npos) << b.error;
        }
    }
    BatchCommand b = parse({"in", "out", "1", "1", "2", "3,5"}, ",");
    EXPECT_EQ(b.start.y, 2);
    EXPECT_EQ(b.start.z, 3.5L);
    // `1` and `2` read with either decimal sign, so `3,5` is the argument that must be named here.
    EXPECT_NE(parse({"in", "out", "1", "1", "2", "3,5"}, ".").error.find("6. Argument"),
              std::string::npos);
}

TEST(Batch, ArgumentCounts)
{
    EXPECT_EQ(parse({"in", "out", "1", "0", "0", "0", "extra", "more"}).action,
              BatchCommand::Action::Sort);
    EXPECT_EQ(parse({"in", "out", "1", "0", "0"}).action, BatchCommand::Action::Error);
    EXPECT_EQ(parse({"--help"}).action, BatchCommand::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, BatchCommand::Action::Version);
    EXPECT_EQ(parse({"--bogus", "in", "out", "1", "0", "0", "0"}).action,
              BatchCommand::Action::Error);
    // After `--` nothing counts as an option, so a file name may begin with dashes.
    BatchCommand dashed = parse({"--", "--in", "out", "1", "0", "0", "0"});
    EXPECT_EQ(dashed.input, "--in");
}
