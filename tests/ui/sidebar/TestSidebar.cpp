/*
 * Tests the meeting sidebar, both as a bare list over a real temporary store and inside the main
 * window: which rows it builds and in what order, how searches and store changes rebuild them,
 * what choosing, deleting and renaming do, what a meeting row shows, and how the keyboard, menus
 * and a screen reader work with it. The Sidebar fixture gathers the store, a fixed clock, a
 * scheduler, an account rig and an update checker on a local server, and records the view's
 * new-folder and delete callbacks instead of acting on them. Its make() must run after the store
 * is filled, because it builds the search index over the store's context and by default waits for
 * that index's copy before returning. The main-window tests use AppRig with stepped delays, so
 * advancing the scheduler is what lets a row reached by the arrow keys become the chosen page.
 */
#include "format/TimeText.h"
#include "library/MeetingSearchIndex.h"
#include "storage/Folder.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/TranscriptSegment.h"
#include "support/AccessibleNames.h"
#include "support/AccessibleTree.h"
#include "support/AccountRig.h"
#include "support/AppRig.h"
#include "support/DatedLibrary.h"
#include "support/FakeClock.h"
#include "support/TempStore.h"
#include "support/TestMain.h"
#include "system/UpdateChecker.h"
#include "ui/design/Quillet.h"
#include "ui/home/MeetingMenu.h"
#include "ui/home/NewFolderSheet.h"
#include "ui/sidebar/MeetingListView.h"
#include "ui/sidebar/MeetingRow.h"
#include "ui/window/FixItBanner.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <cmath>
#include <limits>

using RowKind = MeetingListView::RowKind;

namespace {

// 10:10 on Wednesday 9 December 2026 (the tests run in UTC).
const QDateTime kNow(QDate(2026, 12, 9), QTime(10, 10), Qt::UTC);

// Returns the first top-level action whose text equals the given text exactly, or null when the
// menu has none; the text must match character for character, including the ellipsis in "Rename…".
QAction* entry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A sidebar over a real store, a real account service against local servers, and an update
// checker that asks a local server and notes what it opens.
struct Sidebar
{
    // The store commits on its own, as in the application, at the next turn of the loop.
    TempStore store;
    // Held at kNow so the date sections and the row times come out the same on every run.
    FakeClock clock { kNow };
    FakeScheduler scheduler;
    // account.start() is called in each make(), giving the view its account service; signed out,
    // it is what shows the "Sign in" chip checked in controlsAreNamed.
    AccountRig account;
    QNetworkAccessManager network;
    FakeHttpServer site;
    // The last argument answers every URL open with true, so nothing the checker opens leaves the
    // test.
    UpdateChecker updater { network, site.url(), QStringLiteral("1.9.3"), [](const QUrl&) { return true; } };
    // Each call of the view's new-folder callback appends the meeting it passed; the New Folder
    // row passes null.
    QList<Meeting*> newFolderCalls;
    // Each meeting the view hands over for deletion, in order; the store itself is not changed by
    // this callback.
    QList<Meeting*> deleted;
    // Declared before view, so on destruction the view goes first, while the index it was built
    // over still exists.
    std::unique_ptr<MeetingSearchIndex> index;
    std::unique_ptr<MeetingListView> view;

    // Commits at the next turn of the event loop instead of on an explicit save, so edits made
    // through the view reach the file as they would in the application.
    Sidebar() { store->commitChangesEachTurn(); }

    // What the file holds once the store has committed.
    ModelContext& reopen()
    {
        // Turning the loop lets the pending per-turn commit run; reopening before that would read
        // a file without the latest changes.
        letTheLoopTurn(store.context());
        return store.reopen();
    }

    // Builds a fresh view over a new index; by default it waits up to 20 seconds for the search
    // copy and only warns on timeout, so the test's own checks report the failure. Passing false
    // lets a test look at the view before its copy exists.
    MeetingListView& make(MeetingSearchIndex::Options search = {}, bool waitForCopy = true)
    {
        // The old view goes first, before its index is replaced under it.
        view.reset();
        index = std::make_unique<MeetingSearchIndex>(store.context(), std::move(search));
        // The two lambdas record new-folder and delete requests rather than opening a sheet or
        // removing anything.
        view = std::make_unique<MeetingListView>(
            MeetingListView::Services { store.context(), clock, updater, account.start(), *index, scheduler },
            [this](Meeting* meeting) { newFolderCalls.append(meeting); },
            [this](Meeting* meeting) { deleted.append(meeting); });
        // Shown at a fixed size so visualRect() gives the on-screen row rectangles that click()
        // aims at.
        view->resize(280, 740);
        view->show();
        if (waitForCopy && !QTest::qWaitFor([&] { return view->searchIndex().isReady(); }, 20000))
            qWarning("the search copy was never ready");
        return *view;
    }

    // Creates a meeting dated daysAgo days before kNow, optionally filed in folder; daysAgo picks
    // the section, so 0 lands under Today and 1 under Yesterday in rows_data.
    Meeting* meeting(const QString& title, int daysAgo, Folder* folder = nullptr)
    {
        return DatedLibrary::meeting(store.context(), kNow, title, daysAgo, folder);
    }
    // order sets the folder's place among the Spaces rows: Work with 0 comes before the unnamed
    // folder with 1.
    Folder* folder(const QString& name, int order) { return DatedLibrary::folder(store.context(), kNow, name, order); }

    // The list's model as it currently stands; make() must have run first.
    QAbstractItemModel& rows() const { return *view->list()->model(); }

    // Headings, folders and meetings are searched alike by display text, returning the first exact
    // match, or -1 when none matches, as for a meeting a search hides.
    int rowOf(const QString& text) const
    {
        for (int row = 0; row < rows().rowCount(); ++row)
            if (rows().index(row, 0).data().toString() == text)
                return row;
        return -1;
    }

