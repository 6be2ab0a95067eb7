#pragma once

class QIcon;
class QPixmap;

// The sort button's picture, a green double check mark: the enabled image and a
// greyed, embossed one for the disabled state.
QPixmap sortGlyph(bool enabled, int size = 18, double devicePixelRatio = 1.0);
QIcon sortButtonIcon();

// The program's icon: a sheet with a numbered path and the double check mark.
QIcon applicationIcon();
