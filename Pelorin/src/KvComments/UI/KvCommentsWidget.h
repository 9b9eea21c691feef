#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class KvBrushObject;
class KvCommentsTool;
class Toast;

// The screen annotation: a full-screen overlay the teacher draws on with pen
// and eraser, with undo, redo and a PNG of the annotated screen saved in a
// Desktop folder of the lesson. The strip at the bottom drives it.
class KvCommentsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvCommentsWidget(QWidget* parent = nullptr);
    ~KvCommentsWidget() override;

    void startComments();
    void saveScreen();
    void placeTool();

    KvBrushObject* brushObject() const { return brush; }
    KvCommentsTool* toolStrip() const { return tool; }
    Toast* toastWidget() const { return toast; }
    // The file of the last save; empty when it failed.
    QString lastSaved() const { return m_lastSaved; }

signals:
    void quitComments();
    // After each save, with the file written (empty when it failed).
    void screenSaved(const QString& file);

public slots:
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectTool();
    void updateUndoRedo();
    void showView();
    // Select mode lets clicks through to the windows below.
    void setInputTransparent(bool on);
    void grabAndSave();
    // Paints the strokes onto a grab of the screen whose top-left is screenOrigin.
    void drawStrokes(QPixmap* picture, const QPoint& screenOrigin) const;

    KvBrushObject* brush = nullptr;
    KvCommentsTool* tool = nullptr;
    int penWidth = 7;
    int eraserWidth = 50;
    QColor penColor;
    Toast* toast = nullptr;
    bool m_compositing = true;
    QString m_lastSaved;
};