    // Every row as "kind:text", a folder with its count.
    QStringList shown() const
    {
        // Short names for the row kinds so an expected list reads like "section:Today"; a kind
        // missing here would show as ":text", since value() gives an empty string.
        static const QHash<RowKind, QString> names { { RowKind::home, "home" }, { RowKind::spacesHeading, "heading" },
            { RowKind::folder, "folder" }, { RowKind::newFolder, "new" }, { RowKind::dateHeading, "section" },
            { RowKind::meeting, "meeting" }, { RowKind::noResults, "none" } };
        QStringList all;
        for (int row = 0; row < rows().rowCount(); ++row) {
            const QModelIndex index = rows().index(row, 0);
            const auto kind = index.data(MeetingListView::KindRole).value<RowKind>();
            QString text = names.value(kind) + QLatin1Char(':') + index.data().toString();
            // Only a folder with a positive count gets it appended: a filled folder reads
            // "folder:Work 12", an empty one just "folder:Untitled".
            if (kind == RowKind::folder && index.data(MeetingListView::CountRole).toInt() > 0)
                text += QLatin1Char(' ') + QString::number(index.data(MeetingListView::CountRole).toInt());
            all.append(text);
        }
        return all;
    }

    // The first selected row, or -1 when nothing is selected, as after
    // setSelection(SidebarItem::settings()).
    int highlightedRow() const
    {
        const QModelIndexList selected = view->list()->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.first().row();
    }

    void click(int row) const
    {
        // Clicks the centre of the row's rectangle in viewport coordinates, where a user's mouse
        // would land.
        const QRect rect = view->list()->visualRect(rows().index(row, 0));
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Sets the whole text at once, so each call is one search rather than one per typed letter.
    void search(const QString& text) const { view->searchField()->setText(text); }
};

} // namespace

// Each slot builds its own fixture, so no store, view or selection passes from one test to the
// next.
class TestSidebar final : public QObject
{
    Q_OBJECT

private slots:
    // The rows in order, what the search keeps, and the folder section that stays whole.
    void rows_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");

        // Rows shared by every non-empty case; the folder counts come from the whole store, so
        // Work keeps 12 and Untitled none whatever the search.
        const QStringList folders { "home:Home", "heading:Spaces", "folder:Work 12", "folder:Untitled",
            "new:New Folder" };
        // With no folders or meetings only the fixed rows show, and no date section appears.
        QTest::newRow("empty store") << true << QString()
                                     << QStringList { "home:Home", "heading:Spaces", "new:New Folder" };
        // The twelve Planning meetings are 2 to 13 days old: Planning 0 to 4 fall under This Week
        // and 5 to 11 under Earlier, newest first, with the 40-day-old Retro last.
        QTest::newRow("everything") << false << QString()
                                    << folders
                + QStringList { "section:Today", "meeting:Standup", "section:Yesterday", "meeting:Untitled",
                      "section:This Week", "meeting:Planning 0", "meeting:Planning 1", "meeting:Planning 2",
                      "meeting:Planning 3", "meeting:Planning 4", "section:Earlier", "meeting:Planning 5",
                      "meeting:Planning 6", "meeting:Planning 7", "meeting:Planning 8", "meeting:Planning 9",
                      "meeting:Planning 10", "meeting:Planning 11", "meeting:Retro" };
        // The search ignores letter case and matches inside titles: "PLANNING 1" keeps Planning 1,
        // 10 and 11 and drops the rest, while Work still counts 12.
        QTest::newRow("counts ignore the search") << false << "PLANNING 1"
                                                  << folders
                + QStringList { "section:This Week", "meeting:Planning 1", "section:Earlier", "meeting:Planning 10",
                      "meeting:Planning 11" };
        // No title contains kangaroo; Retro is kept because its transcript says "A Kangaroo".
        QTest::newRow("transcript only") << false << "kangaroo"
                                         << folders + QStringList { "section:Earlier", "meeting:Retro" };
        // The no-results row quotes the search as typed, the spaces around it included.
        QTest::newRow("no hits") << false << " zebra " << folders + QStringList { "none:No meetings match “ zebra ”" };
        // The no-results row shows even when the store has nothing at all.
        QTest::newRow("no hits, empty store")
            << true << "x"
            << QStringList { "home:Home", "heading:Spaces", "new:New Folder", "none:No meetings match “x”" };
    }
    void rows()
    {
        QFETCH(bool, empty);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        Sidebar sidebar;
        // The data is saved and the store reopened before the view is built, so the view works
        // from the reopened store.
        if (!empty) {
            Folder* work = sidebar.folder(QStringLiteral("Work"), 0);
            sidebar.folder(QString(), 1);
            // Planning i is i + 2 days old, so Planning 0 is the newest of the twelve, and all are
            // filed in Work.
            for (int i = 0; i < 12; ++i)
                sidebar.meeting(QStringLiteral("Planning %1").arg(i), 2 + i, work);
            sidebar.meeting(QStringLiteral("Standup"), 0);
            // An empty title, which the meeting row shows as Untitled.
            sidebar.meeting(QString(), 1);
            Meeting* retro = sidebar.meeting(QStringLiteral("Retro"), 40);
            // Only this transcript line lets the kangaroo search find Retro.
            retro->appendSegment(new TranscriptSegment(QStringLiteral("A Kangaroo"), Speaker::me(), 1));
            QVERIFY(sidebar.store->save().ok());
            sidebar.store.reopen();
        }
        sidebar.make();
        sidebar.search(search);
        QCOMPARE(sidebar.shown(), expected);

        // Each row chooses what it names.
        if (!empty && search.isEmpty()) {
            // ItemRole carries the SidebarItem each row stands for, checked here for a meeting,
            // Home and a folder.
            const QModelIndex standup = sidebar.rows().index(sidebar.rowOf(QStringLiteral("Standup")), 0);
            QCOMPARE(standup.data(MeetingListView::ItemRole).value<SidebarItem>().meeting()->title(),
                QStringLiteral("Standup"));
            // Row 0 is Home in every case.
            QCOMPARE(
                sidebar.rows().index(0, 0).data(MeetingListView::ItemRole).value<SidebarItem>(), SidebarItem::home());
            const QModelIndex work = sidebar.rows().index(sidebar.rowOf(QStringLiteral("Work")), 0);
            QCOMPARE(
                work.data(MeetingListView::ItemRole).value<SidebarItem>().folder()->name(), QStringLiteral("Work"));
        }
    }

