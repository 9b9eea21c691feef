/*
 * Shows one tile per student as photos arrive and, once the ok button has ended collecting,
 * becomes a chooser that hands the ticked photos to the comparison window. m_photos keeps a
 * student's paths in order of arrival, while the model holds the tiles and the selection. A tile
 * opens the shared viewer, or the student's own list when there are several photos to choose from.
 * m_previewed and m_opened name the student whose window is open, so that its closing signal can
 * write the choice back to the right row.
 */
#include "KvPhotoListWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include "AskDlg.h"
#include "KvContrastWidget.h"
#include "KvPersonalPhotoListWidget.h"
#include "KvPhotoPreviewWidget.h"
#include "KvPicListDelegate.h"
#include "KvPicListModel.h"
#include "Toast.h"
#include "UserSession.h"

namespace {
const int photoLimit = 6;
}

KvPhotoListWidget::KvPhotoListWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KvPhotoListWidget"));
    m_ui.setupUi(this, tr("endUpload"));
    m_ui.titleRow->addWidget(PhotoListForm::titleLabel(this, "label", QStringLiteral("拍照上传")));
    m_ui.titleRow->addSpacing(24);
    m_ui.titleRow->addWidget(PhotoListForm::titleLabel(this, "label_2", QStringLiteral("已上传")));
    m_numLabel = PhotoListForm::titleLabel(this, "numLabel", QStringLiteral("0/0"));
    m_ui.titleRow->addWidget(m_numLabel);
    m_ui.titleRow->addWidget(PhotoListForm::titleLabel(this, "label_3", QStringLiteral("人")));
    m_ui.titleRow->addStretch();
    m_ui.titleRow->addWidget(PhotoListForm::minButton(this, "min_btn"));
    m_ui.titleRow->addSpacing(18);
    m_ui.titleRow->addWidget(PhotoListForm::closeButton(this, "close_btn"));

    // This window, the toast, the viewer and the personal list are created without a parent, so
    // the destructor deletes them; m_ask is a child and goes with this widget.
    m_contrast = new KvContrastWidget;
    m_contrast->hide();
    m_toast = new Toast;
    m_preview = new KvPhotoPreviewWidget;
    m_personal = new KvPersonalPhotoListWidget;
    m_ask = new AskDlg(this);

    connect(m_ui.delegate, &KvPicListDelegate::clickedView, this, &KvPhotoListWidget::viewTile);
    connect(m_ui.delegate, &KvPicListDelegate::clickedCheck, this, &KvPhotoListWidget::checkTile);
    connect(m_contrast, &KvContrastWidget::closeWidget, this, &KvPhotoListWidget::closeContrastWidget);

    connect(m_preview, &KvPhotoPreviewWidget::selectFilesChanged, this, [this](int n) {
        if (m_ui.model->totalSelected() + n <= photoLimit)
            return;
        m_preview->updateCheckState();
        const int row = m_ui.model->rowOfUuid(m_previewed);
        if (row >= 0)
            m_ui.model->uncheckPaths({m_ui.model->photo(row).path});
        showLimit(m_preview);
    });
    connect(m_preview, &KvPhotoPreviewWidget::closeView, this, [this] {
        // clearPhotos empties m_previewed, so a viewer closed after it writes nothing back.
        if (m_previewed.isNull())
            return;
        // While collecting, photos are just looked at; the viewer's selection counts from the
        // choosing phase on.
        if (m_selecting) {
            const QStringList selected = m_preview->selectedImagePaths();
            const int row = m_ui.model->rowOfUuid(m_previewed);
            // An empty list names no photo to change, so the untick is passed on through the
            // tile's own path.
            if (selected.isEmpty()) {
                if (row >= 0)
                    m_ui.model->uncheckPaths({m_ui.model->photo(row).path});
            } else {
                m_ui.model->checkPaths(selected);
            }
        }
        m_previewed = QString();
        if (m_selecting)
            enableCompareButton();
        m_ui.listView->viewport()->update();
    });

    connect(m_personal, &KvPersonalPhotoListWidget::closePersonalWidget, this, [this] {
        // Looked up again by uuid, because tiles may have been added while the personal list was
        // open.
        const int row = m_ui.model->rowOfUuid(m_opened);
        if (row >= 0) {
            PhotoInfo info = m_ui.model->photo(row);
            info.selectedPaths = m_personal->selectedPaths();
            m_ui.model->setPhoto(row, info);
        }
        m_opened = QString();
        if (m_selecting)
            enableCompareButton();
        // Must follow the reading of selectedPaths above, as it empties that list.
        m_personal->clearPhotos();
    });
    // Cancelled: the row is not written, so the tile keeps the selectedPaths it had before the
    // list was opened.
    connect(m_personal, &KvPersonalPhotoListWidget::closeBtnClicked, this, [this] {
        m_opened = QString();
        m_personal->clearPhotos();
    });
    connect(m_personal, &KvPersonalPhotoListWidget::selectedFilesChanged, this, [this] { showLimit(m_personal); });
    QMetaObject::connectSlotsByName(this);
}

