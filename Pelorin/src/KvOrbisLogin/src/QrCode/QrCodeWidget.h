#pragma once

#include <QByteArray>
#include <QWidget>

// Draws a text as a QR code (libqrencode: version 5 at least, level Q, 8-bit),
// centred in the square widget with whole-pixel modules. An empty text draws
// nothing.
class QrCodeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QrCodeWidget(QWidget *parent = nullptr);
    ~QrCodeWidget() override;

    // Module size and offset of the symbol last drawn, in pixels.
    int moduleSize() const { return m_moduleSize; }
    int symbolOffset() const { return m_offset; }

public slots:
    void setQrStr(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_text;
    int m_moduleSize = 0;
    int m_offset = 0;
};
