/*
 * Drives the task editor of the settings program through real mouse and key events and checks the
 * file tree, the step views and the task store. Each test builds a window with a TasksController,
 * opens the editor through the add button or on a given task, and waits for the tree's root nodes
 * before touching them. Folder listing and size counting are paused through hooks holding
 * semaphores, so the test can look at the state in between. Node state -1 is the mixed value of a
 * partly chosen folder, 0 unchosen and 1 chosen. The last two tests check the slide transitions of
 * WindowAdditions on plain widgets.
 */
#include "SettingsTestSupport.h"

#include "LocalFilesModel.h"
#include "LocalTree.h"
#include "SizeCounter.h"
#include "TaskStepOneView.h"
#include "TaskStepTwoView.h"
#include "TaskWindow.h"
#include "TasksCollectionView.h"
#include "TasksController.h"
#include "WindowAdditions.h"
#include "files/FilesOutlineView.h"
#include "tasks/TasksManager.h"

#include "QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// Makes the parent folders, then writes size bytes of 'x'; an ASSERT here only leaves this helper,
// not the calling test.
void writeFile(const QString &path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

// Fixture with one shown window; the controller is created with the window as parent and is not
// deleted separately.
class TaskEditorTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // Base SetUp runs first, so the controller is built over an empty store with no service
        // running.
        SettingsTest::SetUp();
        window = std::make_unique<QWidget>();
        controller = new TasksController(window.get());
        window->show();
    }

    void TearDown() override
    {
        // Cancels through the controller while the window still exists, then the base stops the
        // service.
        controller->cancel();
        window.reset();
        SettingsTest::TearDown();
    }

    TaskWindow *editor() const { return controller->taskWindow(); }
    FilesOutlineView *filesView() const { return editor()->stepOneView()->filesView(); }
    LocalFilesModel *model() const { return controller->filesModel(); }

    // Opens the editor on the task (a new one without) and waits for its tree.
    void open(Task *task = nullptr)
    {
        // The spy exists before the editor is asked to open, so an emission during editTask or the
        // click is recorded too.
        QSignalSpy built(controller->localTree(), &LocalTree::rootNodesCreated);
        if (task) {
            controller->editTask(task);
        } else {
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("addTaskButton")), Qt::LeftButton);
        }
        // The editor is shown right after the call; only the tree is waited for, up to 30 seconds.
        ASSERT_TRUE(editor()->isVisible());
        ASSERT_TRUE(built.wait(30000));
    }

    // Presses the space bar on the node's check box, as a person would.
    void toggle(FileNode *node)
    {
        ASSERT_NE(node, nullptr);
        const QModelIndex index = model()->indexForNode(node);
        // The key acts on the view's current row, so the node is made current first.
        filesView()->setCurrentIndex(index);
        QTest::keyClick(filesView(), Qt::Key_Space);
    }

    FileNode *root(const QString &path) const
    {
        for (const std::shared_ptr<FileNode> &node : model()->rootNodes()) {
            if (node->path() == path) {
                return node.get();
            }
        }
        return nullptr;
    }

    // A path chosen in the tree, then on to step two.
    void chooseHomeAndGoOn()
    {
        // Needs open() first; the home root is chosen whole, so "Next" has a path and passes to
        // step two.
        toggle(root(QDir::homePath()));
        QTest::mouseClick(editor()->stepOneView()->nextButton(), Qt::LeftButton);
        ASSERT_EQ(editor()->shownStep(), editor()->stepTwoView());
    }

    std::unique_ptr<QWidget> window;
    TasksController *controller = nullptr;
};

