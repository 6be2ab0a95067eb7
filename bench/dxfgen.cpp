/*
 * Generates DXF drawings from a count and a seed. Each public function seeds one Scatter and hands
 * writeDxf a body. writeDxf opens the file, writes the header and tables, runs the body inside the
 * ENTITIES section and reports whether the writes and the close succeeded. The bodies draw random
 * numbers and pass them on as group code and value pairs to DxfWriter, which buffers the text and
 * numbers the handles. Draws share one generator, so adding, removing or moving one changes the
 * output that follows for the same seed.
 */
#include "dxfgen.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr double sheetWidth = 3000, sheetHeight = 1500;
constexpr const char *modelSpace = "1F"; // owner handle of every entity

// Collects the text in memory and writes it out in large blocks. The FILE is borrowed: the writer
// never closes it, and it has to stay open until the writer is destroyed, because the destructor
// flushes.
class DxfWriter {
public:
    explicit DxfWriter(std::FILE *file) : file_(file) { buf_.reserve(capacity); }
    ~DxfWriter() { flush(); }

    // Covers only what has been flushed so far, so call flush() before relying on it.
    bool ok() const { return ok_; }

    // Group code right-aligned in three columns, as CAD programs write it.
    void code(int group)
    {
        char text[8];
        auto [end, ec] = std::to_chars(text, text + sizeof text, group);
        (void)ec;
        // Pads to three columns: 8 gets two blanks, 62 gets one and 330 none.
        for (std::ptrdiff_t pad = 3 - (end - text); pad > 0; --pad)
            buf_.push_back(' ');
        buf_.insert(buf_.end(), text, end);
        crlf();
    }
    void pair(int group, std::string_view value)
    {
        code(group);
        buf_.insert(buf_.end(), value.begin(), value.end());
        crlf();
    }
    // Fixed notation, so no exponent ever appears; 12.5 is written as 12.500 with the default
    // decimals.
    void pair(int group, double value, int decimals = 3)
    {
        code(group);
        char text[64];
        auto [end, ec] =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        (void)ec;
        buf_.insert(buf_.end(), text, end);
        crlf();
    }
    // Has a name of its own because an int given to pair() would convert to double and come out as
    // 4.000 instead of 4.
    void pairInt(int group, long long value)
    {
        code(group);
        char text[24];
        auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        (void)ec;
        buf_.insert(buf_.end(), text, end);
        crlf();
    }
    // Group 5 with the next handle, in upper-case hex.
    void handle()
    {
        code(5);
        char text[24];
        auto [end, ec] = std::to_chars(text, text + sizeof text, nextHandle_++, 16);
        (void)ec;
        // std::to_chars writes hex digits in lower case, so a to f are raised here.
        for (char *c = text; c != end; ++c)
            if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
        buf_.insert(buf_.end(), text, end);
        crlf();
    }
    unsigned long long nextHandle() const { return nextHandle_; }

    // Start of an entity: kind, handle, owner, layer and the entity subclass.
    void entity(std::string_view kind, std::string_view layer, std::string_view subclass)
    {
        pair(0, kind);
        handle();
        pair(330, modelSpace);
        pair(100, "AcDbEntity");
        pair(8, layer);
        // SEQEND passes an empty subclass and so gets no second marker.
        if (!subclass.empty()) pair(100, subclass);
        // Checked once an entity rather than at each pair. The 4096 bytes left over hold the rest
        // of the entity's lines, so the buffer normally stays within its reserved size; a longer
        // entity would only make the vector grow.
        if (buf_.size() > capacity - 4096) flush();
    }

    void flush()
    {
        if (buf_.empty()) return;
        // A short write is remembered for good in ok_. The buffer is emptied all the same, so the
        // caller can carry on and ask once at the end.
        if (std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) ok_ = false;
        buf_.clear();
    }

private:
    void crlf()
    {
        buf_.push_back('\r');
        buf_.push_back('\n');
    }

