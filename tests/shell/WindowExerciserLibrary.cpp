// The exerciser's library steps (the home page's cards, the sidebar's rows, their menus, the
// search and the dialogs they open) and its check of the window against the store.

#include "WindowExerciser.h"
#include "library/MeetingSearchIndex.h"
#include "library/SidebarSections.h"
#include "recording/RecordingController.h"
#include "shell/AppDelegate.h"
#include "storage/Folder.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/TranscriptSegment.h"
#include "support/AccessibleNames.h"
#include "support/AppRig.h"
#include "ui/design/ReadingColumn.h"
#include "ui/home/HomeView.h"
#include "ui/home/MeetingCardList.h"
#include "ui/home/NewFolderSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/sidebar/MeetingListView.h"
#include "ui/window/MainWindow.h"
#include "ui/workspace/MeetingPage.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <algorithm>

namespace {

using RowKind = SidebarSections::RowKind;

// Reads the row's kind from KindRole. A row without that role gives a default-constructed RowKind,
// not an error.
RowKind kindOf(const QModelIndex& index)
{
    return index.data(SidebarSections::KindRole).value<RowKind>();
}

// The object behind a row, from RecordRole. It is null when the role holds no object, and the
// callers below rely on the row's kind before they cast it.
QObject* recordOf(const QModelIndex& index)
{
    return index.data(SidebarSections::RecordRole).value<QObject*>();
}

// The search as the sidebar promises it: a meeting whose title, notes or transcript holds the
// text, in any case.
bool matchesSearch(const Meeting& meeting, const QString& text)
{
    // Lowering both sides makes the test blind to case: the query "NOTE" becomes "note" and
    // matches notes that read "Notes".
    const QString query = text.toLower();
    if (meeting.title().toLower().contains(query) || meeting.userNotes().toLower().contains(query))
        return true;
    // Transcript segments are read only when neither title nor notes matched, and the first
    // segment that matches ends the search.
    for (const TranscriptSegment* segment : meeting.segments()) {
        if (segment->text().toLower().contains(query))
            return true;
    }
    return false;
}

// Names a record for the step's description. Anything that is neither a Meeting nor a Folder, a
// null pointer included, is called a date heading.
QString described(const QObject* record)
{
    if (const auto* meeting = qobject_cast<const Meeting*>(record))
        return QStringLiteral("the meeting \u201C%1\u201D").arg(meeting->title());
    if (const auto* folder = qobject_cast<const Folder*>(record))
        return QStringLiteral("the folder \u201C%1\u201D").arg(folder->name());
    return QStringLiteral("a date heading");
}

} // namespace

// --- Dialogs -----------------------------------------------------------------------------------

