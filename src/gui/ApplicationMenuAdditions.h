#pragma once

class QMenu;

namespace ApplicationAdditions {

// Writes the program names into the titles of a menu and of all its submenus,
// depth first: "{Application}", "{Service}" and "{Explorer}".
void updateMenu(QMenu *menu);

} // namespace ApplicationAdditions