    static constexpr std::size_t capacity = 4u << 20;
    std::FILE *file_;
    std::vector<char> buf_;
    // Starts above the fixed handles used for the layer table, its layers and the owner (2, 10 to
    // 12 and 1F), so entity handles cannot collide with them.
    unsigned long long nextHandle_ = 0x100;
    bool ok_ = true;
};

// Comes before the entities, so nothing here can depend on what the body writes: the extents are
// the fixed sheet size, and the handle seed is worked out from the count alone.
void writeHeader(DxfWriter &w, std::size_t entities)
{
    w.pair(0, "SECTION");
    w.pair(2, "HEADER");
    w.pair(9, "$ACADVER");
    w.pair(1, "AC1015");
    w.pair(9, "$INSUNITS");
    w.pairInt(70, 4);
    w.pair(9, "$EXTMIN");
    w.pair(10, 0.0, 1);
    w.pair(20, 0.0, 1);
    w.pair(30, 0.0, 1);
    w.pair(9, "$EXTMAX");
    w.pair(10, sheetWidth, 1);
    w.pair(20, sheetHeight, 1);
    w.pair(30, 0.0, 1);
    // One handle per entity and vertex stays below this seed.
    w.pair(9, "$HANDSEED");
    // Eight handles are allowed for each entity. The most one takes is six, a POLYLINE with four
    // vertices and its SEQEND. For 100 entities the seed is 256 + 800 = 1056, written as 420.
    char seed[24];
    auto [end, ec] = std::to_chars(seed, seed + sizeof seed, 0x100 + entities * 8, 16);
    (void)ec;
    for (char *c = seed; c != end; ++c)
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    w.pair(5, std::string_view(seed, static_cast<std::size_t>(end - seed)));
    w.pair(0, "ENDSEC");

    w.pair(0, "SECTION");
    w.pair(2, "TABLES");
    w.pair(0, "TABLE");
    w.pair(2, "LAYER");
    w.pair(5, "2");
    w.pair(330, "0");
    w.pair(100, "AcDbSymbolTable");
    // The number of layers in the array below; keep the two in step. Each layer names handle 2,
    // the table itself, as its owner.
    w.pairInt(70, 3);
    const struct {
        const char *name, *handle;
        int colour;
    } layers[] = {{"0", "10", 7}, {"CUT", "11", 1}, {"MARK", "12", 3}};
    for (const auto &layer : layers) {
        w.pair(0, "LAYER");
        w.pair(5, layer.handle);
        w.pair(330, "2");
        w.pair(100, "AcDbSymbolTableRecord");
        w.pair(100, "AcDbLayerTableRecord");
        w.pair(2, layer.name);
        w.pairInt(70, 0);
        w.pairInt(62, layer.colour);
        w.pair(6, "CONTINUOUS");
    }
    w.pair(0, "ENDTAB");
    w.pair(0, "ENDSEC");
}