TEST_F(TaskEditorTest, TreeShowsStoredPathsUnderTheirRoots)
{
    // Created under the temp path, so its files are expected below the "/" root, not below home.
    QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/editor-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    const QString documents = QDir::homePath() + QStringLiteral("/Documents");
    const QString applications = outside.path() + QStringLiteral("/Applications");
    writeFile(documents + QStringLiteral("/letter.txt"), 10);
    writeFile(QDir::homePath() + QStringLiteral("/Music/song.ogg"), 10);
    writeFile(applications + QStringLiteral("/tool"), 10);
    writeFile(outside.path() + QStringLiteral("/other.txt"), 10);
    // A path on a disk that does not exist, so no node can stand for it.
    const QString unplugged = QStringLiteral("/media/no-such-disk-here/photos");

    std::unique_ptr<Task> task(Task::withName(QStringLiteral("Mixed")));
    task->setPaths({documents, applications, unplugged});
    // The unique_ptr gives the task up to insertTask; SetUp emptied the store, so first() below is
    // this task.
    TasksManager::sharedManager().insertTask(task.release());
    TasksManager::sharedManager().saveTasksSettings();
    Task *stored = TasksManager::sharedManager().tasks().first();
    open(stored);

    // Home comes first and "/" second among the roots.
    ASSERT_GE(model()->rootNodes().size(), 2);
    FileNode *home = model()->rootNodes().at(0).get();
    FileNode *system = model()->rootNodes().at(1).get();
    EXPECT_EQ(home->path(), QDir::homePath());
    EXPECT_EQ(system->path(), QStringLiteral("/"));
    // Each root holds a chosen path deeper down but not all of its content, so both are mixed.
    EXPECT_EQ(home->state(), -1);
    EXPECT_EQ(system->state(), -1);
    EXPECT_EQ(home->nodeForPath(documents)->state(), 1);
    EXPECT_EQ(home->nodeForPath(QDir::homePath() + QStringLiteral("/Music"))->state(), 0);
    EXPECT_EQ(system->nodeForPath(applications)->state(), 1);
    // The temp folder holds both the chosen Applications and the unchosen other.txt, so it is
    // mixed as well.
    EXPECT_EQ(system->nodeForPath(outside.path())->state(), -1);
    // The home folder is a top-level node of its own, never repeated below "/".
    EXPECT_EQ(system->nodeForPath(QDir::homePath()), nullptr);
    // Its parent still appears below "/", so only the home folder itself is left out there.
    EXPECT_NE(system->nodeForPath(QFileInfo(QDir::homePath()).absolutePath()), nullptr);
    // The path on the missing disk is kept until the user clicks.
    EXPECT_EQ(controller->editedTask()->paths(), (QStringList{documents, applications, unplugged}));

    // A click on the mixed home folder takes it whole, in place of Documents.
    toggle(home);
    // Choosing home marks every child chosen, Music included.
    EXPECT_EQ(home->state(), 1);
    EXPECT_EQ(home->nodeForPath(QDir::homePath() + QStringLiteral("/Music"))->state(), 1);
    // The path list follows the tree: home replaces Documents, and the missing-disk path, which
    // had no node, drops out.
    EXPECT_EQ(controller->editedTask()->paths(), (QStringList{QDir::homePath(), applications}));
    // Nothing reaches the store before the task is saved.
    EXPECT_EQ(stored->paths(), (QStringList{documents, applications, unplugged}));
}