    // The list follows the store as it changes, whoever changes it.
    void followsTheStore()
    {
        Sidebar sidebar;
        Folder* work = sidebar.folder(QStringLiteral("Work"), 0);
        Meeting* standup = sidebar.meeting(QStringLiteral("Standup"), 0);
        sidebar.make();
        // Index 2 is the first folder row, after Home and the Spaces heading.
        QCOMPARE(sidebar.shown().mid(2, 1), QStringList { "folder:Work" });

        // Filing the meeting and renaming the folder show at once, without a save or a rebuild:
        // the folder now reads "Clients 1".
        standup->setFolder(work);
        work->setName(QStringLiteral("Clients"));
        QCOMPARE(sidebar.shown().mid(2, 1), QStringList { "folder:Clients 1" });
        standup->setTitle(QStringLiteral("Daily"));
        QVERIFY(sidebar.shown().contains(QStringLiteral("meeting:Daily")));
        // Thirty days back moves Daily from Today to Earlier; from index 4 on, past Home, Spaces,
        // the folder and New Folder, only that section remains.
        standup->setDate(kNow.addDays(-30));
        QCOMPARE(sidebar.shown().mid(4), (QStringList { "section:Earlier", "meeting:Daily" }));
        // A meeting dated today brings the Today section back, ahead of Earlier.
        sidebar.meeting(QStringLiteral("New one"), 0);
        QCOMPARE(sidebar.shown().mid(4, 2), (QStringList { "section:Today", "meeting:New one" }));

        // While searching, a meeting that starts or stops matching comes or goes; a search that
        // finds nothing is said once each time it comes to that.
        AccessibleTree::EventSpy events;
        // The no-results text quotes the search between curly quotes.
        const QString none = QStringLiteral("No meetings match “walrus”");
        sidebar.search(QStringLiteral("walrus"));
        QCOMPARE(sidebar.shown().last(), QStringLiteral("none:") + none);
        // Waited for, since the announcement arrives after the rows are rebuilt.
        QTRY_COMPARE(events.announcements(), QStringList { none });
        // A transcript line now matches, so Daily comes back and the no-results row goes.
        standup->appendSegment(new TranscriptSegment(QStringLiteral("the walrus"), Speaker::me(), 1));
        QCOMPARE(sidebar.shown().mid(4), (QStringList { "section:Earlier", "meeting:Daily" }));
        // Removing the only match brings the no-results row back, and it is announced a second
        // time.
        sidebar.store->remove(standup);
        QCOMPARE(sidebar.shown().last(), QStringLiteral("none:") + none);
        QTRY_COMPARE(events.announcements(), (QStringList { none, none }));
        // A change that leaves the result empty is not announced again; the zero wait lets any
        // queued announcement arrive before the count is taken.
        work->setName(QStringLiteral("Walrus-free"));
        QTest::qWait(0);
        QCOMPARE(events.announcements().size(), 2);
        // Typed letter by letter, only the search the typing rests on is said; one that finds
        // something again before then takes its verdict back.
        events.clear();
        // Clearing between the two makes every meeting match, so the "zz" verdict is withdrawn
        // before it is said; only the final "yak" search, which finds nothing, is announced.
        for (const QString& typed : { QStringLiteral("zz"), QStringLiteral("yak") }) {
            sidebar.view->searchField()->clear(); // finds every meeting
            QTest::keyClicks(sidebar.view->searchField(), typed);
        }
        QTRY_COMPARE(events.announcements(), QStringList { "No meetings match “yak”" });
    }

    // A search typed before the copy is ready shows nothing until it is, then its answer.
    void searchBeforeTheCopyIsReady()
    {
        Sidebar sidebar;
        sidebar.meeting(QStringLiteral("Standup"), 0);
        QVERIFY(sidebar.store->save().ok());
        // The semaphore starts with no permits, so the copy blocks in acquire() until release() is
        // called.
        QSemaphore gate;
        // The lambda in the options blocks on the gate, and waitForCopy is false so make() does
        // not wait for a copy that cannot finish yet.
        sidebar.make({ [&] { gate.acquire(); } }, false);
        sidebar.search(QStringLiteral("stand"));
        // Three rows, Home, Spaces and New Folder: neither meetings nor a no-results row while the
        // search waits for the copy.
        QCOMPARE(sidebar.shown().size(), 3);
        gate.release();
        // Once the gate opens, the waiting search answers with Standup under Today.
        QTRY_COMPARE(sidebar.shown().mid(3), (QStringList { "section:Today", "meeting:Standup" }));
    }

    // Choosing a row writes the selection; rebuilding the list never does, and the highlight
    // comes back to the selected meeting when the search that hid it is cleared.
    void selection()
    {
        Sidebar sidebar;
        Meeting* standup = sidebar.meeting(QStringLiteral("Standup"), 0);
        sidebar.meeting(QStringLiteral("Retro"), 3);
        MeetingListView& view = sidebar.make();
        QSignalSpy chosen(&view, &MeetingListView::selectionChanged);

        // Clicking a heading chooses nothing and emits nothing; the highlight stays on Home at row
        // 0.
        sidebar.click(sidebar.rowOf(QStringLiteral("Spaces")));
        sidebar.click(sidebar.rowOf(QStringLiteral("Today")));
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(sidebar.highlightedRow(), 0);

        // A meeting row emits selectionChanged once, carrying that meeting's item.
        sidebar.click(sidebar.rowOf(QStringLiteral("Standup")));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().value<SidebarItem>(), SidebarItem::meeting(standup));

        // The search hides Standup and the new meeting forces a rebuild; the view still holds
        // Standup as its selection and emits nothing.
        sidebar.search(QStringLiteral("retro"));
        sidebar.meeting(QStringLiteral("Retro two"), 1);
        QCOMPARE(sidebar.rowOf(QStringLiteral("Standup")), -1);
        QCOMPARE(view.selection(), SidebarItem::meeting(standup));
        sidebar.search(QString());
        // Clearing the search puts the highlight back on Standup without another signal.
        QCOMPARE(sidebar.highlightedRow(), sidebar.rowOf(QStringLiteral("Standup")));
        QCOMPARE(chosen.count(), 1);

