/*
 * Runs the explorer window: a tree of stored files fed by one NorviConnection session, with
 * restore, delete, upload and reload commands handed to an ExplorerOperation. m_connectionState
 * decides what is allowed: showWindow sets 1 while connecting, the first listing sets 0,
 * syncStateWithOperation maps operation phases to 2 through 5, and closeEvent sets 6, after which
 * delegate callbacks are ignored. Each listing is requested through fetch, which queues its
 * purpose so that connectionDidFetchContents sends the answer either into the tree or to the
 * operation. Drops, folder loads and reveals keep paths, not nodes, and look the nodes up again
 * later.
 */
#include "Explorer.h"

#include "dialogs/Panels.h"
#include "files/FileIcons.h"
#include "files/FileTreeModel.h"
#include "files/FilesOutlineView.h"
#include "files/LoadingNode.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsPaths.h"
#include "storage/NorviConnection.h"
#include "storage/NorviConnectionContext.h"
#include "storage/RemotePaths.h"
#include "storage/StoredNames.h"
#include "transfer/CKConnection.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The height of the status area under the tree.
constexpr int StatusAreaHeight = 33;

} // namespace

Explorer &Explorer::sharedExplorer()
{
    // Lives as long as the process: the service and the explorer program show it again and again.
    static Explorer *const explorer = new Explorer;
    return *explorer;
}

Explorer::Explorer()
{
    buildWindow();
}

Explorer::~Explorer()
{
    // Detaches the delegate so the session no longer calls back into this window.
    if (m_connection) {
        m_connection->setDelegate(nullptr);
    }
}

