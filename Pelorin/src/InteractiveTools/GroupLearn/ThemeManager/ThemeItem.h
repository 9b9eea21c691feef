#pragma once

#include "GroupLearnTypes.h"

#include <QWidget>

class FileListModel;
class GroupSelectListModel;
class QCheckBox;
class QLabel;
class QListView;
class QListWidgetItem;
class QPushButton;
class QTextEdit;

// The card of one theme: its numbered title, text, attachments (at most 10
// files, 200 MiB together) and the groups that receive it.
class ThemeItem : public QWidget
{
    Q_OBJECT
public:
    static const int maxFiles = 10;
    static const qint64 maxBytes = 209715200; // 200 MiB
    static const int maxTextLength = 1000;

    ThemeItem(QListWidgetItem *item, QWidget *parent = nullptr);

    void init();
    void setIndex(int index, bool deletable);
    void setGroups(const QList<GroupLearn::ClassGroupSelectStatus> &list);
    void themeData(GroupLearn::ThemeInfo &theme, QList<GroupLearn::ClassGroupInfo> &groups) const;
    // Steps after the open-files dialog: new files only, within the limits.
    void addFiles(const QStringList &chosen);
    QStringList files() const;

    // "主题" and the Chinese numeral of index + 1.
    static QString title(int index);

    QLabel *themeLabel = nullptr;
    QPushButton *deleteThemeBtn = nullptr;
    QTextEdit *textEdit = nullptr;
    QListView *listView = nullptr;
    QCheckBox *selectAllCheckBox = nullptr;
    QWidget *addFileWgt = nullptr;
    QListView *listView_2 = nullptr;

signals:
    void sigItemDelete();
    void sigThemeDataChanged();

public slots:
    void slotOpenFile(QString strFilePath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void applyTextRule();
    void removeFile(const QString &path);
    void fitListItem();

    QListWidgetItem *m_item;
    FileListModel *m_files = nullptr;
    GroupSelectListModel *m_groups = nullptr;
    int m_index = 0;
};
