#pragma once

#include <QString>

// One picture of an answer: the downloaded file and its display copy, which
// the thumbnail painter fills in.
struct SubjectPicInfo {
    QString path;
    QString displayPath;
};
