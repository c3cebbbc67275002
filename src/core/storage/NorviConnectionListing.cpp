/*
 * Builds and caches listings of remote folders, for one folder, a whole tree or a batch fetched
 * ahead of need. A fetch records its parameters in m_currentContext and either starts the cache
 * timer or asks m_connection; replies come into didReceiveContents, which passes them through
 * listingFromContents to drop unusable names, add the name, path and date keys, sort by name and
 * date and number the versions. A recursive fetch queues each subfolder it finds in the
 * RemainingDirectories map, lists them one at a time, and finally nests them with
 * treeOfFetchedDirectories before finishFetch tells the delegate. m_cache maps a folder path to
 * its listing and is kept in step after single stores and deletions without sorting the whole
 * folder again.
 */
#include "NorviConnection.h"

#include "NorviConnectionContext.h"
#include "NorviConnectionDelegate.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/Timers.h"
#include "transfer/CKConnection.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <algorithm>

using namespace NorviConnectionContext;

namespace {

// A name that stands for one entry of its folder. Names from the network that
// are not are never followed or handed on: they could lead a client outside
// the folder it lists or restores into.
bool isPlainName(const QString &name)
{
    // Refuses an empty name, "." and "..", and any name holding a slash or a NUL character; "a/b",
    // for example, would reach a second level and is not plain.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

bool isFolder(const QVariantMap &entry)
{
    // Folders are told apart only by the NSFileType value, so an entry without one counts as a
    // file.
    return entry.value(NSFileType).toString() == NSFileTypeDirectory;
}

// By name, then by date; an entry without a date comes first among equal names.
bool isOrderedBefore(const QVariant &left, const QVariant &right)
{
    const QVariantMap a = left.toMap();
    const QVariantMap b = right.toMap();
    // QString::compare is case-sensitive here and compares UTF-16 code units, so "B" sorts before
    // "a".
    const int byName = a.value(ListingNameKey).toString().compare(b.value(ListingNameKey).toString());
    if (byName != 0) {
        return byName < 0;
    }
    const QDateTime dateA = a.value(ListingDateKey).toDateTime();
    const QDateTime dateB = b.value(ListingDateKey).toDateTime();
    // When either date is missing, only an undated left before a dated right gives true, so two
    // undated entries compare equal and a stable sort keeps their order.
    if (!dateA.isValid() || !dateB.isValid()) {
        return !dateA.isValid() && dateB.isValid();
    }
    return dateA < dateB;
}

QString nameOf(const QVariant &entry)
{
    return entry.toMap().value(ListingNameKey).toString();
}

// Versions of one name count from 1 for the oldest; each carries the count of
// all. The entries of a name stand together in a sorted listing.
void numberVersions(QVariantList &listing, qsizetype from, qsizetype to)
{
    // Each pass takes the run of equal names that begins at start. Example: names [a, a, b] give
    // the two a entries versions 1 and 2 of 2, and b version 1 of 1. A name whose entries are not
    // adjacent would be counted as two runs, each from 1.
    for (qsizetype start = from; start < to;) {
        const QString name = nameOf(listing.at(start));
        qsizetype end = start + 1;
        while (end < to && nameOf(listing.at(end)) == name) {
            ++end;
        }
        for (qsizetype index = start; index < end; ++index) {
            QVariantMap entry = listing.at(index).toMap();
            entry.insert(ListingVersionKey, int(index - start + 1));
            entry.insert(ListingNumberOfVersionsKey, int(end - start));
            listing[index] = entry;
        }
        start = end;
    }
}

// Where the entries of a name stand in a sorted listing.
std::pair<qsizetype, qsizetype> rangeOfName(const QVariantList &listing, const QString &name)
{
    // Both searches use the name order that isOrderedBefore sorts by first, so the listing must be
    // sorted; an absent name gives an empty range at the place it would go.
    const auto first = std::lower_bound(listing.cbegin(), listing.cend(), name, [](const QVariant &entry, const QString &key) {
        return nameOf(entry).compare(key) < 0;
    });
    const auto last = std::upper_bound(first, listing.cend(), name, [](const QString &key, const QVariant &entry) {
        return key.compare(nameOf(entry)) < 0;
    });
    return {first - listing.cbegin(), last - listing.cbegin()};
}

} // namespace

void NorviConnection::fetchContents(const QString &directory, bool recursively, bool usingCache)
{
    // deferOperation is handed a closure that repeats this call; when it returns true the call is
    // left to it and nothing else happens now.
    if (deferOperation([this, directory, recursively, usingCache] { fetchContents(directory, recursively, usingCache); })) {
        return;
    }
    setProgressIsIndeterminate(true);
    // Stops the cache timer of an earlier fetch and clears the state an earlier recursive fetch
    // left behind.
    m_cacheTimer->stop();
    m_fetchedDirectories.clear();
    m_fetchOrder.clear();
    m_failedDirectories.clear();
    m_omissions.clear();
    // RemainingDirectories starts as an empty map keyed by folder path; a recursive fetch fills it
    // with the subfolders found.
    m_currentContext = {{Action, Fetch},
                        {RemoteDirectory, directory},
                        {Recursively, recursively},
                        {UsingCache, usingCache},
                        {RemainingDirectories, QVariantMap()}};
    // A cached folder is not asked for: its path is kept in m_cachedDirectory and the cache timer
    // started with the CachedListingDelay interval.
    if (usingCache && m_cache.contains(directory)) {
        m_cachedDirectory = directory;
        m_cacheTimer->start(Timers::interval(Timers::CachedListingDelay));
        return;
    }
    m_connection->contentsOfDirectory(directory);
}

void NorviConnection::prefetchContents(const QStringList &directories)
{
    if (deferOperation([this, directories] { prefetchContents(directories); })) {
        return;
    }
    // Skips folders already cached and repeats, keeping first order: [/a, /b, /a] with /b cached
    // asks only for /a.
    QStringList missing;
    QSet<QString> seen;
    for (const QString &directory : directories) {
        if (!m_cache.contains(directory) && !seen.contains(directory)) {
            seen.insert(directory);
            missing.append(directory);
        }
    }
    // With everything cached the operation finishes at once and no request is made.
    if (missing.isEmpty()) {
        operationDidFinish();
        return;
    }
    // Here RemainingDirectories is a count, not the map a recursive fetch keeps.
    m_currentContext = {{Action, Prefetch}, {RemainingDirectories, missing.size()}};
    m_connection->contentsOfDirectories(missing);
}

void NorviConnection::prefetchDidReceiveContents(const QVariantList &contents, const QString &directory,
                                                 const QString &error)
{
    // A failed folder is not cached but still counts down, so the prefetch ends after one reply
    // per folder asked, whatever the outcome; the delegate hears nothing of a prefetch.
    if (error.isEmpty()) {
        m_cache.insert(directory, listingFromContents(contents, directory, nullptr));
    }
    const qsizetype remaining = m_currentContext.value(RemainingDirectories).toLongLong() - 1;
    m_currentContext.insert(RemainingDirectories, remaining);
    if (remaining == 0) {
        operationDidFinish();
    }
}

void NorviConnection::sendCache(const QString &directory)
{
    // A cached listing is in its final form already: one folder's goes as it is.
    if (!m_currentContext.value(Recursively).toBool()) {
        finishFetch(m_cache.value(directory), directory, QString());
        return;
    }
    // A recursive fetch passes the cached listing through didReceiveContents as if it had just
    // arrived, so its subfolders are queued and the tree built as for a live reply.
    didReceiveContents(m_cache.value(directory), directory, QString());
}

void NorviConnection::finishFetch(const QVariantList &listing, const QString &directory, const QString &error)
{
    setProgressIsIndeterminate(false);
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidFetchContents(this, listing, directory, error);
    }
    operationDidFinish();
}

