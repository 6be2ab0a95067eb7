#include "messages.h"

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
    case SortError::None:
        break;
    }
    return "";
}
