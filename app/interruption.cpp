/*
 * A single handler serves the four signals: it cleans up first, and the signal it raises again
 * stays pending until it returns, then ends the process.
 */
#include "interruption.h"

#include "outputfile.h"

#include <csignal>

namespace {

void onTerminatingSignal(int signal)
{
    OutputFile::removePendingTemporary();
    std::raise(signal); // SA_RESETHAND restored the default action
}

} // namespace

void removeTemporaryOnSignals()
{
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}
