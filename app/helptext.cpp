/*
 * The text of --help and the source of the man page are produced here from one set of German
 * texts, so that both say the same. The constant tables hold the prose, and the option rows come
 * from the option table at each call. One group of helpers wraps and indents plain text for a
 * terminal, the other escapes and marks up the same entries for roff. The two public functions at
 * the end only fix the order of the sections and the column widths.
 */
#include "helptext.h"

#include "batchoptions.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace {

// One term and its explanation. A '\n' in the text starts a new line in both outputs.
struct Entry {
    // Neither view owns its characters, so whatever they point into has to outlive the entry.
    std::string_view term;
    std::string_view text;
};

constexpr std::string_view program = "strivane";
// Appears only in the man page's NAME section; --help starts with the call syntax instead.
constexpr std::string_view name = "Zeichnungselemente einer DXF-Datei für Schneidmaschinen ordnen";
constexpr std::string_view synopsisArguments = "[OPTIONEN] EINGABE AUSGABE KRITERIUM X Y Z";

// Each array element is one paragraph. Adjacent literals join without a blank, so every piece but
// a paragraph's last ends in a space of its own.
constexpr std::string_view description[] = {
    "Sortiert die POLYLINE-, LWPOLYLINE-, LINE-, ARC- und CIRCLE-Elemente im ENTITIES-Abschnitt "
    "der DXF-Datei EINGABE so, dass eine Maschine, die sie der Reihe nach abarbeitet, kurze "
    "Leerwege fährt, und schreibt die Kopie nach AUSGABE. Nur diese Elemente ändern ihren Platz.",
    "Mit weniger als sechs Argumenten öffnet sich das Fenster. Die Optionen außer --preview, "
    "--zoom und --numbers gelten dann für jede Sortierung, die dort beginnt.",
};

constexpr Entry arguments[] = {
    {"EINGABE", "die DXF-Datei, die sortiert wird; sie bleibt unverändert"},
    {"AUSGABE", "die sortierte Kopie; sie darf nicht die EINGABE sein"},
    {"KRITERIUM", "1  Kürzeste Entfernung zum letzten Teil\n"
                  "2  Kürzeste Entfernung zum Nullpunkt\n"
                  "3  Kürzeste Entfernung zum linken Rand\n"
                  "jede andere ganze Zahl wählt 1; auch hexadezimal ($10, x10, 0x10)"},
    {"X Y Z", "Startpunkt im Zahlenformat des Benutzers (siehe Zahlenformat)"},
};

// The option table's rows as terms and texts; the terms own their strings.
struct OptionEntries {
    // A copy of this struct would have entries that still point into the original's terms. Moving
    // it is fine, as the vector's buffer with the strings changes hands unmoved.
    std::vector<std::string> terms;
    std::vector<Entry> entries;
};

OptionEntries optionEntries()
{
    OptionEntries o;
    // Growing the vector would move the strings, and a short string keeps its characters inside
    // itself, so views taken earlier would dangle.
    o.terms.reserve(optionTable().size()); // the entries point into the terms
    for (const OptionRow &row : optionTable()) {
        std::string &term = o.terms.emplace_back(row.name);
        if (row.takesValue()) term.append(" ").append(row.valueName);
        // Taken only after the value's name is appended, since appending can reallocate the
        // characters. The row for --zoom gives "--zoom N".
        o.entries.push_back({term, row.help});
    }
    return o;
}

constexpr std::string_view optionNotes[] = {
    "Eine falsche Kombination oder ein falscher Wert endet mit Rückgabewert 2, etwa --improve "
    "mit Kriterium 2 oder 3, oder --zoom ohne --preview.",
    "Der Leerweg von --stats, --never-worse und --travel folgt der Maschine: sie schneidet jede "
    "Kurve der Ausgabe in der Reihenfolge der Datei, auch die, die an ihrem Platz bleiben "
    "(SPLINE, ELLIPSE und die Kurven der Blöcke, die ein INSERT einfügt, bei einem MINSERT jede "
    "Kopie seines Rasters), und eine geschlossene Kurve endet, wo sie begann.",
};

constexpr std::string_view numberFormat[] = {
    "X, Y und Z stehen im Zahlenformat des Benutzers, das LC_ALL, LC_NUMERIC oder LANG festlegt "
    "(die erste gesetzte Variable zählt): mit LANG=de_DE.UTF-8 ist 10,5 zehneinhalb und 10.5 "
    "wird abgelehnt. Tausendertrennzeichen gibt es nicht. Jede Koordinate wird auf zwei "
    "Nachkommastellen gerundet, die Hälfte von null weg.",
};

