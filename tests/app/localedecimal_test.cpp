#include "localedecimal.h"

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string qtSeparator(const std::string &name)
{
    return QLocale(QString::fromLatin1(name)).decimalPoint().toStdString();
}

// Names as users and systems write them: Qt's own locales in every spelling, with
// codesets and modifiers, glibc's list, and what Qt reads as no locale at all.
std::set<std::string> localeNames()
{
    std::set<std::string> names = {
        "",       "C",        "POSIX",      "c",          "x",          "123",
        "1de",    "de1_CH",   "de CH",      "de__CH",     "de_latn_CH", "de_LATN_CH",
        "de_POSIX", "en_POSIX", "de_CH_x",  "de-CH",      "De_Ch",      "DE_CH",
        "es_419", "es_XX",    "sr_RS@latin", "sr_Latn_RS", "uz_UZ@cyrillic", "ca_ES@valencia",
        "de_DE@euro", "de_\xfc", "\xfc_DE", "de_CH.\xfc", "gsw",       "ar",
        "fa_IR.UTF-8", "_DE", "de_", "de_.UTF-8", "de..", "zz_ZZ",   "C.UTF-8",
    };
    for (const QLocale &locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const std::string name = locale.name().toStdString();
        const std::string lang = QLocale::languageToCode(locale.language()).toStdString();
        const std::string script = QLocale::scriptToCode(locale.script()).toStdString();
        const std::string land = QLocale::territoryToCode(locale.territory()).toStdString();
        for (const std::string &n :
             {name, locale.bcp47Name().toStdString(), name + ".UTF-8", name + "@euro",
              name + ".ISO-8859-15@euro", lang + "_" + script + "_" + land, lang + "-" + land,
              lang + "_" + script, lang}) {
            names.insert(n);
            std::string upper = n, lower = n;
            for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            names.insert(upper);
            names.insert(lower);
        }
        const std::string three =
            QLocale::languageToCode(locale.language(), QLocale::ISO639Part2B).toStdString();
        if (!three.empty()) names.insert(three + "_" + land);
    }
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    for (std::string line; std::getline(supported, line);)
        names.insert(line.substr(0, line.find(' ')));
    return names;
}

} // namespace

// The table made at build time gives Qt's separator for every name, also where the
// name's language, script and territory make no locale of Qt's.
TEST(LocaleDecimal, AgreesWithQtOnEveryName)
{
    std::set<std::string> names = localeNames();
    // Languages with scripts and territories at random: mostly combinations Qt has no
    // locale for, which it resolves by its likely subtags.
    std::vector<std::string> langs, scripts, lands;
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l)
        langs.push_back(QLocale::languageToCode(QLocale::Language(l)).toStdString());
    for (int s = 1; s <= QLocale::LastScript; ++s)
        scripts.push_back(QLocale::scriptToCode(QLocale::Script(s)).toStdString());
    for (int t = 1; t <= QLocale::LastTerritory; ++t)
        lands.push_back(QLocale::territoryToCode(QLocale::Territory(t)).toStdString());
    std::mt19937 pick(20270104);
    auto any = [&](const std::vector<std::string> &v) { return v[pick() % v.size()]; };
    for (int i = 0; i < 30000; ++i) {
        names.insert(any(langs) + "_" + any(lands));
        names.insert(any(langs) + "_" + any(scripts) + "_" + any(lands) + ".UTF-8");
    }
    std::size_t comma = 0, wrong = 0;
    for (const std::string &name : names) {
        const std::string qt = qtSeparator(name);
        comma += qt == ",";
        if (decimalPointOfLocale(name) != qt && ++wrong <= 20)
            ADD_FAILURE() << '"' << name << "\": Qt " << qt << ", table "
                          << decimalPointOfLocale(name);
    }
    EXPECT_EQ(wrong, 0u) << "of " << names.size();
    EXPECT_GT(comma, 1000u); // the names reach Qt's locales, not only C
}

// Which variable decides, as for Qt: LC_ALL, then LC_NUMERIC, then LANG, the first set
// and not empty; none is C.
TEST(LocaleDecimal, TheVariablesDecideInQtsOrder)
{
    struct Case {
        std::optional<std::string> all, numeric, lang;
        const char *separator;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "."},
        {"", "", "", "."},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", ","},
        {"de_DE.UTF-8", "C", "C", ","},
        {"C", "de_DE", "de_DE", "."},
        {"", "de_CH.UTF-8", "de_DE.UTF-8", "."},
        {"", "", "de_AT", ","},
        {"POSIX", std::nullopt, "fr_FR", "."},
        {std::nullopt, "ar_EG", std::nullopt, "\xd9\xab"},
    };
    const char *names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    std::optional<std::string> saved[3];
    for (int k = 0; k < 3; ++k)
        if (const char *v = std::getenv(names[k])) saved[k] = v;
    for (const Case &c : cases) {
        const std::optional<std::string> *values[] = {&c.all, &c.numeric, &c.lang};
        for (int k = 0; k < 3; ++k) {
            if (*values[k])
                setenv(names[k], values[k]->value().c_str(), 1);
            else
                unsetenv(names[k]);
        }
        EXPECT_EQ(userDecimalPoint(), c.separator)
            << c.all.value_or("-") << " " << c.numeric.value_or("-") << " " << c.lang.value_or("-");
    }
    for (int k = 0; k < 3; ++k) {
        if (saved[k])
            setenv(names[k], saved[k]->c_str(), 1);
        else
            unsetenv(names[k]);
    }
}
