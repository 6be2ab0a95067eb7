#include "qthandoff.h"

#include "batchcommand.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// folder with a relative path after it, its leading ".." steps taken off the folder.
std::string below(std::string folder, std::string_view relative)
{
    while (relative.substr(0, 3) == "../" || relative == "..") {
        folder.resize(std::min(folder.size(), folder.rfind('/')));
        relative.remove_prefix(std::min<std::size_t>(3, relative.size()));
    }
    return relative.empty() ? folder : folder + "/" + std::string(relative);
}

} // namespace

int handOverToQt(char **argv)
{
    // From this program's own file: never a path from the environment.
    std::string self(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    std::string failed(qtProgramName);
    if (length > 0 && static_cast<std::size_t>(length) < self.size()) {
        self.resize(static_cast<std::size_t>(length));
        const std::string folder = self.substr(0, self.rfind('/'));
        // A build tree has it beside this program, an installed one under libexec.
        bool found = false;
        for (const std::string &in : {folder, below(folder, qtProgramFromBin)}) {
            const std::string program = in + "/" + std::string(qtProgramName);
            execv(program.c_str(), argv);
            // The one that is there but would not start is the one to name.
            if (!found) failed = program;
            found = found || errno != ENOENT;
        }
    }
    std::fprintf(stderr, "Konnte das Programm nicht starten: %s\n", failed.c_str());
    return exitFileFailed;
}