bool WindowExerciser::answerDialog(StepRandom& random)
{
    // With no modal dialog up there is nothing to answer, so the step reports it cannot be done
    // now.
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog)
        return false;
    // Escape is tried before the dialog's kind is looked at, so every kind of dialog is sometimes
    // dismissed this way (8 in 100).
    if (random.chance(8)) {
        say(QStringLiteral("presses Escape in the dialog \u201C%1\u201D").arg(dialog->windowTitle()));
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    }
    // The new-folder sheet is cancelled 20 times in 100; otherwise it gets a name of one or two
    // words, since 1 + below(2) is 1 or 2.
    if (auto* sheet = qobject_cast<NewFolderSheet*>(dialog)) {
        if (random.chance(20)) {
            say(QStringLiteral("cancels the new folder"));
            click(sheet->cancelButton());
            return true;
        }
        const QString name = words(random, 1 + random.below(2));
        say(QStringLiteral("names the new folder \u201C%1\u201D and creates it").arg(name));
        // Typing may end the sheet, so the pointer is checked before the button is pressed. When
        // Create is disabled, for a name the sheet refuses, Cancel is pressed instead.
        const QPointer<NewFolderSheet> guard(sheet);
        typeInto(sheet->nameField(), name);
        if (guard)
            click(sheet->createButton()->isEnabled() ? sheet->createButton() : sheet->cancelButton());
        return true;
    }
    // Any of the box's buttons may be chosen. Only the first line of its text goes into the
    // description.
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        const QList<QAbstractButton*> buttons = box->buttons();
        if (buttons.isEmpty())
            return false;
        QAbstractButton* button = random.pick(buttons);
        say(QStringLiteral("answers \u201C%1\u201D with \u201C%2\u201D")
                .arg(box->text().section(QLatin1Char('\n'), 0, 0), button->text()));
        click(button);
        return true;
    }
    // The folder's rename dialog.
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    // Only buttons a person could press now are candidates, so hidden or disabled ones are never
    // clicked.
    QList<QPushButton*> buttons;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (reachable(button))
            buttons << button;
    }
    // In 70 of 100 visits the field is retyped, and 10 in 100 of those names are empty. Ctrl+A
    // selects the old text so the typing replaces it, and for an empty name Backspace deletes the
    // selection, leaving the field blank.
    if (field && reachable(field) && random.chance(70)) {
        const QString name = random.chance(10) ? QString() : words(random, 1 + random.below(2));
        say(QStringLiteral("types \u201C%1\u201D into \u201C%2\u201D").arg(name, dialog->windowTitle()));
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        typeText(field, name);
        if (name.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
    }
    // A dialog with a field but no reachable button still counts as answered.
    if (buttons.isEmpty())
        return true;
    QPushButton* button = random.pick(buttons);
    say(QStringLiteral("presses \u201C%1\u201D in \u201C%2\u201D").arg(button->text(), dialog->windowTitle()));
    click(button);
    return true;
}

// --- The home page ---------------------------------------------------------------------------

bool WindowExerciser::openCard(StepRandom& random)
{
    // Works only on a home page whose card list is shown and reachable.
    auto* home = qobject_cast<HomeView*>(page());
    if (!home || !reachable(home) || !home->meetingList()->isVisible())
        return false;
    MeetingCardList* cards = home->meetingList();
    const QList<Meeting*> shown = cards->meetingsShown();
    if (shown.isEmpty())
        return false;
    Meeting* meeting = random.pick(shown);
    // A card of a meeting the store no longer holds is not acted on; inconsistencies() reports it.
    if (!store().contains(meeting))
        return false; // the check after the last step says so
    // ensureVisible wants coordinates in the scroll area's widget, so the card's centre is mapped
    // there from the card list before scrolling.
    const QRect card = cards->cardRect(meeting);
    home->scrollArea()->ensureVisible(cards->mapTo(home->scrollArea()->widget(), card.center()).x(),
        cards->mapTo(home->scrollArea()->widget(), card.center()).y());
    // Ten equal draws choose: 0 to 4 open the card (half), 5 to 7 press its "⋯" button, 8 and 9
    // right-click it.
    const int kind = random.below(10);
    if (kind < 5) {
        say(QStringLiteral("opens the card of %1").arg(described(meeting)));
        // The click lands 24 px in from the card's left edge, at its vertical middle.
        click(cards, QPoint(card.left() + 24, card.center().y()));
        return true;
    }
    say(QStringLiteral("%1 the card of %2")
            .arg(kind < 8 ? QStringLiteral("presses \u201C\u22EF\u201D on") : QStringLiteral("right-clicks"),
                described(meeting)));
    if (kind < 8)
        click(cards, cards->actionsRect(meeting).center());
    else
        contextClick(cards, QPoint(card.left() + 24, card.center().y()));
    // The menu is whatever popup is active after the click. qobject_cast gives null when there is
    // none or it is not a QMenu, and chooseFromMenu decides the step's result.
    return chooseFromMenu(
        qobject_cast<QMenu*>(QApplication::activePopupWidget()), random, QStringLiteral("the card's menu"));
}

// --- The sidebar -------------------------------------------------------------------------------

