#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QStringList>

class QWidget;

// Measuring widgets as the X server shows them: grabs kept for a look by eye,
// the ink a text leaves in a grab and the faces that shape a text.
namespace WidgetGrab {

// The widget's grab, also saved as grabs/<name>.png in the working folder.
QImage grabTo(QWidget *widget, const QString &name);
// Pixels of area that differ clearly (sum of the channel differences above
// threshold) from the colour at its top-left corner.
int inkPixels(const QImage &image, const QRect &area, int threshold = 120);
// Bounding box of those pixels; null when there are none.
QRect inkBounds(const QImage &image, const QRect &area, int threshold = 120);
// Families of the faces that shape text in font, one per glyph run.
QStringList shapingFamilies(const QFont &font, const QString &text);
// Luminance 0..255 of a colour, for "dark" and "light" checks.
int lightness(const QColor &colour);
// The PNG file of a picture of one colour, as a peer serves pictures.
QByteArray pngBytes(const QSize &size, const QColor &colour);

} // namespace WidgetGrab