void Explorer::buildWindow()
{
    setWindowTitle(QStringLiteral("norvi Explorer"));
    setWindowIcon(FileIcons::imageNamed(QStringLiteral("PublicFolder")));
    resize(780, 500);

    m_filesModel = new FileTreeModel({FileTreeModel::Column::Name, FileTreeModel::Column::Size,
                                      FileTreeModel::Column::Version, FileTreeModel::Column::Date},
                                     this);
    // Returns whether the drop is accepted; the upload itself starts only when perform is true.
    m_filesModel->setDropHandler([this](FileNode *folder, const QList<QUrl> &files, int row, bool perform) {
        if (!acceptsDrop(folder, files, row)) {
            return false;
        }
        if (perform) {
            // After the drop has ended: a question may be asked on the way.
            const QString file = files.first().toLocalFile();
            const QString path = folder->path();
            QTimer::singleShot(0, this, [this, file, path] {
                if (FileNode *target = nodeForPath(path)) {
                    uploadFile(file, target);
                }
            });
        }
        return true;
    });

    m_filesView = new FilesOutlineView;
    m_filesView->setModel(m_filesModel);
    m_filesView->setAlternatingRowColors(true);
    m_filesView->setDragDropMode(QAbstractItemView::DropOnly);
    m_filesView->setAcceptDrops(true);
    m_filesView->setDropIndicatorShown(true);
    QHeaderView *header = m_filesView->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 0 takes the remaining width; the others fit their contents.
    for (int column = 1; column < m_filesModel->columnCount(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    connect(m_filesView, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        FileNode *node = m_filesModel->nodeForIndex(index);
        // Only a folder never listed (children null) loads on expansion; an already listed one
        // simply opens.
        if (node && node->isDirectory() && !node->children()) {
            // Kept as a path for the same reason as with drops: the node is found again when the
            // timer fires.
            const QString path = node->path();
            // On the next turn, once the view has finished expanding.
            QTimer::singleShot(0, this, [this, path] { loadChildrenOfNode(nodeForPath(path)); });
        }
    });

    m_restoreAction = new QAction(FileIcons::themeIcon(QStringLiteral("document-save")), localized("Restore..."), this);
    m_deleteAction = new QAction(FileIcons::themeIcon(QStringLiteral("edit-delete")), localized("Delete"), this);
    m_uploadAction = new QAction(FileIcons::themeIcon(QStringLiteral("document-send")), localized("Upload..."), this);
    m_reloadAction = new QAction(FileIcons::themeIcon(QStringLiteral("view-refresh")), localized("Reload"), this);
    m_restoreAction->setToolTip(localized("Restore the selected file or folder into a folder of this computer"));
    m_deleteAction->setToolTip(localized("Delete the selected file or folder from the storage"));
    m_uploadAction->setToolTip(localized("Upload a file into the selected folder of the public folder"));
    m_reloadAction->setToolTip(localized("List the selected folder again"));
    connect(m_restoreAction, &QAction::triggered, this, &Explorer::restore);
    connect(m_deleteAction, &QAction::triggered, this, &Explorer::remove);
    connect(m_uploadAction, &QAction::triggered, this, &Explorer::upload);
    connect(m_reloadAction, &QAction::triggered, this, &Explorer::reload);

    QToolBar *toolbar = addToolBar(localized("Commands"));
    toolbar->setObjectName(QStringLiteral("commands"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addActions({m_restoreAction, m_deleteAction, m_uploadAction});
    toolbar->addSeparator();
    toolbar->addAction(m_reloadAction);

    auto *menu = new QMenu(this);
    menu->addActions({m_restoreAction, m_deleteAction, m_uploadAction});
    menu->addSeparator();
    menu->addAction(m_reloadAction);
    m_filesView->setMenu(menu);

    m_statusLabel = new QLabel;
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = new QProgressBar;
    m_progress->setFixedWidth(160);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->hide();
    auto *statusArea = new QWidget;
    statusArea->setFixedHeight(StatusAreaHeight);
    auto *statusLayout = new QHBoxLayout(statusArea);
    statusLayout->setContentsMargins(10, 0, 10, 0);
    statusLayout->addWidget(m_statusLabel, 1);
    statusLayout->addWidget(m_progress);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_filesView, 1);
    layout->addWidget(statusArea);
    setCentralWidget(central);

    connect(m_filesView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Explorer::updateCommands);
    // Sets the commands' disabled state before any session exists.
    updateCommands();
}

const FileNodeList &Explorer::rootNodes() const
{
    return m_filesModel->rootNodes();
}

FileNode *Explorer::nodeForPath(const QString &path) const
{
    // Searches each top-level tree in turn; the first match wins.
    for (const std::shared_ptr<FileNode> &node : rootNodes()) {
        if (FileNode *found = node->nodeForPath(path)) {
            return found;
        }
    }
    return nullptr;
}

bool Explorer::canUpload() const
{
    const QList<FileNode *> nodes = m_filesView->selectedNodes();
    // Uploading needs exactly one selected folder that is editable.
    return nodes.size() == 1 && nodes.first()->isDirectory() && nodes.first()->isEditable();
}

void Explorer::updateCommands()
{
    const FileNode *node = m_filesView->lastSelectedNode();
    // Commands run only when idle (state 0) with a live session, and a loading placeholder is
    // never a target.
    const bool ready = m_connectionState == 0 && m_connection;
    const bool chosen = ready && node && !node->isLoadingNode();
    m_restoreAction->setEnabled(chosen);
    // node is not null wherever chosen is true, as the && stops evaluation before node is used.
    m_deleteAction->setEnabled(chosen && ExplorerOperation::isDeletable(node->path()));
    m_reloadAction->setEnabled(chosen && node->isDirectory());
    m_uploadAction->setEnabled(ready && canUpload());
}

void Explorer::setConnectionState(int state)
{
    if (state != m_connectionState) {
        m_connectionState = state;
        // The bar shows only while something runs.
        m_progress->setVisible(state != 0 && state != 6);
        updateCommands();
        Q_EMIT connectionStateChanged();
    }
}

void Explorer::setAction(const QString &action)
{
    if (action != m_action) {
        m_action = action;
        m_statusLabel->setText(action);
        Q_EMIT actionChanged();
    }
}

void Explorer::bindProgress()
{
    NorviConnection *session = m_connection.get();
    const auto update = [this, session] {
        // An indeterminate progress shows as a busy bar through the range 0 to 0; otherwise the
        // percentage is set in the range 0 to 100.
        if (session->progressIsIndeterminate()) {
            m_progress->setRange(0, 0);
        } else {
            m_progress->setRange(0, 100);
            m_progress->setValue(int(session->progress()));
        }
    };
    connect(session, &NorviConnection::progressChanged, this, update);
    connect(session, &NorviConnection::progressIsIndeterminateChanged, this, update);
    // Applies the current value at once, since the signals report only later changes.
    update();
}

void Explorer::showWindow()
{
    // Only a hidden window starts a new session; a visible one is just brought forward.
    if (!isVisible()) {
        setAction(localized("Connecting..."));
        setConnectionState(1);
        if (m_connection) {
            // The previous session stops calling this window before it is dropped.
            m_connection->setDelegate(nullptr);
        }
        m_operation.reset();
        // Pending purposes belong to the old session and would misroute the new session's answers.
        m_requests.clear();
        m_connection = NorviConnection::withDelegate(this, false);
        bindProgress();
        // A placeholder row shows until the root listing arrives.
        setRootNodes({LoadingNode::create()});
        updateCommands();
    }
    show();
    raise();
    activateWindow();
}

void Explorer::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // State 6 turns later callbacks into no-ops and stops new folder loads.
    setConnectionState(6);
    m_operation.reset();
    // Emitted before the session is closed, so the delegate can connect to sessionDidEnd before it
    // fires.
    Q_EMIT windowWillClose();
    if (m_connection) {
        m_connection->closeConnection();
    } else {
        // Without a session nothing will disconnect, so the end is reported at once.
        Q_EMIT sessionDidEnd();
    }
}

void Explorer::fetch(const QString &directory, bool recursively, Listing purpose)
{
    // The purpose is queued as the request is made, in the order the answers will come back.
    m_requests.enqueue({directory, purpose});
    if (m_connection) {
        m_connection->fetchContents(directory, recursively, false);
    }
}

void Explorer::loadChildrenOfNode(FileNode *node)
{
    // Also refuses a folder that is already loading, so repeated expansion or Reload sends one
    // request only.
    if (!node || !node->isDirectory() || node->isBeingLoaded() || m_connectionState == 6) {
        return;
    }
    node->setIsBeingLoaded(true);
    // The old children give way to a placeholder row until the listing arrives.
    node->setChildren(FileNodeList{LoadingNode::create()});
    fetch(node->path(), false, Listing::Tree);
}

void Explorer::reload()
{
    // Reload lists the selected folder again along the same path as expanding it.
    loadChildrenOfNode(m_filesView->lastSelectedNode());
}

void Explorer::setRootNodes(const FileNodeList &nodes)
{
    m_filesModel->setRootNodes(nodes);
    updateCommands();
}

FileNodeList Explorer::createNodes(const QVariantList &entries, const QString &directory) const
{
    FileNodeList nodes;
    nodes.reserve(entries.size());
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const QString storedName = entry.value(cxFilenameKey).toString();
        // Temporary names are skipped at every level of a nested listing.
        if (StoredNames::isTemporaryName(storedName)) {
            continue;
        }
        const QString path = StringAdditions::stringByAppendingPathComponent(directory, storedName);
        std::shared_ptr<FileNode> node = FileNode::withRemotePath(path, entry);
        const QVariant children = entry.value(QStringLiteral("children"));
        // A recursive listing carries nested children; a plain one leaves them null, so the folder
        // loads when it is expanded.
        if (node->isDirectory() && children.isValid()) {
            node->setChildren(createNodes(children.toList(), path));
        }
        nodes.append(node);
    }
    return nodes;
}

