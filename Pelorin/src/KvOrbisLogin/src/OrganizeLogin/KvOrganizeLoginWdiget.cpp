/*
 * Builds a fixed-size window around an embedded browser view and draws its own title bar, since a
 * frameless window gets none from the system. The owner registers objects for the page and loads
 * an address through two thin methods that hand over to the view. The close button leads to
 * closePage, which ends both view and window.
 */
#include "KvOrganizeLoginWdiget.h"

#include "NcFramelessHelper.h"
#include "QCefSetting.h"
#include "QCefView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The separator line under the title bar takes its width from here as well.
const QSize pageSize(1154, 820);
}

KvOrganizeLoginWdiget::KvOrganizeLoginWdiget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KvOrganizeLoginWdiget"));
    setWindowTitle(QStringLiteral("第三方登录"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(pageSize);

    // The helper supplies the dragging that a system title bar would give; resizing stays off to
    // agree with the fixed size.
    m_frameless = new NcFramelessHelper(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);
    m_frameless->attachWidget(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    widgetContainer = new QWidget(this);
    widgetContainer->setObjectName(QStringLiteral("widgetContainer"));
    widgetContainer->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the border is not inherited by the labels and buttons
    // inside. It must match the object name set above.
    widgetContainer->setStyleSheet(QStringLiteral("#widgetContainer { background: #FFFFFF; border: 1px solid #CCCCCC; }"));
    outer->addWidget(widgetContainer);

    auto *column = new QVBoxLayout(widgetContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(0, 10, 0, 10);
    titleBar->setSpacing(0);
    titleBar->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // Reads the window title, so setWindowTitle has to run earlier in this constructor.
    auto *title = new QLabel(windowTitle(), widgetContainer);
    title->setObjectName(QStringLiteral("labTopbarTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 14px; color: #333333;"));
    titleBar->addWidget(title);
    titleBar->addStretch();
    pbClose = new QPushButton(widgetContainer);
    pbClose->setObjectName(QStringLiteral("pbClose"));
    pbClose->setFixedSize(15, 15);
    pbClose->setCursor(Qt::PointingHandCursor);
    pbClose->setStyleSheet(QStringLiteral("QPushButton { border: none; border-image: url(:/res/image/Close2.svg); }"));
    titleBar->addWidget(pbClose);
    titleBar->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    column->addLayout(titleBar);

    auto *line = new QLabel(widgetContainer);
    line->setObjectName(QStringLiteral("labLine"));
    line->setFixedSize(pageSize.width(), 1);
    line->setStyleSheet(QStringLiteral("background: #CCCCCC;"));
    column->addWidget(line);

    QCefSetting setting;
    setting.setWindowlessFrameRate(5);
    setting.setPlugins(false);
    m_cefView = new QCefView(QString(), &setting, widgetContainer);
    m_cefView->setObjectName(QStringLiteral("cefWidget"));
    m_cefView->setAttribute(Qt::WA_NativeWindow, false);
    m_cefView->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_cefView->setAttribute(Qt::WA_StyledBackground, false);
    m_cefView->setAttribute(Qt::WA_AcceptTouchEvents, false);
    // The stretch of 1 gives the view the remaining height. The title bar needs at least 10 + 20 +
    // 10 = 40 pixels, so the view gets at most 820 - 40 - 1 - 10 = 769.
    column->addWidget(m_cefView, 1);
    column->addSpacerItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));

    connect(pbClose, &QPushButton::clicked, this, &KvOrganizeLoginWdiget::closePage);
}

KvOrganizeLoginWdiget::~KvOrganizeLoginWdiget()
{
    // The view goes first, while the widgets around it still exist. Deleting a child takes it off
    // its parent's list, so Qt does not delete it a second time.
    delete m_cefView;
}

void KvOrganizeLoginWdiget::registerCallback(const QString &name, QObject *object)
{
    m_cefView->exposeObject(name, object);
}

void KvOrganizeLoginWdiget::navigate(const QString &url)
{
    m_cefView->navigateToUrl(url);
}

void KvOrganizeLoginWdiget::closePage()
{
    // deleteLater only schedules the deletion, so the window still exists when the signal below
    // reaches directly connected receivers.
    m_cefView->close();
    close();
    deleteLater();
    emit sigWebWidgetClose();
}
