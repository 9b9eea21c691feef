/*
 * Declares the tile; the path is held by the image widget, while the name is kept here beside its
 * label.
 */
#pragma once

#include <QWidget>

class KvImageItem;
class QLabel;
class QPushButton;

// One photo of the comparison with its caption and its close button.
class KvContrastItem : public QWidget
{
    Q_OBJECT
public:
    explicit KvContrastItem(QWidget *parent = nullptr);

    void setImagePath(const QString &path);
    QString imagePath() const;
    void setName(const QString &name);
    QString name() const { return m_name; }
    void setCloseEnabled(bool enabled);
    bool isCloseEnabled() const;

    KvImageItem *imageWidget() const { return m_image; }

signals:
    void previewImage(const QString &path, const QString &name);
    void closeItem();

private slots:
    // Connected through its name, so it must keep matching the button's object name "closeBtn".
    void on_closeBtn_clicked();

private:
    // The child widgets belong to Qt's parent tree, so no destructor is needed for them.
    KvImageItem *m_image = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QString m_name;
};
