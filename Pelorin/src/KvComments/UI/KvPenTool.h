#pragma once

#include <QColor>
#include <QWidget>

class QButtonGroup;
class QPushButton;

// The pen pop-up: three widths and six colours.
class KvPenTool : public QWidget
{
    Q_OBJECT
public:
    explicit KvPenTool(QWidget* parent = nullptr);

    QColor currentColor() const { return m_currentColor; }
    static const int Rows = 3, Columns = 2;
    static const int SmallWidth = 4, MediumWidth = 7, LargeWidth = 15;
    // The swatches' colours in grid order (index i at row i / 2, column i % 2).
    static QList<QColor> colors();

signals:
    void colorChanged(QColor color);
    void penWidthChange(int width);

public slots:
    void on_smallBtn_clicked(bool checked);
    void on_mediumBtn_clicked(bool checked);
    void on_largeBtn_clicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QButtonGroup* m_colorGroup;
    QColor m_currentColor;
};
