// Writes the bash completion at build time from the option table: strivane-completion TEMPLATE OUT
#include "batchoptions.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A glob for names ending in ending in any case: ".png" gives '*.[pP][nN][gG]'.
std::string anyCaseGlob(std::string_view ending)
{
    // The single quotes keep the shell from expanding the pattern where it is passed on, so the
    // ending itself must not contain one.
    std::string glob = "'*";
    for (char c : ending) {
        // std::isalpha is undefined for negative values, which a plain char above 127 can have.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u))
            glob.append("[").append(1, static_cast<char>(std::tolower(u)))
                .append(1, static_cast<char>(std::toupper(u))).append("]");
        else
            glob += c;
    }
    return glob + "'";
}

// The case arms for the word after an option with a value: what that value may be.
std::string valueCases()
{
    // Options with nothing to offer are gathered in nothing and share one arm at the end.
    std::string out, nothing;
    for (const OptionRow &row : optionTable()) {
        if (!row.takesValue()) continue;
        // A file ending takes precedence when a row has words as well.
        std::string offer;
        if (!row.filesEnding.empty())
            offer = "        _strivane_files " + anyCaseGlob(row.filesEnding) + "\n";
        else if (!row.words.empty())
            offer = "        COMPREPLY=($(compgen -W '" + std::string(row.words) +
                    "' -- \"$cur\"))\n";
        if (offer.empty()) {
            // Builds the pattern of the shared arm: two such options give "--a | --b".
            nothing.append(nothing.empty() ? "    " : " | ").append(row.name);
            continue;
        }
        out.append("    ").append(row.name).append(")\n").append(offer);
        out.append("        return\n        ;;\n");
    }
    // That arm only returns, so no suggestions appear. With no such option it is left out, as a
    // bare ")" would be a syntax error in the script.
    if (!nothing.empty()) out.append(nothing).append(")\n        return\n        ;;\n");
    return out;
}

// Separated by single spaces, with none at either end.
std::string names(bool valuesOnly)
{
    std::string out;
    for (const OptionRow &row : optionTable())
        if (!valuesOnly || row.takesValue()) out.append(out.empty() ? "" : " ").append(row.name);
    return out;
}

// Replaces every occurrence. The search starts from the beginning each time, so the replacement
// must not contain the placeholder, or the loop would never end.
void replace(std::string &text, std::string_view placeholder, const std::string &by)
{
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
        text.replace(at, placeholder.size(), by);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("Aufruf: strivane-completion VORLAGE AUSGABE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves in failed from its constructor on.
    if (!in) {
        std::fprintf(stderr, "Konnte folgende Datei nicht lesen: %s\n", argv[1]);
        return 1;
    }
    std::string script = text.str();
    std::string cases = valueCases();
    // Needs at least one option with a value in the table, since pop_back on an empty string is
    // undefined.
    cases.pop_back(); // the template's line ends it
    replace(script, "@VALUE_CASES@", cases);
    replace(script, "@VALUE_OPTIONS@", names(true));
    replace(script, "@OPTIONS@", names(false));
    std::ofstream out(argv[2], std::ios::binary);
    out << script;
    // Closed before the test, so that an error while flushing the last bytes is noticed too.
    out.close();
    if (!out) {
        std::fprintf(stderr, "Konnte folgende Datei nicht schreiben: %s\n", argv[2]);
        return 1;
    }
    return 0;
}
