/*
 * Prepares the ten digits and the minus sign for labels and learns how Qt draws them in black on
 * each shade of grey, so that they can later be written straight into image memory. forFormat()
 * learns once for each pixel format: Sheet draws the glyphs on all 256 greys, readStamp() takes
 * their shapes from white, and readResults() builds and checks the lookup table. Whatever does not
 * fit this model makes forFormat() return null. stamp() then needs just table lookups.
 */
#include "labelglyphs.h"

#include "previewrenderer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtGui/QFontMetrics>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

LabelFace::LabelFace(const QFont &base) : font(base)
{
    // Whole-pixel advances and crisp digits.
    font.setHintingPreference(QFont::PreferFullHinting);
    // Measured after the hinting is set, since hinting can change the metrics.
    const QFontMetrics metrics(font);
    ascent = metrics.ascent();
    height = metrics.height();
    raw = QRawFont::fromFont(font);
    // The text cell's top lies usWinAscent above the baseline; Qt would take the smaller
    // typographic ascent that Wine's Tahoma asks for.
    if (raw.isValid() && raw.unitsPerEm() > 0) {
        const QByteArray os2 = raw.fontTable("OS/2");
        // The last field read starts at byte 76 and takes two bytes, hence 78.
        if (os2.size() >= 78) {
            auto at = [&](int offset) {
                // Font tables store their 16-bit numbers high byte first.
                return (static_cast<unsigned char>(os2[offset]) << 8) |
                       static_cast<unsigned char>(os2[offset + 1]);
            };
            // The font must be sized in pixels, as pixelSize() is -1 otherwise. At 12 pixels and
            // 2048 units per em, a stored 2049 gives 12.006 and rounds to 12.
            const qreal scale = font.pixelSize() / raw.unitsPerEm();
            ascent = qRound(at(74) * scale);
            height = ascent + qRound(at(76) * scale);
        }
    }
    const QString chars = QStringLiteral("0123456789-");
    if (raw.isValid()) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(chars);
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        // Glyph index 0 stands for a missing character, so one missing digit rules out the fast
        // path for all.
        fast = glyphs.size() == 11 && advances.size() == 11 &&
               std::none_of(glyphs.begin(), glyphs.end(), [](quint32 g) { return g == 0; });
        for (int k = 0; fast && k < 11; ++k) {
            glyph[k] = glyphs[k];
            advance[k] = advances[k].x();
        }
    }
    // Only the widths are filled in here; glyph[] is not, so it may be used just when fast is set.
    if (!fast) {
        for (int k = 0; k < 11; ++k)
            advance[k] = metrics.horizontalAdvance(chars[k]);
    }
    qreal widest = 0;
    for (qreal a : advance)
        widest = std::max(widest, a);
    // nr + 1 of a 32-bit nr has at most eleven characters.
    maxWidth = static_cast<int>(std::ceil(widest * 11));
}

namespace {

// 0 marks a format that cannot be stamped.
int bytesPerPixel(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return 4;
    case QImage::Format_RGB888:
        return 3;
    case QImage::Format_Grayscale8:
        return 1;
    default:
        return 0;
    }
}

// The grey of an opaque grey pixel, or -1 for any other colour.
int greyAt(const uchar *p, int bytes)
{
    if (bytes == 1) return p[0];
    if (bytes == 3) return p[0] == p[1] && p[1] == p[2] ? p[0] : -1;
    QRgb c;
    std::memcpy(&c, p, sizeof c);
    return qAlpha(c) == 255 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) ? qBlue(c) : -1;
}

void setGrey(uchar *p, int bytes, int v)
{
    if (bytes == 4) {
        const QRgb c = qRgb(v, v, v);
        std::memcpy(p, &c, sizeof c);
        return;
    }
    std::memset(p, v, static_cast<std::size_t>(bytes));
}

} // namespace

const LabelStamps *LabelStamps::forFormat(QImage::Format format)
{
    static std::mutex lock;
    static std::map<QImage::Format, std::unique_ptr<LabelStamps>> learnt;
    // Held while learning too, so threads asking at the same time wait for one result instead of
    // each drawing a sheet.
    const std::lock_guard<std::mutex> guard(lock);
    // The entry starts out null and stays so if learning fails, so a format is tried once. Map
    // nodes do not move and none is erased, which keeps the returned pointers valid.
    auto [at, fresh] = learnt.try_emplace(format);
    if (fresh && bytesPerPixel(format) != 0) {
        auto stamps = std::make_unique<LabelStamps>();
        stamps->format_ = format;
        if (stamps->learn(LabelFace(previewFont()))) at->second = std::move(stamps);
    }
    return at->second.get();
}