void Explorer::connectionDidConnect(NorviConnection *)
{
    // The first listing after connecting fills the roots.
    fetch(MacRemoteDirectory, false, Listing::Tree);
}

void Explorer::connectionDidFailToConnectWithError(NorviConnection *, const QString &error)
{
    // Dropped before close() runs closeEvent, which then finds no session and reports the end at
    // once.
    m_connection.reset();
    // While closing (state 6) the failure is silent.
    if (m_connectionState != 6) {
        Panels::runAlert(this, localized("Error"), error, {localized("OK")});
        close();
    }
}

void Explorer::connectionDidDisconnect(NorviConnection *)
{
    // Dropped first, so the closeEvent that close() runs sees no session and reports the end
    // itself.
    m_connection.reset();
    if (m_connectionState == 6) {
        Q_EMIT sessionDidEnd();
    } else {
        // A session lost while the window is open closes the window.
        close();
    }
}

void Explorer::connectionDidFetchContents(NorviConnection *, const QVariantList &contents, const QString &directory,
                                          const QString &)
{
    // Every request gets one answer, in the order asked.
    const Listing purpose = m_requests.isEmpty() ? Listing::Tree : m_requests.dequeue().purpose;
    // The request is taken off the queue even while closing, keeping the queue in step.
    if (m_connectionState == 6) {
        return;
    }
    if (purpose == Listing::Operation) {
        if (m_operation) {
            m_operation->didFetchContents(contents, directory);
        }
        return;
    }
    FileNodeList nodes = createNodes(contents, directory);
    // The root listing also gets the public folder prepended as a made-up folder node, so that
    // folder is always the first root.
    if (directory == MacRemoteDirectory) {
        const QVariantMap publicFolder{{NSFileType, NSFileTypeDirectory},
                                       {QStringLiteral("name"), localized("PublicFolder")},
                                       {QStringLiteral("icon"),
                                        QVariant::fromValue(FileIcons::imageNamed(QStringLiteral("PublicFolder")))}};
        nodes.prepend(FileNode::withRemotePath(ShareRemoteDirectory, publicFolder));
        setRootNodes(nodes);
    } else if (FileNode *node = nodeForPath(directory)) {
        node->setChildren(nodes);
        node->setIsBeingLoaded(false);
    }
    // The first listing ends the connecting state and clears the status text.
    if (m_connectionState == 1) {
        setAction(QString());
        setConnectionState(0);
    }
    // Any listing may be the one a pending reveal is waiting for.
    continueReveal();
}

