#pragma once

#include <functional>

// Calls draw(k) once for every k in [0, count), on the calling thread and on helper threads
// kept for the purpose, one a usable core in all (helpersBeside); returns
// when every call has returned. Participant p takes bands p, p + P, ... first, so that a
// repeated redraw finds its bands on the thread that drew them last. When the helpers are
// busy with another caller or cannot be started, the calling thread does it all. The first
// exception a call throws is rethrown here once all are done; none leaves a helper.
void runBands(int count, const std::function<void(int)> &draw);

// The number of threads runBands() would use now: 1 without helpers.
int bandThreads();