void NorviConnection::didChangeToDirectory(const QString &directory, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didChangeToDirectory %1 %2")
                             .arg(directory, error.isEmpty() ? QStringLiteral("(null)") : error);
    // Failing to enter a folder is handled as a failed listing with no entries; success needs
    // nothing here.
    if (!error.isEmpty()) {
        didReceiveContents(QVariantList(), directory, error);
    }
}

void NorviConnection::didReceiveContents(const QVariantList &contents, const QString &directory, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didReceiveContents %1 %2")
                             .arg(directory, error.isEmpty() ? QStringLiteral("(null)") : error);
    // A prefetch and a fetch share this entry point; replies while any other action runs are
    // dropped.
    if (m_currentContext.value(Action).toString() == Prefetch) {
        prefetchDidReceiveContents(contents, directory, error);
        return;
    }
    if (m_currentContext.value(Action).toString() != Fetch) {
        return;
    }
    const bool recursively = m_currentContext.value(Recursively).toBool();
    QVariantMap remaining = m_currentContext.value(RemainingDirectories).toMap();
    // Only a recursive fetch passes a map to gather subfolders into; omissions go into m_omissions
    // either way, which only the next fetch clears.
    const QVariantList listing =
        listingFromContents(contents, directory, recursively ? &remaining : nullptr, &m_omissions);
    // Failed listings are never cached, so a later fetch using the cache asks for them again.
    if (error.isEmpty()) {
        m_cache.insert(directory, listing);
    }
    if (!recursively) {
        finishFetch(listing, directory, error);
        return;
    }

    // A folder that cannot be listed is taken as empty, and said to be left out.
    if (!m_fetchedDirectories.contains(directory)) {
        // m_fetchOrder holds each folder once, in the order first listed, which
        // treeOfFetchedDirectories walks backwards.
        m_fetchOrder.append(directory);
    }
    m_fetchedDirectories.insert(directory, listing);
    if (!error.isEmpty()) {
        m_failedDirectories.insert(directory);
        m_omissions.append({directory, localized("the folder could not be listed: %1").arg(error)});
    }
    remaining.remove(directory);
    // Folders the session has listed before come from the cache when allowed.
    while (m_currentContext.value(UsingCache).toBool() && !remaining.isEmpty() &&
           m_cache.contains(remaining.lastKey())) {
        // QMap keeps its keys sorted, so lastKey is the greatest path left. A cached folder is
        // read again through listingFromContents with the remaining map, so its own subfolders
        // join the queue and the loop can go on down the tree; it adds no omissions.
        const QString cached = remaining.lastKey();
        if (!m_fetchedDirectories.contains(cached)) {
            m_fetchOrder.append(cached);
        }
        m_fetchedDirectories.insert(cached, listingFromContents(m_cache.value(cached), cached, &remaining));
        remaining.remove(cached);
    }
    m_currentContext.insert(RemainingDirectories, remaining);
    if (!remaining.isEmpty()) {
        // One folder is asked for at a time, the greatest path left.
        m_connection->contentsOfDirectory(remaining.lastKey());
        return;
    }

    const QString top = m_currentContext.value(RemoteDirectory).toString();
    // When the top folder itself could not be listed, whatever the cache holds for it is returned,
    // an empty list if nothing; no error is passed on, the failures being kept in m_omissions.
    const QVariantList tree = m_failedDirectories.contains(top) ? m_cache.value(top) : treeOfFetchedDirectories(top);
    m_fetchedDirectories.clear();
    m_fetchOrder.clear();
    m_failedDirectories.clear();
    finishFetch(tree, top, QString());
}

