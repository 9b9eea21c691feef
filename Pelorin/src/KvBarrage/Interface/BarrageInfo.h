#pragma once

#include <QString>

// One student's comment, held by value while it waits for its lane.
struct BarrageInfo
{
    QString senderId;
    QString content;
    QString senderName;
    int fontSize = 18;
    int fontColor = 0xFFFFFF;  // 0xRRGGBB
    int lane = 0;
};