        // The main window's choice is shown, and not reported back.
        view.setSelection(SidebarItem::settings());
        // Settings has no row, so nothing is highlighted; setSelection never emits, so the count
        // stays at 1.
        QCOMPARE(sidebar.highlightedRow(), -1);
        view.setSelection(SidebarItem::home());
        QCOMPARE(sidebar.highlightedRow(), 0);
        QCOMPARE(chosen.count(), 1);

        // "New Folder" asks for the sheet with no meeting, and selects nothing.
        sidebar.click(sidebar.rowOf(QStringLiteral("New Folder")));
        // The callback receives null: the sheet is asked for without a meeting to file.
        QCOMPARE(sidebar.newFolderCalls, QList<Meeting*> { nullptr });
        QCOMPARE(chosen.count(), 1);
    }

    // The Delete key hands the selected meeting to the main window and asks nothing; a
    // meeting row's menu is the shared meeting menu.
    void deleteKeyAndMeetingMenu()
    {
        Sidebar sidebar;
        Meeting* standup = sidebar.meeting(QStringLiteral("Standup"), 0);
        sidebar.folder(QStringLiteral("Work"), 0);
        MeetingListView& view = sidebar.make();
        sidebar.click(sidebar.rowOf(QStringLiteral("Standup")));
        // Delete goes straight to the callback; no dialog is expected and the store is not touched
        // here.
        QTest::keyClick(view.list(), Qt::Key_Delete);
        QCOMPARE(sidebar.deleted, QList<Meeting*> { standup });

        // contextMenuFor returns a new menu for the row, owned here by the unique_ptr; no parent
        // widget is given.
        std::unique_ptr<QMenu> menu(view.contextMenuFor(sidebar.rowOf(QStringLiteral("Standup")), nullptr));
        QVERIFY(menu);
        QVERIFY(entry(*menu, QStringLiteral("Delete")));
        // The menu's Delete reaches the same callback, making two entries.
        entry(*menu, QStringLiteral("Delete"))->trigger();
        QCOMPARE(sidebar.deleted.size(), 2);
        // A date heading has no menu, so null comes back.
        QVERIFY(!view.contextMenuFor(sidebar.rowOf(QStringLiteral("Today")), nullptr));
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("deleteFirst");
        QTest::addColumn<QString>("expected"); // the stored name after reopening; null: no folder

        // Spaces, tabs and newlines around the name are dropped when it is saved.
        QTest::newRow("trimmed") << " \n Clients\t\n" << true << false << "Clients";
        // A name of spaces only is refused, so the stored name, with its own spaces, stays as it
        // was.
        QTest::newRow("only spaces") << "   " << true << false << " Work ";
        QTest::newRow("cancel") << "Clients" << false << false << " Work ";
        // The folder is deleted before Save, so there is nothing left to rename and the fetch
        // finds no folder.
        QTest::newRow("deleted meanwhile") << "Clients" << true << true << QString();
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(bool, deleteFirst);
        QFETCH(QString, expected);
        Sidebar sidebar;
        // The stored name has spaces around it, and the rename field shows them unchanged.
        Folder* work = sidebar.folder(QStringLiteral(" Work "), 0);
        QVERIFY(sidebar.store->save().ok());
        MeetingListView& view = sidebar.make();

        std::unique_ptr<QMenu> menu(view.contextMenuFor(sidebar.rowOf(QStringLiteral(" Work ")), nullptr));
        entry(*menu, QStringLiteral("Rename…"))->trigger();
        // The QPointer clears itself when the dialog is destroyed, which the QTRY_VERIFY below
        // waits for.
        QPointer<QDialog> dialog = view.renameDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename Folder"));
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        QCOMPARE(field->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(field->text(), QStringLiteral(" Work "));
        // The buttons keep their margin from the bottom edge.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            QVERIFY(dialog->height() - button->geometry().bottom() > 14);
        // The dialog is at least as tall as its layout asks, so no row of it is cut off.
        QVERIFY(dialog->height() >= dialog->layout()->sizeHint().height());
        field->setText(typed);
        // Deleting the folder while the dialog is open checks that Save then stores nothing.
        if (deleteFirst)
            view.deleteFolder(work);
        // The button whose text matches the wanted choice is clicked.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == (save ? QStringLiteral("Save") : QStringLiteral("Cancel")))
                button->click();
        QTRY_VERIFY(!dialog);

        // Reads the file after the per-turn commit, so the check is of what was saved rather than
        // of objects in memory.
        ModelContext& reopened = sidebar.reopen();
        const QList<Folder*> folders = reopened.fetchFolders();
        // An empty folder list compares as a null string, which is the deleted-meanwhile case.
        QCOMPARE(folders.isEmpty() ? QString() : folders.first()->name(), expected);
    }

    // Deleting a folder keeps its meetings, unfiled; Home is selected only when the folder was.
    void deleteFolder_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("the selected folder") << true;
        QTest::newRow("another folder") << false;
    }
    void deleteFolder()
    {
        QFETCH(bool, selected);
        Sidebar sidebar;
        Folder* work = sidebar.folder(QStringLiteral("Work"), 0);
        Folder* other = sidebar.folder(QStringLiteral("Other"), 1);
        sidebar.meeting(QStringLiteral("Standup"), 0, work);
        QVERIFY(sidebar.store->save().ok());
        MeetingListView& view = sidebar.make();
        // The click selects either the folder about to be deleted or the other one, before the spy
        // starts counting.
        sidebar.click(sidebar.rowOf(QString::fromLatin1(selected ? "Work" : "Other")));
        QSignalSpy chosen(&view, &MeetingListView::selectionChanged);

        std::unique_ptr<QMenu> menu(view.contextMenuFor(sidebar.rowOf(QStringLiteral("Work")), nullptr));
        QAction* remove = entry(*menu, QStringLiteral("Delete Folder"));
        // The Delete Folder entry must be marked destructive.
        QVERIFY(isDestructive(*remove));
        remove->trigger();

        // selectionChanged fires only when the selection had to move away from the deleted folder,
        // to Home.
        QCOMPARE(chosen.count(), selected ? 1 : 0);
        QCOMPARE(view.selection(), selected ? SidebarItem::home() : SidebarItem::folder(other));
        QCOMPARE(sidebar.highlightedRow(), selected ? 0 : sidebar.rowOf(QStringLiteral("Other")));
        QVERIFY(sidebar.shown().contains(QStringLiteral("meeting:Standup")));
        ModelContext& reopened = sidebar.reopen();
        QCOMPARE(reopened.fetchFolders().size(), 1);
        // The meeting survives in the file, with no folder.
        QCOMPARE(reopened.fetchMeetings().first()->folder(), nullptr);
    }

    // What a meeting row shows: the time, the length in minutes and the summary mark.
    void rowContent_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("summary");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QStringList>("expectedMeta"); // after the time
        // Twice the largest qint64: a duration whose value cannot be held in a 64-bit integer,
        // which shows no length, just as NaN does.
        const double huge = double(std::numeric_limits<qint64>::max()) * 2;
        // Zero means no length yet, so meta holds only the time.
        QTest::newRow("nothing yet") << "a" << 0.0 << false << "a" << QStringList {};
        // Anything above zero and under 60 seconds reads "<1m", with or without a summary.
        QTest::newRow("under a minute") << "a" << 45.0 << true << "a" << QStringList { "·", "<1m" };
        // 59.9 seconds is still under a minute; it is not rounded up to "1m".
        QTest::newRow("59.9 s") << "a" << 59.9 << false << "a" << QStringList { "·", "<1m" };
        // 7500 seconds is 125 minutes; hours are not split out.
        QTest::newRow("2 h 5 min") << "a" << 7500.0 << false << "a" << QStringList { "·", "125m" };
        QTest::newRow("an hour") << "a" << 3600.0 << false << "a" << QStringList { "·", "60m" };
        QTest::newRow("not a number") << "a" << std::nan("") << false << "a" << QStringList {};
        QTest::newRow("too large") << "a" << huge << false << "a" << QStringList {};
        // Only an empty title becomes Untitled; a title of spaces is kept as typed.
        QTest::newRow("empty title") << "" << 0.0 << false << "Untitled" << QStringList {};
        QTest::newRow("spaces kept") << "  " << 0.0 << false << "  " << QStringList {};
        // Markup in a title is shown as text, not rendered.
        QTest::newRow("markup as typed") << "<b>x</b>" << 0.0 << false << "<b>x</b>" << QStringList {};
    }
    void rowContent()
    {
        QFETCH(QString, title);
        QFETCH(double, duration);
        QFETCH(bool, summary);
        QFETCH(QString, expectedTitle);
        QFETCH(QStringList, expectedMeta);
        // A meeting outside any store, dated kNow so its time is 10:10.
        Meeting meeting(title, kNow);
        meeting.setDuration(duration);
        // An empty summary still sets the mark: having a summary counts, not its text.
        if (summary)
            meeting.setSummary(QString());
        const MeetingRow::Content content = MeetingRow::content(meeting);
        QCOMPARE(content.title, expectedTitle);
        // The first entry of meta is the time; the rest is "·" and the length, or nothing.
        QCOMPARE(content.meta.mid(1), expectedMeta);
        // The locale's short time, never with seconds (the C locale's own carries them).
        QCOMPARE(content.meta.first(), formatShortTime(QTime(10, 10)));
        QVERIFY(!content.meta.first().contains(QLatin1String(":00:")));
        QCOMPARE(content.summaryMark, summary);
    }

    // In the application's window: a selected meeting the search hides stays in the detail
    // column; the Delete key deletes a meeting with its archive file and asks nothing; the
    // fix-it banner is not on the settings page, and its "Sign in" leads there.
    void inTheMainWindow()
    {
        AppRig rig;
        rig.clock.set(kNow);
        // Ten and twenty minutes before kNow, so both fall under Today.
        auto* standup = new Meeting(QStringLiteral("Standup"), kNow.addSecs(-600));
        auto* retro = new Meeting(QStringLiteral("Retro"), kNow.addSecs(-1200));
        for (Meeting* meeting : { standup, retro })
            rig->store().insert(meeting);
        QVERIFY(rig->store().save().ok());
        for (Meeting* meeting : { standup, retro })
            rig->archiver().archive(MeetingArchiver::Snapshot(*meeting));
        QFutureWatcher<void> idle;
        idle.setFuture(rig->archiver().idle());
        QTRY_VERIFY(idle.isFinished());
        // Counts the .md files in the archive root plus those in the subfolder below it; two
        // archived meetings give 2.
        const auto files = [&] {
            return QDir(rig.archiveRoot()).entryList({ QStringLiteral("*.md") }, QDir::Files).size()
                + QDir(rig.archiveRoot() + QStringLiteral("/2026")).entryList({ QStringLiteral("*.md") }).size();
        };
        QCOMPARE(files(), 2);

        MainWindow window(rig->windowServices());
        window.show();
        MainContentView& content = window.content();
        MeetingListView& sidebar = *content.sidebar();
        // The search copy must be ready before the search field filters anything.
        QTRY_VERIFY(sidebar.searchIndex().isReady());
        const auto rowOf = [&](const QString& text) {
            for (int row = 0; row < sidebar.list()->model()->rowCount(); ++row)
                if (sidebar.list()->model()->index(row, 0).data().toString() == text)
                    return row;
            return -1;
        };
        const auto click = [&](int row) {
            QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {},
                sidebar.list()->visualRect(sidebar.list()->model()->index(row, 0)).center());
        };

        click(rowOf(QStringLiteral("Standup")));
        QCOMPARE(content.selection(), SidebarItem::meeting(standup));
        QWidget* page = content.page();
        // Hiding the selected row by a search leaves both the content's selection and the very
        // same page widget in place.
        sidebar.searchField()->setText(QStringLiteral("retro"));
        QCOMPARE(rowOf(QStringLiteral("Standup")), -1);
        QCOMPARE(content.selection(), SidebarItem::meeting(standup));
        QCOMPARE(content.page(), page);
        sidebar.searchField()->clear();

        // Signed out with the microphone on: the sign-in strip, gone on the settings page.
        FixItBanner& banner = *content.banner();
        // Signed out, the banner shows the sign-in strip; its button opens the settings page,
        // where the banner is hidden, and it comes back on Home.
        QCOMPARE(banner.strip(), FixItBanner::Strip::signIn);
        banner.button()->click();
        QCOMPARE(content.selection(), SidebarItem::settings());
        QVERIFY(!banner.isVisibleTo(&window));
        content.setSelection(SidebarItem::home());
        QVERIFY(banner.isVisibleTo(&window));

        // A folder's deletion leaves its meetings' archive files alone.
        auto* work = new Folder(QStringLiteral("Work"), QStringLiteral("folder"), {});
        rig->store().insert(work);
        standup->setFolder(work);
        QVERIFY(rig->store().save().ok());
        click(rowOf(QStringLiteral("Work")));
        sidebar.deleteFolder(work);
        QCOMPARE(content.selection(), SidebarItem::home());
        // Waits for the store to commit and then for the archiver to go idle before counting
        // files.
        QTRY_VERIFY(!rig->store().hasChanges());
        idle.setFuture(rig->archiver().idle());
        QTRY_VERIFY(idle.isFinished());
        QCOMPARE(files(), 2);

        click(rowOf(QStringLiteral("Retro")));
        // Delete asks no question: no modal widget opens, one meeting is left and Home is chosen.
        QTest::keyClick(sidebar.list(), Qt::Key_Delete);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(rig->store().meetingCount(), 1);
        QCOMPARE(content.selection(), SidebarItem::home());
        QTRY_VERIFY(!rig->store().hasChanges());
        idle.setFuture(rig->archiver().idle());
        QTRY_VERIFY(idle.isFinished());
        // Retro's archive file goes with the meeting.
        QCOMPARE(files(), 1);
    }

    // The row the arrow keys reached waits for the keys to rest before its page is made; a
    // record that leaves the store meanwhile (the Delete key on that very row, a deletion from
    // elsewhere) is never chosen then: the window never selects a record that is gone.
    void aWaitingRowGoesWithItsRecord_data()
    {
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("removal");
        // From Home, three Down presses pass Work and New Folder and reach Standup, skipping the
        // Today heading; one press reaches Work.
        QTest::newRow("the Delete key on the waiting meeting") << 3 << QStringLiteral("Delete key");
        QTest::newRow("the waiting meeting deleted elsewhere") << 3 << QStringLiteral("store");
        QTest::newRow("the waiting folder deleted elsewhere") << 1 << QStringLiteral("store");
    }

    void aWaitingRowGoesWithItsRecord()
    {
        QFETCH(int, downs);
        QFETCH(QString, removal);
        // With stepped delays, the wait for the keys to rest ends only when the test advances the
        // scheduler.
        AppRig rig({ .steppedDelays = true });
        rig.clock.set(kNow);
        auto* work = new Folder(QStringLiteral("Work"), QStringLiteral("folder"), {});
        auto* standup = new Meeting(QStringLiteral("Standup"), kNow.addSecs(-600));
        rig->store().insert(work);
        rig->store().insert(standup);
        QVERIFY(rig->store().save().ok());
        MainWindow window(rig->windowServices());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainContentView& content = window.content();
        QListView& list = *content.sidebar()->list();
        list.setFocus(Qt::TabFocusReason);
        for (int down = 0; down < downs; ++down)
            QTest::keyClick(&list, Qt::Key_Down);
        // The row the keyboard rests on; it is not chosen yet, since the scheduler has not moved.
        const SidebarItem waiting = list.currentIndex().data(MeetingListView::ItemRole).value<SidebarItem>();
        QVERIFY(waiting.meeting() == standup || waiting.folder() == work);
        // The record goes before the wait ends, by the Delete key or straight from the store.
        if (removal == QLatin1String("Delete key"))
            QTest::keyClick(&list, Qt::Key_Delete);
        else if (waiting.meeting())
            rig->store().remove(standup);
        else
            rig->store().remove(work);
        // One second ends the wait; the record is gone, so it is not chosen and Home stays.
        rig.scheduler.advance(std::chrono::seconds(1));
        QCOMPARE(content.selection(), SidebarItem::home());
    }

    // The keyboard in the real window: the arrows stop on every row but the headings and the
    // page follows them, "New Folder" waits for Enter, Enter opens the row, a right click only
    // opens the menu, and Escape clears the search.
    void keyboard()
    {
        AppRig rig({ .steppedDelays = true });
        rig.clock.set(kNow);
        auto* work = new Folder(QStringLiteral("Work"), QStringLiteral("folder"), {});
        auto* standup = new Meeting(QStringLiteral("Standup"), kNow.addSecs(-600));
        auto* retro = new Meeting(QStringLiteral("Retro"), kNow.addDays(-3));
        rig->store().insert(work);
        rig->store().insert(standup);
        rig->store().insert(retro);
        QVERIFY(rig->store().save().ok());
        MainWindow window(rig->windowServices());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainContentView& content = window.content();
        MeetingListView& sidebar = *content.sidebar();
        QTRY_VERIFY(sidebar.searchIndex().isReady());
        QListView& list = *sidebar.list();
        list.setFocus(Qt::TabFocusReason);
        // Each press is followed by a second on the scheduler, so the page follows, and by
        // deferred deletes, so a closed sheet is gone before sheets() counts.
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(&list, key);
            rig.scheduler.advance(std::chrono::seconds(1));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        const auto current = [&] { return list.currentIndex().data().toString(); };
        const auto sheets = [&] { return content.findChildren<NewFolderSheet*>().size(); };

        press(Qt::Key_Down);
        QCOMPARE(content.selection(), SidebarItem::folder(work));
        // New Folder takes the keyboard but chooses nothing until Return: Work stays chosen and no
        // sheet opens.
        press(Qt::Key_Down);
        QCOMPARE(current(), QStringLiteral("New Folder"));
        QCOMPARE(content.selection(), SidebarItem::folder(work));
        QCOMPARE(sheets(), 0);
        // Return on New Folder opens one sheet; after reject() its removal is waited for, since
        // deletion is deferred.
        press(Qt::Key_Return);
        QCOMPARE(sheets(), 1);
        content.findChild<NewFolderSheet*>()->reject();
        QTRY_COMPARE(sheets(), 0);
        press(Qt::Key_Down);
        QCOMPARE(content.selection(), SidebarItem::meeting(standup));
        press(Qt::Key_Down);
        QCOMPARE(content.selection(), SidebarItem::meeting(retro));
        // From Retro, Up reaches Standup and then New Folder, skipping the heading between them;
        // Standup stays chosen because New Folder chooses nothing.
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(current(), QStringLiteral("New Folder"));
        QCOMPARE(content.selection(), SidebarItem::meeting(standup));
        // Two more Ups pass Work and reach Home, which is chosen.
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(content.selection(), SidebarItem::home());

        // Enter opens the keyboard's row when another page shows.
        content.setSelection(SidebarItem::settings());
        // Enter on the keyboard's row, Home, takes the content back from the settings page.
        press(Qt::Key_Enter);
        QCOMPARE(content.selection(), SidebarItem::home());

        // A held key moves the highlight alone; the page follows when it is let go.
        for (int repeat = 0; repeat < 4; ++repeat) {
            QKeyEvent held(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), /*autorep*/ true);
            QCoreApplication::sendEvent(&list, &held);
        }
        QCOMPARE(current(), QStringLiteral("Retro"));
        QCOMPARE(content.selection(), SidebarItem::home());
        QTest::keyRelease(&list, Qt::Key_Down);
        rig.scheduler.advance(std::chrono::seconds(1));
        QCOMPARE(content.selection(), SidebarItem::meeting(retro));
        press(Qt::Key_Home);
        QCOMPARE(content.selection(), SidebarItem::home());
        // So do single presses, once the keys rest: a screen reader is told each row while the
        // page waits, and a press before the rest keeps it waiting.
        AccessibleTree::EventSpy told;
        // Each row is told to the screen reader at once, but 200 ms is short of the rest; the next
        // presses restart the wait, so only the full second after them chooses Standup.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(told.lastFocus(), QStringLiteral("Work"));
        rig.scheduler.advance(std::chrono::milliseconds(200));
        QCOMPARE(content.selection(), SidebarItem::home());
        QTest::keyClick(&list, Qt::Key_Down);
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(told.lastFocus(), QStringLiteral("Standup"));
        rig.scheduler.advance(std::chrono::milliseconds(200));
        QCOMPARE(content.selection(), SidebarItem::home());
        rig.scheduler.advance(std::chrono::seconds(1));
        QCOMPARE(content.selection(), SidebarItem::meeting(standup));
        // Leaving the list takes its row at once.
        QTest::keyClick(&list, Qt::Key_Up);
        QTest::keyClick(&list, Qt::Key_Up);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        sidebar.searchField()->setFocus();
        QCOMPARE(content.selection(), SidebarItem::folder(work));
        list.setFocus(Qt::TabFocusReason);
        // Back in the list, one Up goes to Home and is chosen.
        press(Qt::Key_Up);

        // A right click leaves the page alone and opens the row's menu.
        const QPoint retroRow = list.visualRect(list.model()->index(list.model()->rowCount() - 1, 0)).center();
        QTest::mouseClick(list.viewport(), Qt::RightButton, {}, retroRow);
        QContextMenuEvent menuClick(QContextMenuEvent::Mouse, retroRow, list.viewport()->mapToGlobal(retroRow));
        QCoreApplication::sendEvent(list.viewport(), &menuClick);
        QCOMPARE(content.selection(), SidebarItem::home());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(entry(*menu, QStringLiteral("Delete")));
        menu->close();
        // So does Shift+F10, the desktop's other menu key, for the keyboard's row.
        list.setCurrentIndex(list.model()->index(list.model()->rowCount() - 1, 0));
        QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(entry(*menu, QStringLiteral("Delete")));
        menu->close();

        sidebar.searchField()->setFocus();
        QTest::keyClicks(sidebar.searchField(), QStringLiteral("retro"));
        QCOMPARE(sidebar.searchField()->text(), QStringLiteral("retro"));
        // Down goes into the results: their first row takes the focus and is chosen.
        QTRY_COMPARE(list.model()->index(list.model()->rowCount() - 1, 0).data().toString(), QStringLiteral("Retro"));
        // Down from the field gives the list the focus and chooses the first result at once,
        // without the scheduler.
        QTest::keyClick(sidebar.searchField(), Qt::Key_Down);
        QCOMPARE(window.focusWidget(), &list);
        QCOMPARE(current(), QStringLiteral("Retro"));
        QCOMPARE(content.selection(), SidebarItem::meeting(retro));
        sidebar.searchField()->setFocus();
        // Escape empties the field and the full list comes back, Retro still last.
        QTest::keyClick(sidebar.searchField(), Qt::Key_Escape);
        QCOMPARE(sidebar.searchField()->text(), QString());
        QCOMPARE(list.model()->index(list.model()->rowCount() - 1, 0).data().toString(), QStringLiteral("Retro"));

        // The banner's button over the page answers Enter too, as every button does.
        QAbstractButton* signIn = content.banner()->button();
        signIn->setFocus(Qt::TabFocusReason);
        // Return on the banner's focused button opens settings, as a click does.
        QTest::keyClick(signIn, Qt::Key_Return);
        QCOMPARE(content.selection(), SidebarItem::settings());
    }

    // A screen reader reads the rows as a list: headings as headings, "New Folder" as a button,
    // one item per other row with its text; the keyboard's row is the accessible focus, and an
    // item's action chooses it. A row whose meeting goes is invalid at once.
    void screenReader()
    {
        // Made before the fixture, so it sees every event from the view's start.
        AccessibleTree::EventSpy told;
        Sidebar bar;
        Folder* work = bar.folder(QStringLiteral("Work"), 1);
        Meeting* standup = bar.meeting(QStringLiteral("Standup"), 0, work);
        // 1800 seconds and a summary give the description its "30m" and "Summary" after the time.
        standup->setDuration(1800);
        standup->setSummary(QStringLiteral("Done."));
        Meeting* retro = bar.meeting(QStringLiteral("Retro"), 30);
        bar.store->save();
        MeetingListView& view = bar.make();
        QAccessibleInterface* list = AccessibleTree::of(view.list());
        QCOMPARE(list->role(), QAccessible::List);
        // One accessible child for each model row, headings and the button included.
        QCOMPARE(list->childCount(), bar.rows().rowCount());
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(list, QAccessible::Heading)),
            (QStringList { "Spaces", "Today", "Earlier" }));
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(list, QAccessible::ListItem)),
            (QStringList { "Home", "Work", "Standup", "Retro" }));
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(list, QAccessible::Button)), QStringList { "New Folder" });
        QAccessibleInterface* folder = AccessibleTree::find(list, QAccessible::ListItem, QStringLiteral("Work"));
        // A folder's description is its meeting count.
        QCOMPARE(AccessibleTree::description(folder), QStringLiteral("1"));
        QAccessibleInterface* meeting = AccessibleTree::find(list, QAccessible::ListItem, QStringLiteral("Standup"));
        QCOMPARE(AccessibleTree::description(meeting),
            formatShortTime(standup->date().toLocalTime().time()) + QStringLiteral(", 30m, Summary"));
        const QRect row = view.list()->visualRect(bar.rows().index(bar.rowOf(QStringLiteral("Standup")), 0));
        // The item's rectangle is the row's, in global coordinates.
        QCOMPARE(meeting->rect(), QRect(view.list()->viewport()->mapToGlobal(row.topLeft()), row.size()));
        // Home, the first child, starts selected.
        QVERIFY(AccessibleTree::items(list).at(0)->state().selected);

        view.list()->setFocus(Qt::TabFocusReason);
        // Lets the focus event arrive before the spy is read.
        QCoreApplication::processEvents();
        QCOMPARE(told.lastFocus(), QStringLiteral("Home"));
        QTest::keyClick(view.list(), Qt::Key_Down);
        QCOMPARE(told.lastFocus(), QStringLiteral("Work"));
        QVERIFY(folder->state().focused);
        QTest::keyClick(view.list(), Qt::Key_Down);
        // New Folder is a button that still takes the accessible focus.
        QCOMPARE(told.lastFocus(), QStringLiteral("New Folder"));

        QSignalSpy chosen(&view, &MeetingListView::selectionChanged);
        // The press action chooses the meeting and emits once, as a click does.
        meeting->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view.selection(), SidebarItem::meeting(standup));
        QCOMPARE(chosen.size(), 1);
        AccessibleTree::find(list, QAccessible::Button, QStringLiteral("New Folder"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(bar.newFolderCalls, QList<Meeting*> { nullptr });

        QAccessibleInterface* gone = AccessibleTree::find(list, QAccessible::ListItem, QStringLiteral("Retro"));
        // Removing the meeting makes the held interface invalid at once, with an empty name; the
        // list's item names update once events are processed.
        bar.store->remove(retro);
        QVERIFY(!gone->isValid());
        QCOMPARE(AccessibleTree::name(gone), QString());
        QVERIFY(!AccessibleTree::find(list, QAccessible::ListItem, QStringLiteral("Retro")));
        QCoreApplication::processEvents();
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(list, QAccessible::ListItem)),
            (QStringList { "Home", "Work", "Standup" }));
    }

    // What a screen reader finds in the sidebar: the search field by its prompt, its symbol,
    // the list and the account chip by what it shows.
    void controlsAreNamed()
    {
        Sidebar sidebar;
        sidebar.meeting(QStringLiteral("Standup"), 0);
        MeetingListView& view = sidebar.make();
        // Checked again after a search, because the rows are rebuilt.
        QUILLET_VERIFY_ALL_NAMED(view);
        QCOMPARE(QAccessible::queryAccessibleInterface(view.searchField())->text(QAccessible::Name),
            QStringLiteral("Search meetings"));
        // The account service is signed out here, so its chip reads "Sign in".
        QVERIFY(AccessibleNames::find(view, QStringLiteral("Sign in")));
        view.searchField()->setText(QStringLiteral("stand"));
        QUILLET_VERIFY_ALL_NAMED(view);
    }

    // The recording dot is painted while the meeting records, and only then.
    void recordingDot()
    {
        Sidebar sidebar;
        Meeting* standup = sidebar.meeting(QStringLiteral("Standup"), 0);
        MeetingListView& view = sidebar.make();
        // Grabs the viewport and reads the pixel at the dot's centre, scaled by the image's device
        // pixel ratio; dotRect is given the row rectangle shifted 16 from its left.
        const auto dotPixel = [&] {
            const QRect row
                = view.list()->visualRect(sidebar.rows().index(sidebar.rowOf(QStringLiteral("Standup")), 0));
            const QImage image = view.list()->viewport()->grab().toImage();
            const QColor pixel
                = image.pixelColor(MeetingRow::dotRect(row.adjusted(16, 0, 0, 0)).center() * image.devicePixelRatio());
            return pixel;
        };
        // A pixel counts as accent when red exceeds blue by more than 60, so the check does not
        // rest on one exact colour.
        const auto isAccent = [](const QColor& pixel) { return pixel.red() - pixel.blue() > 60; };
        QVERIFY(!isAccent(dotPixel()));
        // The grab renders the viewport again, so each check reads the row as painted with the
        // current flag.
        standup->setIsRecording(true);
        QVERIFY(isAccent(dotPixel()));
        standup->setIsRecording(false);
        QVERIFY(!isAccent(dotPixel()));
    }
};

QUILLET_WIDGET_TEST_MAIN(TestSidebar)
#include "TestSidebar.moc"