QVariantList NorviConnection::listingFromContents(const QVariantList &contents, const QString &directory,
                                                  QVariantMap *remainingDirectories,
                                                  QList<Omission> *omissions) const
{
    QVariantList listing;
    listing.reserve(contents.size());
    for (const QVariant &content : contents) {
        QVariantMap entry = content.toMap();
        const QString storedName = entry.value(cxFilenameKey).toString();
        const QString name = StringAdditions::extractFilename(storedName);
        // Left out, and said to be: no file could be made of it, or asked for.
        const QString omitted =
            !isPlainName(storedName) || !isPlainName(name)
                ? localized("its name \"%1\" cannot be that of a file or folder here").arg(name)
            : entry.value(cxUndecodableNameKey).toBool() ? localized("its stored name is not UTF-8, so it cannot be asked for")
                                                         : QString();
        if (!omitted.isEmpty()) {
            qInfo().noquote() << QStringLiteral("Ignoring the entry \"%1\" of %2").arg(storedName, directory);
            if (omissions) {
                omissions->append({StringAdditions::stringByAppendingPathComponent(directory, storedName), omitted});
            }
            continue;
        }
        // Paths use the stored name, so they address the entry as the storage knows it, while
        // ListingNameKey holds the extracted name that versions are grouped by.
        const QString path = StringAdditions::stringByAppendingPathComponent(directory, storedName);
        entry.insert(ListingNameKey, name);
        entry.insert(ListingPathKey, path);
        // The date comes only from the stored name; a date key the entry arrived with is removed
        // when the name yields none, since a cached entry passed through again may carry one.
        const QDateTime date = StringAdditions::extractDate(storedName);
        if (date.isValid()) {
            entry.insert(ListingDateKey, date);
        } else {
            entry.remove(ListingDateKey);
        }
        // Folders enter the remaining map keyed by path, so a folder seen twice is queued once.
        if (remainingDirectories && isFolder(entry)) {
            remainingDirectories->insert(path, entry);
        }
        listing.append(entry);
    }
    // The stable sort keeps arrival order among entries of one name with equal or no dates, and
    // leaves each name's entries together as numberVersions needs.
    std::stable_sort(listing.begin(), listing.end(), isOrderedBefore);
    numberVersions(listing, 0, listing.size());
    return listing;
}

