#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The themes of the group chosen in the results browser.
class ThemeListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ThemeListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setThemes(const QList<GroupLearn::ThemeSubmitResult> &themes);

private:
    QList<GroupLearn::ThemeSubmitResult> m_themes;
};
