/*
 * Presents the teacher's avatar and name, a class-out button and four tool buttons, and turns an
 * invalid login token into a click on the exit button. Construction lays out the widgets;
 * initTools() must follow once, because it fills them and makes the connections. The avatar is
 * rendered into a cached round image when its path changes, and an event filter paints that image
 * on headWgt. Class out goes to the toolbar only after a confirmation.
 */
#include "MoreToolsPopup.h"

#include <QEvent>
#include <QGridLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "AskDlg.h"
#include "ClassSession.h"
#include "IconToolButton.h"
#include "KvNetworkManager.h"
#include "ToolBar.h"
#include "ToolBarHolder.h"
#include "ToolButtonEntry.h"
#include "ToolId.h"
#include "UserSession.h"

MoreToolsPopup::MoreToolsPopup(QWidget *parent)
    : ShadowDialog(parent)
{
    containWgt->setObjectName(QStringLiteral("MoreToolsPopup"));
    containWgt->setFixedSize(295, 311);
    containWgt->setStyleSheet(QStringLiteral(
        "#MoreToolsPopup\n{\n\tbackground-color:#FFFFFF;\n}\n"
        "#personCenterBtn,\n#adviceFeedbackBtn,\n#logoutBtn,\n#updateBtn{\n\tborder:none;\n\tpadding-top:10px;\n}\n\n"
        "#personCenterBtn:hover,\n#adviceFeedbackBtn:hover,\n#logoutBtn:hover,\n#updateBtn:hover{\n\tborder:none;\n"
        "\tpadding-top:10px;\n\tbackground: #F6F6F6;\n\tborder-radius:4px;\n}\n\n"
        "#classOutBtn{\nbackground: #DE6F6F;\nborder-radius:4px;\nfont-size: 14px;\nfont-weight: 400;\ncolor: #FFFFFF;\n}\n\n"
        "QLabel{\nfont-size: 14px;\nfont-weight: 400;\ncolor: #333333;\n}\n\n#lineWgt{\nbackground-color:#EEEEEE\n}"));

    auto *column = new QVBoxLayout(containWgt);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 0, 0, 0);
    top->setSpacing(18);
    // A plain widget without content of its own; eventFilter() draws the picture on it.
    headWgt = new QWidget(containWgt);
    headWgt->setObjectName(QStringLiteral("headWgt"));
    headWgt->setFixedSize(80, 80);
    auto *who = new QVBoxLayout;
    who->setSpacing(7);
    nameLabel = new QLabel(containWgt);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    classOutBtn = new QPushButton(QStringLiteral("下课"), containWgt);
    classOutBtn->setObjectName(QStringLiteral("classOutBtn"));
    classOutBtn->setFixedSize(100, 35);
    classOutBtn->setCursor(Qt::PointingHandCursor);
    who->addStretch();
    who->addWidget(nameLabel);
    who->addWidget(classOutBtn);
    who->addStretch();
    top->addWidget(headWgt);
    top->addLayout(who);
    top->addStretch();
    column->addLayout(top);

    lineWgt = new QWidget(containWgt);
    lineWgt->setObjectName(QStringLiteral("lineWgt"));
    lineWgt->setFixedHeight(1);
    // Lets the widget paint the background from the style sheet, which is all there is to see of
    // the line.
    lineWgt->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(lineWgt);

    auto *grid = new QGridLayout;
    const auto make = [this, grid](const char *name, int row, int col) {
        auto *b = new IconToolButton(containWgt);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(80, 80);
        grid->addWidget(b, row, col);
        return b;
    };
    personCenterBtn = make("personCenterBtn", 0, 0);
    adviceFeedbackBtn = make("adviceFeedbackBtn", 0, 1);
    updateBtn = make("updateBtn", 1, 0);
    logoutBtn = make("logoutBtn", 1, 1);
    column->addLayout(grid);
}

