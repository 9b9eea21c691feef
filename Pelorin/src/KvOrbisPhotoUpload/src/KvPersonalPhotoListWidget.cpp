/*
 * Lets the user pick among one student's photos, in a tile list and in a full viewer, and reports
 * the end by one of two signals. The owner calls setPhotos first, since it empties the model, and
 * then checkPaths to restore an earlier choice. Ticks live in the model; an open viewer works on
 * its own selection, which replaces the model's when it closes. Both ways of ticking are measured
 * against the limit together with m_others.
 */
#include "KvPersonalPhotoListWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include "KvPhotoPreviewWidget.h"
#include "KvPicListDelegate.h"
#include "KvPicListModel.h"

namespace {
const int photoLimit = 6;
}

KvPersonalPhotoListWidget::KvPersonalPhotoListWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KvPersonalPhotoListWidget"));
    m_ui.setupUi(this, tr("ok"));
    setWindowFlags(windowFlags() | Qt::Dialog);
    m_nameLabel = PhotoListForm::titleLabel(this, "nameLabel", QString());
    m_ui.titleRow->addWidget(m_nameLabel);
    m_ui.titleRow->addStretch();
    m_ui.titleRow->addWidget(PhotoListForm::minButton(this, "minBtn"));
    m_ui.titleRow->addSpacing(18);
    m_ui.titleRow->addWidget(PhotoListForm::closeButton(this, "closeBtn"));

    // Has no parent, so it is a window of its own and the destructor has to delete it.
    m_preview = new KvPhotoPreviewWidget;
    connect(m_ui.delegate, &KvPicListDelegate::clickedCheck, this, &KvPersonalPhotoListWidget::toggleTile);
    connect(m_ui.delegate, &KvPicListDelegate::clickedView, this, &KvPersonalPhotoListWidget::openPreview);
    connect(m_preview, &KvPhotoPreviewWidget::selectFilesChanged, this, [this](int n) {
        if (n + m_others > photoLimit) {
            m_preview->updateCheckState();
            emit selectedFilesChanged(photoLimit + 1);
        }
    });
    connect(m_preview, &KvPhotoPreviewWidget::closeView, this, [this] {
        // Closing a viewer that shows nothing of this list changes nothing.
        if (!m_previewOpen)
            return;
        m_previewOpen = false;
        m_ui.model->setCheckedPaths(m_preview->selectedImagePaths());
        m_ui.listView->viewport()->update();
        updateOkText();
    });
    QMetaObject::connectSlotsByName(this);
}

KvPersonalPhotoListWidget::~KvPersonalPhotoListWidget()
{
    delete m_preview;
}

void KvPersonalPhotoListWidget::setPhotos(const QStringList &paths, const KvMqtt::Student &student)
{
    // Closed before the model is refilled, so the choice of a viewer still open cannot land on the
    // new photos.
    m_preview->close();
    m_ui.model->clear();
    m_nameLabel->setText(student.name);
    for (const QString &path : paths) {
        auto *info = new PhotoInfo;
        info->path = path;
        info->name = m_captions.value(path);
        info->count = 1;
        info->selectable = true;
        info->checked = false;
        m_ui.model->addPhoto(info);
    }
}

void KvPersonalPhotoListWidget::checkPaths(const QStringList &paths)
{
    m_ui.model->checkPaths(paths);
    updateOkText();
}

QStringList KvPersonalPhotoListWidget::selectedPaths() const
{
    return m_ui.model->selectedPaths();
}

void KvPersonalPhotoListWidget::clearPhotos()
{
    m_ui.model->clear();
    update();
}

QString KvPersonalPhotoListWidget::okText() const { return m_ui.okBtn->text(); }
QString KvPersonalPhotoListWidget::nameText() const { return m_nameLabel->text(); }

void KvPersonalPhotoListWidget::updateOkText()
{
    const int n = m_ui.model->selectedCount();
    // Three ticked photos give the ok text followed by (3); photos chosen elsewhere are not in
    // this number.
    m_ui.okBtn->setText(n > 0 ? tr("ok") + QStringLiteral("(%1)").arg(n) : tr("ok"));
}

void KvPersonalPhotoListWidget::toggleTile(int row)
{
    m_ui.model->toggleCheck(row);
    // The tick is set first and then counted: with m_others at 4, a third tick here makes 7 > 6,
    // and the second toggle takes it back.
    if (m_ui.model->totalSelected() + m_others > photoLimit) {
        emit selectedFilesChanged(photoLimit + 1);
        m_ui.model->toggleCheck(row);
    }
    updateOkText();
}

void KvPersonalPhotoListWidget::openPreview(int row)
{
    QVector<QString> paths;
    for (int i = 0; i < m_ui.model->rowCount(); ++i)
        paths << m_ui.model->photo(i).path;
    m_preview->setImagePaths(paths);
    m_preview->setSelectImagePaths(m_ui.model->selectedPaths());
    m_preview->setCurrentIndex(row);
    m_preview->setSelectVisible(true);
    // Makes the closeView handler take over the viewer's selection; without it, ticks made there
    // would be dropped.
    m_previewOpen = true;
    m_preview->show();
    m_preview->activateWindow();
}

void KvPersonalPhotoListWidget::on_minBtn_clicked() { showMinimized(); }

void KvPersonalPhotoListWidget::on_closeBtn_clicked()
{
    m_accepted = false;
    close();
}

void KvPersonalPhotoListWidget::on_okBtn_clicked()
{
    m_accepted = true;
    close();
}

void KvPersonalPhotoListWidget::closeEvent(QCloseEvent *event)
{
    // The viewer goes first, so its selection is in the model before the owner reads selectedPaths
    // on the signal below.
    m_preview->close();
    // Copied because the flag must be false again for the next round: a close by the window frame,
    // with neither button pressed, then counts as cancelled.
    const bool accepted = m_accepted;
    // Reset after the viewer has closed, since its handler writes the count into this text.
    m_ui.okBtn->setText(tr("ok"));
    m_accepted = false;
    QWidget::closeEvent(event);
    if (accepted)
        emit closePersonalWidget();
    else
        emit closeBtnClicked();
}
