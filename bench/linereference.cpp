/*
 * Computes the length of the moves between lines for a good cutting order, without the lines' own
 * lengths. Line ends are numbered so that e / 2 is the line and e ^ 1 its other end. A grid first
 * serves a greedy pass that fills entry, the end by which each line is entered; a second grid then
 * supplies the near neighbours for the 2-opt pass, which improves entry in place.
 */
#include "linereference.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

struct P {
    double x, y;
};

double d(P a, P b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A grid of the line ends, 2 k the start of line k and 2 k + 1 its end.
struct EndGrid {
    double cell;
    std::unordered_map<long long, std::vector<int>> cells;
    // Cell (2, 5) becomes 2000011. Keys stay distinct while the cy values span less than 1000003.
    static long long key(long long cx, long long cy) { return cx * 1000003LL + cy; }
    long long cx(double x) const { return static_cast<long long>(std::floor(x / cell)); }
    void add(int e, P p) { cells[key(cx(p.x), cx(p.y))].push_back(e); }
    // The end must be in the grid and p must be the point it was added with, or the search looks
    // in the wrong cell.
    void remove(int e, P p)
    {
        auto &v = cells[key(cx(p.x), cx(p.y))];
        v.erase(std::find(v.begin(), v.end(), e));
    }
    // The k nearest ends to q, by rings until the ring's gap is beyond the k-th.
    template <class Ends> std::vector<int> nearest(P q, std::size_t k, const Ends &ends, long long most) const
    {
        std::vector<std::pair<double, int>> found;
        const long long qx = cx(q.x), qy = cx(q.y);
        for (long long r = 0; r <= most; ++r) {
            for (long long x = qx - r; x <= qx + r; ++x)
                for (long long y = qy - r; y <= qy + r; ++y) {
                    // Only the border of the square is new; the inner cells were read in earlier
                    // rings, and reading them again would list ends twice.
                    if (std::max(std::llabs(x - qx), std::llabs(y - qy)) != r) continue;
                    auto it = cells.find(key(x, y));
                    if (it == cells.end()) continue;
                    for (int e : it->second)
                        found.push_back({d(q, ends(e)), e});
                }
            if (found.size() >= k) {
                std::sort(found.begin(), found.end());
                // Ends not yet seen lie beyond ring r, at least r cells away, so a k-th distance
                // within that cannot be beaten.
                if (found[k - 1].first <= static_cast<double>(r) * cell) break;
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<int> out;
        for (std::size_t i = 0; i < found.size() && i < k; ++i)
            out.push_back(found[i].second);
        return out;
    }
};

} // namespace

double referenceLineTravel(const std::vector<RefLine> &lines, double sx, double sy)
{
    const int n = static_cast<int>(lines.size());
    if (n == 0) return 0;
    auto endAt = [&](int e) {
        const RefLine &l = lines[static_cast<std::size_t>(e / 2)];
        return e % 2 ? P{l.x1, l.y1} : P{l.x0, l.y0};
    };
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int e = 0; e < 2 * n; ++e) {
        const P p = endAt(e);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Sized for about one end a cell: 500 lines over 1000 x 500 give sqrt(500000 / 1000), about
    // 22.4.
    EndGrid grid{std::max(1e-9, std::sqrt((maxX - minX) * (maxY - minY) / (2.0 * n))), {}};
    for (int e = 0; e < 2 * n; ++e)
        grid.add(e, endAt(e));
    const long long most = 4 + static_cast<long long>(std::max(maxX - minX, maxY - minY) / grid.cell);
    // Greedy with flipping: the nearest free end is the next entry.
    std::vector<int> entry; // the end each line is entered by, in cut order
    P at{sx, sy};
    for (int step = 0; step < n; ++step) {
        const int e = grid.nearest(at, 1, endAt, most).front();
        entry.push_back(e);
        grid.remove(e, endAt(e));
        // Both ends go, so the line cannot be chosen again; the tool leaves by the end it did not
        // enter.
        grid.remove(e ^ 1, endAt(e ^ 1));
        at = endAt(e ^ 1);
    }
    // 2-opt with flips over the nearest ends: reversing places a + 1 .. b turns each round.
    EndGrid all{grid.cell, {}};
    // The greedy pass has emptied the first grid, so the ends are entered afresh.
    for (int e = 0; e < 2 * n; ++e)
        all.add(e, endAt(e));
    std::vector<std::vector<int>> near(static_cast<std::size_t>(2 * n));
    for (int e = 0; e < 2 * n; ++e)
        near[static_cast<std::size_t>(e)] = all.nearest(endAt(e), 9, endAt, most);
    std::vector<int> place(static_cast<std::size_t>(n));
    auto exitOf = [&](int k) { return endAt(entry[static_cast<std::size_t>(k)] ^ 1); };
    auto entryOf = [&](int k) { return endAt(entry[static_cast<std::size_t>(k)]); };
    for (bool gained = true; gained;) {
        gained = false;
        for (int k = 0; k < n; ++k)
            place[static_cast<std::size_t>(entry[static_cast<std::size_t>(k)] / 2)] = k;
        for (int a = 0; a + 1 < n; ++a) {
            const int exitEnd = entry[static_cast<std::size_t>(a)] ^ 1;
            for (int q : near[static_cast<std::size_t>(exitEnd)]) {
                const int b = place[static_cast<std::size_t>(q / 2)];
                // q must be the exit of place b, beyond a.
                if (b <= a + 1 || (entry[static_cast<std::size_t>(b)] ^ 1) != q) continue;
                // Only the links at the two borders change. Those inside the reversed run keep
                // their length, being walked backwards. When b is the last place there is no link
                // after it, as the path stays open.
                const double before = d(exitOf(a), entryOf(a + 1)) + (b + 1 < n ? d(exitOf(b), entryOf(b + 1)) : 0);
                const double after = d(exitOf(a), exitOf(b)) + (b + 1 < n ? d(entryOf(a + 1), entryOf(b + 1)) : 0);
                // The margin keeps rounding errors from passing as gains and repeating the passes
                // endlessly.
                if (after < before - 1e-9) {
                    std::reverse(entry.begin() + a + 1, entry.begin() + b + 1);
                    for (int k = a + 1; k <= b; ++k) {
                        // place is updated at once because the remaining neighbours of this exit
                        // are looked up in it. Place a itself is untouched, so exitEnd stays
                        // valid.
                        entry[static_cast<std::size_t>(k)] ^= 1;
                        place[static_cast<std::size_t>(entry[static_cast<std::size_t>(k)] / 2)] = k;
                    }
                    gained = true;
                }
            }
        }
    }
    // Counts the way from the start point to the first entry, but no way back.
    double travel = d({sx, sy}, entryOf(0));
    for (int k = 1; k < n; ++k)
        travel += d(exitOf(k - 1), entryOf(k));
    return travel;
}
