#pragma once

#include "ShadowDialog.h"

class QHBoxLayout;
class QListView;
class QStringListModel;

// Drop-down list of the group names of the ungrouped page.
class GroupListPopup : public ShadowDialog
{
    Q_OBJECT
public:
    explicit GroupListPopup(QWidget *parent = nullptr);

    // Up to four names the list fits its rows; more scroll in 176 x 160.
    void setNames(const QStringList &names);
    QStringList names() const;
    QListView *listView() const { return m_list; }

signals:
    void sigItemClicked(int index, QString strGroupName);

private:
    QHBoxLayout *m_layout;
    QListView *m_list;
    QStringListModel *m_model = nullptr;
};
