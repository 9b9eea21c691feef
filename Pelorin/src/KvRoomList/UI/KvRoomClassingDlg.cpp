/*
 * Shows a list of classes with their teachers and phone numbers, one centred line per entry, in a
 * scroll area. setClassingInfo dresses the dialog as a card, connects the button and builds the
 * list from the JSON entries.
 */
#include "KvRoomClassingDlg.h"
#include "ui_KvRoomClassingDlg.h"

#include "FramelessCard.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

KvRoomClassingDlg::KvRoomClassingDlg(QWidget *parent) : QDialog(parent), ui(new Ui::KvRoomClassingDlg)
{
    ui->setupUi(this);
}

KvRoomClassingDlg::~KvRoomClassingDlg()
{
    delete ui;
}

// Meant to be called once per dialog, before it is shown, since each call adds another frameless
// helper and another connection.
void KvRoomClassingDlg::setClassingInfo(const QJsonArray &entries)
{
    FramelessCard::setUp(this, ui->widget);
    // There is nothing to confirm, so the button simply closes the dialog, with the result
    // Rejected.
    connect(ui->okBtn, &QPushButton::clicked, this, &QDialog::reject);
    fillClassingList(entries);
}

void KvRoomClassingDlg::fillClassingList(const QJsonArray &entries)
{
    // Measured at the 14 px the labels use, so that widths and elision match what is drawn.
    QFont sampleFont = font();
    sampleFont.setPixelSize(14);
    const QFontMetrics fm(sampleFont);
    // Every column is as wide as an 11-digit phone number.
    const int w = fm.tightBoundingRect(QStringLiteral("13666666666")).width() + 20;

    auto *column = new QVBoxLayout;
    column->addStretch();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // A value that is no JSON object converts to an empty one and is skipped here too.
        if (entry.isEmpty())
            continue;
        const QString teacher = fm.elidedText(entry.value(QStringLiteral("user_name")).toString(), Qt::ElideRight, w);
        const QString className = fm.elidedText(entry.value(QStringLiteral("class_name")).toString(), Qt::ElideRight, w);
        const QString phone = fm.elidedText(
            QStringLiteral("(") + entry.value(QStringLiteral("mobile")).toString() + QStringLiteral(")"),
            Qt::ElideRight, w);
        auto *line = new QHBoxLayout;
        line->addStretch();
        // Class name to the right, teacher centred and phone to the left, so the outer columns
        // lean towards the teacher.
        const struct {
            QString text;
            Qt::Alignment align;
        } cells[] = {{className, Qt::AlignRight | Qt::AlignVCenter},
                     {teacher, Qt::AlignCenter},
                     {phone, Qt::AlignLeft | Qt::AlignVCenter}};
        for (const auto &cell : cells) {
            auto *label = new QLabel;
            // Names come from the service: never read as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setText(cell.text);
            label->setAlignment(cell.align);
            label->setStyleSheet(QStringLiteral("font-size:14px;color: #333333;"));
            // The 5 px beyond the elision width keep a text that just fits from being clipped.
            label->setFixedWidth(w + 5);
            line->addWidget(label);
        }
        line->addStretch();
        column->addLayout(line);
    }
    column->addStretch();
    // A widget ignores a new layout while it still has one, so the old one goes first; deleting
    // null does no harm. setLayout then makes the labels children of the contents widget, which
    // frees them.
    delete ui->scrollAreaWidgetContents->layout();
    ui->scrollAreaWidgetContents->setLayout(column);
}
