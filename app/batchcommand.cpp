#include "batchcommand.h"

#include "dxfnumber.h"
#include "entitytable.h"
#include "helptext.h"
#include "messages.h"
#include "numberfield.h"
#include "sortrun.h"
#include "travel.h"
#include "version.h"

#include <cstdio>

namespace {

BatchCommand failure(std::string text)
{
    BatchCommand c;
    c.action = BatchCommand::Action::Error;
    c.error = std::move(text);
    return c;
}

// The options before the six arguments, as the option table reads them.
struct OptionsRead {
    BatchOptions options;
    std::size_t end = 0;        // the first argument after them
    bool seen = false;          // any option, "--" included
    bool windowOption = false;  // one that the window's sorts take
    bool pictureOption = false; // one that only --preview's picture takes
    BatchCommand::Action action = BatchCommand::Action::Sort; // or Help, Version, Error
    std::string error;
};

OptionsRead readOptions(const std::vector<std::string> &args)
{
    OptionsRead r;
    for (; r.end < args.size(); ++r.end) {
        const std::string &a = args[r.end];
        if (a.substr(0, 2) != "--") break;
        r.seen = true;
        const OptionRow *row = findOption(a);
        if (!row) {
            r.error = "Unbekannte Option: " + a;
        } else if (row->kind == OptionRow::Kind::EndOfOptions) {
            ++r.end;
            break;
        } else if (row->kind != OptionRow::Kind::Setting) {
            r.action = row->kind == OptionRow::Kind::Help ? BatchCommand::Action::Help
                                                          : BatchCommand::Action::Version;
            return r;
        } else if (row->takesValue() && r.end + 1 >= args.size()) {
            r.error = "Die Option " + a + " braucht einen Wert";
        } else {
            r.error = row->apply(r.options, row->takesValue() ? args[++r.end] : std::string());
        }
        if (!r.error.empty()) {
            r.action = BatchCommand::Action::Error;
            return r;
        }
        r.windowOption |= row->scope == OptionRow::Scope::Window;
        r.pictureOption |= row->scope == OptionRow::Scope::Picture;
    }
    return r;
}

// An argument after the six that would be ignored, and the sort quietly run without it.
bool isOptionName(const std::string &a)
{
    const OptionRow *row = findOption(a);
    return row && row->kind != OptionRow::Kind::EndOfOptions;
}

// The start point as the start fields would show it: two decimals, read back.
long double asStartField(double v, std::string_view decimalPoint)
{
    NumberField field(NumberField::Kind::Float, 0, 0, 10, std::string(decimalPoint));
    return field.read(field.textFor(v));
}

// Reads KRITERIUM X Y Z into c; returns the German error, empty when all read.
std::string readCriterionAndStart(const std::string *pos, std::string_view decimalPoint,
                                  BatchCommand &c)
{
    auto criterion = parseDxfInteger(pos[2]);
    if (!criterion) return "Das Kriterium (3. Argument) ist keine ganze Zahl: \"" + pos[2] + "\"";
    c.criterion = *criterion == 2   ? SortCriterion::Origin
                  : *criterion == 3 ? SortCriterion::LeftEdge
                                    : SortCriterion::LastPart;
    if (!c.plan.allowsCriterion(c.criterion))
        return std::string(improveNeedsLastPartText()) + ", nicht mit Kriterium " +
               std::to_string(*criterion);

    static const char *names[3] = {"X (4. Argument)", "Y (5. Argument)", "Z (6. Argument)"};
    long double *targets[3] = {&c.start.x, &c.start.y, &c.start.z};
    for (int k = 0; k < 3; ++k) {
        const std::string &text = pos[3 + k];
        auto v = parseLocaleFloat(text, decimalPoint);
        if (!v)
            return std::string("Die Startkoordinate ") + names[k] +
                   " ist keine Zahl im Zahlenformat des Benutzers: \"" + text + "\"";
        *targets[k] = asStartField(static_cast<double>(*v), decimalPoint);
    }
    return {};
}

} // namespace

bool isBatchCommandLine(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The real decimal point is not needed here. It affects only the start coordinates, which are
    // read after the Window case has returned, so "10,5" may turn Sort into Error but never into
    // Window.
    return parseBatchCommand(args, ".").action != BatchCommand::Action::Window;
}

BatchCommand windowCommand(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return parseBatchCommand(args, ".");
}

BatchCommand parseBatchCommand(const std::vector<std::string> &args, std::string_view decimalPoint)
{
    const OptionsRead r = readOptions(args);
    if (r.action == BatchCommand::Action::Error) return failure(r.error);
    BatchCommand c;
    static_cast<BatchOptions &>(c) = r.options;
    c.action = r.action;
    if (r.action != BatchCommand::Action::Sort) return c;
    if (r.pictureOption && c.preview.empty())
        return failure("--zoom und --numbers gelten nur zusammen mit --preview");
    const std::size_t positional = args.size() - r.end;
    if (positional < 6 && c.preview.empty() && (!r.seen || r.windowOption)) {
        // Fewer than six arguments open the window, whose sorts take these options; a
        // file named first (the menu entry's %f) is where its open dialog starts.
        c.action = BatchCommand::Action::Window;
        if (positional > 0) c.input = args[r.end];
        return c;
    }
    if (positional < 6)
        return failure("Zu wenige Argumente: erwartet werden EINGABE AUSGABE KRITERIUM X Y Z");
    const std::string *pos = args.data() + r.end;
    for (std::size_t k = 6; k < positional; ++k)
        if (isOptionName(pos[k]))
            return failure("Die Option " + pos[k] +
                           " steht nach den sechs Argumenten und gilt dort nicht; Optionen "
                           "gehören vor EINGABE");
    c.input = pos[0];
    c.output = pos[1];
    if (std::string error = readCriterionAndStart(pos, decimalPoint, c); !error.empty())
        return failure(std::move(error));
    return c;
}

int runBatchCommand(const BatchCommand &command, std::string_view decimalPoint, EntityTable &table)
{
    switch (command.action) {
    case BatchCommand::Action::Help:
        std::fputs(batchHelpText().c_str(), stdout);
        return exitSorted;
    case BatchCommand::Action::Version:
        std::printf("Strivane %s\n", strivaneVersion);
        return exitSorted;
    case BatchCommand::Action::Error:
        std::fprintf(stderr, "%s\n", command.error.c_str());
        return exitBadArguments;
    case BatchCommand::Action::Window:
        return exitBadArguments; // the window opens for these
    case BatchCommand::Action::Sort:
        break;
    }

    SortSettings settings;
    settings.criterion = command.criterion;
    settings.start = command.start;
    settings.plan = command.plan;
    // Only a preview draws the points.
    settings.keepPoints = !command.preview.empty();
    // The figures and the travel moves follow the machine through every cut curve.
    settings.gatherCuts = command.stats || command.travel;
    SortResult result = sortDxf(command.input, command.output, settings, table);
    if (!result.ok()) {
        std::fprintf(stderr, "%s%s\n", sortErrorText(result.error), result.path.c_str());
        // A block that inserts itself is the drawing's fault, not a file's: nothing is written.
        return result.error == SortError::BlockCycle ? exitBadArguments : exitFileFailed;
    }
    if (command.stats) {
        const std::string line =
            travelStatsLine(travelInFileOrder(table, command.start),
                            travelInRankOrder(table, command.start), decimalPoint);
        std::printf("%s\n", line.c_str());
    }
    return exitSorted;
}
