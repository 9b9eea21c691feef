#pragma once

#include <QStyledItemDelegate>

class QPainter;

// Paints one student cell in one of eight layouts and turns a click into a
// change of the student's checked flag. Create it with its QListView as parent:
// clicks are handled only then.
//
// mode 0 roster and answer panel, 1 random pick, 2 group lists and question
// panels, 3 ungrouped students and hand-up panel, 4 screen compare list,
// 5 subjective answers, 6 answer panel, 7 offline list.
class StudentDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit StudentDelegate(int mode, QObject *parent = nullptr);
    ~StudentDelegate() override;

    int mode() const { return m_mode; }

    // At most four characters; longer names get their first four and "...".
    static QString elideName(const QString &name);
    // The font names are drawn in: the painter's font with the simplified
    // Chinese face ahead of the system's own fallback, which may pick the
    // Japanese forms of the same characters.
    static QFont nameFont(const QFont &base);

    // Loaded avatars are kept in QPixmapCache, scaled to the cell; turning
    // this off loads and scales the file at every paint (for comparison).
    static void setAvatarCacheEnabled(bool enabled);
    static bool avatarCacheEnabled();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void selectChanged(QString id);
    void clicked(QString id);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    int m_mode;
};
