/*
 * Builds an idle warning with a countdown that ends in accept() by the OK button or by the last
 * tick, and in reject() by the cancel button. The constructor lays out the widgets, initUI() adds
 * the frameless window, the shadow and the button connections, and startCountdown() sets the count
 * and starts the timer. Call initUI() once, before showing, since a second call would connect the
 * buttons twice.
 */
#include "KvNoOperatorMonitorDlg.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "NcFramelessHelper.h"

namespace {
// Shared by all dialogs and read when a countdown starts, so a running timer keeps its old
// interval.
int g_tickMs = 1000;
}

KvNoOperatorMonitorDlg::KvNoOperatorMonitorDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KvNoOperatorMonitorDlg"));
    resize(518, 388);
    setWindowTitle(tr("提示"));
    // The selectors are the object names set below; renaming a widget drops its style.
    setStyleSheet(QStringLiteral(
        "#widget{\n\tbackground-color:#FFFFFF;\n\tborder-radius:5px;\n}\n#numLabel\n{\n\tfont-size: 72px;\n\tcolor: #333333;\n}\n"
        "#timeSuffixLabel\n{\n\tfont-size: 20px;\n\tcolor: #333333;\n}\n#titleLabel\n{\n\tfont-size: 18px;\n\tcolor: #333333;\n}\n"
        "#label_2\n{\n\tfont-size: 16px;\n\tcolor: #333333;\n}\n#label_4,#label_5,#label_6\n{\n\tfont-size: 16px;\n"
        "\tcolor: #999999;\n}\nQPushButton{\n\tbackground: #FFFFFF;\n\tborder: 1px solid #DE6F6F;\n\tborder-radius:5px;\n"
        "\tfont-size: 14px;\n\tcolor: #DE6F6F;\n}"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(9, 9, 9, 9);
    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    // With the 9-pixel margins this gives 518 x 388, the size set above. The margin is also the
    // room the shadow is drawn in.
    widget->setFixedSize(500, 370);
    outer->addWidget(widget, 0, Qt::AlignCenter);

    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, widget);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto *column = new QVBoxLayout(widget);
    column->setSpacing(24);
    column->setContentsMargins(9, 24, 9, 35);
    titleLabel = label("titleLabel", tr("提示"));
    titleLabel->setAlignment(Qt::AlignCenter);
    label_2 = label("label_2", tr("您是否要下课？"));
    label_2->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    column->addWidget(label_2);

    auto *count = new QHBoxLayout;
    // The 30 here and in label_6 stand only until startCountdown() writes the real number.
    numLabel = label("numLabel", QStringLiteral("30"));
    timeSuffixLabel = label("timeSuffixLabel", tr("S"));
    timeSuffixLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    count->addStretch();
    count->addWidget(numLabel);
    count->addWidget(timeSuffixLabel);
    count->addStretch();
    column->addLayout(count);

    auto *hint = new QHBoxLayout;
    label_4 = label("label_4", tr("无操作"));
    label_6 = label("label_6", QStringLiteral("30"));
    label_5 = label("label_5", tr("秒后将自动下课"));
    hint->addStretch();
    for (QLabel *l : {label_4, label_6, label_5}) {
        l->setAlignment(Qt::AlignCenter);
        hint->addWidget(l);
    }
    hint->addStretch();
    column->addLayout(hint);

    auto *buttons = new QHBoxLayout;
    cancelBtn = new QPushButton(tr("取消"), widget);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    okBtn = new QPushButton(tr("确定"), widget);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    buttons->addStretch();
    for (QPushButton *b : {cancelBtn, okBtn}) {
        b->setFixedSize(121, 40);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    column->addLayout(buttons);
}

void KvNoOperatorMonitorDlg::setTickInterval(int msecs)
{
    // At least 1, because a timer with interval 0 fires on every pass of the event loop.
    g_tickMs = qMax(1, msecs);
}

int KvNoOperatorMonitorDlg::tickInterval()
{
    return g_tickMs;
}

void KvNoOperatorMonitorDlg::initUI()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Keeps the window transparent around the inner widget, so its round corners and the shadow
    // stay visible.
    setAttribute(Qt::WA_TranslucentBackground);
    // The dialog deletes itself once it finishes, so create it with new and don't touch it
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *frameless = new NcFramelessHelper(this);
    frameless->attachWidget(this);
    frameless->setMovable(true);
    frameless->setResizable(false);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xD9D9D9));
    shadow->setBlurRadius(10);
    widget->setGraphicsEffect(shadow);

    connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void KvNoOperatorMonitorDlg::startCountdown(const int &seconds)
{
    numLabel->setText(QString::number(seconds));
    // Keeps the starting number in the hint line; tick() changes only the large one.
    label_6->setText(QString::number(seconds));
    m_seconds = seconds;
    // Created and connected once. Calling again restarts the same timer with the new count, so
    // ticks never double.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &KvNoOperatorMonitorDlg::tick);
    }
    m_timer->start(g_tickMs);
}

void KvNoOperatorMonitorDlg::tick()
{
    --m_seconds;
    // The last tick accepts; it never shows a negative count.
    numLabel->setText(QString::number(qMax(0, m_seconds)));
    // Zero is shown for a whole tick: a start at 30 reaches 0 on tick 30 and accepts on tick 31,
    // about 31 seconds at the default interval.
    if (m_seconds < 0) {
        // Stopped first, so that no further tick can accept again.
        m_timer->stop();
        accept();
    }
}
