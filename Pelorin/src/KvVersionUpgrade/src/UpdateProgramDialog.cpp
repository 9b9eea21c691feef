#include "UpdateProgramDialog.h"

#include "LoginSettings.h"
#include "NcFramelessHelper.h"
#include "UpdateMain.h"

#include <QDateTime>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QTextEdit>

#include <limits>

namespace {

const char *const kStyle = R"(
QFrame#updatebackframe { border-image: url(:/KvPhotoUpload/res/image/back_time.svg); }
QPushButton#closeButton { border-image: url(:/resource/close.svg); border: none; }
QLabel#label { border-image: url(:/res/icon/app144.png); }
QLabel#label_2 { font-size: 16px; color: #333333; }
QLabel#sizelabel, QLabel#datelabel { font-size: 14px; color: #999999; }
QTextEdit#textEdit { font-size: 14px; color: #666666; border: none; background: transparent; }
QPushButton#ignoreBtn, QPushButton#acceptBtn, QPushButton#installBtn, QPushButton#retryBtn {
    border-radius: 6px; border: 1px solid #DE6F6F; font-size: 14px; color: #DE6F6F; background: white; }
QProgressBar#progressBar { border: 1px solid #DE6F6F; border-radius: 8px; background: white; }
QProgressBar#progressBar::chunk { background: #DE6F6F; border-radius: 5px; margin: 2px; }
QLabel#label_5 { font-size: 16px; color: #D35555; }
QTextEdit#textEdit QScrollBar:vertical { width: 2px; background: white; }
QTextEdit#textEdit QScrollBar::handle:vertical { background: rgba(0, 0, 0, 64); }
QTextEdit#textEdit QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 128); }
QTextEdit#textEdit QScrollBar::add-line:vertical, QTextEdit#textEdit QScrollBar::sub-line:vertical { height: 0; }
)";

template <typename W> W *place(W *w, QWidget *parent, const char *name, const QRect &geometry)
{
    w->setParent(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

void addShadow(QWidget *w)
{
    auto *shadow = new QGraphicsDropShadowEffect(w);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(200, 200, 200, 255));
    shadow->setBlurRadius(10);
    w->setGraphicsEffect(shadow);
}

} // namespace

UpdateProgramDialog::UpdateProgramDialog(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    auto *frameless = new NcFramelessHelper(this);
    frameless->attachWidget(this);
    frameless->setMovable(false);
    for (QPushButton *b : {m_ignoreBtn, m_acceptBtn, m_installBtn})
        addShadow(b);
    m_stack->setCurrentIndex(0);
    m_outerStack->setCurrentIndex(0);
    m_textEdit->setReadOnly(true);
    m_textEdit->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    QScroller::grabGesture(m_textEdit->viewport(), QScroller::LeftMouseButtonGesture);

    m_engine = new UpdateMain(this);
    connect(m_engine, &UpdateMain::downloadPercent, this, &UpdateProgramDialog::setDownloadPercent);
    connect(m_engine, &UpdateMain::downloadFinished, this, &UpdateProgramDialog::onDownloadFinished);
}

