/*
 * Checks that updateMenu walks a menu or menu bar, with its submenus at any depth, and replaces
 * the exact placeholders {Service}, {Application} and {Explorer` in action texts and submenu
 * titles. Matching is case-sensitive and needs both braces, and separators are left untouched.
 * Each placeholder is replaced in a single pass, so the inserted text is never scanned again.
 */
#include "ApplicationMenuAdditions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TEST(ApplicationMenuAdditions, ReplacesPlaceholdersAtEveryDepthAndSkipsSeparators)
{
    QMenu menu;
    QAction *quit = menu.addAction(QStringLiteral("Quit {Service}"));
    QAction *twice = menu.addAction(QStringLiteral("{Application} and {Application}"));
    QAction *plain = menu.addAction(QStringLiteral("Preferences…"));
    QAction *separator = menu.addSeparator();
    QAction *lowercase = menu.addAction(QStringLiteral("{service} {Explorer"));
    QMenu *submenu = menu.addMenu(QStringLiteral("About {Explorer}"));
    QAction *inner = submenu->addAction(QStringLiteral("Open {Explorer}"));
    submenu->addSeparator();
    QMenu *deeper = submenu->addMenu(QStringLiteral("Deeper"));
    QAction *deepest = deeper->addAction(QStringLiteral("{Service}/{Application}/{Explorer}"));

    // One call on the top menu must reach the submenu and the menu two levels down; no separate
    // call is made for a submenu.
    ApplicationAdditions::updateMenu(&menu);

    EXPECT_EQ(quit->text(), QStringLiteral("Quit norvi Backup Service"));
    EXPECT_EQ(twice->text(), QStringLiteral("norvi Backup and norvi Backup"));
    EXPECT_EQ(plain->text(), QStringLiteral("Preferences…"));
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_TRUE(separator->text().isEmpty());
    // Neither {service} nor the unclosed {Explorer matches a placeholder, so the text stays as it
    // is.
    EXPECT_EQ(lowercase->text(), QStringLiteral("{service} {Explorer")) << "the comparison is literal";
    EXPECT_EQ(submenu->title(), QStringLiteral("About norvi Explorer"));
    EXPECT_EQ(inner->text(), QStringLiteral("Open norvi Explorer"));
    EXPECT_EQ(deeper->title(), QStringLiteral("Deeper"));
    EXPECT_EQ(deepest->text(), QStringLiteral("norvi Backup Service/norvi Backup/norvi Explorer"));
}

TEST(ApplicationMenuAdditions, ReplacementsAreNotRescanned)
{
    // "{Application}" becomes "norvi Backup", which must not then be taken
    // for part of a longer name; and a name that itself holds braces is kept.
    QMenu menu;
    QAction *item = menu.addAction(QStringLiteral("{Application} Service"));
    QAction *nested = menu.addAction(QStringLiteral("{{Service}}"));
    ApplicationAdditions::updateMenu(&menu);
    EXPECT_EQ(item->text(), QStringLiteral("norvi Backup Service"));
    // Only the inner {Service} is a placeholder; the outer braces are plain text and stay around
    // the replacement.
    EXPECT_EQ(nested->text(), QStringLiteral("{norvi Backup Service}"));
}

TEST(ApplicationMenuAdditions, MenuBarOfTheExplorer)
{
    // The explorer's main menu is a menu bar, not a menu.
    QMenuBar bar;
    QMenu *file = bar.addMenu(QStringLiteral("{Explorer}"));
    QAction *quit = file->addAction(QStringLiteral("Quit {Explorer}"));
    // updateMenu also accepts a QMenuBar and must reach the menus it holds, renaming each menu's
    // title as well as its actions.
    ApplicationAdditions::updateMenu(&bar);
    EXPECT_EQ(file->title(), QStringLiteral("norvi Explorer"));
    EXPECT_EQ(quit->text(), QStringLiteral("Quit norvi Explorer"));
}
