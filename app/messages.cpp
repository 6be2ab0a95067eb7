/*
 * Builds the German text shown to the user for a failed sort, a refused option and the travel
 * statistics. The first two hand out string literals, which the caller must not free, while the
 * statistics line is assembled anew from the two lengths.
 */
#include "messages.h"

#include "dxfnumber.h"

#include <cstdio>

const char *sortErrorText(SortError error)
{
    switch (error) {
    case SortError::OpenInput:
        return "Konnte folgende Datei nicht öffnen: ";
    case SortError::CreateOutput:
        return "Konnte folgende Datei nicht erstellen: ";
    case SortError::ReadInput:
        return "Konnte folgende Datei nicht lesen: ";
    case SortError::WriteOutput:
        return "Konnte folgende Datei nicht schreiben: ";
    case SortError::BlockCycle:
        return "Ein Block fügt sich selbst ein (direkt oder über andere Blöcke), die Blöcke "
               "werden nicht sortiert: ";
    case SortError::None:
        break;
    }
    // Reached for None, so the caller gets an empty string and not a null pointer.
    return "";
}

const char *improveNeedsLastPartText()
{
    return "Die Option --improve gilt nur mit Kriterium 1";
}

std::string travelStatsLine(long double before, long double after, std::string_view decimalPoint)
{
    // Without travel before the sort there is nothing to divide by, so the saving is 0. From 200
    // to 150 it is 25.
    const long double saving = before > 0 ? (before - after) / before * 100 : 0;
    auto format = [&](long double v, int decimals) {
        char text[64];
        formatInCLocale(text, sizeof text, "%.*Lf", decimals, v);
        std::string s(text);
        // A saving that rounds to zero from below is no loss: never "-0.0".
        if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
        if (const auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, decimalPoint);
        return s;
    };
    return "Leerweg vorher: " + format(before, 2) + ", nachher: " + format(after, 2) +
           ", Ersparnis: " + format(saving, 1) + " %";
}
