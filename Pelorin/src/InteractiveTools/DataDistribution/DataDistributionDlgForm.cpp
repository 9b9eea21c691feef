// The distribution dialog's form: its lists, buttons and style. What they do
// is in DataDistributionDlg.cpp.
#include "DataDistributionDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AskDlg.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "DataDistributionWeb.h"
#include "DownloadLimits.h"
#include "FileListDelegate.h"
#include "FileListModel.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvNetworkManager.h"
#include "KvPhotoPreviewWidget.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "ResourceFiles.h"
#include "SendingSvgUI.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Makes one button of the bottom row. The object name matters beyond lookup: the style sheet in
// setupUi colours the button by it, so a name missing there gives an unstyled button.
QPushButton *bottomButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(41);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Builds the widgets only; the constructor calls it, and init() adds size, model and connections
// later. The object names are a contract with two users: the style sheet below and init(), which
// finds the close and resend buttons by name.
void DataDistributionDlg::setupUi()
{
    containWgt->setObjectName(QStringLiteral("DataDistributionDlg"));
    // Each rule addresses a widget by its object name, so renaming one without its rule silently
    // drops its look. The disabled colour is what shows that a source cannot be picked during a
    // send.
    containWgt->setStyleSheet(QStringLiteral(
        "#DataDistributionDlg{background-color:#FFFFFF;border-radius:8px;}"
        "#titleLabel{font-size:16px;font-weight:400;color:#333333;}"
        "#closeBtn{border:0px;padding:5px;image:url(:/KvPhotoUpload/res/image/time_widget_close.svg);}"
        "#closeBtn:hover,#closeBtn:pressed{image:url(:/KvPhotoUpload/res/image/time_widget_close_press.svg);}"
        "#lineWgt,#lineWgt_2{background-color:#E8E8E8;}"
        "#listView{border:0px;}"
        "#sendingTipLabel,#resendTipLabel{font-size:14px;color:#333333;}"
        "#resendBtn{border:0px;image:url(:/ToolbarImage/res/resendUp.svg);}"
        "#resendBtn:hover,#resendBtn:pressed{image:url(:/ToolbarImage/res/resendDown.svg);}"
        "#localBtn,#btnTeach,#resBtn{background-color:#DE6F6F;color:#FFFFFF;font-size:14px;border-radius:4px;border:0px;}"
        "#localBtn:hover,#btnTeach:hover,#resBtn:hover,#localBtn:pressed,#btnTeach:pressed,#resBtn:pressed"
        "{background-color:#BA5757;}"
        "#localBtn:disabled,#btnTeach:disabled,#resBtn:disabled{background-color:#CCCCCC;}"));
    auto *column = new QVBoxLayout(containWgt);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(15, 9, 10, 9);
    m_titleLabel = new QLabel(QStringLiteral("资料分发"), containWgt);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    header->addWidget(m_titleLabel);
    header->addStretch();
    // Held only by its parent and its object name; init() finds it as "closeBtn" and connects it
    // to close().
    auto *closeBtn = new QPushButton(containWgt);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setCursor(Qt::PointingHandCursor);
    header->addWidget(closeBtn);
    column->addLayout(header);
    // Makes a separator one pixel high. A plain QWidget gets WA_StyledBackground so that it paints
    // the background colour of its style rule.
    const auto line = [this](const char *name) {
        auto *l = new QWidget(containWgt);
        l->setObjectName(QLatin1String(name));
        l->setAttribute(Qt::WA_StyledBackground);
        l->setFixedHeight(1);
        return l;
    };
    column->addWidget(line("lineWgt"));

    // The order in which the pages are added is fixed by setSendState, which selects by number: 0
    // is the list, 1 the sending page and 2 the resend page. A page inserted between them would
    // shift those numbers.
    m_stack = new QStackedWidget(containWgt);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    auto *listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("listViewPage"));
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 14, 0, 0);
    m_listView = new QListView(listPage);
    m_listView->setObjectName(QStringLiteral("listView"));
    listLayout->addWidget(m_listView);
    // The page was created without a parent; the stack takes ownership of it here, as it does of
    // the two pages below.
    m_stack->addWidget(listPage);

    auto *sendingPage = new QWidget;
    sendingPage->setObjectName(QStringLiteral("sendingPage"));
    auto *sendingLayout = new QVBoxLayout(sendingPage);
    sendingLayout->setSpacing(27);
    // This stretch and the one after the tip share the free height, which keeps the spinner and
    // its text in the middle.
    sendingLayout->addStretch();
    // Kept as a member because setSendState starts it when a send begins and stops it when the
    // send ends.
    m_spinner = new SendingSvgUI(sendingPage);
    m_spinner->setObjectName(QStringLiteral("sendWidget"));
    m_spinner->setFixedSize(66, 66);
    sendingLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto *sendingTip = new QLabel(QStringLiteral("发送中"), sendingPage);
    sendingTip->setObjectName(QStringLiteral("sendingTipLabel"));
    sendingLayout->addWidget(sendingTip, 0, Qt::AlignHCenter);
    sendingLayout->addStretch();
    m_stack->addWidget(sendingPage);

    auto *resendPage = new QWidget;
    resendPage->setObjectName(QStringLiteral("reSendPage"));
    auto *resendLayout = new QVBoxLayout(resendPage);
    resendLayout->setSpacing(27);
    resendLayout->addStretch();
    // Clicking it repeats the failed send through slotResendFile, connected in init() by this
    // object name.
    auto *resendBtn = new QPushButton(resendPage);
    resendBtn->setObjectName(QStringLiteral("resendBtn"));
    resendBtn->setFixedSize(53, 53);
    resendBtn->setCursor(Qt::PointingHandCursor);
    resendLayout->addWidget(resendBtn, 0, Qt::AlignHCenter);
    auto *resendTip = new QLabel(QStringLiteral("发送失败，点击重试"), resendPage);
    resendTip->setObjectName(QStringLiteral("resendTipLabel"));
    resendLayout->addWidget(resendTip, 0, Qt::AlignHCenter);
    resendLayout->addStretch();
    m_stack->addWidget(resendPage);
    // With stretch 1 the stack takes the height that the header and the button row leave free.
    column->addWidget(m_stack, 1);

    column->addWidget(line("lineWgt_2"));
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    bottom->setContentsMargins(9, 10, 9, 0);
    // In the dialog's width of 336 the margins take 18 and the two gaps 20, which leaves 298, or
    // about 99 pixels for each button.
    m_localBtn = bottomButton(containWgt, "localBtn", QStringLiteral("本地资源"));
    m_btnTeach = bottomButton(containWgt, "btnTeach", QStringLiteral("教学资源"));
    m_resBtn = bottomButton(containWgt, "resBtn", QStringLiteral("演示资源"));
    bottom->addWidget(m_localBtn);
    bottom->addWidget(m_btnTeach);
    bottom->addWidget(m_resBtn);
    column->addLayout(bottom);
    // Starts on the list page, matching the initial value Sent of m_sendState.
    m_stack->setCurrentIndex(0);
}
