#pragma once

class QWidget;

namespace ApplicationAdditions {

// Writes the program names into the titles of a menu (a QMenu, or the
// explorer's QMenuBar) and of all its submenus, depth first: "{Application}",
// "{Service}" and "{Explorer}". Separators are left alone.
void updateMenu(QWidget *menu);

} // namespace ApplicationAdditions