namespace {

// The rows of those kinds, as indexes of the list's model.
QList<QModelIndex> rowsOf(QListView* list, std::initializer_list<RowKind> kinds)
{
    // Walks column 0 of every row in model order, keeping a row when its kind is among those asked
    // for, so the result keeps the list's order.
    QList<QModelIndex> rows;
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (std::find(kinds.begin(), kinds.end(), kindOf(index)) != kinds.end())
            rows << index;
    }
    return rows;
}

} // namespace

bool WindowExerciser::clickSidebarRow(StepRandom& random)
{
    // The list must be reachable, which rules out a hidden sidebar or a window that is minimised.
    QListView* list = content().sidebar()->list();
    if (!reachable(list))
        return false;
    const QList<QModelIndex> rows
        = rowsOf(list, { RowKind::home, RowKind::folder, RowKind::meeting, RowKind::meeting, RowKind::dateHeading });
    if (rows.isEmpty())
        return false;
    // One visit in five presses a navigation key instead of clicking. The list takes focus first
    // so the key reaches it as a person's would.
    if (random.chance(20)) {
        // The keyboard's way through the list.
        const QList<std::pair<Qt::Key, const char*>> keys { { Qt::Key_Up, "Up" }, { Qt::Key_Down, "Down" },
            { Qt::Key_Home, "Home" }, { Qt::Key_End, "End" }, { Qt::Key_PageDown, "Page Down" } };
        const auto& [key, name] = random.pick(keys);
        say(QStringLiteral("presses %1 in the sidebar's list").arg(QLatin1String(name)));
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, key);
        return true;
    }
    // The row is scrolled into view first, so its visualRect lies inside the viewport and the
    // click hits it.
    const QModelIndex row = random.pick(rows);
    list->scrollTo(row);
    // The Home row is named by hand; described() would call it a date heading, as it does any
    // record that is neither meeting nor folder.
    say(QStringLiteral("clicks %1 in the sidebar")
            .arg(kindOf(row) == RowKind::home ? QStringLiteral("\u201CHome\u201D") : described(recordOf(row))));
    // visualRect is in the viewport's coordinates, so the click is sent to the viewport, not to
    // the list.
    click(list->viewport(), list->visualRect(row).center());
    return true;
}

bool WindowExerciser::sidebarMenu(StepRandom& random)
{
    QListView* list = content().sidebar()->list();
    if (!reachable(list))
        return false;
    // Only folder and meeting rows are offered, the rows that have a record to describe and a menu
    // to open.
    const QList<QModelIndex> rows = rowsOf(list, { RowKind::folder, RowKind::meeting });
    if (rows.isEmpty())
        return false;
    const QModelIndex row = random.pick(rows);
    list->scrollTo(row);
    say(QStringLiteral("right-clicks %1 in the sidebar").arg(described(recordOf(row))));
    contextClick(list->viewport(), list->visualRect(row).center());
    return chooseFromMenu(
        qobject_cast<QMenu*>(QApplication::activePopupWidget()), random, QStringLiteral("the row's menu"));
}

bool WindowExerciser::deleteWithKey(StepRandom& random)
{
    QListView* list = content().sidebar()->list();
    if (!reachable(list))
        return false;
    const QList<QModelIndex> rows = rowsOf(list, { RowKind::meeting });
    if (rows.isEmpty())
        return false;
    const QModelIndex row = random.pick(rows);
    list->scrollTo(row);
    say(QStringLiteral("selects %1 in the sidebar and presses Delete").arg(described(recordOf(row))));
    // The click selects the row first, so Delete acts on that meeting. Whatever follows is met by
    // later steps and by the check.
    click(list->viewport(), list->visualRect(row).center());
    QTest::keyClick(list, Qt::Key_Delete);
    return true;
}

