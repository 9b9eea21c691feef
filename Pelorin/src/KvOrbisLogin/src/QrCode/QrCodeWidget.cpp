/*
 * Keeps the text as UTF-8 and encodes it anew on each paint, so the module size and offset getters
 * follow a new text only after the next paint.
 */
#include "QrCodeWidget.h"

#include <QPainter>

#include <qrencode.h>

namespace {
const int minimumVersion = 5;
const int border = 6; // pixels left around the symbol, both sides together
} // namespace

QrCodeWidget::QrCodeWidget(QWidget *parent) : QWidget(parent) {}

QrCodeWidget::~QrCodeWidget() = default;

void QrCodeWidget::setQrStr(const QString &text)
{
    m_text = text.toUtf8();
    update();
}

void QrCodeWidget::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setBrush(Qt::black);

    QRcode *code = QRcode_encodeString(m_text.constData(), minimumVersion, QR_ECLEVEL_Q, QR_MODE_8, 1);
    if (!code)
        return;
    const int symbolWidth = code->width;
    // Whole-number division keeps the modules sharp. Version 5 is 37 modules wide, so a 200-pixel
    // widget gives (200 - 6) / 37 = 5 pixels each and an offset of 100 - 185 / 2 = 8.
    m_moduleSize = (width() - border) / symbolWidth;
    m_offset = width() / 2 - symbolWidth * m_moduleSize / 2;
    for (int r = 0; r < symbolWidth; ++r) {
        for (int c = 0; c < symbolWidth; ++c) {
            // The lowest bit of each byte tells dark from light; the other bits carry encoder
            // details.
            if (code->data[r * symbolWidth + c] & 1)
                painter.drawRect(m_offset + c * m_moduleSize, m_offset + r * m_moduleSize, m_moduleSize, m_moduleSize);
        }
    }
    QRcode_free(code);
}
