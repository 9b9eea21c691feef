/*
 * Shows a staged update on one page and its download on another, and passes the user's choices to
 * an UpdateMain engine. The constructor builds both pages, and setUpdateInfo then creates the
 * engine, loads the update and brings up the first page. Until that call the buttons have no
 * engine: update does nothing, while ignore and restart just close the window. The update button
 * either runs the update at once or starts a download, whose signals drive the bar and end in the
 * restart button or a return to the first page.
 */
#include "UpdateDialog.h"

#include "UpdateMain.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <limits>

namespace {

// The # selectors match the object names given in buildForm, so a renamed widget silently loses
// its style.
const char *const kStyle = R"(
QStackedWidget#stackedWidget { border-image: url(:/resource/update_back.svg); }
QLabel, QPushButton { color: white; font-size: 14px; font-family: "微软雅黑"; }
QPushButton { border: 1px solid #F2FBFF; border-radius: 4px; background: transparent;
              min-width: 75px; max-width: 75px; min-height: 23px; max-height: 23px; }
QPushButton:hover, QPushButton:pressed { background: #2C7DFB; }
QTextEdit#textEdit { color: white; font-size: 14px; font-family: "微软雅黑"; background: rgb(24, 48, 89);
                     border: 1px solid white; border-radius: 4px; }
QProgressBar#progressBar { border: 2px solid white; border-radius: 5px; color: white; text-align: center; }
QProgressBar#progressBar::chunk { background: #2b7efa; width: 20px; }
)";

} // namespace

UpdateDialog::UpdateDialog(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    setWindowFlag(Qt::FramelessWindowHint);
    // With no window background of its own, the dialog shows only what the stack's border image
    // and the widgets paint.
    setAttribute(Qt::WA_TranslucentBackground);
}

void UpdateDialog::buildForm()
{
    setObjectName(QStringLiteral("UpdateDialog"));
    setWindowTitle(tr("升级客户端"));
    resize(589, 445);
    setMinimumSize(589, 445);
    setStyleSheet(QString::fromUtf8(kStyle));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    outer->addWidget(m_stack);

    auto *pageInfo = new QWidget;
    pageInfo->setObjectName(QStringLiteral("pageInfo"));
    auto *info = new QVBoxLayout(pageInfo);
    info->setContentsMargins(0, 140, 0, 0);
    info->setSpacing(10);
    // The labels, buttons and other page widgets are created without a parent; the layouts hand
    // them to their page, and the stack takes over the pages.
    m_labelTip = new QLabel(tr("请升级至最新版本"));
    m_labelTip->setObjectName(QStringLiteral("labelTip"));
    m_labelVersions = new QLabel(QStringLiteral("V5.4.1"));
    m_labelVersions->setObjectName(QStringLiteral("label_versions"));
    m_textEdit = new QTextEdit;
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setFixedSize(300, 90);
    m_textEdit->setReadOnly(true);
    m_btnIgnore = new QPushButton(tr("忽略"));
    m_btnIgnore->setObjectName(QStringLiteral("btnIgnore"));
    m_btnUpdate = new QPushButton(tr("升级"));
    m_btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(40);
    buttons->addStretch();
    buttons->addWidget(m_btnIgnore);
    buttons->addWidget(m_btnUpdate);
    buttons->addStretch();
    for (QLabel *l : {m_labelTip, m_labelVersions})
        info->addWidget(l, 0, Qt::AlignHCenter);
    info->addWidget(m_textEdit, 0, Qt::AlignHCenter);
    info->addLayout(buttons);
    info->addStretch();

    auto *pageDown = new QWidget;
    pageDown->setObjectName(QStringLiteral("pageDown"));
    auto *down = new QVBoxLayout(pageDown);
    down->setContentsMargins(0, 136, 0, 0);
    down->setSpacing(12);
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFixedSize(332, 15);
    m_progressBar->setTextVisible(true);
    m_progressBar->setFormat(QStringLiteral("%p%"));
    m_progressBar->setValue(24);
    m_labelTip1 = new QLabel(tr("下载完成，请重启"));
    m_labelTip1->setObjectName(QStringLiteral("labelTip_1"));
    m_btnReboot = new QPushButton(tr("重启"));
    m_btnReboot->setObjectName(QStringLiteral("btnReboot"));
    down->addWidget(m_progressBar, 0, Qt::AlignHCenter);
    down->addWidget(m_labelTip1, 0, Qt::AlignHCenter);
    down->addWidget(m_btnReboot, 0, Qt::AlignHCenter);
    down->addStretch();

    // The order fixes the indexes used in the slots: 0 is the update's information, 1 the
    // download.
    m_stack->addWidget(pageInfo);
    m_stack->addWidget(pageDown);
    m_stack->setCurrentIndex(1);
    // Connects on_<object name>_clicked slots to the buttons, and is their only connection. It
    // searches the dialog's children, so it must follow the naming and the adding of both pages.
    QMetaObject::connectSlotsByName(this);
}