// The step draws nothing and always uses the first "New Folder" row.
bool WindowExerciser::newFolderRow(StepRandom&)
{
    QListView* list = content().sidebar()->list();
    if (!reachable(list))
        return false;
    const QList<QModelIndex> rows = rowsOf(list, { RowKind::newFolder });
    if (rows.isEmpty())
        return false;
    list->scrollTo(rows.first());
    say(QStringLiteral("clicks \u201CNew Folder\u201D"));
    click(list->viewport(), list->visualRect(rows.first()).center());
    return true;
}

bool WindowExerciser::search(StepRandom& random)
{
    QLineEdit* field = content().sidebar()->searchField();
    if (!reachable(field))
        return false;
    // Draws 0 and 1 always clear the field (20 in 100). Draws 2 to 4 clear it too when it holds
    // text, so a filled field is cleared half the time.
    const int kind = random.below(10);
    if (kind < 2 || (!field->text().isEmpty() && kind < 5)) {
        say(QStringLiteral("clears the search"));
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        return true;
    }
    // Part of a word, as a person types it before the results are in.
    QString text = words(random, 1);
    // In 40 of 100 searches only a prefix is typed: left(1 + below(size)) keeps 1 to size
    // characters. For "meeting", below(7) gives 0 to 6, so 1 to 7 letters are kept.
    if (random.chance(40))
        text = text.left(1 + random.below(text.size()));
    say(QStringLiteral("searches for \u201C%1\u201D").arg(text));
    click(field);
    // Ctrl+A selects the old query so the new text replaces it rather than extending it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    typeText(field, text);
    return true;
}

// --- The check ---------------------------------------------------------------------------------

