#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A folder held open by its descriptor. What lies below it is reached one
// name at a time from there and never through a symbolic link, so a link
// planted inside cannot lead anything elsewhere, and a folder renamed or
// replaced meanwhile on the way there does not either. A failed call leaves
// errno as the system set it, for the caller to tell a full disk from the rest.
class FolderHandle
{
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept;
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // The folder at the path, links followed: the user named it.
    static FolderHandle open(const QString &path);

    bool isValid() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

    // The folder of that name inside this one, made when missing if asked;
    // invalid when the name is taken by anything else, a link included.
    FolderHandle folder(const QByteArray &name, bool create) const;
    // The same, down a path of names below this folder.
    FolderHandle folder(const QList<QByteArray> &names, bool create) const;
    // A new empty folder of this one that only the user may enter, with a
    // name made of the prefix and random digits.
    FolderHandle makeUniqueFolder(const QByteArray &prefix, QByteArray *name) const;

    // Whether anything, a link too, has that name here.
    bool holds(const QByteArray &name) const;
    // The names inside, without "." and "..".
    std::optional<QList<QByteArray>> names() const;
    // Removes the entry of that name: a folder with everything in it, a link
    // as itself.
    bool remove(const QByteArray &name) const;
    // Moves an entry of this folder into another one under a new name; the
    // other one's entry of that name, if any, is removed.
    bool moveReplacing(const QByteArray &name, const FolderHandle &to, const QByteArray &newName) const;

private:
    explicit FolderHandle(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};
