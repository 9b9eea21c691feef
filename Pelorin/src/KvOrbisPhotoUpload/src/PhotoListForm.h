#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QWidget;
class KvPicListDelegate;
class KvPicListModel;

// The frame both photo lists share: a 1310 x 750 frameless window with a
// white title bar, the wrapping tile view and a bottom bar with one button.
// Each window fills the title row itself.
struct PhotoListForm {
    QHBoxLayout *titleRow = nullptr;
    QListView *listView = nullptr;
    QPushButton *okBtn = nullptr;
    KvPicListDelegate *delegate = nullptr;
    KvPicListModel *model = nullptr;

    void setupUi(QWidget *window, const QString &okText);

    // A 16 px #333333 label of the title row; names are shown as plain text.
    static QLabel *titleLabel(QWidget *parent, const char *name, const QString &text);
    // The minimise (20 x 15) and close (15 x 15) buttons of the title row.
    static QPushButton *minButton(QWidget *parent, const char *name);
    static QPushButton *closeButton(QWidget *parent, const char *name);
};
