#pragma once

#include "ClassInfo.h"

#include <QMetaType>

// One card of the class list: a class of the teacher and whether it is chosen
// for the next lesson.
class ClassItem : public ClassInfo
{
public:
    ClassItem() = default;
    explicit ClassItem(const ClassInfo &info, bool isSelected = false)
        : ClassInfo(info), selected(isSelected)
    {
    }

    bool selected = false;
};

Q_DECLARE_METATYPE(ClassItem)