// Every glyph in a cell of its own on each grey, drawn as a band draws them: a glyph run at
// whole pixels under a whole-pixel translation, with room around each for any overhang.
struct LabelStamps::Sheet {
    // Free pixels on each side of a glyph, so that its overhang stays out of the neighbouring
    // cells.
    static constexpr int pad = 8;

    Sheet(const LabelFace &face, QImage::Format format, int widest)
        : cellW(widest + 2 * pad), cellH(face.height + 2 * pad), bytes(bytesPerPixel(format)),
          image(cellW * 11, cellH * 256, format)
    {
        if (image.isNull()) return;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                setGrey(image.scanLine(y) + x * bytes, bytes, y / cellH);
        // The positions subtract this shift and the painter adds it again, so each glyph still
        // starts pad pixels into its cell.
        const QPoint shift(5, -3);
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (int v = 0; v < 256; ++v) {
            for (int g = 0; g < 11; ++g) {
                glyphs.append(face.glyph[g]);
                positions.append(QPointF(g * cellW + pad - shift.x(),
                                         v * cellH + pad + face.ascent - shift.y()));
            }
        }
        {
            // The painter must be finished before the pixels are read, hence the inner block.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::NoBrush);
            painter.translate(shift);
            QGlyphRun run;
            run.setRawFont(face.raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        bits = image.constBits();
        bytesPerLine = image.bytesPerLine();
    }

    // Pixel (x, y) of the cell of glyph g on grey v.
    int grey(int g, int v, int x, int y) const
    {
        return greyAt(bits + (v * cellH + y) * bytesPerLine + (g * cellW + x) * bytes, bytes);
    }

    int cellW, cellH, bytes;
    QImage image;
    const uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
};

bool LabelStamps::learn(const LabelFace &face)
{
    if (!face.fast) return false;
    int widest = 0;
    for (qreal a : face.advance) {
        // Stamps go at whole pixels, so a fractional advance cannot be followed. The negated range
        // also turns away NaN.
        if (!(a >= 0 && a <= 64) || a != std::floor(a)) return false;
        widest = std::max(widest, static_cast<int>(a));
    }
    const Sheet sheet(face, format_, widest);
    if (sheet.image.isNull()) return false;
    for (int g = 0; g < 11; ++g)
        if (!readStamp(sheet, g)) return false;
    return readResults(sheet);
}

// On white, each glyph's pixels say what they do.
bool LabelStamps::readStamp(const Sheet &sheet, int g)
{
    int x0 = sheet.cellW, x1 = -1, y0 = sheet.cellH, y1 = -1;
    for (int y = 0; y < sheet.cellH; ++y) {
        for (int x = 0; x < sheet.cellW; ++x) {
            const int v = sheet.grey(g, 255, x, y);
            // A coloured pixel, as subpixel smoothing leaves, has no single grey to serve as its
            // key.
            if (v < 0) return false;
            if (v == 255) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    Stamp &s = stamps_[g];
    if (x1 < 0) return true; // draws nothing
    // Ink on the cell's border may have run on into the next cell, so the shape cannot be relied
    // on.
    if (x0 == 0 || y0 == 0 || x1 == sheet.cellW - 1 || y1 == sheet.cellH - 1) return false;
    // Offsets from the pen's x and the text cell's top: ink first seen at column 9 gives left = 1.
    s.left = x0 - Sheet::pad;
    s.top = y0 - Sheet::pad;
    s.width = x1 - x0 + 1;
    s.height = y1 - y0 + 1;
    s.keys.resize(static_cast<std::size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.keys[static_cast<std::size_t>(y) * s.width + x] =
                static_cast<std::uint8_t>(sheet.grey(g, 255, x0 + x, y0 + y));
    return true;
}

// On every grey, a key must always give the same result and an untouched pixel stay.
bool LabelStamps::readResults(const Sheet &sheet)
{
    // Indexed by key * 256 + grey, so key 100 on grey 200 is slot 25800. Each key below 255 in a
    // stamp is met on all 256 greys, so the slots stamp() reads are all filled.
    result_.assign(256 * 256, 0);
    std::vector<bool> seen(256 * 256, false);
    auto keyAt = [&](const Stamp &s, int x, int y) {
        const int sx = x - Sheet::pad - s.left, sy = y - Sheet::pad - s.top;
        const bool inStamp = sx >= 0 && sx < s.width && sy >= 0 && sy < s.height;
        // Outside the stamp the key is 255, the value of untouched white, so stray ink there fails
        // the next test as well.
        return inStamp ? s.keys[static_cast<std::size_t>(sy) * s.width + sx] : 255;
    };
    for (int v = 0; v < 256; ++v) {
        for (int g = 0; g < 11; ++g) {
            for (int y = 0; y < sheet.cellH; ++y) {
                for (int x = 0; x < sheet.cellW; ++x) {
                    const int out = sheet.grey(g, v, x, y);
                    const int key = keyAt(stamps_[g], x, y);
                    if (key == 255 && out != v) return false;
                    if (key == 255) continue;
                    const std::size_t slot = static_cast<std::size_t>(key) * 256 + v;
                    // One key giving two results on the same grey would mean that the outcome
                    // depends on more than these two values.
                    if (out < 0 || (seen[slot] && result_[slot] != out)) return false;
                    seen[slot] = true;
                    result_[slot] = static_cast<std::uint8_t>(out);
                }
            }
        }
    }
    return true;
}

namespace {

// One pixel size at a time, so that the loop holds no test of the format.
template <int Bytes>
void stampRows(uchar *bits, qsizetype bytesPerLine, const std::uint8_t *keys, int keysPerRow,
               int left, int top, int x0, int x1, int y0, int y1, const std::uint8_t *result)
{
    // The starting key skips what the clip cuts off: with left = 10 and x0 = 13, each row begins
    // at its fourth key.
    for (int py = y0; py < y1; ++py) {
        const std::uint8_t *rowKeys =
            keys + static_cast<std::size_t>(py - top) * keysPerRow + (x0 - left);
        uchar *row = bits + py * bytesPerLine;
        for (int px = x0; px < x1; ++px) {
            const unsigned key = rowKeys[px - x0];
            if (key == 255) continue;
            if constexpr (Bytes == 1) {
                row[px] = result[key * 256 + row[px]];
            } else if constexpr (Bytes == 3) {
                uchar *p = row + 3 * px;
                // One channel is looked up and written to all three, so the pixels underneath must
                // already be grey.
                std::memset(p, result[key * 256 + p[0]], 3);
            } else {
                quint32 c;
                std::memcpy(&c, row + 4 * px, sizeof c);
                // Takes the lowest byte as the grey, then spreads the result over the three
                // colours with full alpha: 0x40 becomes 0xff404040.
                c = 0xff000000u | result[key * 256 + (c & 0xff)] * 0x010101u;
                std::memcpy(row + 4 * px, &c, sizeof c);
            }
        }
    }
}

} // namespace

void LabelStamps::stamp(uchar *bits, qsizetype bytesPerLine, int x, int y, int g,
                        const QRect &clip) const
{
    const Stamp &s = stamps_[g];
    const int left = x + s.left, top = y + s.top;
    // QRect's right() and bottom() are the last pixels inside, so 1 is added for an exclusive end.
    // The clip must lie within the image, as nothing else bounds the writes.
    const int x0 = std::max(left, clip.left()), x1 = std::min(left + s.width, clip.right() + 1);
    const int y0 = std::max(top, clip.top()), y1 = std::min(top + s.height, clip.bottom() + 1);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint8_t *keys = s.keys.data();
    switch (bytesPerPixel(format_)) {
    case 1:
        stampRows<1>(bits, bytesPerLine, keys, s.width, left, top, x0, x1, y0, y1, result_.data());
        break;
    case 3:
        stampRows<3>(bits, bytesPerLine, keys, s.width, left, top, x0, x1, y0, y1, result_.data());
        break;
    // Learnt stamps have 1, 3 or 4 bytes a pixel, so 4 is what remains.
    default:
        stampRows<4>(bits, bytesPerLine, keys, s.width, left, top, x0, x1, y0, y1, result_.data());
    }
}