void UpdateDialog::setUpdateInfo(const QVariantMap &info)
{
    // Created once and owned by the dialog; a repeated call reuses it, so the signals are not
    // connected twice.
    if (!m_engine) {
        m_engine = new UpdateMain(this);
        m_engine->setUpdaterRole(true);
        connect(m_engine, &UpdateMain::downloadPercent, this, &UpdateDialog::onDealPercent);
        connect(m_engine, &UpdateMain::downloadFinished, this, &UpdateDialog::onDownloadFinished);
    }
    m_engine->setConfigDir(QCoreApplication::applicationDirPath());
    m_engine->isUpdateNeeded(); // loads the staged update into this engine
    // Must follow the load above, as the forced flag is read from this engine and not from info.
    m_btnIgnore->setVisible(!m_engine->isForceUpdate());
    m_stack->setCurrentIndex(0);
    m_labelVersions->setText(info.value(QStringLiteral("ver")).toString());
    m_textEdit->setPlainText(info.value(QStringLiteral("content")).toString());
}

void UpdateDialog::on_btnIgnore_clicked()
{
    if (m_engine)
        m_engine->ignoreVersion();
    reject();
}

void UpdateDialog::on_btnUpdate_clicked()
{
    if (!m_engine)
        return;
    // When the engine's flags say so, the update is run directly and the download page is never
    // shown.
    if (m_engine->readUpdateFlags()) {
        m_engine->runUpdate();
        accept();
        return;
    }
    // A failed download leads back to the first page with the bar hidden, so a second try has to
    // restore the whole page before it starts.
    m_stack->setCurrentIndex(1);
    m_labelTip1->setText(tr("Download, please be patient..."));
    m_btnReboot->hide();
    m_progressBar->show();
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_downloaded = false;
    m_engine->onStartDown();
}

void UpdateDialog::onDealPercent(qint64 cur, qint64 total)
{
    // Without a known total there is no ratio, and the division below would be by zero; the bar
    // stays as it was.
    if (total <= 0)
        return;
    // The bar counts in int: scale 64-bit sizes down to keep the ratio.
    int shift = 0;
    // For a total of 3000000000, above the int limit of 2147483647, shift becomes 1 and the range
    // 1500000000. A cur of 1500000000 then sets 750000000, still half.
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    m_progressBar->setRange(0, int(total >> shift));
    m_progressBar->setValue(int(qBound<qint64>(0, cur, total) >> shift));
    // The text uses the unshifted sizes and rounds down: 2 of 3 shows 66%, and 100% appears only
    // once cur reaches total.
    m_progressBar->setFormat(QString::number(cur * 100 / total) + QLatin1Char('%'));
}

void UpdateDialog::onDownloadFinished(bool isSuccessed)
{
    m_downloaded = true;
    m_progressBar->hide();
    if (isSuccessed) {
        m_btnReboot->show();
        m_labelTip1->setText(tr("The download is complete"));
        return;
    }
    // The page is switched before the modal message box blocks, so the update button is ready for
    // another try once it closes.
    m_stack->setCurrentIndex(0);
    QMessageBox::critical(nullptr, tr("error"), tr("The upgrade failed, please go to the official website to download again"),
                          tr("OK"));
}

void UpdateDialog::on_btnReboot_clicked()
{
    if (m_engine)
        m_engine->runUpdate();
    accept();
}
