#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AccountStore;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The remembered accounts as the login window shows them: one row per
// account in the list (or the logo when there is none), and the account
// fields filled from the chosen row.
class AccountListView : public QObject
{
    Q_OBJECT
public:
    struct Widgets
    {
        QListWidget *list;
        QGroupBox *logo;
        QLineEdit *account;
        QLineEdit *password;
        QCheckBox *remember;
    };

    AccountListView(const Widgets &widgets, const QString &iniPath, QObject *parent = nullptr);
    ~AccountListView() override;

    AccountStore *store() const { return m_store.get(); }

    // Reads account.ini again, rebuilds the rows and selects the first.
    void load();
    // Fills the fields from entry index: the password only while remembered
    // and within the 15 days.
    void select(int index);
    // A login that completed; the rows go until the next load.
    void save(const QString &account, const QString &password, const QString &flag);
    void keepAccount(const QString &account);

    void currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    // The delete button of a row (its object name is the account) was clicked.
    void rowDeleted(QObject *button);

private:
    void fillWaitingPassword();
    void clearRows();
    void showAccountsOrLogo();

    Widgets w;
    std::unique_ptr<AccountStore> m_store;
    // The account whose remembered password waits for the protection key.
    QString m_waitingAccount;
};
