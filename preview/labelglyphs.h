#pragma once

#include <QtCore/QRect>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QRawFont>

#include <cstdint>
#include <vector>

// The glyphs of a label's characters, the digits and the minus sign, in the preview font.
struct LabelFace {
    explicit LabelFace(const QFont &base);

    static int index(char c) { return c == '-' ? 10 : c - '0'; }

    QFont font;
    QRawFont raw;
    bool fast = false; // every character has a glyph: labels go out as glyph runs
    quint32 glyph[11] = {};
    qreal advance[11] = {};
    int ascent = 0, height = 0, maxWidth = 0;
};

// The label glyphs as Qt's glyph runs blend them onto each grey of one image format, learnt
// from Qt itself: each pixel of a glyph is keyed by what it turns white into, and for every key
// and grey the result Qt drew is kept. Written straight into the image, a label then costs no
// glyph lookups, and its pixels are the very ones a glyph run at whole-pixel positions gives.
class LabelStamps {
public:
    // Null when labels cannot be stamped on this format: the face has no glyph run or no
    // whole-pixel advances, or Qt's pixels are not a function of the grey under them. Built on
    // first use under a lock; thereafter read-only and shared by every thread.
    static const LabelStamps *forFormat(QImage::Format format);

    // Glyph g of a label whose text cell has its top left at (x, y) of the image, with only
    // the pixels inside `clip` written. The pixels under it are opaque greys.
    void stamp(uchar *bits, qsizetype bytesPerLine, int x, int y, int g, const QRect &clip) const;

private:
    struct Stamp {
        int left = 0, top = 0, width = 0, height = 0; // from the text cell's top left
        std::vector<std::uint8_t> keys;               // 255: the pixel stays as it is
    };

    struct Sheet;

    bool learn(const LabelFace &face);
    bool readStamp(const Sheet &sheet, int g);
    bool readResults(const Sheet &sheet);

    QImage::Format format_ = QImage::Format_Invalid;
    Stamp stamps_[11];
    std::vector<std::uint8_t> result_; // [key * 256 + grey]
};
