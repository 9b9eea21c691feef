/*
 * Shows two submitted answers next to each other in a frameless dialog, one QML view per side. A
 * side gets its model and loads its view with its first result; later results only replace the
 * model's row. Paths of downloaded files are passed to both models, and a preview request from
 * either comes back through slotOpenFile() to the controller. init() has to run before the dialog
 * is shown, as it creates the frame helper and connects the title buttons.
 */
#include "SubmitResultCompare.h"

#include "GroupLearnController.h"
#include "NcFramelessHelper.h"
#include "SubmitResultCompareListModel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickWidget>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The rules select by object name, so the names given in the constructor must stay the same as
// these. A checked maxBtn shows the restore image.
const char *const kButtons =
    "#closeBtn,#minBtn,#maxBtn{border:none;background:transparent;}"
    "#closeBtn{image:url(:/ToolbarImage/res/closeUp.svg);}#closeBtn:pressed{image:url(:/ToolbarImage/res/closeDown.svg);}"
    "#minBtn{image:url(:/ToolbarImage/res/minUp.svg);}#minBtn:pressed{image:url(:/ToolbarImage/res/minDown.svg);}"
    "#maxBtn{image:url(:/ToolbarImage/res/maxUp.svg);}#maxBtn:pressed{image:url(:/ToolbarImage/res/maxDown.svg);}"
    "#maxBtn:checked{image:url(:/ToolbarImage/res/normalUp.svg);}"
    "#maxBtn:checked:pressed{image:url(:/ToolbarImage/res/normalDown.svg);}"
    "#titleLabel{font-size:16px;font-weight:400;color:#333333;}"
    "#line{border:none;background-color:#E0E0E0;}";
// The two looks of m_background: a picture that shows around the panel in the normal window, and
// plain white when the panel fills it. Each replaces the whole sheet, so nothing of the other
// remains.
const char *const kPicture = "#submitResultCompareBg{border-image:url(:/ToolbarImage/res/backGround.png);}";
const char *const kWhite = "#submitResultCompareBg{background-color:#FFFFFF;border-image:none;}";

} // namespace

SubmitResultCompare::SubmitResultCompare(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SubmitResultCompare"));
    resize(936, 673);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_3"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("submitResultCompareBg"));
    // Lets a plain QWidget paint the background its style sheet asks for.
    m_background->setAttribute(Qt::WA_StyledBackground);
    m_backgroundLayout = new QVBoxLayout(m_background);
    m_backgroundLayout->setSpacing(0);
    // These margins are the strip in which the background picture stays visible; toggleMaximized()
    // restores the same 15.
    m_backgroundLayout->setContentsMargins(15, 15, 15, 15);
    auto *panel = new QWidget(m_background);
    panel->setStyleSheet(QString::fromLatin1(kButtons));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QHBoxLayout;
    title->setSpacing(12);
    title->setContentsMargins(15, 8, 10, 9);
    auto *titleLabel = new QLabel(tr("Compare"), panel);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    minBtn = new QPushButton(panel);
    minBtn->setObjectName(QStringLiteral("minBtn"));
    maxBtn = new QPushButton(panel);
    maxBtn->setObjectName(QStringLiteral("maxBtn"));
    // Checkable only so that the style sheet can switch the image; the window's real state is read
    // from isMaximized().
    maxBtn->setCheckable(true);
    closeBtn = new QPushButton(panel);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    title->addWidget(titleLabel);
    title->addStretch();
    for (QPushButton *button : {minBtn, maxBtn, closeBtn}) {
        button->setFixedSize(20, 20);
        button->setCursor(Qt::PointingHandCursor);
        title->addWidget(button);
    }
    panelLayout->addLayout(title);
    auto *line = new QFrame(panel);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedHeight(1);
    panelLayout->addWidget(line);
    auto *splitter = new QSplitter(Qt::Horizontal, panel);
    splitter->setObjectName(QStringLiteral("splitter"));
    leftQuickWidget = new QQuickWidget(splitter);
    leftQuickWidget->setObjectName(QStringLiteral("leftQuickWidget"));
    rightQuickWidget = new QQuickWidget(splitter);
    rightQuickWidget->setObjectName(QStringLiteral("rightQuickWidget"));
    splitter->addWidget(leftQuickWidget);
    splitter->addWidget(rightQuickWidget);
    panelLayout->addWidget(splitter, 1);
    m_backgroundLayout->addWidget(panel);
    layout->addWidget(m_background);
    m_background->setStyleSheet(QString::fromLatin1(kPicture));
}