// Source of all random values. The mt19937_64 sequence is fixed by the C++ standard but the
// distributions are not, so another standard library may give a different drawing for the same
// seed.
class Scatter {
public:
    explicit Scatter(std::uint64_t seed) : rng_(seed) {}
    double uniform(double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    std::mt19937_64 rng_;
};

void writeEntities(DxfWriter &w, std::size_t entities, Scatter &rnd)
{
    for (std::size_t i = 0; i < entities; ++i) {
        double x = rnd.uniform(0, sheetWidth), y = rnd.uniform(0, sheetHeight);
        // Every fifth entity goes to MARK: indices 4, 9, 14 and so on.
        const char *layer = (i % 5 == 4) ? "MARK" : "CUT";
        // Mostly lines and circles, as in cut sheets; a few of every other kind.
        int kind = rnd.whole(0, 99);
        // Out of 100 draws on average 52 are LINEs, 22 CIRCLEs, 12 ARCs, 11 LWPOLYLINEs and 3
        // POLYLINEs.
        if (kind < 52) {
            w.entity("LINE", layer, "AcDbLine");
            w.pair(10, x);
            w.pair(20, y);
            w.pair(30, 0.0, 1);
            w.pair(11, x + rnd.uniform(-40, 40));
            w.pair(21, y + rnd.uniform(-40, 40));
            w.pair(31, 0.0, 1);
        } else if (kind < 74) {
            w.entity("CIRCLE", layer, "AcDbCircle");
            w.pair(10, x);
            w.pair(20, y);
            w.pair(30, 0.0, 1);
            w.pair(40, rnd.uniform(1, 25));
        } else if (kind < 86) {
            w.entity("ARC", layer, "AcDbCircle");
            w.pair(10, x);
            w.pair(20, y);
            w.pair(30, 0.0, 1);
            w.pair(40, rnd.uniform(1, 25));
            // An ARC is a circle part followed by an arc part, so this marker must stand between
            // the radius and the angles.
            w.pair(100, "AcDbArc");
            // The two angles are drawn independently. A start above the end is still a valid arc,
            // running counter-clockwise through 0 degrees.
            w.pair(50, rnd.uniform(0, 360));
            w.pair(51, rnd.uniform(0, 360));
        } else if (kind < 97) {
            // Drawn before the entity starts because group 90 states the vertex count ahead of the
            // vertices.
            int vertices = rnd.whole(3, 5);
            w.entity("LWPOLYLINE", layer, "AcDbPolyline");
            w.pairInt(90, vertices);
            w.pairInt(70, rnd.whole(0, 1));
            for (int v = 0; v < vertices; ++v) {
                w.pair(10, x + rnd.uniform(-30, 30));
                w.pair(20, y + rnd.uniform(-30, 30));
            }
        } else {
            int vertices = rnd.whole(2, 4);
            w.entity("POLYLINE", layer, "AcDb2dPolyline");
            // Announces that VERTEX entities follow; the SEQEND after the loop closes the list.
            // Each of them takes a handle of its own.
            w.pairInt(66, 1);
            w.pair(10, 0.0, 1);
            w.pair(20, 0.0, 1);
            w.pair(30, 0.0, 1);
            w.pairInt(70, rnd.whole(0, 1));
            for (int v = 0; v < vertices; ++v) {
                w.entity("VERTEX", layer, "AcDbVertex");
                w.pair(100, "AcDb2dVertex");
                w.pair(10, x + rnd.uniform(-30, 30));
                w.pair(20, y + rnd.uniform(-30, 30));
                w.pair(30, 0.0, 1);
            }
            w.entity("SEQEND", layer, "");
        }
    }
}

// Circles with centres uniform in a square of side `side`, radius 1 to 5.
void writeCircles(DxfWriter &w, std::size_t entities, double side, Scatter &rnd)
{
    for (std::size_t i = 0; i < entities; ++i) {
        const double x = rnd.uniform(0, side), y = rnd.uniform(0, side);
        w.entity("CIRCLE", "CUT", "AcDbCircle");
        w.pair(10, x);
        w.pair(20, y);
        w.pair(30, 0.0, 1);
        w.pair(40, rnd.uniform(1, 5));
    }
}

// One piece of an exploded plate: a LINE from a to b, or an ARC counter-clockwise.
struct PlatePiece {
    bool arc;
    double x0, y0, x1, y1;        // a LINE's ends
    double cx, cy, r, a0, a1;     // an ARC
};

// The pieces of plate k of a sheet: an 80 x 50 outline with rounded corners, two round holes
// and a square one, every piece as drawn in an exploded drawing.
void platePieces(double x, double y, std::vector<PlatePiece> &out)
{
    // Appends 16 pieces to out without clearing it: eight for the outline, four half circles and
    // four sides of the square hole. writePlateSheet counts on that 16, and writeWhole repeats
    // these measurements, so change them together.
    constexpr double w = 80, h = 50, r = 5;
    auto line = [&](double x0, double y0, double x1, double y1) {
        out.push_back({false, x0, y0, x1, y1, 0, 0, 0, 0, 0});
    };
    auto arc = [&](double cx, double cy, double radius, double a0, double a1) {
        out.push_back({true, 0, 0, 0, 0, cx, cy, radius, a0, a1});
    };
    // The outline runs counter-clockwise and each piece ends where the next begins. With the plate
    // at the origin, the first line ends at (75, 0), the arc around (75, 5) leads to (80, 5), and
    // the next line starts there.
    line(x + r, y, x + w - r, y);
    arc(x + w - r, y + r, r, 270, 360);
    line(x + w, y + r, x + w, y + h - r);
    arc(x + w - r, y + h - r, r, 0, 90);
    line(x + w - r, y + h, x + r, y + h);
    arc(x + r, y + h - r, r, 90, 180);
    line(x, y + h - r, x, y + r);
    arc(x + r, y + r, r, 180, 270);
    for (double hx : {x + 18, x + 40}) { // round holes, two half circles each
        arc(hx, y + 25, 6, 0, 180);
        arc(hx, y + 25, 6, 180, 360);
    }
    const double sx = x + 58, sy = y + 20; // a square hole
    line(sx, sy, sx + 10, sy);
    line(sx + 10, sy, sx + 10, sy + 10);
    line(sx + 10, sy + 10, sx, sy + 10);
    line(sx, sy + 10, sx, sy);
}

// Plates in rows of the sheet, 90 x 60 apart.
void platePlace(std::size_t k, std::size_t plates, double &x, double &y)
{
    // 100 plates give sqrt(150) = 12.2, so 13 columns; plate 27 then lands in column 1 of row 2,
    // at (90, 120). The count must be at least 1, which holds for any k below it.
    const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(plates) * 1.5)));
    x = static_cast<double>(k % columns) * 90;
    y = static_cast<double>(k / columns) * 60;
}

