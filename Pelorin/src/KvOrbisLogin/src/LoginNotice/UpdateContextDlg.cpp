/*
 * Prepares and shows the notes left behind by an update. initUI() has to run before showContext():
 * it reads the ini file, compares the version in it with the client's own and records a match in
 * m_hasContent, the flag that alone decides whether showContext() shows anything. The file is
 * removed while the dialog is being prepared, so the notes then exist only in the text field.
 */
#include "UpdateContextDlg.h"
#include "ui_UpdateContextDlg.h"

#include <QDebug>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>

#include "ClientVersion.h"

UpdateContextDlg::UpdateContextDlg(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::UpdateContextDlg)
{
    ui->setupUi(this);
}

UpdateContextDlg::~UpdateContextDlg()
{
    delete ui;
}

QString UpdateContextDlg::contextFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/UpdateContext.ini");
}

bool UpdateContextDlg::sameRelease(const QString &version, const QString &own)
{
    const QStringList a = version.split(QLatin1Char('.'));
    const QStringList b = own.split(QLatin1Char('.'));
    if (a.size() <= 2 || b.size() <= 2)
        return false;
    return a.mid(0, 3) == b.mid(0, 3);
}

void UpdateContextDlg::initUI()
{
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the dialog, so it has to be created with new and its pointer is invalid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xD9, 0xD9, 0xD9));
    shadow->setBlurRadius(5);
    ui->widget->setGraphicsEffect(shadow);
    ui->textEdit->document()->setDefaultTextOption(QTextOption(Qt::AlignCenter));
    ui->textEdit->setTextColor(QColor(0x33, 0x33, 0x33));

    const QString path = contextFilePath();
    if (QFile::exists(path)) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.beginGroup(QStringLiteral("Default"));
        const QStringList keys = settings.childKeys();
        if (!keys.isEmpty()) {
            // The key itself is the version and its value the notes; only the last key returned is
            // looked at.
            const QString version = keys.last();
            if (sameRelease(version, CLIENT_VERSION)) {
                m_hasContent = true;
                ui->verLabel->setText(tr("Updated to %1").arg(version));
                ui->textEdit->setPlainText(settings.value(version).toString());
            }
        }
        settings.endGroup();
    }
    // Notes for another release stay on disk. The QSettings object has gone out of scope by now,
    // so it cannot write the file back.
    if (m_hasContent && !QFile::remove(path))
        qWarning() << "update notes not removed:" << path;

    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnOk, &QPushButton::clicked, this, &QWidget::close);
}

void UpdateContextDlg::showContext()
{
    if (!m_hasContent)
        return;
    qInfo() << "showing the notes of the installed update";
    show();
}
