#pragma once

#include "GroupLearnTypes.h"

#include <QJsonArray>

// One theme of a send: what the card holds, the groups chosen for it and,
// once uploaded, the server's descriptions of its attachments.
struct ThemeData : GroupLearn::ThemeInfo
{
    QList<GroupLearn::ClassGroupInfo> groups;
    QJsonArray uploadedFiles;
    bool uploaded = false;
};