void writeExploded(DxfWriter &w, std::size_t plates, Scatter &rnd)
{
    std::vector<PlatePiece> pieces;
    for (std::size_t k = 0; k < plates; ++k) {
        double x, y;
        platePlace(k, plates, x, y);
        platePieces(x, y, pieces);
    }
    // Fisher-Yates shuffle: each place from the last down swaps with a random one at or before it.
    // Lists of zero or one piece skip the loop.
    for (std::size_t i = pieces.size(); i > 1; --i)
        std::swap(pieces[i - 1], pieces[static_cast<std::size_t>(rnd.whole(0, static_cast<int>(i - 1)))]);
    for (PlatePiece &p : pieces) {
        if (p.arc) {
            w.entity("ARC", "CUT", "AcDbCircle");
            w.pair(10, p.cx);
            w.pair(20, p.cy);
            w.pair(30, 0.0, 1);
            w.pair(40, p.r);
            w.pair(100, "AcDbArc");
            w.pair(50, p.a0);
            w.pair(51, p.a1);
            continue;
        }
        // Half of the LINEs on average swap their ends. The comma keeps both swaps under the if.
        // ARCs are left alone, since DXF always draws them counter-clockwise.
        if (rnd.whole(0, 1)) std::swap(p.x0, p.x1), std::swap(p.y0, p.y1);
        w.entity("LINE", "CUT", "AcDbLine");
        w.pair(10, p.x0);
        w.pair(20, p.y0);
        w.pair(30, 0.0, 1);
        w.pair(11, p.x1);
        w.pair(21, p.y1);
        w.pair(31, 0.0, 1);
    }
}

