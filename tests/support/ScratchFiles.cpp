/*
 * Counts the entries of /proc/self/fd whose link target lies inside the program's scratch folder.
 */
#include "ScratchFiles.h"

#include "platform/ApplicationAdditions.h"

#include <QDir>
#include <QFileInfo>

qsizetype openScratchFiles()
{
    const QString scratch = ApplicationAdditions::tempDirectory();
    qsizetype open = 0;
    for (const QFileInfo &descriptor :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        // The added slash keeps a sibling folder whose name merely starts with the scratch path
        // from counting.
        open += descriptor.symLinkTarget().startsWith(scratch + u'/') ? 1 : 0;
    }
    return open;
}