TEST_F(TaskEditorTest, FilesTheTaskLeavesOutCannotBeChosen)
{
    const QString documents = QDir::homePath() + QStringLiteral("/Documents");
    writeFile(documents + QStringLiteral("/letter.txt"), 10);
    writeFile(documents + QStringLiteral("/build.log"), 10);
    std::unique_ptr<Task> task(Task::withName(QStringLiteral("Rule")));
    // The task is not in the store; the test's unique_ptr keeps it alive while the editor shows
    // it.
    task->setPaths({documents + QStringLiteral("/letter.txt")});
    open(task.get());
    FileNode *letter = root(QDir::homePath())->nodeForPath(documents + QStringLiteral("/letter.txt"));
    FileNode *log = root(QDir::homePath())->nodeForPath(documents + QStringLiteral("/build.log"));
    ASSERT_NE(letter, nullptr);
    ASSERT_NE(log, nullptr);
    // Before any rule the log file is enabled like any other row.
    EXPECT_TRUE(model()->flags(model()->indexForNode(log)) & Qt::ItemIsEnabled);

    // The rule typed in step two greys the file out in step one.
    QTest::mouseClick(editor()->stepOneView()->nextButton(), Qt::LeftButton);
    TaskStepTwoView *stepTwo = editor()->stepTwoView();
    // Turns on extension exclusion, then gives the field the focus so the typed keys reach it.
    QTest::mouseClick(stepTwo->findChild<QCheckBox *>(QStringLiteral("excludeFileExtensionsButton")), Qt::LeftButton);
    stepTwo->fileExtensionsExcludedField()->setFocus();
    QTest::keyClicks(stepTwo->fileExtensionsExcludedField(), QStringLiteral("tmp , log"));
    // Split on commas with spaces trimmed: "tmp , log" becomes {"tmp", "log"} on the edited task
    // as it is typed.
    EXPECT_EQ(controller->editedTask()->fileExtensionsExcluded(), (QStringList{QStringLiteral("tmp"), QStringLiteral("log")}));
    QTest::mouseClick(stepTwo->backButton(), Qt::LeftButton);
    // Back in step one the .log file matches the rule and loses ItemIsEnabled; letter.txt does
    // not.
    EXPECT_FALSE(model()->flags(model()->indexForNode(log)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model()->flags(model()->indexForNode(letter)) & Qt::ItemIsEnabled);
    // The box of a greyed-out row takes no click.
    EXPECT_FALSE(model()->flags(model()->indexForNode(log)) & Qt::ItemIsUserCheckable);
    // The model refuses the change itself, not only the view, so a direct setData leaves the node
    // at 0 and the paths alone.
    EXPECT_FALSE(model()->setData(model()->indexForNode(log), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(log->state(), 0);
    EXPECT_EQ(controller->editedTask()->paths(), QStringList{documents + QStringLiteral("/letter.txt")});
}

TEST_F(TaskEditorTest, ExpandingAFolderLoadsItOnAWorker)
{
    writeFile(QDir::homePath() + QStringLiteral("/Pictures/cat.png"), 10);
    writeFile(QDir::homePath() + QStringLiteral("/.hidden"), 10);
    open();
    FileNode *home = root(QDir::homePath());
    ASSERT_NE(home, nullptr);
    // No value yet means the folder was never listed.
    EXPECT_FALSE(home->children().has_value());

    // listing tells the test the worker has entered the hook; proceed holds the worker there until
    // the test releases it.
    QSemaphore listing;
    QSemaphore proceed;
    controller->localTree()->setListingHook([&](const QString &) {
        listing.release();
        proceed.acquire();
    });
    QSignalSpy loaded(controller->localTree(), &LocalTree::childrenLoaded);
    filesView()->expand(model()->indexForNode(home));
    // One permit on listing means the worker is now blocked inside the hook.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing.available() == 1; }, 30000));
    // While the worker lists, the folder shows one "Loading..." row.
    ASSERT_TRUE(home->children().has_value());
    ASSERT_EQ(home->children()->size(), 1);
    EXPECT_TRUE(home->children()->first()->isLoadingNode());
    EXPECT_TRUE(home->isBeingLoaded());
    EXPECT_FALSE(model()->flags(model()->indexForNode(home->children()->first().get())) & Qt::ItemIsSelectable);
    proceed.release();
    // One permit lets the single listing finish, after which childrenLoaded arrives.
    ASSERT_TRUE(loaded.wait(30000));
    // Cleared so a later listing does not block on proceed, which has no permits left.
    controller->localTree()->setListingHook({});

    EXPECT_FALSE(home->isBeingLoaded());
    QStringList names;
    for (const std::shared_ptr<FileNode> &child : *home->children()) {
        names.append(child->title());
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Pictures")));
    // The dot file is left out of the listing.
    EXPECT_FALSE(names.contains(QStringLiteral(".hidden")));
}

TEST_F(TaskEditorTest, ReloadListsAFolderAgainAndKeepsChoicesAndOpenFolders)
{
    const QString folder = QDir::homePath() + QStringLiteral("/Reload");
    writeFile(folder + QStringLiteral("/keep.txt"), 10);
    writeFile(folder + QStringLiteral("/gone.txt"), 10);
    writeFile(folder + QStringLiteral("/sub/inner.txt"), 10);
    writeFile(folder + QStringLiteral("/sub/other.txt"), 10);
    std::unique_ptr<Task> task(Task::withName(QStringLiteral("Reload")));
    // One file in Reload and one in sub are chosen, which leaves both folders mixed.
    task->setPaths({folder + QStringLiteral("/keep.txt"), folder + QStringLiteral("/sub/inner.txt")});
    open(task.get());
    FileNode *reload = root(QDir::homePath())->nodeForPath(folder);
    FileNode *sub = root(QDir::homePath())->nodeForPath(folder + QStringLiteral("/sub"));
    ASSERT_TRUE(reload && sub);
    ASSERT_TRUE(filesView()->isExpanded(model()->indexForNode(sub))) << "mixed folders open";
    // Lists the children as "name=state", for example "keep.txt=1", in their shown order.
    const auto titles = [](const FileNode *node) {
        QStringList names;
        for (const std::shared_ptr<FileNode> &child : *node->children()) {
            names.append(child->title() + u'=' + QString::number(child->state()));
        }
        return names;
    };

    // The disk changes after the tree was built: one file removed, one added in Reload and one
    // added in sub.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/gone.txt")));
    writeFile(folder + QStringLiteral("/new.txt"), 10);
    writeFile(folder + QStringLiteral("/sub/added.txt"), 10);
    // F5 on the folder's row, as a person would.
    editor()->activateWindow();
    QApplication::setActiveWindow(editor());
    ASSERT_TRUE(editor()->isActiveWindow());
    filesView()->setCurrentIndex(model()->indexForNode(reload));
    filesView()->setFocus();
    // nodeReloaded carries the reloaded node as its first argument.
    QSignalSpy reloaded(controller->localTree(), &LocalTree::nodeReloaded);
    QTest::keyClick(filesView(), Qt::Key_F5);
    ASSERT_TRUE(reloaded.wait(30000));
    EXPECT_EQ(reloaded.first().first().value<FileNode *>(), reload);
    // gone.txt is gone, new.txt comes unchosen, keep.txt and sub keep their states, and names stay
    // in order.
    EXPECT_EQ(titles(reload),
              (QStringList{QStringLiteral("keep.txt=1"), QStringLiteral("new.txt=0"), QStringLiteral("sub=-1")}));
    // The same pointer: existing nodes are kept, not rebuilt.
    EXPECT_EQ(root(QDir::homePath())->nodeForPath(folder + QStringLiteral("/sub")), sub) << "the same node";
    EXPECT_EQ(titles(sub), (QStringList{QStringLiteral("added.txt=0"), QStringLiteral("inner.txt=1"),
                                        QStringLiteral("other.txt=0")}))
        << "an open folder below is listed again too";
    EXPECT_TRUE(filesView()->isExpanded(model()->indexForNode(sub)));
    EXPECT_TRUE(filesView()->isExpanded(model()->indexForNode(reload)));
    EXPECT_EQ(reload->state(), -1);
    // Only a click changes the task's paths.
    EXPECT_EQ(controller->editedTask()->paths(),
              (QStringList{folder + QStringLiteral("/keep.txt"), folder + QStringLiteral("/sub/inner.txt")}));

    // "Reload" of the context menu over a file lists the folder holding it.
    writeFile(folder + QStringLiteral("/z.txt"), 10);
    // new.txt is a file, so reloading over it must list its folder Reload, which then holds the
    // z.txt written just before.
    FileNode *added = reload->nodeForPath(folder + QStringLiteral("/new.txt"));
    // menuForEvent at the centre of the file's row builds the menu and records that row as the
    // last selected node.
    QMenu *menu = filesView()->menuForEvent(filesView()->visualRect(model()->indexForNode(added)).center());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(filesView()->lastSelectedNode(), added);
    ASSERT_TRUE(menu->actions().contains(editor()->stepOneView()->reloadAction()));
    editor()->stepOneView()->reloadAction()->trigger();
    ASSERT_TRUE(reloaded.wait(30000));
    EXPECT_EQ(reloaded.last().first().value<FileNode *>(), reload);
    // z.txt sorts after sub, so it is the last child.
    EXPECT_EQ(titles(reload).last(), QStringLiteral("z.txt=0"));
}

TEST_F(TaskEditorTest, StepsAndSaving)
{
    open();
    TaskStepOneView *stepOne = editor()->stepOneView();
    TaskStepTwoView *stepTwo = editor()->stepTwoView();

    // Nothing chosen: "Next" beeps and stays.
    QTest::mouseClick(stepOne->nextButton(), Qt::LeftButton);
    // panels is a fixture member, so its beep count starts at zero in each test.
    EXPECT_EQ(panels.beeps, 1);
    EXPECT_EQ(editor()->shownStep(), stepOne);

    chooseHomeAndGoOn();
    // Weekly without a day: refused, the editor stays open, nothing saved.
    stepTwo->periodField()->setCurrentIndex(stepTwo->periodField()->findData(2));
    QTest::mouseClick(stepTwo->saveButton(), Qt::LeftButton);
    EXPECT_EQ(panels.beeps, 2);
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_TRUE(TasksManager::sharedManager().tasks().isEmpty());

    // Days are clicked as 5 then 1 but stored sorted, {1, 5}.
    QTest::mouseClick(stepTwo->weekDayCell(5), Qt::LeftButton);
    QTest::mouseClick(stepTwo->weekDayCell(1), Qt::LeftButton);
    QTest::mouseClick(stepTwo->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(editor()->isVisible());
    ASSERT_EQ(TasksManager::sharedManager().tasks().size(), 1);
    Task *saved = TasksManager::sharedManager().tasks().first();
    EXPECT_EQ(saved->paths(), QStringList{QDir::homePath()});
    EXPECT_EQ(saved->weekDays(), (QList<int>{1, 5}));
    EXPECT_TRUE(saved->monthDays().isEmpty());
    // The new task is appended and selected.
    EXPECT_EQ(controller->selectedTask(), saved);

    // Edited in place: the same task object takes the new settings.
    open(saved);
    // Step two is reached without choosing anything, because the stored home path is already
    // chosen.
    QTest::mouseClick(stepOne->nextButton(), Qt::LeftButton);
    ASSERT_EQ(editor()->shownStep(), stepTwo);
    // The days of the week come back in their cells.
    EXPECT_TRUE(stepTwo->weekDayCell(1)->isChecked());
    EXPECT_TRUE(stepTwo->weekDayCell(5)->isChecked());
    EXPECT_FALSE(stepTwo->weekDayCell(2)->isChecked());
    // A daily task keeps no days.
    stepTwo->periodField()->setCurrentIndex(stepTwo->periodField()->findData(1));
    // Switching to daily (data 1) clears the checked day cells.
    EXPECT_FALSE(stepTwo->weekDayCell(1)->isChecked());
    QTest::mouseClick(stepTwo->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(editor()->isVisible());
    ASSERT_EQ(TasksManager::sharedManager().tasks().size(), 1);
    EXPECT_EQ(TasksManager::sharedManager().tasks().first(), saved);
    EXPECT_TRUE(saved->isDaily());
    // The saved dictionary keeps both day keys, each with an empty list, instead of dropping them.
    EXPECT_EQ(saved->dictionary().value(TaskWeekDays).toList(), QVariantList());
    EXPECT_EQ(saved->dictionary().value(TaskMonthDays).toList(), QVariantList());
    EXPECT_TRUE(saved->dictionary().contains(TaskWeekDays));
    EXPECT_TRUE(saved->dictionary().contains(TaskMonthDays));
    EXPECT_EQ(controller->selectedTask(), saved);

    // A second new task goes after the first.
    open();
    chooseHomeAndGoOn();
    QTest::mouseClick(stepTwo->saveButton(), Qt::LeftButton);
    ASSERT_EQ(TasksManager::sharedManager().tasks().size(), 2);
    EXPECT_EQ(TasksManager::sharedManager().tasks().first(), saved);
    // The new task becomes the selection, the last of the two.
    EXPECT_EQ(controller->selectedTask(), TasksManager::sharedManager().tasks().last());

    // "Back" slides to step one again; "Cancel" keeps the store as it was.
    open(saved);
    QTest::mouseClick(stepOne->nextButton(), Qt::LeftButton);
    QTest::mouseClick(stepTwo->backButton(), Qt::LeftButton);
    EXPECT_EQ(editor()->shownStep(), stepOne);
    // The home root is toggled, unchoosing it in the editor's copy only; Cancel then drops that
    // change.
    toggle(root(QDir::homePath()));
    QTest::mouseClick(stepOne->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(editor()->isVisible());
    EXPECT_EQ(saved->paths(), QStringList{QDir::homePath()});
}

TEST_F(TaskEditorTest, SynchronisationAsksWhenTurnedOn)
{
    open();
    chooseHomeAndGoOn();
    QCheckBox *sync = editor()->stepTwoView()->syncButton();

    // The scripted panel answers the next question with "Cancel"; each question asked is recorded
    // in questions.
    panels.answers = {QStringLiteral("Cancel")};
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_EQ(panels.questions.size(), 1);
    EXPECT_EQ(panels.questions.first().text,
              QStringLiteral("Synchronization will automatically delete files on your backup account that don't exist "
                             "anymore on your Mac (source)."));
    // Declined: the task keeps synchronization off and the box goes back unchecked.
    EXPECT_FALSE(controller->editedTask()->syncTaskAfterBackup());
    EXPECT_FALSE(sync->isChecked());

    panels.answers = {QStringLiteral("OK")};
    QTest::mouseClick(sync, Qt::LeftButton);
    // A second question is asked, and "OK" turns synchronization on.
    EXPECT_EQ(panels.questions.size(), 2);
    EXPECT_TRUE(controller->editedTask()->syncTaskAfterBackup());
    EXPECT_TRUE(sync->isChecked());

    // Turning it off asks nothing.
    QTest::mouseClick(sync, Qt::LeftButton);
    EXPECT_EQ(panels.questions.size(), 2);
    EXPECT_FALSE(controller->editedTask()->syncTaskAfterBackup());
}

TEST_F(TaskEditorTest, TilesOpenTheEditorOnDoubleClickAndRemoveAfterAsking)
{
    // Tasks are inserted straight into the store; the tile view is expected to show both without
    // the editor.
    TasksManager::sharedManager().insertTask(Task::withName(QStringLiteral("First")));
    TasksManager::sharedManager().insertTask(Task::withName(QStringLiteral("Second")));
    TasksManager::sharedManager().saveTasksSettings();
    TasksCollectionView *tiles = controller->collectionView();
    ASSERT_EQ(tiles->count(), 2);
    // Clicks aim at the centre of the second tile's rectangle in viewport coordinates.
    const QRect second = tiles->visualItemRect(tiles->item(1));

    // A single click only selects; the editor stays hidden.
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(controller->selectedTask()->name(), QStringLiteral("Second"));
    EXPECT_FALSE(editor()->isVisible());
    // The spy is made before the double click so the tree build it starts is recorded.
    QSignalSpy built(controller->localTree(), &LocalTree::rootNodesCreated);
    QTest::mouseDClick(tiles->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(editor()->isVisible());
    EXPECT_EQ(controller->editedTask()->name(), QStringLiteral("Second"));
    ASSERT_TRUE(built.wait(30000));
    QTest::mouseClick(editor()->stepOneView()->cancelButton(), Qt::LeftButton);

    QPushButton *remove = window->findChild<QPushButton *>(QStringLiteral("removeTaskButton"));
    // Cancel on the confirmation keeps both tasks.
    panels.answers = {QStringLiteral("Cancel")};
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(panels.questions.size(), 1);
    EXPECT_EQ(panels.questions.first().text, QStringLiteral("Are you sure you want to delete selected task ?"));
    EXPECT_EQ(TasksManager::sharedManager().tasks().size(), 2);
    panels.answers = {QStringLiteral("OK")};
    // OK removes the selected task, Second, and its tile.
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(TasksManager::sharedManager().tasks().size(), 1);
    EXPECT_EQ(TasksManager::sharedManager().tasks().first()->name(), QStringLiteral("First"));
    EXPECT_EQ(tiles->count(), 1);
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(TaskEditorTest, SizeCountGrowsFileByFileAndStops)
{
    QTemporaryDir folder;
    // Sizes 1000 and 2000 bytes, so the full total is 3000 bytes.
    writeFile(folder.filePath(QStringLiteral("a.txt")), 1000);
    writeFile(folder.filePath(QStringLiteral("b.txt")), 2000);
    std::unique_ptr<Task> task(Task::withName(QStringLiteral("Count")));
    task->setPaths({folder.path()});
    open(task.get());

    QSemaphore counted;
    QSemaphore proceed;
    // Called once per counted file: it signals counted and waits for a proceed permit.
    controller->sizeCounter()->setFileCountedHook([&] {
        counted.release();
        proceed.acquire();
    });
    QLabel *sizeInfo = editor()->stepOneView()->sizeInfoField();
    QTest::mouseClick(editor()->stepOneView()->countButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted.available() == 1; }, 30000));
    // While the hook waits, counting is in progress and the count button is disabled.
    EXPECT_TRUE(controller->computingSizeInfo());
    EXPECT_FALSE(editor()->stepOneView()->countButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizeInfo->text().startsWith(QStringLiteral("1 file - ")); }, 30000));
    // Both spellings of 1000 bytes are accepted.
    EXPECT_TRUE(sizeInfo->text() == QStringLiteral("1 file - 1000 B") || sizeInfo->text() == QStringLiteral("1 file - 1 KB"))
        << sizeInfo->text().toStdString();
    // On to the second file, and past it.
    proceed.release(2);
    // The two permits above free the first file's hook and the second's, so counting runs to the
    // end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->computingSizeInfo(); }, 30000));
    EXPECT_EQ(sizeInfo->text(), QStringLiteral("2 files - 2 KB"));
    // The hook ran once per file, two times.
    EXPECT_EQ(counted.available(), 2);

    // Stopped after the first file: the text shown stays.
    writeFile(folder.filePath(QStringLiteral("c.txt")), 10);
    // c.txt makes a third file, so this run has three to count.
    QTest::mouseClick(editor()->stepOneView()->countButton(), Qt::LeftButton);
    // Three permits on counted: two from the first run plus the first file of this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted.available() == 3; }, 30000));
    // Stop is pressed while the worker is held in the hook.
    QTest::mouseClick(editor()->stepOneView()->stopCountButton(), Qt::LeftButton);
    // Spare permits, so the held hook and any later one cannot hang.
    proceed.release(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->computingSizeInfo(); }, 30000));
    EXPECT_TRUE(sizeInfo->text().startsWith(QStringLiteral("1 file - "))) << sizeInfo->text().toStdString();
    // Still three: no file was counted after the stop.
    EXPECT_EQ(counted.available(), 3);
}

TEST(WindowAdditionsTest, SlideFrames)
{
    const QRect bounds(0, 0, 400, 300);
    const QRect old(0, 0, 400, 300);
    // Per direction, where the new view starts and where the old one ends; the new view always
    // ends filling the bounds.
    const struct {
        int direction;
        QRect viewStart;
        QRect oldEnd;
    } cases[] = {
        {WindowAdditions::Next, QRect(400, 0, 400, 300), QRect(-400, 0, 400, 300)},
        {WindowAdditions::Previous, QRect(-400, 0, 400, 300), QRect(400, 0, 400, 300)},
        {WindowAdditions::Down, QRect(0, -300, 400, 300), QRect(0, 300, 400, 300)},
        {WindowAdditions::Up, QRect(0, 300, 400, 300), QRect(0, -300, 400, 300)},
        {7, QRect(0, 0, 400, 300), old},
    };
    // An unknown direction such as 7 starts the view in place and leaves the old frame where it
    // was.
    for (const auto &example : cases) {
        const WindowAdditions::TransitionFrames frames =
            WindowAdditions::transitionFrames(bounds, QSize(400, 300), old, example.direction);
        EXPECT_EQ(frames.viewEnd, QRect(0, 0, 400, 300)) << example.direction;
        EXPECT_EQ(frames.viewStart, example.viewStart) << example.direction;
        EXPECT_EQ(frames.oldEnd, example.oldEnd) << example.direction;
    }
    // A smaller view ends centred, halves rounded away from zero.
    const WindowAdditions::TransitionFrames centred =
        WindowAdditions::transitionFrames(QRect(10, 20, 401, 301), QSize(200, 100), QRect(10, 20, 401, 301), 1);
    // Centred: x = 10 + (401 - 200) / 2 = 110.5, rounded to 111; y = 20 + (301 - 100) / 2 = 120.5,
    // rounded to 121.
    EXPECT_EQ(centred.viewEnd, QRect(111, 121, 200, 100));
    // With direction 1 the view starts just past the right edge of the bounds, 10 + 401 = 411, and
    // the old frame ends one bounds width to the left, 10 - 401 = -391.
    EXPECT_EQ(centred.viewStart, QRect(411, 121, 200, 100));
    EXPECT_EQ(centred.oldEnd, QRect(-391, 20, 401, 301));
}

TEST(WindowAdditionsTest, SlidingToTheShownViewDoesNothing)
{
    QWidget content;
    content.resize(300, 200);
    QWidget first(&content);
    QWidget second(&content);
    // With no view shown yet, the first one is placed at once to fill the content.
    WindowAdditions::makeTransitionToView(&content, &first, WindowAdditions::Next);
    EXPECT_EQ(first.geometry(), content.rect());
    WindowAdditions::makeTransitionToView(&content, &second, WindowAdditions::Next);
    EXPECT_EQ(WindowAdditions::shownView(&content), &second);
    // The second view starts one content width to the right, x = 300, and slides in.
    EXPECT_EQ(second.x(), 300);
    // The old view is hidden once its slide ends, 300 to the left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isHidden(); }, 10000));
    EXPECT_EQ(second.geometry(), content.rect());
    EXPECT_EQ(first.x(), -300);
    const QRect before = second.geometry();
    WindowAdditions::makeTransitionToView(&content, &second, WindowAdditions::Previous);
    EXPECT_EQ(second.geometry(), before);
    // Visibility is only required when the content itself is shown.
    EXPECT_TRUE(second.isVisible() || !content.isVisible());
}
