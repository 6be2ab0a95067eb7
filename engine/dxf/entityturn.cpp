#include "entityturn.h"

#include "pair.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// One pair as it stands: both lines with their CR LF, and its group code.
struct RawPair {
    std::string_view code, value; // each line without its CR LF
    int group = -1;               // -1 for a code that is not a plain whole number
};

bool splitPairs(std::string_view lines, std::vector<RawPair> &pairs)
{
    auto nextLine = [&](std::string_view &line) {
        const std::size_t lf = lines.find('\n');
        if (lf == std::string_view::npos || lf == 0 || lines[lf - 1] != '\r') return false;
        line = lines.substr(0, lf - 1);
        lines.remove_prefix(lf + 1);
        return true;
    };
    while (!lines.empty()) {
        RawPair p;
        if (!nextLine(p.code) || !nextLine(p.value)) return false;
        const std::string_view t = trim(p.code);
        int g = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), g);
        // As the capture reads codes: "010" is not group 10.
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty() && t[0] != '-' &&
            (t[0] != '0' || t.size() == 1))
            p.group = g;
        pairs.push_back(p);
    }
    return true;
}

// A pair to write: a code and a value as they stand, or changed.
struct OutPair {
    std::string code, value;
};

OutPair same(const RawPair &p) { return {std::string(p.code), std::string(p.value)}; }

// The code line with its group's last digit changed, its spacing kept.
std::string renamed(std::string_view code, char from, char to)
{
    std::string s(code);
    const std::size_t last = s.find_last_not_of(" \t");
    if (last != std::string::npos && s[last] == from) s[last] = to;
    return s;
}

// The value with its sign turned; a zero or a value that is not a number stays.
std::string negated(std::string_view value)
{
    std::string s(value);
    const std::size_t at = s.find_first_not_of(" \t");
    if (at == std::string::npos) return s;
    const std::string_view digits = trim(value);
    double v = 0;
    const char *b = digits.data() + (digits[0] == '+' || digits[0] == '-' ? 1 : 0);
    const auto [end, ec] = std::from_chars(b, digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size() || v == 0) return s;
    if (s[at] == '-')
        s.erase(at, 1);
    else if (s[at] == '+')
        s[at] = '-';
    else
        s.insert(at, 1, '-');
    return s;
}

void append(std::string &out, const OutPair &p)
{
    out += p.code;
    out += "\r\n";
    out += p.value;
    out += "\r\n";
}

// LINE: each of x, y, z of the start trades with the end's.
bool turnLine(const std::vector<RawPair> &pairs, std::string &out)
{
    std::vector<OutPair> w;
    for (const RawPair &p : pairs)
        w.push_back(same(p));
    for (int a : {10, 20, 30}) {
        std::ptrdiff_t s = -1, e = -1;
        for (std::size_t i = 1; i < pairs.size(); ++i) {
            if (pairs[i].group == a && s < 0) s = static_cast<std::ptrdiff_t>(i);
            if (pairs[i].group == a + 1 && e < 0) e = static_cast<std::ptrdiff_t>(i);
        }
        const char from = static_cast<char>('0' + (a % 10)), to = static_cast<char>(from + 1);
        if (s >= 0 && e >= 0)
            std::swap(w[static_cast<std::size_t>(s)].value, w[static_cast<std::size_t>(e)].value);
        else if (s >= 0) // the other end is DXF's default: the group names the other end now
            w[static_cast<std::size_t>(s)].code = renamed(pairs[static_cast<std::size_t>(s)].code, from, to);
        else if (e >= 0)
            w[static_cast<std::size_t>(e)].code = renamed(pairs[static_cast<std::size_t>(e)].code, to, from);
    }
    for (const OutPair &p : w)
        append(out, p);
    return true;
}

bool isSegmentGroup(int g) { return g == 40 || g == 41 || g == 42; }

// One vertex's pairs, [begin, end) of the entity's.
struct Span {
    std::size_t begin = 0, end = 0;
};

// The segment pairs of a vertex turned round: widths swapped, bulge negated.
std::vector<OutPair> turnedSegment(const std::vector<RawPair> &pairs, Span v)
{
    bool start = false, end = false;
    for (std::size_t i = v.begin; i < v.end; ++i) {
        start = start || pairs[i].group == 40;
        end = end || pairs[i].group == 41;
    }
    std::vector<OutPair> seg;
    std::ptrdiff_t s = -1, e = -1;
    for (std::size_t i = v.begin; i < v.end; ++i) {
        const RawPair &p = pairs[i];
        if (!isSegmentGroup(p.group)) continue;
        OutPair o = same(p);
        if (p.group == 42) o.value = negated(p.value);
        if (p.group == 40 && s < 0) s = static_cast<std::ptrdiff_t>(seg.size());
        if (p.group == 41 && e < 0) e = static_cast<std::ptrdiff_t>(seg.size());
        seg.push_back(std::move(o));
    }
    if (start && end)
        std::swap(seg[static_cast<std::size_t>(s)].value, seg[static_cast<std::size_t>(e)].value);
    else if (start)
        seg[static_cast<std::size_t>(s)].code = renamed(seg[static_cast<std::size_t>(s)].code, '0', '1');
    else if (end)
        seg[static_cast<std::size_t>(e)].code = renamed(seg[static_cast<std::size_t>(e)].code, '1', '0');
    return seg;
}

