/*
 * Keeps a list of picture paths, an index into it, a map of titles and a separate selection map
 * behind one window. The owner fills this state through the setters and reads it back through the
 * getters, while two signals carry news the other way. The on-screen parts are split between the
 * ui object and the child pointers held here, which start out null.
 */
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class KvImageWidget;
class NcFramelessHelper;

namespace Ui { class KvPhotoPreviewWidget; }

// Frameless preview window of one picture or a list of pictures: title bar,
// zoom and rotate buttons, a page bar ("2/5") and an optional check box to
// pick pictures from the list.
class KvPhotoPreviewWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvPhotoPreviewWidget(QWidget* parent = nullptr);
    ~KvPhotoPreviewWidget() override;

    void setImagePath(const QString& path);
    void setImagePaths(QVector<QString> paths);
    void appendImagePaths(QVector<QString> paths);
    void setCurrentIndex(int index);
    void setImageTitles(QMap<QString, QString> titles);
    void setTitle(const QString& title);
    void setSelectVisible(bool visible);
    void setOperatorVisible(bool visible);
    void setSelectImagePaths(const QStringList& paths);
    QStringList selectedImagePaths() const;
    void updateCheckState();

    // Starts at 0 even while the list is empty, so check imagePaths() before using the index to
    // fetch a path.
    int currentIndex() const { return m_currentIndex; }
    QVector<QString> imagePaths() const { return m_imagePaths; }
    KvImageWidget* imageWidget() const;
    QString counterText() const;
    QString titleText() const;

signals:
    void closeView();
    void selectFilesChanged(int selectCount);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    // These three names have the on_object_signal form that Qt's connectSlotsByName looks up at
    // run time. Where they are wired that way, renaming a button or slot breaks the link without a
    // compile error.
    void on_minBtn_clicked();
    void on_maxBtn_clicked();
    void on_closeBtn_clicked();
    void preBtnClicked();
    void nextBtnClicked();
    void zoomIn();
    void zoomOut();
    void rotate();

private:
    friend class tst_PhotoPreview;

    QString titleOf(const QString& path) const;
    void loadCurrent();
    void refreshCounter();
    void syncCheckBox();
    void placeOverlays();
    void placePageBar();
    void onCheckStateChanged(int state);
    void styleForState();

    // Has no initial value here, unlike the pointers below, so the constructor must set it before
    // anything reads it.
    Ui::KvPhotoPreviewWidget* ui;
    QWidget* operatorWidget = nullptr;
    QPushButton* preBtn = nullptr;
    QLabel* counterLabel = nullptr;
    QPushButton* nextBtn = nullptr;
    QPushButton* zoomInBtn = nullptr;
    QPushButton* zoomOutBtn = nullptr;
    QPushButton* rotateBtn = nullptr;
    QCheckBox* checkBox = nullptr;

    bool m_pageBarShown = true;
    bool m_selecting = true;
    NcFramelessHelper* m_frameless = nullptr;
    QVector<QString> m_imagePaths;
    int m_currentIndex = 0;
    QMap<int, QString> m_selection;
    QMap<QString, QString> m_imageTitles;
};
