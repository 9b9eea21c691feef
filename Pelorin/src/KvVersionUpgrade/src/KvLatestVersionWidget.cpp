/*
 * Builds a frameless dialog in code that tells the user the running version is the latest, with
 * its number and build date. The constructor makes the widgets, connects the buttons by object
 * name and then fills in the version and date. Both buttons call close, which reaches done, the
 * one place that emits closeLatestVersionWidget.
 */
#include "KvLatestVersionWidget.h"

#include "ClassSession.h"
#include "ClientVersion.h"
#include "NcFramelessHelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The selectors match the object names set in the constructor; renaming a widget there without
// changing it here loses its style.
const char *const kStyle = R"(
QWidget#backWidget { border-image: url(:/KvPhotoUpload/res/image/back_time.svg); }
QPushButton#closeBtn { image: url(:/KvPhotoUpload/res/image/time_widget_close.svg); border: none; padding: 5px; }
QPushButton#closeBtn:pressed { image: url(:/KvPhotoUpload/res/image/time_widget_close_press.svg); }
QLabel#iconLabel { border-image: url(:/res/icon/app144.png); }
QLabel#label_3, QLabel#versionLabel { font-size: 16px; color: #333333; }
QLabel#datelabel { font-size: 14px; color: #999999; }
QLabel#label_4 { font-size: 16px; color: #D35555; }
QPushButton#knowBtn { background: white; border: 1px solid #DE6F6F; font-size: 14px; color: #DE6F6F; border-radius: 4px; }
QPushButton#knowBtn:pressed { background: #DE6F6F; font-size: 12px; color: white; }
)";

// The label is made without a parent and gets one when its layout is attached to a widget.
QLabel *label(const QString &text, const char *name)
{
    auto *l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

QString KvLatestVersionWidget::versionText(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return QString();
    // The three parts go in with one arg call, so a percent sign in one part is not taken for a
    // place marker. The leading spaces set the number off from the name before it.
    return QStringLiteral("  ") + QStringLiteral("%1.%2.%3").arg(parts.at(0), parts.at(1), parts.at(2));
}

KvLatestVersionWidget::KvLatestVersionWidget(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KvLatestVersionWidget"));
    setWindowTitle(tr("版本升级"));
    resize(500, 380);
    setWindowFlag(Qt::FramelessWindowHint);
    setStyleSheet(QString::fromUtf8(kStyle));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *back = new QWidget;
    back->setObjectName(QStringLiteral("backWidget"));
    outer->addWidget(back);

    auto *column = new QVBoxLayout(back);
    column->setContentsMargins(20, 15, 20, 40);
    auto *top = new QHBoxLayout;
    top->addStretch();
    auto *closeBtn = new QPushButton;
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(25, 25);
    top->addWidget(closeBtn);
    column->addLayout(top);
    auto *icon = label(QString(), "iconLabel");
    icon->setFixedSize(72, 72);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *nameRow = new QHBoxLayout;
    nameRow->addStretch();
    nameRow->addWidget(label(tr("岚序PAD教学"), "label_3"));
    // This text stays when CLIENT_VERSION has fewer than three parts, as versionText then returns
    // an empty string.
    QLabel *version = label(QStringLiteral("  V1.0.1"), "versionLabel");
    nameRow->addWidget(version);
    nameRow->addStretch();
    column->addLayout(nameRow);
    QLabel *date = label(QString(), "datelabel");
    column->addWidget(date);
    column->addWidget(label(tr("已经是最新版本  "), "label_4"));
    column->addStretch();
    auto *knowBtn = new QPushButton(tr("我知道了"));
    knowBtn->setObjectName(QStringLiteral("knowBtn"));
    knowBtn->setFixedSize(121, 40);
    column->addWidget(knowBtn, 0, Qt::AlignHCenter);
    // Finds child widgets by name and joins closeBtn and knowBtn to the on_..._clicked slots. It
    // must come after both are named and their layouts attached, or they are not yet children of
    // this dialog and their clicks go nowhere.
    QMetaObject::connectSlotsByName(this);

    // The window's own background is not painted, so the image on backWidget gives the dialog its
    // visible shape.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto *frameless = new NcFramelessHelper(this);
    frameless->attachWidget(this);
    frameless->setMovable(true);
    frameless->setResizable(false);

    const QString text = versionText(CLIENT_VERSION);
    if (!text.isEmpty())
        version->setText(text);
    const ClassSession *session = ClassSession::instance();
    date->setText(session->buildDate + QLatin1Char(' ') + session->buildTime + QStringLiteral("  "));
}

void KvLatestVersionWidget::on_closeBtn_clicked()
{
    close();
}

void KvLatestVersionWidget::on_knowBtn_clicked()
{
    close();
}

void KvLatestVersionWidget::done(int result)
{
    // Close button, "我知道了", Escape and the window manager all end here.
    const bool shown = isVisible();
    // This hides the dialog, so visibility is read beforehand; a second call on a hidden dialog
    // emits no further signal.
    QDialog::done(result);
    if (shown)
        emit closeLatestVersionWidget();
}
