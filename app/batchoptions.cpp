/*
 * Each command line option is one row of a constant table that ties its name, its help text and
 * the place where it applies to a function that sets it. The parser finds a row by name and calls
 * its setter with the value, or with an empty string for a switch. The setter writes into the
 * options and answers with an empty string, or with a German error that ends the parsing. Setters
 * run in the order of the arguments, so a repeated value option replaces the earlier value. The
 * help and the man page are built from the same table, so a new row appears in both.
 */
#include "batchoptions.h"

#include "pair.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

using Kind = OptionRow::Kind;
using Scope = OptionRow::Scope;

// The member to set is a template argument, so each switch gets a plain function of the type that
// the table's apply pointer takes. The value is ignored, since a switch has none.
template <bool PlanOptions::*flag>
std::string setPlanFlag(BatchOptions &o, const std::string &)
{
    o.plan.*flag = true;
    return {};
}

// The same for the switches kept in BatchOptions itself, which a pointer to a member of the plan
// cannot name.
template <bool BatchOptions::*flag>
std::string setFlag(BatchOptions &o, const std::string &)
{
    o.*flag = true;
    return {};
}

// Works with --plan in either order: after --plan it clears the optional mark, and before it the
// improve flag it leaves behind keeps --plan from setting that mark.
std::string setImprove(BatchOptions &o, const std::string &)
{
    o.plan.improve = true;
    o.plan.improveOptional = false; // asked for itself: refused with criterion 2 or 3
    return {};
}

std::string setRecommendedPlan(BatchOptions &o, const std::string &)
{
    PlanOptions &p = o.plan;
    // Must run before the next line sets improve, or the mark would never be set. With --improve
    // --plan, improve is already true here and the search stays mandatory. With --plan alone, or
    // given twice, it stays optional.
    if (!p.improve) p.improveOptional = true;
    // Only these flags are switched on. Layer grouping and the join tolerance keep their values,
    // so --join-tolerance counts whether it stands before or after --plan.
    p.innerFirst = p.improve = p.neverWorse = p.join = p.reverse = p.bestStart = true;
    p.curves = p.blocks = true;
    return {};
}

// A distance in drawing units, with a decimal point or comma: the user's format either way.
std::string setJoinTolerance(BatchOptions &o, const std::string &v)
{
    std::string text = v;
    // from_chars reads only a decimal point, whatever the locale. "0,05" becomes "0.05", while
    // "1.000,5" becomes "1.000.5", stops at the second point and is refused.
    std::replace(text.begin(), text.end(), ',', '.');
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // The whole text must be consumed, so "0.1mm" fails. from_chars also accepts "nan" and "inf":
    // the negated comparison catches the first, since NaN compares false with everything, and
    // isfinite the second. Zero is allowed.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(d >= 0) ||
        !std::isfinite(d))
        return "Die Toleranz (--join-tolerance) muss eine Zahl ab 0 sein: \"" + v + "\"";
    o.plan.joinTolerance = d;
    return {};
}

std::string setPreview(BatchOptions &o, const std::string &v)
{
    // An empty preview name means that no picture is wanted, so accepting one would quietly drop
    // the request.
    if (v.empty()) return "Die Option --preview braucht einen Dateinamen";
    o.preview = v;
    return {};
}

std::string setZoom(BatchOptions &o, const std::string &v)
{
    int n = 0;
    // No blanks, plus sign or unit may surround the digits: "150%" stops at the percent sign and
    // is refused. A number too large for int sets ec, so it is refused as well.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 10000)
        return "Der Zoom (--zoom) muss eine ganze Zahl von 1 bis 10000 sein: \"" + v + "\"";
    o.zoom = n;
    return {};
}

