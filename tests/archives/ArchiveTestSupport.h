#pragma once

#include "RandomBytes.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Small helpers shared by the archive tests: files, trees and real tools.
namespace ArchiveTestSupport {

struct ToolResult {
    int exitCode = -1; // -1 when the tool could not be run or crashed
    QByteArray output; // standard output and error together
};

ToolResult runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

// Runs one of the Python helpers kept beside these tests with the system's Python.
ToolResult runPythonHelper(const QString &script, const QStringList &arguments);

void writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);

// Inflates raw deflate data with zlib; none unless the stream ends exactly
// at the end of the data.
std::optional<QByteArray> rawInflated(const QByteArray &stream);

// Text that compresses well (randomBytes() gives data that does not).
QByteArray prose(qsizetype length);

// Every entry below a folder: relative path -> content, with "<folder>" for
// folders and "<link>" prefixed to the target for symbolic links.
QMap<QString, QByteArray> treeContents(const QString &root);

} // namespace ArchiveTestSupport
