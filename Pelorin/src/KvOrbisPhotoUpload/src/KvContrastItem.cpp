/*
 * Stacks a photo above a 70-pixel strip that holds the caption and the close button. A click on
 * the photo goes out as previewImage with path and name, and the close button hides the tile and
 * sends closeItem. Removing the tile from a layout or deleting it is left to the owner.
 */
#include "KvContrastItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "KvImageItem.h"

KvContrastItem::KvContrastItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KvContrastItem"));
    setWindowTitle(QStringLiteral("拍照上传"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *picture = new QWidget(this);
    picture->setObjectName(QStringLiteral("pictureWidget"));
    picture->setAttribute(Qt::WA_StyledBackground);
    picture->setStyleSheet(QStringLiteral("#pictureWidget{background-color:#D8D8D8;}"));
    auto *pictureLayout = new QVBoxLayout(picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_image = new KvImageItem(picture);
    m_image->setObjectName(QStringLiteral("imageWidget"));
    pictureLayout->addWidget(m_image);
    // The stretch gives the photo all the height above the strip: a tile 311 pixels high leaves
    // 311 - 70 = 241.
    column->addWidget(picture, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("bottomWidget"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setFixedHeight(70);
    bottom->setStyleSheet(QStringLiteral("#bottomWidget{background-color:#FFFFFF;}"));
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(5, 0, 5, 0);
    m_nameLabel = new QLabel(QStringLiteral("TextLabel"), bottom);
    m_nameLabel->setObjectName(QStringLiteral("namelabel"));
    // Names are shown literally, so one that contains "<b>" is not read as markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFixedHeight(52);
    m_nameLabel->setStyleSheet(QStringLiteral("font-size:24px;color:#333333;"));
    row->addWidget(m_nameLabel);
    row->addStretch();
    m_closeBtn = new QPushButton(bottom);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(42, 42);
    m_closeBtn->setCursor(Qt::PointingHandCursor);
    // The disabled picture appears when setCloseEnabled(false) is called.
    m_closeBtn->setStyleSheet(QStringLiteral(
        "#closeBtn{border:0px;padding:10px;image:url(:/KvPhotoUpload/res/image/time_widget_close.svg);}"
        "#closeBtn:pressed{image:url(:/KvPhotoUpload/res/image/time_widget_close_press.svg);}"
        "#closeBtn:disabled{image:url(:/KvPhotoUpload/res/image/close_diabled.svg);}"));
    row->addWidget(m_closeBtn);
    column->addWidget(bottom);

    // Path and name are read at the time of the click, so later calls of setImagePath and setName
    // are taken into account.
    connect(m_image, &KvImageItem::clickedImage, this, [this] { emit previewImage(imagePath(), m_name); });
    // Must come after the button has been created and named, because the search covers the
    // children that exist now.
    QMetaObject::connectSlotsByName(this);
}

void KvContrastItem::setImagePath(const QString &path) { m_image->setImagePath(path); }
QString KvContrastItem::imagePath() const { return m_image->imagePath(); }

void KvContrastItem::setName(const QString &name)
{
    m_name = name;
    m_nameLabel->setText(name);
}

void KvContrastItem::setCloseEnabled(bool enabled) { m_closeBtn->setEnabled(enabled); }
bool KvContrastItem::isCloseEnabled() const { return m_closeBtn->isEnabled(); }

void KvContrastItem::on_closeBtn_clicked()
{
    // The tile is already hidden when closeItem goes out. The button's click is still being
    // handled then, so a receiver must use deleteLater rather than delete the tile directly.
    close();
    emit closeItem();
}