// The words are compared exactly, upper and lower case included. The row's list for the completion
// repeats them, so a new word has to be added in both places.
std::string setNumbers(BatchOptions &o, const std::string &v)
{
    if (v == "new")
        o.numbers = PreviewNumbers::New;
    else if (v == "old")
        o.numbers = PreviewNumbers::Old;
    else if (v == "none")
        o.numbers = PreviewNumbers::None;
    else
        return "Die Nummerierung (--numbers) muss new, old oder none sein: \"" + v + "\"";
    return {};
}

std::string setLayers(BatchOptions &o, const std::string &v)
{
    // A second --layers replaces the first list instead of extending it.
    o.plan.layers.clear();
    for (std::size_t from = 0;;) {
        // The end of the text counts as a last comma. For "A,B" the first round finds 1 and takes
        // "A", the second finds none, gets 3 from min and takes "B", then returns.
        const std::size_t comma = std::min(v.find(',', from), v.size());
        const std::string name(trim(std::string_view(v).substr(from, comma - from)));
        if (name.empty())
            return "Die Layerliste (--layers) enthält einen leeren Namen: \"" + v + "\"";
        o.plan.layers.push_back(name);
        if (comma == v.size()) return {};
        // At most the text's size, where substr still gives an empty view. So "A," reaches a
        // second round and is refused for its empty last name, as is an empty list.
        from = comma + 1;
    }
}

