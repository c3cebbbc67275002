/*
 * Replaces the placeholders in menu titles with fixed program names.
 */
#include "ApplicationMenuAdditions.h"

#include <QAction>
#include <QMenu>

namespace ApplicationAdditions {

void updateMenu(QWidget *menu)
{
    if (!menu) {
        return;
    }
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        if (item->isSeparator()) {
            continue;
        }
        QString title = item->text();
        title.replace(QLatin1String("{Application}"), QLatin1String("norvi Backup"));
        title.replace(QLatin1String("{Service}"), QLatin1String("norvi Backup Service"));
        title.replace(QLatin1String("{Explorer}"), QLatin1String("norvi Explorer"));
        item->setText(title);
        // A menu bar's top-level entries arrive here as actions carrying their menus, so one call
        // reaches every level.
        if (QMenu *submenu = item->menu()) {
            updateMenu(submenu);
        }
    }
}

} // namespace ApplicationAdditions
