#pragma once

#include <QIcon>
#include <QString>

// The icons of the file trees: file types from the desktop's icon theme,
// folders from our own artwork, each at the size of a row's title.
namespace FileIcons {

// The side of a title's icon.
inline constexpr int TitleIconSize = 14;

// The theme's icon for files with the extension, a generic file icon when the
// theme has none.
QIcon iconForFileType(const QString &extension);
// The icon of a local file or folder.
QIcon iconForFile(const QString &path);
// A named icon of the desktop's theme ("edit-delete"), or its symbolic form.
// Without a desktop theme the icons come from Adwaita when it is installed.
QIcon themeIcon(const QString &name);
// Our own image of that name ("Folder", "PublicFolder").
QIcon imageNamed(const QString &name);

// The icon shrunk once to the title's size, aspect ratio kept.
QIcon titleIcon(const QIcon &icon);

} // namespace FileIcons