// Vertex v's own pairs with the segment pairs given in place of its own: where its first
// stood, else after its last coordinate.
void appendWithSegment(const std::vector<RawPair> &pairs, Span v,
                       const std::vector<OutPair> &seg, std::string &out)
{
    std::size_t at = v.end;
    for (std::size_t i = v.begin; i < v.end; ++i)
        if (isSegmentGroup(pairs[i].group)) {
            at = i;
            break;
        }
    if (at == v.end)
        for (std::size_t i = v.begin; i < v.end; ++i)
            if (const int g = pairs[i].group; g == 10 || g == 20 || g == 30 || g == 91) at = i + 1;
    for (std::size_t i = v.begin; i <= v.end; ++i) {
        if (i == at)
            for (const OutPair &p : seg)
                append(out, p);
        if (i < v.end && !isSegmentGroup(pairs[i].group)) append(out, same(pairs[i]));
    }
}

// The vertices in their new order: reversed, each given the turned segment of the vertex
// before it in the old order (the segment that now leaves it), or rotated to start at k.
void writeVertices(const std::vector<RawPair> &pairs, const std::vector<Span> &vs,
                   std::int32_t turn, std::string &out)
{
    const std::size_t n = vs.size();
    for (std::size_t j = 0; j < n; ++j) {
        if (turn == turnReversed) {
            const std::size_t v = n - 1 - j;
            const std::size_t donor = (v + n - 1) % n;
            appendWithSegment(pairs, vs[v], turnedSegment(pairs, vs[donor]), out);
        } else {
            const Span v = vs[(j + static_cast<std::size_t>(turn)) % n];
            for (std::size_t i = v.begin; i < v.end; ++i)
                append(out, same(pairs[i]));
        }
    }
}

bool turnVertices(const std::vector<RawPair> &pairs, const std::vector<Span> &vs,
                  std::int32_t turn, std::string &out)
{
    if (vs.size() < 2 || (turn > 0 && static_cast<std::size_t>(turn) >= vs.size())) return false;
    for (std::size_t i = 0; i < vs.front().begin; ++i)
        append(out, same(pairs[i]));
    writeVertices(pairs, vs, turn, out);
    for (std::size_t i = vs.back().end; i < pairs.size(); ++i)
        append(out, same(pairs[i]));
    return true;
}

bool isLwVertexGroup(int g)
{
    return g == 20 || g == 30 || g == 40 || g == 41 || g == 42 || g == 91;
}

// LWPOLYLINE: a vertex is a 10 and the 20, 30, 40, 41, 42 and 91 after it; the vertices
// must follow one another.
bool turnLwPolyline(const std::vector<RawPair> &pairs, std::int32_t turn, std::string &out)
{
    std::vector<Span> vs;
    for (std::size_t i = 1; i < pairs.size();) {
        if (pairs[i].group != 10) {
            ++i;
            continue;
        }
        if (!vs.empty() && vs.back().end != i) return false;
        Span v{i, i + 1};
        while (v.end < pairs.size() && isLwVertexGroup(pairs[v.end].group))
            ++v.end;
        vs.push_back(v);
        i = v.end;
    }
    return turnVertices(pairs, vs, turn, out);
}

// POLYLINE: each VERTEX block, from its 0/VERTEX up to the next group 0.
bool turnPolyline(const std::vector<RawPair> &pairs, std::int32_t turn, std::string &out)
{
    std::vector<Span> vs;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (pairs[i].group != 0) continue;
        if (!vs.empty() && vs.back().end == 0) vs.back().end = i;
        if (trim(pairs[i].value) != "VERTEX") break;
        if (!vs.empty() && vs.back().end != i) return false;
        vs.push_back({i, 0});
    }
    // A POLYLINE without SEQEND: its last VERTEX runs to the end of its lines.
    if (!vs.empty() && vs.back().end == 0) vs.back().end = pairs.size();
    // The capture counts a VERTEX's point by its group 10: a block holds one.
    for (const Span &v : vs)
        if (std::count_if(pairs.begin() + static_cast<std::ptrdiff_t>(v.begin),
                          pairs.begin() + static_cast<std::ptrdiff_t>(v.end),
                          [](const RawPair &p) { return p.group == 10; }) != 1)
            return false;
    return turnVertices(pairs, vs, turn, out);
}

