/*
 * Fills a small frame with two eraser sizes and a clear button, and reports clicks as a width or a
 * request to clear. It neither erases nor remembers a width; the checked button is the only state,
 * and the listener applies the rest.
 */
#include "KvEraserTool.h"

#include "AnnotationPopupFrame.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

KvEraserTool::KvEraserTool(QWidget* parent)
    : QWidget(parent)
{
    QWidget* back = makeAnnotationPopupFrame(
        this, QStringLiteral("KvEraserTool"), QSize(220, 60),
        QStringLiteral("#KvEraserTool\n{\n\tbackground-color: transparent;\n}\n#backWidget{\n\tbackground-color: "
                       "rgba(0, 0, 0, 180);\t\n\tborder-radius: 5px;\n}"));
    auto* row = new QHBoxLayout(back);
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("buttonGroup"));
    struct Spec {
        const char* name;
        const char* image;
        int size, padding, checkedPadding;
        const char* pressed;
    };
    // The paddings set how large the picture looks in a button of fixed size: the small one is
    // drawn in 22 - 2 * 6 = 10 px, and in 22 - 2 * 2 = 18 px once checked.
    const Spec specs[] = {{"smallBtn", "eraser_small", 22, 6, 2, "_select"},
                          {"centerBtn", "eraser_center", 26, 4, 0, "_select"},
                          {"clearBtn", "eraser_clear", 29, 0, 0, "_press"}};
    QPushButton* made[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Spec& s = specs[i];
        auto* b = new QPushButton(back);
        b->setObjectName(QLatin1String(s.name));
        b->setFixedSize(s.size, s.size);
        b->setCursor(Qt::PointingHandCursor);
        const QString image = QStringLiteral(":/KvComments/res/image/") + QLatin1String(s.image);
        const QString state = i < 2 ? QStringLiteral(":checked") : QStringLiteral(":pressed");
        // Each arg() fills the lowest place markers left, so the calls must stay in this order: %1
        // image, %2 padding, %3 and %4 state and suffix, %5 the second padding.
        b->setStyleSheet(QStringLiteral("QPushButton{border:none;image:url(%1.svg);padding:%2px;}"
                                        "QPushButton%3{image:url(%1%4.svg);padding:%5px;}")
                             .arg(image)
                             .arg(s.padding)
                             .arg(state, QLatin1String(s.pressed))
                             .arg(s.checkedPadding));
        // Only the two sizes are checkable and exclusive; clearing is a single action and must not
        // uncheck the size in use.
        if (i < 2) {
            b->setCheckable(true);
            group->addButton(b);
        }
        row->addWidget(b);
        made[i] = b;
    }
    made[0]->setChecked(true);  // the size in use at start (50)
    connect(made[0], &QPushButton::clicked, this, &KvEraserTool::on_smallBtn_clicked);
    connect(made[1], &QPushButton::clicked, this, &KvEraserTool::on_centerBtn_clicked);
    connect(made[2], &QPushButton::clicked, this, &KvEraserTool::on_clearBtn_clicked);
}

void KvEraserTool::on_smallBtn_clicked(bool)
{
    emit eraserWidthChanged(SmallWidth);
}

void KvEraserTool::on_centerBtn_clicked(bool)
{
    emit eraserWidthChanged(CenterWidth);
}

void KvEraserTool::on_clearBtn_clicked()
{
    emit clearScreen();
}