// The fields follow the order in OptionRow. An empty second field makes the option a switch. A
// Setting row needs a setter, because the parser calls it unchecked; the last three rows have
// none, and the parser handles their kinds before it gets to that call.
constexpr OptionRow rows[] = {
    {"--preview", "DATEI",
     "nach dem Sortieren die Vorschau als PNG-Bild nach DATEI schreiben, wie das Fenster sie "
     "zeigt",
     Kind::Setting, Scope::Batch, ".png", {}, setPreview},
    {"--zoom", "N", "Zoom des Bildes in Prozent, 1 bis 10000 (Vorgabe 100); nur mit --preview",
     Kind::Setting, Scope::Picture, {}, {}, setZoom},
    {"--numbers", "new|old|none",
     "Nummern im Bild: neue Reihenfolge (Vorgabe), ursprüngliche Reihenfolge oder keine; nur "
     "mit --preview",
     Kind::Setting, Scope::Picture, {}, "new old none", setNumbers},
    {"--travel", {},
     "die Vorschau zeichnet die Leerwege als dünne rote Linien (im Bild von --preview und im "
     "Fenster)",
     Kind::Setting, Scope::Window, {}, {}, setFlag<&BatchOptions::travel>},
    {"--inner-first", {},
     "Elemente innerhalb einer geschlossenen Kontur (geschlossene POLYLINE, CIRCLE, LWPOLYLINE "
     "mit ungeradem Gruppencode 70) kommen vor dieser Kontur, in jeder Schachtelungstiefe "
     "(Loch, Teil, Rahmen)",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::innerFirst>},
    {"--improve", {},
     "nach der Kette verkürzt eine lokale Suche (Or-opt, Tausch von Abschnitten, 2-opt) den "
     "Leerweg; nur mit Kriterium 1",
     Kind::Setting, Scope::Window, {}, {}, setImprove},
    {"--by-layer", {},
     "nach Layern gruppieren, in der Reihenfolge der LAYER-Tabelle, dann die übrigen in der "
     "Reihenfolge ihres ersten Auftretens",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::byLayer>},
    {"--layers", "A,B,...",
     "diese Layer zuerst, in dieser Reihenfolge (Groß-/Kleinschreibung egal), dann die übrigen "
     "wie bei --by-layer",
     Kind::Setting, Scope::Window, {}, {}, setLayers},
    {"--curves", {},
     "SPLINE und ELLIPSE werden mit den fünf Arten sortiert; Ein- und Austritt sind ihre "
     "Endpunkte, eine geschlossene (SPLINE mit Bit 1 im Gruppencode 70 oder gleichem Anfang "
     "und Ende, ELLIPSE über die volle Umdrehung) endet, wo sie begann, und ist eine Kontur "
     "für --inner-first",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::curves>},
    {"--reverse", {},
     "offene Elemente (LINE, nicht geschlossene POLYLINE und LWPOLYLINE, mit --curves offene "
     "SPLINE) dürfen von beiden "
     "Enden aus geschnitten werden; die Ausgabe schreibt ein umgedrehtes Element mit seinen "
     "Punkten in umgekehrter Reihenfolge. ARC, CIRCLE, geschlossene Konturen, Netze, "
     "Spline-Polylinien (Bit 4 im Gruppencode 70) und offene POLYLINE mit Tangenten der "
     "Kurvenanpassung behalten ihre Richtung",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::reverse>},
    {"--best-start", {},
     "eine geschlossene POLYLINE oder LWPOLYLINE darf an jedem ihrer Punkte beginnen; die "
     "Ausgabe beginnt die Punktliste dort, die Richtung bleibt; eine Spline-Polylinie bleibt, "
     "wie sie geschrieben ist",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::bestStart>},
    {"--blocks", {},
     "ein INSERT eines Blocks mit Schnittgeometrie ist ein Teil und wird als Ganzes (mit "
     "seinen ATTRIBs und SEQEND) sortiert, sein Ein- und Austritt aus dem Block, durch "
     "Basispunkt, Einfügepunkt, Skalierung, Drehung und Extrusion gesetzt; die eigenen Elemente "
     "jedes Blocks werden einmal im Block sortiert, vom Basispunkt aus; MINSERT, XREF und "
     "Blöcke ohne Schnittgeometrie bleiben stehen",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::blocks>},
    {"--join", {},
     "LINE, ARC und offene Polylinien eines Layers, deren Enden sich bis auf die Toleranz "
     "treffen, werden zu Pfaden verbunden und in einem Zug geschnitten (wo sich drei oder mehr "
     "Enden treffen, endet der Pfad); ein geschlossener Pfad ist eine Kontur für --inner-first. "
     "ARC behalten ihre Richtung",
     Kind::Setting, Scope::Window, {}, {}, setPlanFlag<&PlanOptions::join>},
    {"--join-tolerance", "D",
     "wie nah sich Enden für --join kommen müssen, in Zeichnungseinheiten (Vorgabe 0,01; "
     "Dezimalpunkt oder -komma)",
     Kind::Setting, Scope::Window, {}, {}, setJoinTolerance},
    {"--plan", {},
     "der empfohlene Schnittplan: --inner-first --improve --never-worse --join --reverse "
     "--best-start --curves --blocks; mit Kriterium 2 oder 3 ohne --improve",
     Kind::Setting, Scope::Window, {}, {}, setRecommendedPlan},
    {"--never-worse", {},
     "hat die Reihenfolge der Datei weniger Leerweg als das Ergebnis, bleibt sie", Kind::Setting,
     Scope::Window, {}, {}, setPlanFlag<&PlanOptions::neverWorse>},
    {"--stats", {},
     "nach dem Sortieren eine Zeile auf stdout: \"Leerweg vorher: A, nachher: B, Ersparnis: C "
     "%\"",
     Kind::Setting, Scope::Window, {}, {}, setFlag<&BatchOptions::stats>},
    {"--help", {}, "diese Hilfe zeigen", Kind::Help},
    {"--version", {}, "die Version zeigen", Kind::Version},
    {"--", {}, "Ende der Optionen", Kind::EndOfOptions},
};

} // namespace

// The span refers to the static table, so it and the rows' views stay valid for the whole run.
std::span<const OptionRow> optionTable()
{
    return rows;
}

// The name must match in full: "--zoom=200" or a shortened "--prev" finds no row. The pointer
// leads into the static table, so the caller must not free it.
const OptionRow *findOption(std::string_view name)
{
    const auto it =
        std::find_if(std::begin(rows), std::end(rows), [&](const OptionRow &r) { return r.name == name; });
    return it == std::end(rows) ? nullptr : &*it;
}
