/*
 * Helpers shared by the archive tests. runTool and runPythonHelper run external programs and
 * collect their merged output; writeFile and readFile move whole files; rawInflated checks raw
 * deflate data with zlib; prose makes compressible text; treeContents turns a folder into a map
 * that can be compared.
 */
#include "ArchiveTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <zlib.h>

namespace ArchiveTestSupport {

ToolResult runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDirectory);
    // A tool that tries to read input, such as a password prompt, sees end of file at once rather
    // than waiting until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ToolResult result;
    // On a 120-second timeout or a crash the result keeps exit code -1 and empty output.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

ToolResult runPythonHelper(const QString &script, const QStringList &arguments)
{
    return runTool(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(NORVI_TEST_DIR "/archives/") + script} + arguments);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Aborts the whole test run rather than letting a test continue with a file it did not write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unopenable file reads as empty, which compares unequal to any expected content that is
    // not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<QByteArray> rawInflated(const QByteArray &stream)
{
    z_stream inflater{};
    // Negative window bits make zlib read raw deflate data with no zlib header or trailer.
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    inflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    inflater.avail_in = uInt(stream.size());
    QByteArray out;
    int result = Z_OK;
    // Runs while inflate returns Z_OK. Z_STREAM_END ends the loop normally; Z_BUF_ERROR or a data
    // error ends it early.
    while (result == Z_OK) {
        char buffer[65536];
        inflater.next_out = reinterpret_cast<Bytef *>(buffer);
        inflater.avail_out = sizeof buffer;
        result = inflate(&inflater, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - inflater.avail_out));
    }
    // Both conditions are needed: stopping early fails on a cut stream, and input left over fails
    // on trailing bytes after the final block.
    const bool complete = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return complete ? std::optional<QByteArray>(out) : std::nullopt;
}

QByteArray prose(qsizetype length)
{
    static const QByteArray sentence = "The quick brown fox jumps over the lazy dog, again and again. ";
    QByteArray text;
    text.reserve(length);
    // Repeats the sentence until it is long enough, then cuts it to the exact length, e.g. length
    // 10 gives "The quick ".
    while (text.size() < length) {
        text += sentence;
    }
    text.truncate(length);
    return text;
}

QMap<QString, QByteArray> treeContents(const QString &root)
{
    QMap<QString, QByteArray> contents;
    // Includes hidden and system entries and skips "." and "..", so nothing below the root is left
    // out of the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = base.relativeFilePath(info.filePath());
        // Checked first so that links are recorded by their target rather than read through.
        if (info.isSymLink()) {
            contents.insert(relative, "<link>" + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            contents.insert(relative, "<folder>");
        } else {
            contents.insert(relative, readFile(info.filePath()));
        }
    }
    return contents;
}

} // namespace ArchiveTestSupport
