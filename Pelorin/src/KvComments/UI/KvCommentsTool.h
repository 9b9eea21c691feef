#pragma once

#include <QColor>
#include <QWidget>

class KvEraserTool;
class KvPenTool;
class QButtonGroup;
class QPushButton;

// The annotation's strip at the bottom of the screen: select, pen and eraser
// modes, undo, redo, save and quit. It only signals; the overlay acts.
class KvCommentsTool : public QWidget
{
    Q_OBJECT
public:
    explicit KvCommentsTool(QWidget* parent = nullptr);
    ~KvCommentsTool() override;

    QColor initialPenColor() const { return penColor; }
    int initialPenWidth() const { return penWidth; }
    int initialEraserWidth() const { return eraserWidth; }
    void setUndoEnabled(bool enabled);
    void setRedoEnabled(bool enabled);
    void setUndoRedoEnabled(bool undo, bool redo);

    QPushButton* button(const char* name) const;
    KvPenTool* penTool() const { return m_penTool; }
    KvEraserTool* eraserPopup() const { return eraserTool; }

signals:
    void selectBtnChecked(bool checked);
    void penBtnChecked(bool checked);
    void eraserBtnChecked(bool checked);
    void colorChanged(QColor color);
    void penWidthChange(int width);
    void eraserWidthChanged(int width);
    void clearScreen();
    void brushUndo();
    void brushRedo();
    void brushSave();
    void brushQuit();

public slots:
    void on_selectBtn_clicked(bool checked);
    void on_penBtn_clicked(bool checked);
    void on_eraserBtn_clicked(bool checked);
    void on_undoBtn_clicked();
    void on_redoBtn_clicked();
    void on_saveBtn_clicked();
    void on_quitBtn_clicked();

private:
    // Above the button's top left corner, 10 px apart.
    static void showAbove(QWidget* popup, QWidget* button);

    KvPenTool* m_penTool;
    QColor penColor = QColor("#E44659");
    int penWidth = 7;
    int eraserWidth = 50;
    KvEraserTool* eraserTool;
};