void MoreToolsPopup::initTools()
{
    // Has to precede the first show, since new window flags hide a visible window.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Placed beside the toolbar by its size: the size of its form, before the first show.
    adjustSize();
    const ToolButtonEntry buttons[] = {
        {personCenterBtn, ToolId::PersonCentre, QObject::tr("personCenter"), QObject::tr("personCenter"), "personCenter.svg",
         "personCenterDisabled.svg", QSize(30, 30)},
        {adviceFeedbackBtn, ToolId::Feedback, QObject::tr("adviceFeedback"), QObject::tr("adviceFeedback"), "feedback.svg",
         "feedbackDisabled.svg", QSize(25, 27)},
        {updateBtn, ToolId::VersionUpdate, QObject::tr("versionUpdate"), QObject::tr("versionUpdate"), "softUpdate.svg",
         "softUpdateDisabled.svg", QSize(24, 27)},
        {logoutBtn, ToolId::Exit, QStringLiteral("退出"), QStringLiteral("退出"), "logout.svg", nullptr, QSize(25, 26)},
    };
    for (const ToolButtonEntry &b : buttons)
        initToolButton(b);

    // Read once here, while the avatar path is checked again on every show and paint.
    nameLabel->setText(UserSession::instance()->user.name);
    connect(classOutBtn, &QPushButton::clicked, this, &MoreToolsPopup::askClassOut);
    // Needed for the avatar: without the filter nothing draws on headWgt.
    headWgt->installEventFilter(this);
    connect(KvNetworkManager::instance(), &KvNetworkManager::sigTokenInvalid, this, &MoreToolsPopup::onTokenInvalid);
}

void MoreToolsPopup::askClassOut()
{
    AskDlg ask(this);
    ask.setInfo(QObject::tr("Confirm class?"), QString(), QString());
    // Only the result 1 confirms; closing the question in another way leaves the lesson running.
    if (ask.exec() != 1)
        return;
    // Looked up after the question closes, because exec() runs an event loop in which the toolbar
    // may change.
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->postToolClick(ToolId::ClassOut, QJsonObject());
}

void MoreToolsPopup::onTokenInvalid()
{
    // Must come before click(), which sends this object at once and then clears it. A later exit
    // by hand therefore carries no code 403.
    logoutBtn->setConfig(QJsonObject{{QStringLiteral("code"), 403}});
    // Also set ahead of the click, so the text is in place when the exit is handled.
    ClassSession::instance()->tipText = QStringLiteral("账号已在其他设备登录");
    logoutBtn->click();
}

void MoreToolsPopup::showEvent(QShowEvent *event)
{
    ShadowDialog::showEvent(event);
    refreshAvatar();
}

void MoreToolsPopup::paintEvent(QPaintEvent *event)
{
    ShadowDialog::paintEvent(event);
    // Catches a path that changes while the popup is open.
    refreshAvatar();
}

void MoreToolsPopup::refreshAvatar()
{
    const QString path = UserSession::instance()->user.avatar;
    // The unchanged path ends the work here, so a paint doesn't load the file again or request
    // another update each time. An empty path keeps the picture shown so far.
    if (path.isEmpty() || path == m_avatarPath)
        return;
    // Remembered before loading, so a file that can't be read is tried once and not on every
    // paint. New content under the same path isn't noticed either.
    m_avatarPath = path;
    m_avatar = QImage();
    const QImage source(path);
    if (!source.isNull()) {
        // Cuts the largest centred square: a 300 x 200 picture has side 200 and starts at x = 50,
        // y = 0, so scaling won't distort it.
        const int side = qMin(source.width(), source.height());
        const QImage square = source.copy((source.width() - side) / 2, (source.height() - side) / 2, side, side);
        const int target = qMin(headWgt->width(), headWgt->height());
        m_avatar = QImage(target, target, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; clearing them leaves the corners outside the circle
        // transparent.
        m_avatar.fill(Qt::transparent);
        QPainter painter(&m_avatar);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath round;
        round.addEllipse(QRectF(0, 0, target, target));
        // Set before drawing, since a clip affects only what is painted after it.
        painter.setClipPath(round);
        painter.drawImage(QRect(0, 0, target, target), square);
    }
    // Runs after a failed load too, so the default head replaces the former picture.
    headWgt->update();
}

bool MoreToolsPopup::eventFilter(QObject *watched, QEvent *event)
{
    // The base class sees every event first and its answer is returned unchanged; the painting
    // below doesn't consume the event.
    const bool handled = ShadowDialog::eventFilter(watched, event);
    if (watched == headWgt && event->type() == QEvent::Paint) {
        // Opened during the paint event of headWgt, the time at which Qt allows painting on a
        // widget.
        QPainter painter(headWgt);
        if (m_avatar.isNull()) {
            // No picture of the teacher: a neutral head rather than a hole.
            const int side = qMin(headWgt->width(), headWgt->height());
            // A square by the shorter side, centred, keeps the drawing round if headWgt stops
            // being square; at 80 x 80 it fills the widget.
            QRect target(0, 0, side, side);
            target.moveCenter(headWgt->rect().center());
            QSvgRenderer(QStringLiteral(":/ToolbarImage/res/defaultHead.svg")).render(&painter, target);
        } else {
            QRect target(QPoint(0, 0), m_avatar.size());
            target.moveCenter(headWgt->rect().center());
            painter.drawImage(target, m_avatar);
        }
    }
    return handled;
}
