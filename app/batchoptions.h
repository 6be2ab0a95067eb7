#pragma once

#include "planoptions.h"

#include <span>
#include <string>
#include <string_view>

// Which numbers the picture of --preview shows.
enum class PreviewNumbers { New, Old, None };

// What the options before EINGABE set.
struct BatchOptions {
    std::string preview; // --preview: where the PNG goes; empty for none
    int zoom = 100;      // --zoom, 1..10000
    PreviewNumbers numbers = PreviewNumbers::New;

    PlanOptions plan;    // --inner-first, --improve, --by-layer, --layers, --never-worse
    bool stats = false;  // --stats: the travel before and after on stdout
    bool travel = false; // --travel: travel moves in the preview
};

// One option as the parser, --help, the man page and the bash completion know it.
struct OptionRow {
    enum class Kind { Setting, Help, Version, EndOfOptions };
    // Where a setting applies: Window ones also to the window's sorts, Picture ones only
    // with --preview, Batch ones only to a sort from the command line.
    enum class Scope { Batch, Window, Picture };

    std::string_view name;      // "--zoom"
    std::string_view valueName; // the value's name in the help, "N"; empty for a switch
    std::string_view help;      // its explanation in --help and the man page
    Kind kind = Kind::Setting;
    Scope scope = Scope::Batch;
    // What the completion offers for the value: files ending in filesEnding, or these words.
    std::string_view filesEnding = {};
    std::string_view words = {};
    // Sets what the option asks for; returns the German error, empty when the value is good.
    std::string (*apply)(BatchOptions &, const std::string &value) = nullptr;

    bool takesValue() const { return !valueName.empty(); }
};

// Every option, in the order --help lists them.
std::span<const OptionRow> optionTable();

// The row of that option name; null for an unknown one.
const OptionRow *findOption(std::string_view name);