KvPhotoListWidget::~KvPhotoListWidget()
{
    delete m_contrast;
    delete m_toast;
    delete m_preview;
    delete m_personal;
}

void KvPhotoListWidget::addPhotoPath(const QString &uuid, const QString &path)
{
    // Creates the entry for a student's first photo, so m_photos.size() counts students with
    // photos, not photos.
    QStringList &paths = m_photos[uuid];
    paths.append(path);
    const int row = m_ui.model->rowOfUuid(uuid);
    // A further photo raises the tile's count and adds no row; the tile keeps its first path. The
    // caption is the running number followed by the name, so a student's third photo gets 3 and
    // the name.
    if (paths.size() > 1 && row >= 0) {
        PhotoInfo info = m_ui.model->photo(row);
        info.count = paths.size();
        m_ui.model->setPhoto(row, info);
        m_captions.insert(path, QString::number(paths.size()) + info.name);
    } else {
        auto *info = new PhotoInfo;
        info->checked = false;
        info->path = path;
        info->count = 1;
        info->selectable = false;
        info->uuid = uuid;
        info->name = UserSession::instance()->findOnlineStudent(uuid).name;
        m_captions.insert(path, QStringLiteral("1") + info->name);
        m_ui.model->addPhoto(info);
    }
    refreshCount();
    // A viewer already open on this student gets the new photo as a further page.
    if (!m_previewed.isNull() && m_previewed == uuid && m_preview->isVisible())
        m_preview->appendImagePaths({path});
}

void KvPhotoListWidget::clearPhotos()
{
    m_ui.model->clear();
    m_photos.clear();
    m_captions.clear();
    m_selecting = false;
    // Holds for one collection; left set, it would let the next one be closed without the
    // question.
    m_endedByTablet = false;
    m_previewed = QString();
    m_opened = QString();
    m_ui.okBtn->setEnabled(true);
    m_ui.okBtn->setText(tr("endUpload"));
    updateCount(0, UserSession::instance()->online.size());
}

void KvPhotoListWidget::refreshCount()
{
    updateCount(m_photos.size(), UserSession::instance()->online.size());
}

void KvPhotoListWidget::updateCount(int done, int total)
{
    m_numLabel->setText(QStringLiteral("%1/%2").arg(done).arg(total));
}

QString KvPhotoListWidget::countText() const
{
    return m_numLabel->text();
}

void KvPhotoListWidget::enableCompareButton()
{
    m_ui.okBtn->setEnabled(m_ui.model->totalSelected() > 1);
}

void KvPhotoListWidget::showLimit(QWidget *over)
{
    m_toast->showTip(tr("Up to 6 pictures can be selected"), 0, over);
}

void KvPhotoListWidget::viewTile(int row)
{
    const PhotoInfo info = m_ui.model->photo(row);
    if (info.path.isEmpty())
        return;
    // Several photos need the student's own list just for choosing; while collecting they open as
    // pages of the viewer.
    if (m_selecting && info.count > 1) {
        m_opened = info.uuid;
        m_personal->setCaptions(m_captions);
        m_personal->setPhotos(m_photos.value(info.uuid), UserSession::instance()->findOnlineStudent(info.uuid));
        // This student's photos are left out because checkPaths ticks them in the personal list,
        // where they are counted again. With 4 chosen in all and 2 of them here, the others are 2
        // and up to 4 can be ticked.
        m_personal->setOthers(m_ui.model->totalSelectedExcept(info.uuid));
        m_personal->checkPaths(info.selectedPaths);
        m_personal->showNormal();
        m_personal->activateWindow();
    } else {
        m_previewed = info.uuid;
        if (info.count < 2)
            m_preview->setImagePath(info.path);
        else
            m_preview->setImagePaths(m_photos.value(info.uuid).toVector());
        m_preview->setImageTitles(m_captions);
        if (m_selecting) {
            m_preview->setSelectVisible(true);
            // In this branch a choosing teacher has a tile with a single photo, so the tile's
            // check is the whole selection.
            m_preview->setSelectImagePaths(info.checked ? QStringList{info.path} : QStringList());
            m_preview->setCurrentIndex(0);
        }
        m_preview->show();
        m_preview->activateWindow();
    }
    if (m_selecting)
        enableCompareButton();
}

