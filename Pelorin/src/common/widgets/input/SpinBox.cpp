/*
 * Keeps an integer in a line edit and changes it by typing or by two hold buttons. The text is the
 * only store of the value: value reads it and writeValue sets it. A change of the text runs
 * normalise and then updateButtons, so the button handlers need no maximum check of their own.
 * setupUi has to come first; before it setRange only stores the limits and value gives 0.
 */
#include "SpinBox.h"

#include "PressHoldButton.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegExpValidator>

SpinBox::SpinBox(QWidget *parent)
    : QWidget(parent)
{
}

SpinBox::~SpinBox() = default;

void SpinBox::setupUi(const QSize &size, const QSize &buttonSize, const int &fontSize)
{
    // A second call would add another panel, so it is ignored.
    if (m_edit)
        return;

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("background1"));
    panel->setFixedSize(size);
    panel->setStyleSheet(QStringLiteral("QWidget#background1{background-color:#EBEBEB;border-radius:%1px;}")
                             .arg(size.height() / 2));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    // The transparent background keeps a host's bare "background:" rule from
    // painting the buttons over the grey panel.
    const QString buttonStyle = QStringLiteral("QPushButton{image:url(%1);border:none;background:transparent;}"
                                               "QPushButton:pressed{image:url(%2);border:none;}"
                                               "QPushButton:disabled{image:url(%3);border:none;}");

    m_minus = new PressHoldButton(panel);
    m_minus->setCursor(Qt::PointingHandCursor);
    m_minus->setFixedSize(buttonSize);
    m_minus->setStyleSheet(buttonStyle.arg(QStringLiteral(":/ToolbarImage/res/subUp.svg"),
                                           QStringLiteral(":/ToolbarImage/res/subDown.svg"),
                                           QStringLiteral(":/ToolbarImage/res/subDisable.svg")));
    connect(m_minus, &PressHoldButton::sigClicked, this, [this] { writeValue(qint64(value()) - 1); });

    m_plus = new PressHoldButton(panel);
    m_plus->setCursor(Qt::PointingHandCursor);
    m_plus->setFixedSize(buttonSize);
    m_plus->setStyleSheet(buttonStyle.arg(QStringLiteral(":/ToolbarImage/res/addUp.svg"),
                                          QStringLiteral(":/ToolbarImage/res/addDown.svg"),
                                          QStringLiteral(":/ToolbarImage/res/addDisable.svg")));
    // An empty field counts as 0, so with a minimum of 5 the step gives 1 and is raised to 5.
    connect(m_plus, &PressHoldButton::sigClicked, this,
            [this] { writeValue(qMax(qint64(value()) + 1, qint64(m_min))); });

    m_edit = new QLineEdit(panel);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_edit->setMaxLength(9);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setText(QStringLiteral("1"));
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setStyleSheet(
        QStringLiteral("border:none;font-size:%1px;color:#333333;background-color:#EBEBEB;").arg(fontSize));
    // The pattern also accepts an empty text; otherwise editingFinished would be withheld and the
    // minimum not filled in.
    m_edit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]*$")), m_edit));

    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        // While typing, only the maximum is enforced: with a minimum of 10, the 2 on the way to 25
        // must be allowed to stand.
        normalise(false);
        updateButtons();
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        normalise(true);
        updateButtons();
    });

    auto *inner = new QHBoxLayout(panel);
    inner->setContentsMargins(4, 0, 4, 0);
    inner->addWidget(m_minus);
    inner->addWidget(m_edit);
    inner->addWidget(m_plus);
}

void SpinBox::setRange(const int &minimum, const int &maximum)
{
    m_min = minimum;
    m_max = maximum;
    if (!m_edit)
        return;
    m_edit->setText(QString::number(m_min));
    m_minus->setEnabled(false);
    // setText sends no textChanged when the field already shows the minimum, so the buttons are
    // brought up to date here.
    updateButtons();
}

void SpinBox::updateText()
{
    if (!m_edit)
        return;
    m_edit->setText(QString::number(m_min));
}

int SpinBox::value() const
{
    // Nine digits at most, so the field always fits an int.
    return m_edit ? m_edit->text().toInt() : 0;
}

void SpinBox::writeValue(qint64 v)
{
    m_edit->setText(QString::number(v));
}

void SpinBox::normalise(bool withMinimum)
{
    const QString text = m_edit->text();
    if (text.isEmpty()) {
        if (withMinimum)
            m_edit->setText(QString::number(m_min));
        return;
    }
    const qint64 v = text.toLongLong();
    // Writing a maximum of up to nine digits runs this again through textChanged; the second pass
    // finds the value at the limit and changes nothing.
    if (v > m_max)
        m_edit->setText(QString::number(m_max));
    else if (withMinimum && v < m_min)
        m_edit->setText(QString::number(m_min));
}

void SpinBox::updateButtons()
{
    const int v = value();
    // At the minimum the minus button is disabled, which also ends a hold that was stepping down;
    // plus does the same at the maximum.
    m_minus->setEnabled(m_min < v);
    m_plus->setEnabled(v < m_max);
    m_edit->deselect();
    m_edit->setCursorPosition(m_edit->text().length());
}
