/*
 * Turns clicks on the three buttons into signals for the owner and keeps the whole-screen flag
 * that picks the picture of fullBtn. setupUi connects the on_..._clicked slots by name, so
 * renaming a slot or its button breaks the link without a compile error.
 */
#include "KvScreenShotTool.h"

#include "ui_KvScreenShotTool.h"

KvScreenShotTool::KvScreenShotTool(QWidget* parent) : QWidget(parent), ui(new Ui::KvScreenShotTool)
{
    ui->setupUi(this);
    showFullImages();
}

KvScreenShotTool::~KvScreenShotTool()
{
    delete ui;
}

void KvScreenShotTool::setFull(bool full)
{
    m_full = full;
    showFullImages();
}

void KvScreenShotTool::showFullImages()
{
    // While the whole screen is selected the button offers the way back.
    const QString normal = m_full ? "screenShot_normal" : "screenShot_full";
    ui->fullBtn->setStyleSheet(QString("#fullBtn{image: url(:/QuestionGrab/res/image/%1.svg);border:0px;}"
                                       "#fullBtn:pressed{image: url(:/QuestionGrab/res/image/%1_press.svg);}")
                                   .arg(normal));
}

void KvScreenShotTool::on_cancelButton_clicked()
{
    emit screenShotClicked(false);
}

void KvScreenShotTool::on_okButton_clicked()
{
    emit screenShotClicked(true);
}

void KvScreenShotTool::on_fullBtn_clicked()
{
    // Flipped before the signal goes out, because the receiver reads isFull() to learn which way
    // to switch.
    m_full = !m_full;
    showFullImages();
    emit screenShotFull();
}