void UpdateProgramDialog::buildForm()
{
    setObjectName(QStringLiteral("UpdateProgramDialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(520, 390);
    setStyleSheet(QString::fromUtf8(kStyle));
    auto *frame = place(new QFrame, this, "updatebackframe", QRect(0, 0, 520, 390));
    frame->setFixedSize(520, 390);

    m_closeButton = place(new QPushButton, frame, "closeButton", QRect(450, 25, 17, 17));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    place(new QLabel, frame, "label", QRect(220, 55, 72, 72));
    place(new QLabel(tr("岚序PAD教学")), frame, "label_2", QRect(184, 130, 101, 30));
    place(new QLabel(tr("发现新版本")), frame, "label_3", QRect(35, 25, 91, 21));
    m_versionLabel = place(new QLabel, frame, "versionlabel", QRect(290, 130, 141, 30));
    m_sizeLabel = place(new QLabel, frame, "sizelabel", QRect(120, 155, 81, 23));
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_dateLabel = place(new QLabel, frame, "datelabel", QRect(220, 155, 221, 23));

    m_outerStack = place(new QStackedWidget, frame, "stackedWidget_2", QRect(19, 180, 481, 181));
    auto *normal = new QWidget;
    normal->setObjectName(QStringLiteral("normalWidget"));
    auto *retry = new QWidget;
    retry->setObjectName(QStringLiteral("retryWidget"));
    m_outerStack->addWidget(normal);
    m_outerStack->addWidget(retry);

    place(new QLabel(tr("版本描述")), normal, "label_4", QRect(209, 15, 71, 16));
    m_textEdit = place(new QTextEdit, normal, "textEdit", QRect(68, 35, 341, 81));
    m_stack = place(new QStackedWidget, normal, "stackedWidget", QRect(0, 100, 471, 81));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *page2 = new QWidget;
    page2->setObjectName(QStringLiteral("page_2"));
    auto *page3 = new QWidget;
    page3->setObjectName(QStringLiteral("page_3"));
    m_stack->addWidget(page);
    m_stack->addWidget(page2);
    m_stack->addWidget(page3);

    auto *row = new QHBoxLayout(page);
    m_ignoreBtn = new QPushButton(tr("忽略"));
    m_ignoreBtn->setObjectName(QStringLiteral("ignoreBtn"));
    m_acceptBtn = new QPushButton(tr("更新"));
    m_acceptBtn->setObjectName(QStringLiteral("acceptBtn"));
    for (QPushButton *b : {m_ignoreBtn, m_acceptBtn}) {
        b->setFixedSize(121, 40);
        row->addWidget(b);
    }
    m_progressBar = place(new QProgressBar, page2, "progressBar", QRect(29, 33, 391, 16));
    m_progressBar->setTextVisible(false);
    m_progressBar->setValue(0);
    place(new QLabel(tr("更新中")), page2, "updatelabel", QRect(210, 53, 91, 21));
    m_valueLabel = place(new QLabel(QStringLiteral("0%")), page2, "valuelabel", QRect(430, 30, 40, 21));
    m_installBtn = place(new QPushButton(tr("安装")), page3, "installBtn", QRect(170, 20, 121, 40));
    place(new QPushButton(tr("重试")), retry, "retryBtn", QRect(180, 130, 121, 40));
    auto *failed = place(new QLabel(tr("更新失败")), retry, "label_5", QRect(180, 60, 121, 20));
    failed->setAlignment(Qt::AlignCenter);
    QMetaObject::connectSlotsByName(this);
}

QString UpdateProgramDialog::sizeText(qint64 bytes)
{
    return QString::number(bytes / 1048576) + QLatin1Char('M');
}

QString UpdateProgramDialog::dateText(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy-M-d HH:mm"));
}

void UpdateProgramDialog::checkUpdate(const QVariantHash &parameters)
{
    m_parameters = parameters;
    m_engine->checkNewUpdate(parameters.value(QStringLiteral("appname")).toString(),
                             parameters.value(QStringLiteral("versionname")).toString(),
                             parameters.value(QStringLiteral("updatetype")).toString(),
                             parameters.value(QStringLiteral("url")).toString());
}

void UpdateProgramDialog::showUpdateInfo(const QVariantMap &info)
{
    m_sizeLabel->setText(sizeText(info.value(QStringLiteral("totalsize")).toLongLong()));
    m_textEdit->setPlainText(info.value(QStringLiteral("content")).toString());
    m_versionLabel->setText(info.value(QStringLiteral("ver")).toString());
    m_dateLabel->setText(dateText(info.value(QStringLiteral("addtime")).toLongLong()));
}

void UpdateProgramDialog::setCloseHidden(bool hidden)
{
    m_closeButton->setHidden(hidden);
    m_ignoreBtn->setHidden(hidden);
}

void UpdateProgramDialog::setNetworkConnectStatus(bool online)
{
    m_engine->setNetworkConnectStatus(online);
}

void UpdateProgramDialog::on_ignoreBtn_clicked()
{
    reject();
    close();
}

void UpdateProgramDialog::on_closeButton_clicked()
{
    close();
}

void UpdateProgramDialog::startDownload()
{
    m_outerStack->setCurrentIndex(0);
    m_stack->setCurrentIndex(1);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_valueLabel->setText(QStringLiteral("0%"));
    m_engine->onStartDown();
}

void UpdateProgramDialog::on_acceptBtn_clicked()
{
    startDownload();
}

void UpdateProgramDialog::on_installBtn_clicked()
{
    emit startInstall();
    accept();
    m_engine->runUpdate();
}

void UpdateProgramDialog::on_retryBtn_clicked()
{
    checkNetworkOnline();
}

void UpdateProgramDialog::checkNetworkOnline()
{
    QHostInfo::lookupHost(REACHABILITY_HOST, this, SLOT(lookupHostSlot(QHostInfo)));
}

void UpdateProgramDialog::lookupHostSlot(const QHostInfo &host)
{
    if (host.error() != QHostInfo::NoError) {
        qDebug() << "lookupHostSlot  offline";
        return;
    }
    qDebug() << "Online11111111111111111111111111!";
    startDownload();
}

void UpdateProgramDialog::setDownloadPercent(qint64 received, qint64 total)
{
    if (total <= 0)
        return;
    // The bar counts in int: scale 64-bit sizes down, keeping the ratio.
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    m_progressBar->setRange(0, int(total >> shift));
    m_progressBar->setValue(int(qBound<qint64>(0, received, total) >> shift));
    m_valueLabel->setText(QString::number(received * 100 / total) + QLatin1Char('%'));
}

void UpdateProgramDialog::onDownloadFinished(bool ok)
{
    m_downloaded = ok;
    if (ok) {
        m_stack->setCurrentIndex(2);
        return;
    }
    // The teacher can try again instead of facing a frozen bar.
    m_outerStack->setCurrentIndex(1);
}

void UpdateProgramDialog::onUpdateInfo(int, const QString &) {}

void UpdateProgramDialog::done(int result)
{
    // Every way of closing (buttons, Escape, the window manager) ends here.
    const bool shown = isVisible();
    QDialog::done(result);
    if (shown)
        emit closeWidget();
}
