/*
 * Shows a frameless popup with a list of names and reports a click as row plus text. The
 * constructor lays out an empty list; setNames fills it, and its first call also creates the model
 * and the delegate that later calls reuse.
 */
#include "GroupListPopup.h"

#include "GroupNameDelegate.h"

#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QScroller>
#include <QStringListModel>

namespace {
const int kWidth = 176;
const int kHeight = 160;
const int kRow = 35;
} // namespace

GroupListPopup::GroupListPopup(QWidget *parent)
    : ShadowDialog(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_layout(new QHBoxLayout(containWgt))
    , m_list(new QListView(containWgt))
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFixedSize(kWidth, kHeight);
    m_layout->setContentsMargins(0, 5, 0, 5);
    m_list->setStyleSheet(QStringLiteral("background-color:#FFFFFF"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(5);
    m_list->setMouseTracking(true);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    m_layout->addWidget(m_list);
}

void GroupListPopup::setNames(const QStringList &names)
{
    // Created once, so that a later call cannot connect the click a second time.
    if (!m_model) {
        m_model = new QStringListModel(this);
        m_list->setModel(m_model);
        auto *delegate = new GroupNameDelegate(m_list);
        m_list->setItemDelegate(delegate);
        connect(delegate, &GroupNameDelegate::sigItemClicked, this,
                [this](int row) { emit sigItemClicked(row, m_model->index(row).data().toString()); });
    }
    // Back to full size first, since an earlier short list may have shrunk the popup.
    setFixedSize(kWidth, kHeight);
    if (names.size() <= 4) {
        const QMargins margins = m_layout->contentsMargins();
        // Three names give 5 + 5 + 35 * 3 + 10 = 125; four give 160, which is kHeight again.
        setFixedSize(width(), margins.top() + margins.bottom() + kRow * names.size() + 10);
    }
    m_model->setStringList(names);
}

QStringList GroupListPopup::names() const
{
    return m_model ? m_model->stringList() : QStringList();
}
