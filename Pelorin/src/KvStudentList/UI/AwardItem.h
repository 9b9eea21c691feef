#pragma once

#include <QWidget>

namespace Ui {
class AwardItem;
}

// The pop-up of an evaluation: the student's name, the kind's picture and
// text. It fades in and deletes itself two seconds after showAward.
class AwardItem : public QWidget
{
    Q_OBJECT
public:
    explicit AwardItem(QWidget *parent = nullptr);
    ~AwardItem() override;

    void showAward(const QString &name, const QString &picture, const QString &text);

    // How long the pop-up stays; scaled down by tests.
    static int lifeMsecs;

private:
    Ui::AwardItem *ui;
};