QStringList WindowExerciser::inconsistencies()
{
    // Gathers one message per disagreement; an empty list means the window and the store agree.
    QStringList wrong;
    ModelContext& store = this->store();
    const QList<Meeting*> meetings = store.fetchMeetings();
    const QList<Folder*> folders = store.fetchFolders();
    const SidebarItem selection = content().selection();
    QWidget* shown = page();
    auto* home = qobject_cast<HomeView*>(shown);

    // The page is the selection's, and its record is in the store.
    switch (selection.kind()) {
    // The dashboard is a HomeView with no folder, so a folder's HomeView here is also wrong.
    case SidebarItem::Kind::home:
        if (!home || home->folder())
            wrong << QStringLiteral("home is selected, and the page is not the dashboard");
        break;
    // Store membership is checked before the page, so a folder that is gone is reported once, not
    // twice.
    case SidebarItem::Kind::folder:
        if (!selection.folder() || !folders.contains(selection.folder()))
            wrong << QStringLiteral("the selected folder is not in the store");
        else if (!home || home->folder() != selection.folder())
            wrong << QStringLiteral("a folder is selected, and the page is not its page");
        break;
    // The notes and title are compared only when the page shown belongs to the selected meeting,
    // the one case where the comparison means something.
    case SidebarItem::Kind::meeting: {
        auto* detail = qobject_cast<MeetingPage*>(shown);
        if (!selection.meeting() || !store.contains(selection.meeting())) {
            wrong << QStringLiteral("the selected meeting is not in the store");
        } else if (!detail || detail->meeting() != selection.meeting()) {
            wrong << QStringLiteral("a meeting is selected, and the page is not its page");
        } else {
            // What the page shows of the notes and the title is what the meeting holds.
            const Meeting& meeting = *selection.meeting();
            // Editors are found by object name. isHidden skips only those hidden explicitly, not
            // those merely off screen.
            for (auto* notes : detail->findChildren<QTextEdit*>(QStringLiteral("notesEditor"))) {
                if (!notes->isHidden() && notes->toPlainText() != meeting.userNotes())
                    wrong << QStringLiteral("the notes show \u201C%1\u201D where the meeting holds \u201C%2\u201D")
                                 .arg(notes->toPlainText(), meeting.userNotes());
            }
            for (auto* title : detail->findChildren<QTextEdit*>(QStringLiteral("titleField"))) {
                if (!title->isHidden() && title->toPlainText() != meeting.title())
                    wrong << QStringLiteral("the title shows \u201C%1\u201D where the meeting holds \u201C%2\u201D")
                                 .arg(title->toPlainText(), meeting.title());
            }
        }
        break;
    }
    case SidebarItem::Kind::settings:
        if (!qobject_cast<SettingsView*>(shown))
            wrong << QStringLiteral("settings are selected, and the page is not the settings page");
        break;
    }

    // The cards are the store's meetings (of the folder), none more, none less.
    if (home) {
        // The expected cards are every stored meeting on the dashboard, or the folder's own
        // meetings on a folder's page.
        const QList<Meeting*> cards = home->meetingList()->meetingsShown();
        QSet<Meeting*> expected;
        for (Meeting* meeting : meetings) {
            if (!home->folder() || meeting->folder() == home->folder())
                expected.insert(meeting);
        }
        for (Meeting* card : cards) {
            if (!store.contains(card))
                wrong << QStringLiteral("the home page shows a card of a meeting that is not in the store");
        }
        // Equal sets alone would miss a meeting shown on two cards. Cards {A, A, B} give the set
        // {A, B}, which equals the expected set, but 3 cards differ from 2 meetings.
        if (QSet<Meeting*>(cards.begin(), cards.end()) != expected || cards.size() != expected.size())
            wrong << QStringLiteral("the home page shows %1 cards for %2 meetings")
                         .arg(cards.size())
                         .arg(expected.size());
    }

    // The sidebar lists exactly the store's folders, and its meetings under the search.
    MeetingListView* sidebar = content().sidebar();
    QAbstractItemModel* rows = sidebar->list()->model();
    QSet<QObject*> listedMeetings;
    QSet<QObject*> listedFolders;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        QObject* record = recordOf(index);
        if (kindOf(index) == RowKind::meeting) {
            // The cast trusts the row's kind, so the record is read as a Meeting only on meeting
            // rows and as a Folder only on folder rows.
            if (!store.contains(static_cast<Meeting*>(record)))
                wrong << QStringLiteral("the sidebar lists a meeting that is not in the store");
            listedMeetings.insert(record);
        } else if (kindOf(index) == RowKind::folder) {
            if (!folders.contains(static_cast<Folder*>(record)))
                wrong << QStringLiteral("the sidebar lists a folder that is not in the store");
            listedFolders.insert(record);
        }
    }
    // Compared as sets, so the same folder listed twice is not caught here.
    if (listedFolders != QSet<QObject*>(folders.begin(), folders.end()))
        wrong << QStringLiteral("the sidebar lists %1 folders for the store's %2")
                     .arg(listedFolders.size())
                     .arg(folders.size());
    const QString query = sidebar->searchField()->text();
    // Until the search copy is ready a search keeps nothing.
    if (query.isEmpty() || sidebar->searchIndex().isReady()) {
        QSet<QObject*> expected;
        for (Meeting* meeting : meetings) {
            // The expected meetings come from matchesSearch, the sidebar's promise restated here,
            // not from the sidebar's own index.
            if (query.isEmpty() || matchesSearch(*meeting, query))
                expected.insert(meeting);
        }
        if (listedMeetings != expected)
            wrong << QStringLiteral(
                "the sidebar lists %1 meetings where the store has %2 under the search \u201C%3\u201D")
                         .arg(listedMeetings.size())
                         .arg(expected.size())
                         .arg(query);
    }

    // A recording runs into a meeting of the store.
    RecordingController& recordings = this->recordings();
    // A running recording with no meeting at all is reported the same as one whose meeting is not
    // in the store.
    if (recordings.isRecording() && (!recordings.meeting() || !store.contains(recordings.meeting())))
        wrong << QStringLiteral("a recording runs into a meeting that is not in the store");

    // Whatever the keyboard can reach, a screen reader can name.
    for (const QString& control : AccessibleNames::unnamedFocusableInShownWindows())
        wrong << QStringLiteral("a focusable control has no name: ") + control;
    // Order follows the checks above: page, cards, sidebar, recording, then unnamed controls.
    return wrong;
}
