#pragma once

#include <QWidget>

class QPushButton;

namespace Ui {
class ListItemAccount;
}

// One row of the remembered accounts: picture, masked account and a delete
// button that carries the account as its object name.
class ListItemAccount : public QWidget
{
    Q_OBJECT
public:
    explicit ListItemAccount(QWidget *parent = nullptr);
    ~ListItemAccount() override;

    void setAccount(const QString &shownText, const QString &account);
    void setSelected(bool selected);
    QPushButton *deleteButton() const;

private:
    Ui::ListItemAccount *ui;
};