QVariantList NorviConnection::treeOfFetchedDirectories(const QString &top)
{
    // A folder was fetched after its parent, so going backwards every folder's
    // own tree is complete before its parent takes it as "children".
    QHash<QString, QVariantList> trees;
    for (qsizetype index = m_fetchOrder.size() - 1; index >= 0; --index) {
        const QString &directory = m_fetchOrder.at(index);
        QVariantList listing = m_fetchedDirectories.value(directory);
        for (QVariant &content : listing) {
            QVariantMap entry = content.toMap();
            const QString path = entry.value(ListingPathKey).toString();
            // take removes the subtree, so each is attached once, to the entry whose path it was
            // listed under.
            if (isFolder(entry) && trees.contains(path)) {
                entry.insert(ListingChildrenKey, trees.take(path));
                content = entry;
            }
        }
        // Each folder listed without error is cached with its children attached, so the cache then
        // holds nested listings.
        if (!m_failedDirectories.contains(directory)) {
            m_cache.insert(directory, listing);
        }
        trees.insert(directory, listing);
    }
    // An empty list when top was never listed.
    return trees.value(top);
}

void NorviConnection::cacheStoredEntry(const QString &path, const QString &type, quint64 size)
{
    const QString folder = StringAdditions::stringByDeletingLastPathComponent(path);
    const QString storedName = StringAdditions::lastPathComponent(path);
    // Without a cached parent listing there is nothing to update.
    if (m_cache.contains(folder)) {
        // One entry changes in a sorted listing: sorting and numbering it all
        // again for every file stored would cost a large folder dearly.
        const QString name = StringAdditions::extractFilename(storedName);
        QVariantList contents = m_cache.value(folder);
        // Only the run of the same extracted name is touched. Entries with the same stored name go
        // first, walking backwards so the indices left stay valid, and to shrinks with each.
        auto [from, to] = rangeOfName(contents, name);
        for (qsizetype index = to - 1; index >= from; --index) {
            if (contents.at(index).toMap().value(cxFilenameKey) == storedName) {
                contents.removeAt(index);
                --to;
            }
        }
        // The new entry goes through listingFromContents to get its name, path and date keys; a
        // name that is not plain gives nothing to add.
        const QVariantList added = listingFromContents(
            {QVariantMap{{cxFilenameKey, storedName}, {NSFileType, type}, {NSFileSize, size}}}, folder, nullptr);
        for (const QVariant &entry : added) {
            // After its equals, as a stable sort of the entry appended would put it.
            contents.insert(std::upper_bound(contents.cbegin() + from, contents.cbegin() + to, entry, isOrderedBefore) -
                                contents.cbegin(),
                            entry);
            ++to;
        }
        // Example: a run of two dated versions gains a newer one; it lands after both and the
        // three are renumbered 1 to 3 of 3, the rest of the listing untouched.
        numberVersions(contents, from, to);
        m_cache.insert(folder, contents);
    }
    // A folder just made holds nothing yet.
    if (type == NSFileTypeDirectory) {
        // An empty cached listing lets a later fetch using the cache serve the new folder without
        // asking.
        m_cache.insert(path, QVariantList());
    }
}

void NorviConnection::uncacheDeletedPath(const QString &path)
{
    const QString folder = StringAdditions::stringByDeletingLastPathComponent(path);
    if (m_cache.contains(folder)) {
        QVariantList contents = m_cache.value(folder);
        // The run is found by the extracted name; within it the entry with the same path is
        // removed, and the versions left are renumbered.
        auto [from, to] =
            rangeOfName(contents, StringAdditions::extractFilename(StringAdditions::lastPathComponent(path)));
        for (qsizetype index = to - 1; index >= from; --index) {
            if (contents.at(index).toMap().value(ListingPathKey) == path) {
                contents.removeAt(index);
                --to;
            }
        }
        numberVersions(contents, from, to);
        m_cache.insert(folder, contents);
    }
    // The path's own listing goes too, if it was a folder; listings cached for folders below it
    // are kept.
    m_cache.remove(path);
}
