/*
 * Keeps each thread's arc point caches, one whole or one split among bands, alive between redraws.
 */
#include "arcpointcache.h"

namespace preview {

namespace {

constexpr std::size_t cacheEntries = std::size_t(1) << 17;

} // namespace

ArcPointCache &arcCache()
{
    thread_local ArcPointCache cache(cacheEntries);
    return cache;
}

std::vector<std::unique_ptr<ArcPointCache>> &bandArcCaches(int count)
{
    thread_local std::vector<std::unique_ptr<ArcPointCache>> caches;
    // Another count drops all cached arcs; the entries are then shared out anew, 4096 each for 32
    // bands.
    if (caches.size() != static_cast<std::size_t>(count)) {
        caches.clear();
        const std::size_t share = cacheEntries / static_cast<std::size_t>(count);
        for (int k = 0; k < count; ++k)
            caches.push_back(std::make_unique<ArcPointCache>(share));
    }
    return caches;
}

} // namespace preview
