/*
 * Wires a list view, its model and its delegate into one scrolling column. Paths enter through
 * addImage, the delegate reports clicks on them, and the column passes these on as its own
 * signals. It removes a deleted row itself; the owner only has to update its own records.
 */
#include "ImagePpreview.h"

#include "ImageDelegate.h"
#include "ImageModel.h"

#include <QListView>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

ImagePpreview::ImagePpreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ImagePpreview"));
    setWindowTitle(QStringLiteral("Form"));
    resize(348, 543);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("listView"));
    layout->addWidget(m_list);
    setStyleSheet(QStringLiteral("#listView\n{\nborder: none;\n}"));

    m_model = new ImageModel(this);
    // The list must be the parent, because the delegate casts its parent to QListView to handle
    // clicks and set the cursor.
    m_delegate = new ImageDelegate(m_list);
    m_list->setViewMode(QListView::IconMode);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // appear on hovering.
    m_list->setMouseTracking(true);
    m_list->setSpacing(10);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(5);
    // Lets the user scroll by dragging with the left button, on the viewport because that is the
    // part that scrolls.
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);

    connect(m_model, &ImageModel::countChanged, this, &ImagePpreview::countChanged);
    connect(m_delegate, &ImageDelegate::previewImage, this, &ImagePpreview::previewImage);
    connect(m_delegate, &ImageDelegate::removeImage, this, [this](const QString& path) {
        // The row goes first, so countChanged reaches the owner before imageRemove does.
        m_model->removeImage(path);
        emit imageRemove(path);
    });
}

void ImagePpreview::addImage(const QString& path)
{
    m_model->addImage(path);
}

void ImagePpreview::clear()
{
    m_model->clear();
}

int ImagePpreview::count() const
{
    return m_model->rowCount();
}