bool readNumber(std::string_view value, double &v)
{
    const std::string_view t = trim(value);
    if (t.empty()) return false;
    const char *b = t.data() + (t[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(b, t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size();
}

// SPLINE, open: control points with their weights and fit points in the other order, the
// knot vector mirrored about zero (each knot its sign turned), the start and end tangents swapped
// and negated.
// Each list's pairs are rewritten in their own places, so every point must have the same
// groups, and every number must read.
bool turnSpline(const std::vector<RawPair> &pairs, std::string &out)
{
    std::vector<OutPair> w;
    for (const RawPair &p : pairs)
        w.push_back(same(p));
    // The places of each repeated group, in order.
    auto placesOf = [&](int g) {
        std::vector<std::size_t> at;
        for (std::size_t i = 1; i < pairs.size(); ++i)
            if (pairs[i].group == g) at.push_back(i);
        return at;
    };
    // Every moved number must read: the capture skips one that does not, and a y after it
    // would then go to another point.
    for (int g : {10, 20, 30, 11, 21, 31, 41})
        for (std::size_t at : placesOf(g)) {
            double v = 0;
            if (!readNumber(pairs[at].value, v)) return false;
        }
    auto reverseValues = [&](const std::vector<std::size_t> &at) {
        for (std::size_t k = 0; k < at.size(); ++k)
            w[at[k]].value = std::string(pairs[at[at.size() - 1 - k]].value);
    };
    for (int first : {10, 11}) {
        const std::vector<std::size_t> xs = placesOf(first), ys = placesOf(first + 10),
                                       zs = placesOf(first + 20);
        if ((!ys.empty() && ys.size() != xs.size()) || (!zs.empty() && zs.size() != xs.size()))
            return false;
        // The capture gives a y or z to the point of the x before it: each must follow its
        // own x, before the next one, or the values would move to other points.
        auto own = [&](const std::vector<std::size_t> &at) {
            for (std::size_t k = 0; k < at.size(); ++k)
                if (at[k] < xs[k] || (k + 1 < xs.size() && at[k] > xs[k + 1])) return false;
            return true;
        };
        if (!own(ys) || !own(zs)) return false;
        reverseValues(xs), reverseValues(ys), reverseValues(zs);
    }
    reverseValues(placesOf(41));
    // The knots mirrored about zero, by their signs alone: turned twice, every text is back.
    const std::vector<std::size_t> knots = placesOf(40);
    for (std::size_t i = 0; i < knots.size(); ++i) {
        double k = 0;
        if (!readNumber(pairs[knots[i]].value, k)) return false;
        w[knots[i]].value = negated(pairs[knots[knots.size() - 1 - i]].value);
    }
    // Tangents: the start's becomes the end's, pointing the other way.
    for (int a : {12, 22, 32}) {
        const std::vector<std::size_t> s = placesOf(a), e = placesOf(a + 1);
        if (s.size() > 1 || e.size() > 1) return false;
        double v = 0;
        if ((!s.empty() && !readNumber(pairs[s[0]].value, v)) ||
            (!e.empty() && !readNumber(pairs[e[0]].value, v)))
            return false;
        const char from = static_cast<char>('0' + (a % 10)), to = static_cast<char>(from + 1);
        if (!s.empty() && !e.empty()) {
            w[s[0]].value = negated(pairs[e[0]].value);
            w[e[0]].value = negated(pairs[s[0]].value);
        } else if (!s.empty()) {
            w[s[0]].code = renamed(pairs[s[0]].code, from, to);
            w[s[0]].value = negated(pairs[s[0]].value);
        } else if (!e.empty()) {
            w[e[0]].code = renamed(pairs[e[0]].code, to, from);
            w[e[0]].value = negated(pairs[e[0]].value);
        }
    }
    for (const OutPair &p : w)
        append(out, p);
    return true;
}

} // namespace

bool turnEntityLines(std::string_view lines, EntityKind kind, std::int32_t turn, std::string &out)
{
    if (turn == turnAsWritten) return false;
    std::vector<RawPair> pairs;
    if (!splitPairs(lines, pairs) || pairs.empty()) return false;
    std::string turned;
    turned.reserve(lines.size() + 16);
    bool ok = false;
    switch (kind) {
    case EntityKind::Line:
        ok = turn == turnReversed && turnLine(pairs, turned);
        break;
    case EntityKind::LwPolyline:
        ok = turnLwPolyline(pairs, turn, turned);
        break;
    case EntityKind::Polyline:
        ok = turnPolyline(pairs, turn, turned);
        break;
    case EntityKind::Spline:
        ok = turn == turnReversed && turnSpline(pairs, turned);
        break;
    default:
        break;
    }
    if (ok) out = std::move(turned);
    return ok;
}