void Explorer::revealPath(const QString &shownPath)
{
    // For "a/b/c" the walk opens a, then b, then selects c; the empty segments of doubled slashes
    // are skipped.
    m_reveal = shownPath.split(u'/', Qt::SkipEmptyParts);
    continueReveal();
}

void Explorer::continueReveal()
{
    // Nothing happens before the root listing; the listing handler calls back here once it has
    // arrived.
    if (m_reveal.isEmpty() || m_connectionState == 1) {
        return;
    }
    const FileNodeList *level = &rootNodes();
    FileNode *node = nullptr;
    for (qsizetype depth = 0; depth < m_reveal.size(); ++depth) {
        FileNode *match = nullptr;
        for (const std::shared_ptr<FileNode> &candidate : *level) {
            // Versions of a file are listed oldest first: the last match is the newest.
            if (candidate->title() == m_reveal.at(depth) && (!match || !candidate->isDirectory())) {
                // The first match of any kind is taken, then replaced only by later non-folders,
                // so a file's newest version wins while a folder keeps its first entry.
                match = candidate.get();
            }
        }
        if (!match) {
            m_reveal.clear();
            return;
        }
        node = match;
        // The last segment may be a file or a folder; it is selected without being opened.
        if (depth == m_reveal.size() - 1) {
            break;
        }
        if (!node->isDirectory()) {
            m_reveal.clear();
            return;
        }
        // m_reveal is kept, so the walk restarts from the roots when the listing returns.
        if (!node->children() || node->isBeingLoaded()) {
            // Expanding loads it; the listing's arrival comes back here.
            m_filesView->expand(m_filesModel->indexForNode(node));
            return;
        }
        // Already listed: open it and descend without waiting.
        m_filesView->expand(m_filesModel->indexForNode(node));
        level = &*node->children();
    }
    // Cleared before selecting, so later listings do not move the selection again.
    m_reveal.clear();
    const QModelIndex index = m_filesModel->indexForNode(node);
    m_filesView->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_filesView->scrollTo(index);
}

ExplorerOperation::Item Explorer::itemOf(const FileNode *node) const
{
    return {node->path(), node->isDirectory(), node->size()};
}

void Explorer::syncStateWithOperation()
{
    // No operation counts as idle.
    switch (m_operation ? m_operation->phase() : ExplorerOperation::Phase::Idle) {
    case ExplorerOperation::Phase::Idle:
        setConnectionState(0);
        break;
    case ExplorerOperation::Phase::Restoring:
        setConnectionState(2);
        break;
    case ExplorerOperation::Phase::Deleting:
        setConnectionState(3);
        break;
    case ExplorerOperation::Phase::Uploading:
        setConnectionState(4);
        break;
    case ExplorerOperation::Phase::UploadingLog:
        setConnectionState(5);
        break;
    }
}

void Explorer::startOperation()
{
    ExplorerOperation::Callbacks callbacks;
    callbacks.actionChanged = [this](const QString &action) {
        // A new status may mean a new phase, so the state follows it.
        setAction(action);
        syncStateWithOperation();
    };
    // Operation listings are recursive and are routed back to the operation by their queued
    // purpose.
    callbacks.listRecursively = [this](const QString &directory) { fetch(directory, true, Listing::Operation); };
    callbacks.pathDeleted = [this](const QString &path) { removeNode(path); };
    callbacks.restoreDidEnd = [this](bool failed) {
        if (!failed) {
            Panels::showMessage(this, localized("Restore"), localized("Restore completed succesfully."));
        }
    };
    callbacks.finished = [this] {
        if (m_connection) {
            m_connection->setProgress(0);
        }
        syncStateWithOperation();
    };
    // Replaces any earlier operation.
    m_operation = std::make_unique<ExplorerOperation>(m_connection, std::move(callbacks));
}