void KvPhotoListWidget::checkTile(int row)
{
    // Toggled first so that the total includes this tile; if that makes seven, the second toggle
    // restores the state before the click.
    m_ui.model->toggleCheck(row);
    if (m_selecting) {
        if (m_ui.model->totalSelected() > photoLimit) {
            showLimit(this);
            m_ui.model->toggleCheck(row);
        }
        enableCompareButton();
    }
}

void KvPhotoListWidget::on_okBtn_clicked()
{
    m_ui.okBtn->setText(tr("contrast"));
    // stopPhoto goes out on the press that ends collecting. Later presses skip it until
    // clearPhotos sets m_selecting back to false.
    if (!m_selecting)
        emit stopPhoto();
    m_selecting = true;
    m_ui.model->setSelectable(true);
    // Too few to compare yet: the button stays disabled until enableCompareButton counts two.
    if (m_ui.model->totalSelected() < 2) {
        m_ui.okBtn->setEnabled(false);
    } else {
        m_contrast->clear();
        m_contrast->setCaptions(m_captions);
        m_contrast->setPhotos(m_ui.model->selectedPhotos());
        m_contrast->showMaximized();
        m_contrast->activateWindow();
    }
    m_ui.listView->viewport()->update();
}

void KvPhotoListWidget::closeContrastWidget()
{
    // The next comparison starts from an empty choice, which is why the button is disabled without
    // counting.
    m_ui.model->clearSelection();
    m_ui.okBtn->setEnabled(false);
}

void KvPhotoListWidget::closeEvent(QCloseEvent *event)
{
    // The session answers closePhotonUpload by closing and clearing this
    // window; that nested close has nothing left to do.
    if (m_closing) {
        QWidget::closeEvent(event);
        return;
    }
    m_closing = true;
    // Closing ends the collection in the choosing phase alone. While collecting, closeListWidget
    // is emitted instead, and KvPhotoTimeWidget answers it by showing its timer window again.
    if (m_selecting) {
        if (!m_endedByTablet) {
            m_ask->setInfo(tr("Are you sure to turn off photo upload?"), tr("ok"), tr("cancel"));
            if (m_ask->exec() != QDialog::Accepted) {
                // Must be cleared on this way out too, or the next close would be taken for a
                // nested one and skip the question.
                m_closing = false;
                event->ignore();
                return;
            }
            // KvPhotoTimeWidget closes itself inside this emit and calls clearPhotos here, so the
            // tiles and m_selecting may already be reset when it returns.
            emit closePhotonUpload();
        }
        m_personal->close();
        // Cut off during the close, because closeContrastWidget would disable the ok button that
        // clearPhotos may just have enabled for the next collection.
        disconnect(m_contrast, &KvContrastWidget::closeWidget, this, &KvPhotoListWidget::closeContrastWidget);
        m_contrast->close();
        connect(m_contrast, &KvContrastWidget::closeWidget, this, &KvPhotoListWidget::closeContrastWidget);
    } else {
        emit closeListWidget();
    }
    m_preview->close();
    m_ask->reject();
    m_closing = false;
    QWidget::closeEvent(event);
}

void KvPhotoListWidget::closeWithoutAsking()
{
    // Set before close, since closeEvent reads it; it also keeps closePhotonUpload from being
    // emitted back to the window that is ending the collection.
    m_endedByTablet = true;
    close();
}

void KvPhotoListWidget::on_min_btn_clicked() { showMinimized(); }

void KvPhotoListWidget::on_close_btn_clicked() { close(); }
