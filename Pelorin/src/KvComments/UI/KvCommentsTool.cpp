/*
 * Builds a frameless strip of seven icon buttons from a table and turns their clicks into signals,
 * without touching a drawing itself. The constructor makes the buttons and later code finds them
 * again by object name through button(), so the names in the table and in the calls have to agree.
 * A click on pen or eraser first opens that tool's pop-up above the strip and then announces the
 * mode. What the pop-ups signal is passed on as the strip's own signals, so a listener can connect
 * to the strip alone.
 */
#include "KvCommentsTool.h"

#include "KvEraserTool.h"
#include "KvPenTool.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>

namespace {
// One button: its object name, the base name of its pictures, and whether it is a mode that stays
// checked or an action that fires once per click.
struct ButtonSpec
{
    const char* name;
    const char* image;
    bool checkable;
};
// The order here is the order in the row. The pop-ups depend on it, as pen and eraser each use the
// button before them as anchor.
const ButtonSpec kButtons[] = {{"selectBtn", "btn_select", true}, {"penBtn", "btn_pen", true},
                               {"eraserBtn", "btn_eraser", true}, {"undoBtn", "btn_undo", false},
                               {"redoBtn", "btn_redo", false},    {"saveBtn", "btn_save", false},
                               {"quitBtn", "btn_quit", false}};
}  // namespace

KvCommentsTool::KvCommentsTool(QWidget* parent)
    : QWidget(parent)
    , m_penTool(new KvPenTool)
    , eraserTool(new KvEraserTool)
{
    setObjectName(QStringLiteral("KvCommentsTool"));
    setWindowTitle(QStringLiteral("批注"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(418, 57);
    setStyleSheet(QStringLiteral("#KvCommentsTool{\n\tbackground-color: transparent;\n}"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tool = new QWidget(this);
    tool->setObjectName(QStringLiteral("toolwidget"));
    tool->setAttribute(Qt::WA_StyledBackground);
    tool->setStyleSheet(QStringLiteral("#toolwidget{\nbackground: rgba(0,0,0,180);\nborder-radius: 5px;\n}"));
    outer->addWidget(tool);
    auto* row = new QHBoxLayout(tool);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("buttonGroup"));
    for (const ButtonSpec& s : kButtons) {
        auto* b = new QPushButton(tool);
        b->setObjectName(QLatin1String(s.name));
        b->setFixedSize(43, 43);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        const QString base = QStringLiteral(":/KvComments/res/image/") + QLatin1String(s.image);
        // All pictures follow from the base name: btn_undo gives btn_undo.svg at rest,
        // btn_undo_select.svg while pressed and btn_undo_dis.svg when disabled.
        QString style = QStringLiteral("QPushButton{border:none;border-image:url(%1.svg);}").arg(base);
        if (s.checkable)
            style += QStringLiteral("QPushButton:checked{border-image:url(%1_select.svg);}").arg(base);
        else
            style += QStringLiteral("QPushButton:pressed{border-image:url(%1_select.svg);}").arg(base);
        if (!qstrcmp(s.name, "undoBtn") || !qstrcmp(s.name, "redoBtn"))
            style += QStringLiteral("QPushButton:disabled{border-image:url(%1_dis.svg);}").arg(base);
        b->setStyleSheet(style);
        if (s.checkable) {
            b->setCheckable(true);
            // A button group is exclusive by default: checking one mode unchecks the others, and a
            // click on the checked one leaves it checked and still emits clicked(true).
            group->addButton(b);
        }
        row->addWidget(b);
    }
    // setChecked does not emit clicked, so the pen is the starting mode without its pop-up
    // opening.
    button("penBtn")->setChecked(true);
    connect(button("selectBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_selectBtn_clicked);
    connect(button("penBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_penBtn_clicked);
    connect(button("eraserBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_eraserBtn_clicked);
    connect(button("undoBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_undoBtn_clicked);
    connect(button("redoBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_redoBtn_clicked);
    connect(button("saveBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_saveBtn_clicked);
    connect(button("quitBtn"), &QPushButton::clicked, this, &KvCommentsTool::on_quitBtn_clicked);

    // As Qt::Popup windows they close on a click outside them.
    for (QWidget* popup : {static_cast<QWidget*>(m_penTool), static_cast<QWidget*>(eraserTool)})
        popup->setWindowFlags(popup->windowFlags() | Qt::Popup);
    connect(m_penTool, &KvPenTool::colorChanged, this, &KvCommentsTool::colorChanged);
    connect(m_penTool, &KvPenTool::penWidthChange, this, &KvCommentsTool::penWidthChange);
    connect(eraserTool, &KvEraserTool::eraserWidthChanged, this, &KvCommentsTool::eraserWidthChanged);
    connect(eraserTool, &KvEraserTool::clearScreen, this, &KvCommentsTool::clearScreen);
}

KvCommentsTool::~KvCommentsTool()
{
    // Both pop-ups were created without a parent, so no QObject tree deletes them.
    delete m_penTool;
    delete eraserTool;
}

QPushButton* KvCommentsTool::button(const char* name) const
{
    // Null for an unknown name, and the callers here use the result unchecked. Buttons inside the
    // pop-ups are not found, since the pop-ups are not children of the strip.
    return findChild<QPushButton*>(QLatin1String(name));
}

void KvCommentsTool::setUndoEnabled(bool enabled)
{
    button("undoBtn")->setEnabled(enabled);
}

void KvCommentsTool::setRedoEnabled(bool enabled)
{
    button("redoBtn")->setEnabled(enabled);
}

void KvCommentsTool::setUndoRedoEnabled(bool undo, bool redo)
{
    setUndoEnabled(undo);
    setRedoEnabled(redo);
}

void KvCommentsTool::showAbove(QWidget* popup, QWidget* anchor)
{
    // Worked example: an anchor at y 1000 and a pop-up 143 high give 1000 - 143 - 10 = 847.
    const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
    popup->move(corner.x(), corner.y() - popup->height() - 10);
    popup->show();
}

void KvCommentsTool::on_selectBtn_clicked(bool checked)
{
    emit selectBtnChecked(checked);
}

void KvCommentsTool::on_penBtn_clicked(bool checked)
{
    qDebug() << "m_penTool ===============" << m_penTool->isVisible();
    // The anchor is the button before the pen, so the pop-up starts one place to the side of the
    // click. It also opens when the pen is already the mode, which lets width and colour be
    // changed later.
    showAbove(m_penTool, button("selectBtn"));
    emit penBtnChecked(checked);
}

void KvCommentsTool::on_eraserBtn_clicked(bool checked)
{
    showAbove(eraserTool, button("penBtn"));
    emit eraserBtnChecked(checked);
}

void KvCommentsTool::on_undoBtn_clicked()
{
    emit brushUndo();
}

void KvCommentsTool::on_redoBtn_clicked()
{
    emit brushRedo();
}

void KvCommentsTool::on_saveBtn_clicked()
{
    emit brushSave();
}

void KvCommentsTool::on_quitBtn_clicked()
{
    emit brushQuit();
}
