#include "ToolButtonEntry.h"

#include "IconToolButton.h"

void initToolButton(const ToolButtonEntry &entry)
{
    const QString base = QStringLiteral(":/ToolbarImage/res/");
    const QString icon = base + QLatin1String(entry.icon);
    const QString disabled = entry.disabledIcon ? base + QLatin1String(entry.disabledIcon) : icon;
    entry.button->init(entry.id, entry.checkedText, entry.text, icon, icon, disabled, entry.iconSize);
}
