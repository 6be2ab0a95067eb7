#include "batchcommand.h"

#include "dxfnumber.h"
#include "entitytable.h"
#include "helptext.h"
#include "messages.h"
#include "numberfield.h"
#include "pair.h"
#include "sortrun.h"
#include "travel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

bool isOptionName(const std::string &a)
{
    static const char *const names[] = {"--help",     "--version", "--inner-first", "--improve",
                                        "--by-layer", "--layers",  "--never-worse", "--stats",
                                        "--travel",   "--preview", "--zoom",        "--numbers",
                                        "--reverse",  "--best-start"};
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return a == n; });
}

BatchCommand failure(std::string text)
{
    BatchCommand c;
    c.action = BatchCommand::Action::Error;
    c.error = std::move(text);
    return c;
}

// The start point as the start fields would show it: two decimals, read back.
long double asStartField(double v, std::string_view decimalPoint)
{
    NumberField field(NumberField::Kind::Float, 0, 0, 10, std::string(decimalPoint));
    return field.read(field.textFor(v));
}

} // namespace

bool isBatchCommandLine(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return parseBatchCommand(args, ".").action != BatchCommand::Action::Window;
}

BatchCommand windowCommand(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return parseBatchCommand(args, ".");
}

BatchCommand parseBatchCommand(const std::vector<std::string> &args, std::string_view decimalPoint)
{
    std::string preview;
    int zoom = 100;
    PreviewNumbers numbers = PreviewNumbers::New;
    bool pictureOption = false;
    PlanOptions plan;
    bool stats = false, travel = false;
    bool optionSeen = false, windowOption = false;

    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a.substr(0, 2) != "--") break;
        optionSeen = true;
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--help") {
            BatchCommand c;
            c.action = BatchCommand::Action::Help;
            return c;
        }
        if (a == "--version") {
            BatchCommand c;
            c.action = BatchCommand::Action::Version;
            return c;
        }
        if (a == "--inner-first" || a == "--improve" || a == "--by-layer" || a == "--never-worse" ||
            a == "--stats" || a == "--travel" || a == "--reverse" || a == "--best-start") {
            bool &flag = a == "--inner-first"   ? plan.innerFirst
                         : a == "--improve"     ? plan.improve
                         : a == "--by-layer"    ? plan.byLayer
                         : a == "--never-worse" ? plan.neverWorse
                         : a == "--reverse"     ? plan.reverse
                         : a == "--best-start"  ? plan.bestStart
                         : a == "--stats"       ? stats
                                                : travel;
            flag = true;
            windowOption = true;
            continue;
        }
        if (a == "--layers") {
            if (i + 1 >= args.size()) return failure("Die Option --layers braucht einen Wert");
            const std::string &v = args[++i];
            plan.layers.clear();
            for (std::size_t from = 0;;) {
                const std::size_t comma = std::min(v.find(',', from), v.size());
                const std::string name(trim(std::string_view(v).substr(from, comma - from)));
                if (name.empty())
                    return failure("Die Layerliste (--layers) enthält einen leeren Namen: \"" + v +
                                   "\"");
                plan.layers.push_back(name);
                if (comma == v.size()) break;
                from = comma + 1;
            }
            windowOption = true;
            continue;
        }
        if (a == "--preview" || a == "--zoom" || a == "--numbers") {
            if (i + 1 >= args.size()) return failure("Die Option " + a + " braucht einen Wert");
            const std::string &v = args[++i];
            if (a == "--preview") {
                if (v.empty()) return failure("Die Option --preview braucht einen Dateinamen");
                preview = v;
                continue;
            }
            pictureOption = true;
            if (a == "--zoom") {
                int n = 0;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 10000)
                    return failure(
                        "Der Zoom (--zoom) muss eine ganze Zahl von 1 bis 10000 sein: \"" + v +
                        "\"");
                zoom = n;
            } else if (v == "new") {
                numbers = PreviewNumbers::New;
            } else if (v == "old") {
                numbers = PreviewNumbers::Old;
            } else if (v == "none") {
                numbers = PreviewNumbers::None;
            } else {
                return failure("Die Nummerierung (--numbers) muss new, old oder none sein: \"" + v +
                               "\"");
            }
            continue;
        }
        return failure("Unbekannte Option: " + a);
    }
    if (pictureOption && preview.empty())
        return failure("--zoom und --numbers gelten nur zusammen mit --preview");
    std::vector<std::string> pos(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (pos.size() < 6 && preview.empty() && (!optionSeen || windowOption)) {
        // Fewer than six arguments open the window, whose sorts take these options.
        BatchCommand c;
        c.action = BatchCommand::Action::Window;
        c.plan = plan;
        c.stats = stats;
        c.travel = travel;
        return c;
    }
    if (pos.size() < 6)
        return failure("Zu wenige Argumente: erwartet werden EINGABE AUSGABE KRITERIUM X Y Z");
    // Arguments after the six are ignored; one of the options there would be ignored
    // too, and the sort would quietly run without it.
    for (std::size_t k = 6; k < pos.size(); ++k)
        if (isOptionName(pos[k]))
            return failure("Die Option " + pos[k] +
                           " steht nach den sechs Argumenten und gilt dort nicht; Optionen "
                           "gehören vor EINGABE");

    BatchCommand c;
    c.action = BatchCommand::Action::Sort;
    c.input = pos[0];
    c.output = pos[1];
    c.preview = preview;
    c.zoom = zoom;
    c.numbers = numbers;
    c.plan = plan;
    c.stats = stats;
    c.travel = travel;

    auto criterion = parseDxfInteger(pos[2]);
    if (!criterion)
        return failure("Das Kriterium (3. Argument) ist keine ganze Zahl: \"" + pos[2] + "\"");
    if (*criterion == 2)
        c.criterion = SortCriterion::Origin;
    else if (*criterion == 3)
        c.criterion = SortCriterion::LeftEdge;
    else
        c.criterion = SortCriterion::LastPart;
    if (plan.improve && c.criterion != SortCriterion::LastPart)
        return failure("Die Option --improve gilt nur mit Kriterium 1, nicht mit Kriterium " +
                       std::to_string(*criterion));

    static const char *names[3] = {"X (4. Argument)", "Y (5. Argument)", "Z (6. Argument)"};
    long double *targets[3] = {&c.start.x, &c.start.y, &c.start.z};
    for (int k = 0; k < 3; ++k) {
        const std::string &text = pos[3 + static_cast<std::size_t>(k)];
        auto v = parseLocaleFloat(text, decimalPoint);
        if (!v)
            return failure(std::string("Die Startkoordinate ") + names[k] +
                           " ist keine Zahl im Zahlenformat des Benutzers: \"" + text + "\"");
        *targets[k] = asStartField(static_cast<double>(*v), decimalPoint);
    }
    return c;
}

int runBatchCommand(const BatchCommand &command, std::string_view decimalPoint, EntityTable &table)
{
    switch (command.action) {
    case BatchCommand::Action::Help:
        std::fputs(batchHelpText().c_str(), stdout);
        return exitSorted;
    case BatchCommand::Action::Version:
        std::fputs("Strivane 1.0.0.0\n", stdout);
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
    SortResult result = sortDxf(command.input, command.output, settings, table);
    if (!result.ok()) {
        std::fprintf(stderr, "%s%s\n", sortErrorText(result.error), result.path.c_str());
        return exitFileFailed;
    }
    if (command.stats) {
        const std::string line =
            travelStatsLine(travelInFileOrder(table, command.start),
                            travelInRankOrder(table, command.start), decimalPoint);
        std::printf("%s\n", line.c_str());
    }
    return exitSorted;
}
