#include "dxfgen.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr double sheetWidth = 3000, sheetHeight = 1500;
constexpr const char *modelSpace = "1F"; // owner handle of every entity

class DxfWriter {
public:
    explicit DxfWriter(std::FILE *file) : file_(file) { buf_.reserve(capacity); }
    ~DxfWriter() { flush(); }

    bool ok() const { return ok_; }

    // Group code right-aligned in three columns, as CAD programs write it.
    void code(int group)
    {
        char text[8];
        auto [end, ec] = std::to_chars(text, text + sizeof text, group);
        (void)ec;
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
        if (!subclass.empty()) pair(100, subclass);
        if (buf_.size() > capacity - 4096) flush();
    }

    void flush()
    {
        if (buf_.empty()) return;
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
    unsigned long long nextHandle_ = 0x100;
    bool ok_ = true;
};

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
        const char *layer = (i % 5 == 4) ? "MARK" : "CUT";
        // Mostly lines and circles, as in cut sheets; a few of every other kind.
        int kind = rnd.whole(0, 99);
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
            w.pair(100, "AcDbArc");
            w.pair(50, rnd.uniform(0, 360));
            w.pair(51, rnd.uniform(0, 360));
        } else if (kind < 97) {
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
        w.flush();
        ok = w.ok();
    }
    return std::fclose(file.release()) == 0 && ok;
}

} // namespace

bool writeCircleSheet(const std::string &path, std::size_t circles, double side,
                      std::uint64_t seed)
{
    Scatter rnd(seed);
    return writeDxf(path, circles, [&](DxfWriter &w) { writeCircles(w, circles, side, rnd); });
}

bool writeGeneratedDxf(const std::string &path, std::size_t entities, std::uint64_t seed)
{
    Scatter rnd(seed);
    return writeDxf(path, entities, [&](DxfWriter &w) { writeEntities(w, entities, rnd); });
}