constexpr Entry exitStatuses[] = {
    {"0", "sortiert"},
    {"1", "eine Datei konnte nicht geöffnet, erstellt, gelesen oder geschrieben werden oder das "
          "Vorschaubild nicht erstellt oder geschrieben werden"},
    {"2", "falsche Argumente: ein falscher Wert oder eine falsche Kombination"},
};

constexpr std::string_view exitNotes[] = {
    "Eine erfolgreiche Sortierung schreibt nichts (außer mit --stats); jeder Fehler ist eine "
    "Zeile auf stderr.",
};

constexpr Entry examples[] = {
    {"strivane platte.dxf platte-sortiert.dxf 1 0 0 0",
     "sortiert nach kürzester Entfernung zum letzten Teil, vom Nullpunkt aus"},
    {"LANG=de_DE.UTF-8 strivane platte.dxf neu.dxf 3 10,5 0 0",
     "vom linken Rand aus, Start bei x = 10,5"},
    {"strivane --inner-first --improve --stats platte.dxf neu.dxf 1 0 0 0",
     "Löcher vor ihren Teilen, danach verbessert; zeigt die Ersparnis an"},
    {"strivane --plan --stats zerlegt.dxf neu.dxf 1 0 0 0",
     "lose LINE- und ARC-Stücke zu Konturen verbunden, von ihrem näheren Ende geschnitten, "
     "Löcher zuerst"},
    {"strivane --preview bild.png --zoom 200 --travel platte.dxf neu.dxf 1 0 0 0",
     "schreibt zusätzlich ein Bild mit den Leerwegen"},
    {"strivane --plan", "öffnet das Fenster; jede Sortierung dort nutzt den empfohlenen Schnittplan"},
};

// --- plain text for --help --------------------------------------------------------------

constexpr std::size_t lineWidth = 79;

// Appends text wrapped at lineWidth; every line starts with indent spaces, the first
// only if firstIndent is set (its place is already taken by a term otherwise).
void appendWrapped(std::string &out, std::string_view text, std::size_t indent, bool firstIndent)
{
    // Cleared after the first line of the whole text, not of each piece, so lines after a '\n' are
    // indented even when the first one follows a term.
    bool first = true;
    while (true) {
        // Cuts off the piece up to the next '\n'. For the last piece find gives npos, which min
        // turns into the text's size.
        const std::size_t lineEnd = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, lineEnd);
        // Words wrap at spaces; a word longer than the room stays whole.
        while (true) {
            if (!first || firstIndent) out.append(indent, ' ');
            first = false;
            // The indent must stay below lineWidth, or this unsigned difference wraps around to a
            // huge number. Sizes count bytes, so in UTF-8 an umlaut takes two of the room and its
            // line may break a little earlier.
            const std::size_t room = lineWidth - indent;
            if (line.size() <= room) {
                out.append(line);
                out += '\n';
                break;
            }
            // A space exactly at index room still counts, because the text before it fills the
            // line completely. With indent 26 the room is 53, and a space at index 53 leaves 53
            // bytes on the line.
            std::size_t cut = line.rfind(' ', room);
            if (cut == std::string_view::npos || cut == 0) cut = line.find(' ');
            // One long word is left: it goes out whole, beyond the width if need be.
            if (cut == std::string_view::npos) cut = line.size();
            out.append(line.substr(0, cut));
            out += '\n';
            // Drops the space at the break. After a cut at the very end, cut + 1 would lie past
            // the end and substr would throw, hence the min.
            line = line.substr(std::min(cut + 1, line.size()));
            if (line.empty()) break;
        }
        // Only the last piece ends at the text's size; otherwise the next round starts behind the
        // '\n'.
        if (lineEnd == text.size()) return;
        text = text.substr(lineEnd + 1);
    }
}

void appendTable(std::string &out, std::span<const Entry> entries, std::size_t column)
{
    for (const Entry &e : entries) {
        out += "  ";
        out.append(e.term);
        // The term shares a line with its text if its margin of two, its length and a gap of at
        // least two fit before the column. In the options' column of 26, "--numbers new|old|none"
        // with 22 characters just fits; a longer term gets its own line and the text starts below
        // it.
        if (2 + e.term.size() + 2 <= column) {
            out.append(column - 2 - e.term.size(), ' ');
            appendWrapped(out, e.text, column, false);
        } else {
            out += '\n';
            appendWrapped(out, e.text, column, true);
        }
    }
}

// The line break comes before each paragraph, so it separates paragraphs by a blank line and also
// ends a heading that was written without one.
void appendParagraphs(std::string &out, std::span<const std::string_view> paragraphs)
{
    for (std::string_view p : paragraphs) {
        out += '\n';
        appendWrapped(out, p, 0, true);
    }
}

