/*
 * Renders a widget off its own paint path, saves the picture and measures what was drawn in it.
 * Both ink measures run through one pixel walk, forInk, and differ only in what they collect from
 * each pixel it reports. The font, lightness and PNG helpers stand alone, and no state is kept
 * between calls.
 */
#include "WidgetGrab.h"

#include <QBuffer>
#include <QDir>
#include <QGlyphRun>
#include <QPixmap>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>

namespace WidgetGrab {

QImage grabTo(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral("grabs"));
    const QImage image = widget->grab().toImage();
    image.save(QStringLiteral("grabs/%1.png").arg(name));
    return image;
}

namespace {

// Calls visit for each pixel whose summed channel difference is strictly above threshold. With 120
// on white, (215,215,215) differs by exactly 120 and is skipped, while (214,215,215) gives 121 and
// counts.
template <typename Visit>
void forInk(const QImage &image, const QRect &area, int threshold, Visit visit)
{
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return;
    // Read after clipping, so an area that starts outside the image takes its background from the
    // first visible pixel.
    const QColor bg = image.pixelColor(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - bg.red()) + qAbs(c.green() - bg.green()) + qAbs(c.blue() - bg.blue()) > threshold)
                visit(x, y);
        }
    }
}

} // namespace

int inkPixels(const QImage &image, const QRect &area, int threshold)
{
    int ink = 0;
    forInk(image, area, threshold, [&](int, int) { ++ink; });
    return ink;
}

QRect inkBounds(const QImage &image, const QRect &area, int threshold)
{
    QRect bounds;
    forInk(image, area, threshold, [&](int x, int y) { bounds |= QRect(x, y, 1, 1); });
    return bounds;
}

QStringList shapingFamilies(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    // The layout has no glyph runs until a line has been laid out.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs)
        families << run.rawFont().familyName();
    return families;
}

int lightness(const QColor &colour)
{
    return qGray(colour.rgb());
}

QByteArray pngBytes(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace WidgetGrab
