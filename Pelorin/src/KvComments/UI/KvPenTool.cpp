/*
 * Builds the pen's pop-up, with a column of widths on one side and a grid of colour swatches on
 * the other, and reports each choice by signal. Widths go out as fixed numbers through one slot
 * per button, while the swatches share one handler that also records the colour. The two choices
 * sit in separate button groups, so picking one leaves the other as it was.
 */
#include "KvPenTool.h"

#include "AnnotationPopupFrame.h"

#include "KvColorButton.h"

#include <QButtonGroup>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Makes one checkable width button; both of its pictures come from the same base name, the checked
// one with _select added.
QPushButton* widthButton(QWidget* parent, const char* name, const char* image)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setFixedSize(33, 33);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-image:url(:/KvComments/res/image/%1.svg);}"
                                    "QPushButton:checked{border-image:url(:/KvComments/res/image/%1_select.svg);}")
                         .arg(QLatin1String(image)));
    return b;
}
}  // namespace

KvPenTool::KvPenTool(QWidget* parent)
    : QWidget(parent)
    , m_colorGroup(new QButtonGroup(this))
{
    QWidget* back = makeAnnotationPopupFrame(
        this, QStringLiteral("KvPenTool"), QSize(189, 143),
        QStringLiteral("#KvPenTool\n{\n\tbackground-color: transparent;\n}\n\n#backWidget{\n\tbackground-color: "
                       "rgba(0, 0, 0, 180);\t\n\tborder-radius: 5px;\n}"));
    auto* row = new QHBoxLayout(back);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* widths = new QWidget(back);
    widths->setObjectName(QStringLiteral("widget"));
    widths->setFixedWidth(60);
    auto* column = new QVBoxLayout(widths);
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("buttonGroup"));
    QPushButton* small = widthButton(widths, "smallBtn", "pen_width_small");
    QPushButton* medium = widthButton(widths, "mediumBtn", "pen_width_medium");
    QPushButton* large = widthButton(widths, "largeBtn", "pen_width_large");
    for (QPushButton* b : {small, medium, large}) {
        group->addButton(b);
        column->addWidget(b, 0, Qt::AlignHCenter);
    }
    // Has to agree with the width the strip hands out at the start (7, MediumWidth), because no
    // signal is sent for this preset.
    medium->setChecked(true);
    connect(small, &QPushButton::clicked, this, &KvPenTool::on_smallBtn_clicked);
    connect(medium, &QPushButton::clicked, this, &KvPenTool::on_mediumBtn_clicked);
    connect(large, &QPushButton::clicked, this, &KvPenTool::on_largeBtn_clicked);
    row->addWidget(widths);

    auto* separator = new QLabel(back);
    separator->setObjectName(QStringLiteral("label"));
    separator->setFixedSize(1, 86);
    separator->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    row->addWidget(separator);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(9);
    grid->setContentsMargins(20, 10, 20, 10);
    const QList<QColor> all = colors();
    for (int i = 0; i < all.size(); ++i) {
        auto* swatch = new KvColorButton(back);
        swatch->setObjectName(QStringLiteral("colorBtn%1").arg(i));
        swatch->setColor(all.at(i));
        // The id is the index in colors(), which is how the first swatch is found again below.
        m_colorGroup->addButton(swatch, i);
        grid->addWidget(swatch, i / Columns, i % Columns);
        connect(swatch, &QPushButton::clicked, this, [this, swatch] {
            // Stored before the signal, so a listener that asks currentColor() already gets the
            // new colour.
            m_currentColor = swatch->color();
            emit colorChanged(m_currentColor);
        });
    }
    // The preset does not go through the click handler, so m_currentColor is set by hand. Both
    // lines need colors() to be non-empty, and its first entry equals the strip's initial pen
    // colour.
    static_cast<KvColorButton*>(m_colorGroup->button(0))->setChecked(true);
    m_currentColor = all.first();
    row->addLayout(grid);
}

QList<QColor> KvPenTool::colors()
{
    return {QColor("#E44659"), QColor("#FF8A00"), QColor("#FFFFFF"),
            QColor("#FFFF00"), QColor("#02A7F0"), QColor("#000000")};
}

// The checked argument is ignored in these slots: in an exclusive group the clicked button is
// checked in any case.
void KvPenTool::on_smallBtn_clicked(bool)
{
    emit penWidthChange(SmallWidth);
}

void KvPenTool::on_mediumBtn_clicked(bool)
{
    emit penWidthChange(MediumWidth);
}

void KvPenTool::on_largeBtn_clicked(bool)
{
    emit penWidthChange(LargeWidth);
}

void KvPenTool::mousePressEvent(QMouseEvent* event)
{
    qDebug() << "pen tool pressed at" << event->pos();
    // Keep this call: the base class closes a Qt::Popup window when the press lies outside it, and
    // the strip gives this widget that flag.
    QWidget::mousePressEvent(event);
}
