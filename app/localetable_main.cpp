// Writes the table of decimal separators from Qt's locale data at build time, so that
// the program without Qt reads the user's numbers as Qt does:
// strivane-localetable OUT
//
// Keys are "lang", "lang_Script", "lang__TT" and "lang_Script_TT" in the codes Qt
// accepts. The reader tries the most specific key first, then drops the script, then
// the territory, then both, and takes "." when none is there; so a key is written only
// where that chain would otherwise give another separator than Qt.
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Table = std::map<std::string, std::string>;

std::string separatorOf(const std::string &name)
{
    return QLocale(QString::fromLatin1(name)).decimalPoint().toStdString();
}

// What the reader makes of the key from what the table holds so far.
std::string predicted(const Table &table, const std::string &lang, const std::string &script,
                      const std::string &land)
{
    for (const std::string &key : {lang + "_" + script + "_" + land, lang + "__" + land,
                                   lang + "_" + script, lang}) {
        if (key.back() == '_') continue; // no territory, or no script
        if (const auto found = table.find(key); found != table.end()) return found->second;
    }
    return ".";
}

void learn(Table &table, const std::string &lang, const std::string &script,
           const std::string &land)
{
    std::string name = lang, key = lang;
    if (!script.empty()) name += "_" + script;
    if (!land.empty()) name += "_" + land;
    key += script.empty() ? (land.empty() ? "" : "__" + land)
                          : "_" + script + (land.empty() ? "" : "_" + land);
    const std::string actual = separatorOf(name);
    if (actual != predicted(table, lang, script, land)) table[key] = actual;
}

std::string quoted(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        char buf[8];
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("Aufruf: strivane-localetable AUSGABE\n", stderr);
        return 2;
    }
    std::vector<std::string> lands, scripts;
    for (int t = 1; t <= QLocale::LastTerritory; ++t)
        if (const QString code = QLocale::territoryToCode(QLocale::Territory(t)); !code.isEmpty())
            lands.push_back(code.toStdString());
    for (int s = 1; s <= QLocale::LastScript; ++s)
        if (const QString code = QLocale::scriptToCode(QLocale::Script(s)); !code.isEmpty())
            scripts.push_back(code.toStdString());

    Table table;
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = QLocale::Language(l);
        // The scripts the language is written in, in Qt's data.
        std::set<std::string> own;
        for (const QLocale &locale :
             QLocale::matchingLocales(language, QLocale::AnyScript, QLocale::AnyTerritory))
            own.insert(QLocale::scriptToCode(locale.script()).toStdString());
        std::set<std::string> codes;
        for (auto type : {QLocale::ISO639Part1, QLocale::ISO639Part2B, QLocale::ISO639Part2T,
                          QLocale::ISO639Part3})
            if (const QString code = QLocale::languageToCode(language, type); !code.isEmpty())
                codes.insert(code.toStdString());
        for (const std::string &lang : codes) {
            learn(table, lang, "", "");
            for (const std::string &script : scripts)
                learn(table, lang, script, "");
            for (const std::string &land : lands)
                learn(table, lang, "", land);
            for (const std::string &script : own)
                for (const std::string &land : lands)
                    learn(table, lang, script, land);
        }
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by strivane-localetable from Qt " << qVersion()
        << "'s locale data at build time.\n\n";
    out << "// Qt's script codes: a second part of a locale name that is one is its script.\n";
    out << "constexpr std::string_view localeScripts[] = {\n";
    std::set<std::string> sortedScripts(scripts.begin(), scripts.end());
    for (const std::string &s : sortedScripts)
        out << "    " << quoted(s) << ",\n";
    out << "};\n\n";
    out << "// Keys in byte order, each with its decimal separator in UTF-8.\n";
    out << "constexpr LocaleSeparator localeSeparators[] = {\n";
    for (const auto &[key, separator] : table)
        out << "    {" << quoted(key) << ", " << quoted(separator) << "},\n";
    out << "};\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "Konnte folgende Datei nicht schreiben: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
