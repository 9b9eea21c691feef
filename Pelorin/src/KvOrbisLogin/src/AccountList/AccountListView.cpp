/*
 * Shows the stored accounts as rows of a list and keeps the account, password and remember fields
 * in step with the chosen row. AccountStore holds the data, and rows are matched to it by account
 * name rather than by position. A password whose key is still pending is filled in later, when
 * ProtectionKey reports the key. save() and keepAccount() empty the list and do not rebuild it;
 * load() does that.
 */
#include "AccountListView.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "AccountStore.h"
#include "ListItemAccount.h"
#include "ProtectionKey.h"
#include "RememberedPasswordWriter.h"

namespace {

// Milliseconds since the epoch, used both when saving and when checking validity, so the two can
// be compared.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Null when there is no item or it carries no account row, so callers have to check.
ListItemAccount *rowOf(QListWidget *list, QListWidgetItem *item)
{
    return item ? qobject_cast<ListItemAccount *>(list->itemWidget(item)) : nullptr;
}

} // namespace

AccountListView::AccountListView(const Widgets &widgets, const QString &iniPath, QObject *parent)
    : QObject(parent)
    , w(widgets)
    , m_store(std::make_unique<AccountStore>(iniPath))
{
}

// Defaulted here, where AccountStore is a complete type, as unique_ptr needs to delete it.
AccountListView::~AccountListView() = default;

void AccountListView::load()
{
    m_store->load();
    clearRows();
    for (int i = 0; i < m_store->size(); ++i) {
        auto *item = new QListWidgetItem(w.list);
        item->setSizeHint(QSize(414, 78));
        auto *row = new ListItemAccount(w.list);
        const QString account = m_store->account(i);
        row->setAccount(AccountStore::masked(account), account);
        row->setSelected(i == 0);
        QPushButton *del = row->deleteButton();
        // The button identifies its row. A captured index would go stale once an earlier row is
        // deleted.
        connect(del, &QPushButton::clicked, this, [this, del] { rowDeleted(del); });
        w.list->setItemWidget(item, row);
    }
    if (m_store->size() > 0)
        w.list->setCurrentRow(0);
    showAccountsOrLogo();
    select(0);
}

void AccountListView::showAccountsOrLogo()
{
    const bool any = w.list->count() > 0;
    w.list->setVisible(any);
    w.logo->setVisible(!any);
}

void AccountListView::clearRows()
{
    // The view releases the row widgets later, so a row's own delete button
    // may start this.
    for (int i = w.list->count() - 1; i >= 0; --i)
        delete w.list->takeItem(i);
}

void AccountListView::select(int index)
{
    const bool remembered = m_store->flag(index) == QLatin1String("true");
    w.account->setText(m_store->account(index));
    w.remember->setChecked(remembered);
    // Drops an earlier wait, so a late key cannot fill in the password of an account chosen
    // before.
    m_waitingAccount.clear();
    if (!remembered || !m_store->passwordStillValid(index, now())) {
        w.password->clear();
        return;
    }
    // The keyring may take its time (a prompt, a slow service): the window
    // shows at once and the password comes when the key does.
    ProtectionKey *key = ProtectionKey::instance();
    if (m_store->needsKey(index) && key->key().isEmpty() && key->state() == ProtectionKey::Pending) {
        w.password->clear();
        m_waitingAccount = m_store->account(index);
        // Choosing several accounts while the key is pending must not connect the slot more than
        // once.
        connect(key, &ProtectionKey::keyReady, this, &AccountListView::fillWaitingPassword, Qt::UniqueConnection);
        return;
    }
    w.password->setText(m_store->password(index));
}

void AccountListView::fillWaitingPassword()
{
    const QString account = m_waitingAccount;
    m_waitingAccount.clear();
    // Only when the teacher has not moved on meanwhile.
    if (account.isEmpty() || w.account->text() != account || !w.password->text().isEmpty()
        || !w.remember->isChecked())
        return;
    // Looked up and checked again, because the store may have changed and the password may have
    // expired during the wait.
    const int i = m_store->indexOf(account);
    if (i >= 0 && m_store->passwordStillValid(i, now()))
        w.password->setText(m_store->password(i));
}

void AccountListView::save(const QString &account, const QString &password, const QString &flag)
{
    clearRows();
    m_store->save(account, password, flag, now());
    const int i = m_store->indexOf(account);
    // The password was to be remembered, yet the store holds none after saving: it is handed on to
    // be written once the key is there.
    if (flag == QLatin1String("true") && !password.isEmpty() && i >= 0 && m_store->passwords.value(i).isEmpty())
        RememberedPasswordWriter::storeWhenKeyArrives(m_store->path(), account, password);
}

void AccountListView::keepAccount(const QString &account)
{
    clearRows();
    m_store->keepAccount(account, now());
}

void AccountListView::currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous)
{
    // Without a previous item the first row is taken, since load() marks it as selected. Unmarking
    // comes before marking, so the same row in both roles ends up selected.
    if (ListItemAccount *old = rowOf(w.list, previous ? previous : w.list->item(0)))
        old->setSelected(false);
    if (ListItemAccount *row = rowOf(w.list, current)) {
        row->setSelected(true);
        select(m_store->indexOf(row->deleteButton()->objectName()));
    }
}

void AccountListView::rowDeleted(QObject *button)
{
    const int i = button ? m_store->indexOf(button->objectName()) : -1;
    if (i < 0)
        return;
    // With the last account gone there is no next row to refill the fields, so they are emptied
    // here.
    if (m_store->size() == 1) {
        w.account->clear();
        w.password->clear();
        w.remember->setChecked(false);
    }
    for (int r = 0; r < w.list->count(); ++r) {
        ListItemAccount *row = rowOf(w.list, w.list->item(r));
        if (row && row->deleteButton() == button) {
            // The list makes the next row current, which fills the fields.
            delete w.list->takeItem(r);
            break;
        }
    }
    // Removed only after the row is gone: the change of row looks accounts up in the store, and i
    // still refers to the unchanged order.
    m_store->remove(i);
    m_store->writeAll();
    showAccountsOrLogo();
}