// Call once and before showing the dialog: setWindowFlags() hides a window that is already
// visible, and a second call would connect the buttons twice.
void SubmitResultCompare::init()
{
    resize(1305, 745);
    setWindowTitle(tr("Group learning - compare"));
    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);
    m_frameless->setResizable(false);
    m_frameless->setMovable(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    plainBackground();
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::close);
    // The click has already flipped the checked state when this runs, so image and window change
    // together.
    connect(maxBtn, &QPushButton::clicked, this, &SubmitResultCompare::toggleMaximized);
    connect(minBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
}

// Gives the panel the whole window and stops it from being dragged. Used at the start, when
// maximizing and on closing.
void SubmitResultCompare::plainBackground()
{
    m_background->setStyleSheet(QString::fromLatin1(kWhite));
    m_backgroundLayout->setContentsMargins(0, 0, 0, 0);
    if (m_frameless)
        m_frameless->setMovable(false);
}

// Only a normal window is movable and has the picture border, so look, margins and movability
// change together with the window state. m_frameless is used unchecked here, which needs init() to
// have run.
void SubmitResultCompare::toggleMaximized()
{
    if (isMaximized()) {
        m_background->setStyleSheet(QString::fromLatin1(kPicture));
        m_frameless->setMovable(true);
        m_backgroundLayout->setContentsMargins(15, 15, 15, 15);
        showNormal();
    } else {
        plainBackground();
        showMaximized();
    }
}

// The model is taken as a reference to the pointer, so the first call can fill in m_left or
// m_right itself. Setup happens once per side; after that only the row changes and the QML stays
// loaded.
void SubmitResultCompare::setResult(SubmitResultCompareListModel *&model, QQuickWidget *view,
                                    const QString &groupName, const GroupLearn::SubmitCompareInfo &info)
{
    if (!model) {
        model = new SubmitResultCompareListModel(this);
        connect(model, &SubmitResultCompareListModel::sigPreviewImage, this, &SubmitResultCompare::slotOpenFile);
        view->setAttribute(Qt::WA_AcceptTouchEvents);
        // Has to come before setSource(), because the QML looks up compareModel while it loads.
        view->rootContext()->setContextProperty(QStringLiteral("compareModel"), model);
        view->setResizeMode(QQuickWidget::SizeRootObjectToView);
        view->setSource(QUrl(QStringLiteral("qrc:/GroupLearnQml/qml/StudentSubmitResultCompare.qml")));
    }
    model->setItem(groupName, info);
}

void SubmitResultCompare::setLeftResult(const QString &groupName, const GroupLearn::SubmitCompareInfo &info)
{
    setResult(m_left, leftQuickWidget, groupName, info);
}

void SubmitResultCompare::setRightResult(const QString &groupName, const GroupLearn::SubmitCompareInfo &info)
{
    setResult(m_right, rightQuickWidget, groupName, info);
}

// Both models get the path, together with the ids that say whose file it is, since either side may
// show that answer. Until both sides have had a result the call does nothing.
void SubmitResultCompare::updateFilePath(const QString &groupId, const QString &themeId, const QString &studentId,
                                         const QString &serverPath, const QString &localPath,
                                         const QString &scaledPath)
{
    if (!m_left || !m_right)
        return;
    m_left->setDownloadedFile(groupId, themeId, studentId, serverPath, localPath, scaledPath);
    m_right->setDownloadedFile(groupId, themeId, studentId, serverPath, localPath, scaledPath);
}

// Passes the dialog along as the second argument.
void SubmitResultCompare::slotOpenFile(QString strFilePath)
{
    GroupLearnController::instance()->openFile(strFilePath, this);
}

void SubmitResultCompare::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    plainBackground();
    // setChecked() does not emit clicked(), so this changes the button's image without running
    // toggleMaximized().
    maxBtn->setChecked(true);
    // Sent after the look has been reset, so a receiver finds the dialog in its plain state.
    emit sigClosed();
}
