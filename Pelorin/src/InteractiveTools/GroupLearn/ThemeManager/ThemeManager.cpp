/*
 * Builds the frameless window that holds three pages in a stacked widget and moves between them
 * when they signal. The constructor lays out only the background and the empty stack; initPages()
 * must follow, because it creates the pages and makes every connection. A close request that does
 * not come from a page is refused and passed to the page on show. Once a page emits sigClosed,
 * onPageClosed() marks the window as closable and closes it.
 */
#include "ThemeManager.h"

#include "DistributeTheme.h"
#include "NcFramelessHelper.h"
#include "ThemeResult.h"
#include "ThemeStatus.h"

#include <QCloseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Dynamic property set by onPageClosed() and read by closeEvent(). Until it is set, property()
// returns an invalid variant, toBool() gives false and the close is refused.
const char *const kAllowClose = "allowClose";
const char *const kNormalStyle = "#themManagerBg{\n\tborder-image: url(:/ToolbarImage/res/backGround.png);\n}";
const char *const kMaximizedStyle = "#themManagerBg{background-color:#FFFFFF;border-image:none;}";
} // namespace

ThemeManager::ThemeManager(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ThemeManager"));
    resize(943, 616);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("themManagerBg"));
    m_background->setAttribute(Qt::WA_StyledBackground);
    m_backgroundLayout = new QVBoxLayout(m_background);
    m_backgroundLayout->setContentsMargins(15, 15, 15, 15);
    m_stack = new QStackedWidget(m_background);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setStyleSheet(QStringLiteral("#stackedWidget{background-color:#FFFFFF;}"));
    m_backgroundLayout->addWidget(m_stack);
    outer->addWidget(m_background);
    setStyleSheet(QString::fromLatin1(kNormalStyle));
}

void ThemeManager::initPages()
{
    setWindowTitle(tr("Group learning"));
    resize(1307, 747);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);

    // The order of the addWidget() calls fixes the indexes 0, 1 and 2, which the lambdas below and
    // closeCurrentPage() use as plain numbers. Adding a page in between means changing those too.
    m_distribute = new DistributeTheme(m_stack);
    m_stack->addWidget(m_distribute);
    m_distribute->init();
    m_status = new ThemeStatus(m_stack);
    m_stack->addWidget(m_status);
    m_status->init();
    m_result = new ThemeResult(m_stack);
    m_stack->addWidget(m_result);
    m_result->init();

    connect(m_distribute, &DistributeTheme::sigClosed, this, &ThemeManager::onPageClosed);
    connect(m_distribute, &DistributeTheme::sigSendThemeFinished, this, [this] {
        m_stack->setCurrentIndex(1);
        m_status->startTiming();
    });
    connect(m_distribute, &DistributeTheme::sigShowMin, this, &QWidget::showMinimized);
    connect(m_status, &ThemeStatus::sigClosed, this, &ThemeManager::onPageClosed);
    connect(m_status, &ThemeStatus::sigShowMin, this, &QWidget::showMinimized);
    connect(m_status, &ThemeStatus::sigStopSubmit, this, [this] {
        m_stack->setCurrentIndex(2);
        m_result->getGroupInfo();
    });
    connect(m_result, &ThemeResult::sigShowMax, this, &ThemeManager::toggleMaximized);
    connect(m_result, &ThemeResult::sigShowMin, this, &QWidget::showMinimized);
    connect(m_result, &ThemeResult::sigClosed, this, &ThemeManager::onPageClosed);
}

void ThemeManager::onPageClosed()
{
    // Must come before close(), which runs closeEvent() at once: without the mark the event would
    // be ignored and the page asked again.
    setProperty(kAllowClose, true);
    emit sigStopGroupLearn(true);
    close();
}

void ThemeManager::toggleMaximized()
{
    if (isMaximized()) {
        m_background->setStyleSheet(QString());
        setStyleSheet(QStringLiteral("#themManagerBg{border-image:url(:/ToolbarImage/res/backGround.png);}"));
        // The 15 pixel margin leaves the border image visible around the page. The maximized
        // branch drops both the image and the margin, so the page fills the screen.
        m_backgroundLayout->setContentsMargins(15, 15, 15, 15);
        showNormal();
        m_frameless->setMovable(true);
    } else {
        setStyleSheet(QString::fromLatin1(kMaximizedStyle));
        m_backgroundLayout->setContentsMargins(0, 0, 0, 0);
        showMaximized();
        m_frameless->setMovable(false);
    }
}

void ThemeManager::closeCurrentPage(bool ask)
{
    // Before initPages() the stack is empty and its index is -1, which ends in the default branch.
    switch (m_stack->currentIndex()) {
    case 0:
        if (m_distribute)
            m_distribute->closePage(ask);
        break;
    case 1:
        if (m_status)
            m_status->closePage(ask);
        break;
    case 2:
        if (m_result)
            m_result->closePage(ask);
        break;
    default:
        break;
    }
}

void ThemeManager::closeEvent(QCloseEvent *event)
{
    if (property(kAllowClose).toBool()) {
        QWidget::closeEvent(event);
        return;
    }
    // Not from a page (the window system): the current page asks first.
    event->ignore();
    // Put off to the event loop so that this close is over before the page asks; its sigClosed
    // calls close() again, which would otherwise nest inside this one.
    QTimer::singleShot(0, this, [this] { closeCurrentPage(true); });
}
