/*
 * Shows one text in the row while the delete button's object name holds the account itself.
 */
#include "ListItemAccount.h"
#include "ui_ListItemAccount.h"

ListItemAccount::ListItemAccount(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ListItemAccount)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

ListItemAccount::~ListItemAccount()
{
    delete ui;
}

void ListItemAccount::setAccount(const QString &shownText, const QString &account)
{
    ui->tlAccount->setText(shownText);
    // This replaces the name given by the form, so the button must be reached through
    // deleteButton(), not by searching for "btnDel".
    ui->btnDel->setObjectName(account);
}

void ListItemAccount::setSelected(bool selected)
{
    ui->btnDel->setVisible(selected);
}

QPushButton *ListItemAccount::deleteButton() const
{
    return ui->btnDel;
}
