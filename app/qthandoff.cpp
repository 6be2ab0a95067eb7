/*
 * Judges by the locale variables whether numbers are plain C, and replaces the running process
 * with the Qt program beside it. The two jobs share no state.
 */
#include "qthandoff.h"

#include "batchcommand.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

bool isPlainCLocaleName(std::string_view name)
{
    if (name.empty() || name == "C" || name == "POSIX") return true;
    // A codeset changes the characters, not the numbers; a modifier might.
    return name.size() > 2 && name.substr(0, 2) == "C." && name.find('@') == name.npos;
}

bool numbersArePlainC()
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && !isPlainCLocaleName(value)) return false;
    }
    return true;
}

int handOverToQt(char **argv)
{
    // Beside this program's own file: never a path from the environment.
    std::string self(PATH_MAX, '\0');
    // readlink adds no terminator and cuts silently, so a length equal to the buffer's size counts
    // as failure.
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    std::string program(qtProgramName);
    if (length > 0 && static_cast<std::size_t>(length) < self.size()) {
        self.resize(static_cast<std::size_t>(length));
        program = self.substr(0, self.rfind('/') + 1) + program;
        execv(program.c_str(), argv);
    }
    // Reached only on failure, because a successful execv does not return.
    std::fprintf(stderr, "Konnte das Programm nicht starten: %s\n", program.c_str());
    return exitFileFailed;
}