// --- roff for the man page --------------------------------------------------------------

// Escapes text for roff: backslashes and minus signs, and a line that would start with a
// control character.
std::string roff(std::string_view text)
{
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // A dot or an apostrophe at the start of a line would make roff read it as a request. The
        // zero-width escape in front prevents that, and the character itself is then written below
        // as usual.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = false;
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare minus may be set as a typographic hyphen, which breaks searching for an
            // option and copying it. "--zoom" becomes "\-\-zoom".
            out += "\\-";
        } else if (c == '\n') {
            // roff fills plain line ends into one paragraph, so the break has to be requested. The
            // next character starts a line again and needs the check for control characters.
            out += "\n.br\n";
            lineStart = true;
        } else {
            out += c;
        }
    }
    return out;
}

// A term: its first word bold (the option), the rest italic (its value).
std::string roffTerm(std::string_view term)
{
    const std::size_t space = term.find(' ');
    // Terms that do not begin with a minus stay bold throughout, such as "X Y Z" or the example
    // calls, although they contain spaces. An empty term has no space either, so front() is not
    // reached for it.
    if (space == std::string_view::npos || term.front() != '-') return "\\fB" + roff(term) + "\\fR";
    return "\\fB" + roff(term.substr(0, space)) + "\\fR \\fI" + roff(term.substr(space + 1)) +
           "\\fR";
}

void appendRoffTable(std::string &out, std::span<const Entry> entries)
{
    // The .TP request takes the one line after it as the tag and indents what follows. A term must
    // therefore not contain a '\n'; the text may.
    for (const Entry &e : entries)
        out += ".TP\n" + roffTerm(e.term) + "\n" + roff(e.text) + "\n";
}

void appendRoffParagraphs(std::string &out, std::span<const std::string_view> paragraphs)
{
    for (std::string_view p : paragraphs)
        out += ".PP\n" + roff(p) + "\n";
}

} // namespace

std::string batchHelpText()
{
    std::string out = "Aufruf: ";
    out.append(program);
    out += ' ';
    out.append(synopsisArguments);
    out += '\n';
    appendParagraphs(out, description);
    out += "\nArgumente:\n";
    appendTable(out, arguments, 14);
    out += "\nOptionen:\n";
    // The temporary lives until the call returns, and with it the terms that its entries view.
    // Keeping only the entries in a variable would leave them pointing at destroyed strings.
    appendTable(out, optionEntries().entries, 26);
    appendParagraphs(out, optionNotes);
    // No line break here: appendParagraphs writes one first, which ends this heading.
    out += "\nZahlenformat:";
    appendParagraphs(out, numberFormat);
    out += "\nRückgabewert:\n";
    appendTable(out, exitStatuses, 6);
    appendParagraphs(out, exitNotes);
    out += "\nBeispiele:\n";
    // The example calls are much longer than the column of 6, so each stands on its own line with
    // its explanation indented below.
    appendTable(out, examples, 6);
    return out;
}

std::string manPageText(std::string_view version)
{
    // A roff comment that tells the formatter's preprocessor the encoding. It is looked for only
    // at the top of the page, so it has to stay first for the umlauts to come out right.
    std::string out = "'\\\" -*- coding: UTF-8 -*-\n";
    out += ".TH STRIVANE 1 \"\" \"Strivane " + roff(version) + "\" \"Benutzerbefehle\"\n";
    out += ".nh\n"; // no hyphenation: option names and values stay whole
    out += ".SH NAME\n";
    // Tools that index man pages read this line as name, escaped minus and short description, so
    // it has to keep that form.
    out += roff(program) + " \\- " + roff(name) + "\n";
    out += ".SH ÜBERSICHT\n";
    out += ".B " + roff(program) + "\n" + roff(synopsisArguments) + "\n";
    out += ".SH BESCHREIBUNG\n";
    appendRoffParagraphs(out, description);
    out += ".SH ARGUMENTE\n";
    appendRoffTable(out, arguments);
    out += ".SH OPTIONEN\n";
    // As in the help, the temporary keeps the terms alive just for this call.
    appendRoffTable(out, optionEntries().entries);
    appendRoffParagraphs(out, optionNotes);
    out += ".SH ZAHLENFORMAT\n";
    appendRoffParagraphs(out, numberFormat);
    out += ".SH RÜCKGABEWERT\n";
    appendRoffTable(out, exitStatuses);
    appendRoffParagraphs(out, exitNotes);
    out += ".SH BEISPIELE\n";
    appendRoffTable(out, examples);
    return out;
}
