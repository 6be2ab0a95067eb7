/*
 * Finds the decimal separator for a locale name by cutting it into language, script and territory
 * and looking up keys joined from them, most specific first, in the table that localetable.inc
 * compiles in. The environment supplies just the name. When none of the keys is found, the answer
 * is a point. The table has to stay sorted by bytes, because both lookups in it are binary
 * searches.
 */
#include "localedecimal.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Declared ahead of the include, whose generated array is of this type.
struct LocaleSeparator {
    std::string_view key, separator;
};

#include "localetable.inc"

bool isTagCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The next part of a locale name, up to one of Qt's separators; empty when it holds
// anything but ASCII letters and digits, which ends the name for Qt.
std::string_view nextTag(std::string_view &rest, bool &more)
{
    // Without a separator find_first_of gives npos, which min turns into the whole length. From
    // de_DE.UTF-8 the calls yield de, then DE; UTF-8 stays unread.
    const std::size_t end = std::min(rest.find_first_of("_-.@"), rest.size());
    std::string_view tag = rest.substr(0, end);
    more = end < rest.size();
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!std::all_of(tag.begin(), tag.end(), isTagCharacter)) return {};
    return tag;
}

bool isScript(std::string_view tag)
{
    return std::binary_search(std::begin(localeScripts), std::end(localeScripts), tag);
}

std::string lowered(std::string_view s, bool upper)
{
    std::string out(s);
    for (char &c : out) {
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

const std::string_view *find(std::string_view key)
{
    const auto *end = std::end(localeSeparators);
    const auto *at = std::lower_bound(std::begin(localeSeparators), end, key,
                                      [](const LocaleSeparator &e, std::string_view k) {
                                          return e.key < k;
                                      });
    return at != end && at->key == key ? &at->separator : nullptr;
}

} // namespace

std::string decimalPointOfLocale(std::string_view name)
{
    // Language, then a script where the second part is one, then the territory.
    bool more = false;
    const std::string_view lang = nextTag(name, more);
    // C and POSIX end here by their length.
    if (lang.size() != 2 && lang.size() != 3) return ".";
    std::string_view script, land;
    if (more) {
        const std::string_view tag = nextTag(name, more);
        if (isScript(tag)) {
            script = tag;
            if (more) land = nextTag(name, more);
        } else {
            land = tag;
        }
    }
    // Language codes are read in lower case, territories in upper; scripts as written.
    const std::string l = lowered(lang, false), s(script), t = lowered(land, true);
    // For sr_Latn_RS this tries sr_Latn_RS, sr__RS, sr_Latn and sr, the order the table's
    // generator assumes when it leaves out keys. Keys lacking a part are empty and skipped.
    for (const std::string &key : {t.empty() || s.empty() ? std::string() : l + "_" + s + "_" + t,
                                   t.empty() ? std::string() : l + "__" + t,
                                   s.empty() ? std::string() : l + "_" + s, l}) {
        if (key.empty()) continue;
        if (const std::string_view *separator = find(key)) return std::string(*separator);
    }
    return ".";
}

std::string userDecimalPoint()
{
    auto variable = [](const char *name) {
        const char *value = std::getenv(name);
        // A string_view must not be built from null, which getenv returns for an unset variable.
        return std::string_view(value ? value : "");
    };
    std::string_view numeric = variable("LC_ALL");
    if (numeric.empty()) numeric = variable("LC_NUMERIC");
    if (numeric.empty()) numeric = variable("LANG");
    if (numeric.empty() || numeric == "C") return ".";
    return decimalPointOfLocale(numeric);
}