void Explorer::restore()
{
    FileNode *node = m_filesView->lastSelectedNode();
    // Rechecks what updateCommands checks, as the command must not run outside the idle state.
    if (m_connectionState != 0 || !m_connection || !node || node->isLoadingNode()) {
        return;
    }
    const QString folder = Panels::chooseFolder(this, localized("Choose destination folder"), QDir::homePath());
    // An empty path means the chooser was cancelled.
    if (folder.isEmpty()) {
        return;
    }
    startOperation();
    // cleanPath drops a trailing slash and doubled separators from the chosen folder.
    m_operation->restore(itemOf(node), QDir::cleanPath(folder));
}

void Explorer::remove()
{
    FileNode *node = m_filesView->lastSelectedNode();
    if (m_connectionState != 0 || !m_connection || !node || node->isLoadingNode()) {
        return;
    }
    if (Panels::runAlert(this, localized("Warning"), localized("Are you sure you want to delete this file ?"),
                         {localized("OK"), localized("Cancel")}) != localized("OK")) {
        return;
    }
    startOperation();
    m_operation->remove(itemOf(node));
}

void Explorer::removeNode(const QString &path)
{
    FileNode *node = nodeForPath(path);
    if (!node) {
        return;
    }
    if (FileNode *parent = node->parent()) {
        // A nested node is removed from its parent, a top-level one from the model's roots.
        parent->removeChild(node);
    } else {
        m_filesModel->removeRootNode(node);
    }
}

void Explorer::upload()
{
    FileNode *node = m_filesView->lastSelectedNode();
    if (m_connectionState != 0 || !canUpload()) {
        return;
    }
    // The path is kept across the modal chooser, which runs the event loop; the node is found
    // again afterwards.
    const QString path = node->path();
    const QString file = Panels::openFile(this, localized("Choose the file to upload"), QDir::homePath(), QString());
    if (FileNode *folder = nodeForPath(path); folder && !file.isEmpty()) {
        uploadFile(file, folder);
    }
}

void Explorer::uploadFile(const QString &file, FileNode *folder)
{
    if (m_connectionState != 0 || !m_connection || !folder || !folder->isDirectory() || !folder->isEditable()) {
        return;
    }
    const QString remotePath = ExplorerOperation::uploadPath(file, folder->path());
    // Only a listed folder can show a clash; an unlisted one uploads without asking.
    if (folder->children()) {
        for (const std::shared_ptr<FileNode> &child : *folder->children()) {
            if (child->path() == remotePath &&
                Panels::runAlert(this, localized("Warning"),
                                 localized("The file already exists, do you want to replace it ?"),
                                 {localized("Cancel"), localized("OK")}) != localized("OK")) {
                return;
            }
        }
    }
    startOperation();
    m_operation->upload(file, remotePath);
}

bool Explorer::acceptsDrop(FileNode *folder, const QList<QUrl> &files, int row) const
{
    // A drop goes only onto a folder itself (row -1, not between rows) and carries exactly one
    // local regular file.
    return m_connectionState == 0 && m_connection && row == -1 && folder && folder->isDirectory() &&
           folder->isEditable() && !folder->isBeingLoaded() && files.size() == 1 && files.first().isLocalFile() &&
           QFileInfo(files.first().toLocalFile()).isFile();
}

void Explorer::connectionDidDownloadFile(NorviConnection *, const QString &file, const QString &error)
{
    // Ignored while closing, or when no operation is waiting.
    if (m_connectionState != 6 && m_operation) {
        m_operation->didDownloadFile(file, error);
    }
}

void Explorer::connectionDidDeletePath(NorviConnection *, const QString &path, const QString &error)
{
    if (m_connectionState != 6 && m_operation) {
        m_operation->didDeletePath(path, error);
    }
}

void Explorer::connectionDidUploadFile(NorviConnection *connection, const QString &file, const QString &error)
{
    if (m_connectionState == 6 || !m_operation) {
        return;
    }
    // After an upload (state 4) the target folder, taken from the session's current context, is
    // listed again to show the new file; an uploaded log (state 5) is not.
    if (m_connectionState == 4) {
        const QString remoteFile = connection->currentContext().value(NorviConnectionContext::RemoteFile).toString();
        loadChildrenOfNode(nodeForPath(StringAdditions::stringByDeletingLastPathComponent(remoteFile)));
    }
    // The operation hears of the upload after the folder's new listing has been requested.
    m_operation->didUploadFile(file, error);
}
