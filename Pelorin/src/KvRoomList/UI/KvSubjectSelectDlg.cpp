/*
 * Offers the subjects as radio buttons in rows of three and ends with the index of the chosen one
 * as the dialog's result. initDialog() should be called once, as it connects the OK button, and
 * setSubjectList() has to run before exec(). m_button follows the clicks and starts with the first
 * subject; while it is null, OK does nothing.
 */
#include "KvSubjectSelectDlg.h"
#include "ui_KvSubjectSelectDlg.h"

#include "FramelessCard.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const int kPerRow = 3;
const char kRadioStyle[] =
    "QRadioButton { font-size: 16px; color: #333333; }"
    "QRadioButton::indicator { width: 11px; height: 11px; }"
    "QRadioButton::indicator:unchecked { image: url(:/KvRoomList/res/radio/unchecked.svg); }"
    "QRadioButton::indicator:checked { image: url(:/KvRoomList/res/radio/checked.svg); }"
    "QRadioButton::indicator:disabled { image: none; }";
} // namespace

KvSubjectSelectDlg::KvSubjectSelectDlg(QWidget *parent) : QDialog(parent), ui(new Ui::KvSubjectSelectDlg)
{
    ui->setupUi(this);
}

KvSubjectSelectDlg::~KvSubjectSelectDlg()
{
    delete ui;
}

void KvSubjectSelectDlg::initDialog()
{
    FramelessCard::setUp(this, ui->bgWidget);
    connect(ui->okBtn, &QPushButton::clicked, this, &KvSubjectSelectDlg::slotBtnClicked);
    adjustSize();
}

void KvSubjectSelectDlg::setSubjectList(const QList<UserSession::SubjectInfo> &subjects)
{
    QList<UserSession::SubjectInfo> list = subjects;
    // Empty fillers complete the last row of three.
    if (list.size() > 2 && list.size() % kPerRow != 0) {
        // Four subjects leave 4 % 3 = 1 in the last row, so two fillers are added. One or two
        // subjects stay as they are.
        const int fillers = kPerRow - list.size() % kPerRow;
        for (int i = 0; i < fillers; ++i)
            list.append(UserSession::SubjectInfo());
    }

    QFont nameFont = font();
    nameFont.setPixelSize(16);
    const QFontMetrics fm(nameFont);
    int w = 0;
    for (UserSession::SubjectInfo &subject : list) {
        subject.subjectName = fm.elidedText(subject.subjectName, Qt::ElideRight, 100);
        // The widest name sets the width of all buttons, which keeps the columns aligned.
        w = qMax(w, fm.tightBoundingRect(subject.subjectName).width());
    }

    auto *column = new QVBoxLayout;
    column->addStretch();
    QHBoxLayout *row = nullptr;
    for (int i = 0; i < list.size(); ++i) {
        if (i % kPerRow == 0) {
            row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch();
            column->addLayout(row);
        }
        QRadioButton *button = createRadioButton(list.at(i).subjectName, i, w);
        if (i == 0) {
            m_button = button;
            button->setChecked(true);
        }
        row->addWidget(button);
        row->addStretch();
    }
    column->addStretch();
    // A widget refuses a second layout, so the present one has to go first. setLayout() then makes
    // the buttons children of the contents widget.
    delete ui->scrollAreaWidgetContents->layout();
    ui->scrollAreaWidgetContents->setLayout(column);
}

QRadioButton *KvSubjectSelectDlg::createRadioButton(const QString &name, int index, int width)
{
    auto *button = new QRadioButton(name);
    // Exclusion works among buttons with the same parent, so it holds across the rows.
    button->setAutoExclusive(true);
    // The extra 22 px hold the 11 px indicator and the gap before the name.
    button->setFixedWidth(width + 22);
    button->setStyleSheet(QLatin1String(kRadioStyle));
    // Fillers have no name: they are disabled, and the style draws no indicator for them.
    button->setEnabled(!name.isEmpty());
    button->setProperty("index", index);
    connect(button, &QRadioButton::clicked, this, [this, button] { m_button = button; });
    return button;
}

void KvSubjectSelectDlg::slotBtnClicked()
{
    // Index 0 equals QDialog::Rejected, so the result must be read as an index and not as accepted
    // or rejected.
    if (m_button)
        done(m_button->property("index").toInt());
}

void KvSubjectSelectDlg::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject the dialog with 0, which the caller would take for the first subject.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