// The same sheet unexploded: each outline one closed LWPOLYLINE with bulges, round holes CIRCLEs.
void writeWhole(DxfWriter &w, std::size_t plates, Scatter &rnd)
{
    // Each number stands for one part of one plate: item 13 is plate 3, part 1. Part 0 is the
    // outline, 1 and 2 the round holes, 3 the square one.
    std::vector<std::size_t> order(plates * 4);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[static_cast<std::size_t>(rnd.whole(0, static_cast<int>(i - 1)))]);
    // A bulge is the tangent of a quarter of the arc's angle: 90 / 4 = 22.5 degrees gives about
    // 0.414.
    const double bulge = std::tan(std::acos(-1.0) / 8); // a quarter circle
    for (std::size_t item : order) {
        double x, y;
        platePlace(item / 4, plates, x, y);
        switch (item % 4) {
        case 0: {
            // A bulge belongs to the segment that leaves its vertex, so the one at (75, 0) rounds
            // the corner to (80, 5). The last one joins back to the first vertex through the
            // closed flag.
            const double pts[8][3] = {{x + 5, y, 0},      {x + 75, y, bulge},     {x + 80, y + 5, 0},
                                      {x + 80, y + 45, bulge}, {x + 75, y + 50, 0}, {x + 5, y + 50, bulge},
                                      {x, y + 45, 0},     {x, y + 5, bulge}};
            w.entity("LWPOLYLINE", "CUT", "AcDbPolyline");
            w.pairInt(90, 8);
            w.pairInt(70, 1);
            for (const auto &p : pts) {
                w.pair(10, p[0]);
                w.pair(20, p[1]);
                // Straight segments leave group 42 out, as its default is zero. Nine decimals keep
                // the corners close to true quarter circles.
                if (p[2] != 0) w.pair(42, p[2], 9);
            }
            break;
        }
        case 1:
        case 2:
            w.entity("CIRCLE", "CUT", "AcDbCircle");
            w.pair(10, x + (item % 4 == 1 ? 18 : 40));
            w.pair(20, y + 25);
            w.pair(30, 0.0, 1);
            w.pair(40, 6.0);
            break;
        default:
            w.entity("LWPOLYLINE", "CUT", "AcDbPolyline");
            w.pairInt(90, 4);
            w.pairInt(70, 1);
            for (auto [px, py] : {std::pair{58.0, 20.0}, {68.0, 20.0}, {68.0, 30.0}, {58.0, 30.0}}) {
                w.pair(10, x + px);
                w.pair(20, y + py);
            }
            break;
        }
    }
}

// The entity count serves only the handle seed, so a body may write fewer entities than stated,
// but not more than its eight handles each can cover.
template <class Body> bool writeDxf(const std::string &path, std::size_t entities, Body &&body)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "wb"),
                                                          &std::fclose);
    if (!file) return false;
    bool ok;
    {
        DxfWriter w(file.get());
        writeHeader(w, entities);
        w.pair(0, "SECTION");
        w.pair(2, "ENTITIES");
        body(w);
        w.pair(0, "ENDSEC");
        w.pair(0, "EOF");
        // Flushed by hand so that ok() sees the last block; the destructor would do it only after
        // ok had been read.
        w.flush();
        ok = w.ok();
    }
    // The close can still fail while the C library writes out its own buffer, so its result counts
    // too. release() keeps the unique_ptr from closing the file a second time.
    return std::fclose(file.release()) == 0 && ok;
}

} // namespace

bool writeCircleSheet(const std::string &path, std::size_t circles, double side,
                      std::uint64_t seed)
{
    Scatter rnd(seed);
    return writeDxf(path, circles, [&](DxfWriter &w) { writeCircles(w, circles, side, rnd); });
}

bool writeLineSheet(const std::string &path, std::size_t lines, std::uint64_t seed)
{
    Scatter rnd(seed);
    return writeDxf(path, lines, [&](DxfWriter &w) {
        for (std::size_t i = 0; i < lines; ++i) {
            const double x = rnd.uniform(0, sheetWidth), y = rnd.uniform(0, sheetHeight);
            w.entity("LINE", "CUT", "AcDbLine");
            w.pair(10, x);
            w.pair(20, y);
            w.pair(30, 0.0, 1);
            w.pair(11, x + rnd.uniform(-40, 40));
            w.pair(21, y + rnd.uniform(-40, 40));
            w.pair(31, 0.0, 1);
        }
    });
}

bool writePlateSheet(const std::string &path, std::size_t plates, bool exploded, std::uint64_t seed)
{
    Scatter rnd(seed);
    // Sixteen pieces a plate when exploded; the whole form writes four entities and stays well
    // below the seed.
    return writeDxf(path, plates * 16, [&](DxfWriter &w) {
        if (exploded)
            writeExploded(w, plates, rnd);
        else
            writeWhole(w, plates, rnd);
    });
}

bool writeGeneratedDxf(const std::string &path, std::size_t entities, std::uint64_t seed)
{
    Scatter rnd(seed);
    return writeDxf(path, entities, [&](DxfWriter &w) { writeEntities(w, entities, rnd); });
}
