/*
 * Tests check how a finished meeting's page, and in places the live page, follow the meeting they
 * show. Each test builds an AppRig that supplies the store, settings, clock, archive queue and
 * event links, adds a meeting with addMeeting, builds a page over it and shows it. It then finds
 * parts by object name and checks what they show, their accessible names and whether the store has
 * saved. The data-driven tests pair a _data table with a body that reads each row through QFETCH.
 */
#include "storage/ChatMessage.h"
#include "storage/Meeting.h"
#include "storage/TranscriptSegment.h"
#include "support/AccessibleNames.h"
#include "support/AccessibleTree.h"
#include "support/AppRig.h"
#include "support/OneEventLinks.h"
#include "support/TempStore.h"
#include "support/TestMain.h"
#include "support/ViewProbe.h"
#include "support/ZoneAndLocale.h"
#include "ui/design/EditorialLabel.h"
#include "ui/design/PillButton.h"
#include "ui/window/MainContentView.h"
#include "ui/window/MainWindow.h"
#include "ui/workspace/FinishedMeetingPage.h"
#include "ui/workspace/LiveMeetingPage.h"
#include "ui/workspace/NotesEditor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using ZoneAndLocale::LocaleScope;

namespace {

// Every meeting starts on 5 March 2026 at 14:30, which the date label checks expect as "MAR 5,
// 2026, 2:30 PM". It is saved at once, so a later hasChanges check only sees what the test itself
// changed.
Meeting& addMeeting(AppServices& services, const QString& title = QStringLiteral("Sync"))
{
    auto* meeting = new Meeting(title, QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
    services.store().insert(meeting);
    services.store().save();
    return *meeting;
}

QString nameOf(QWidget* widget)
{
    // Reads the name a screen reader is given; the result is dereferenced without a check, so
    // callers pass widgets known to exist.
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

void addSegments(Meeting& meeting, int count)
{
    for (int i = 0; i < count; ++i)
        meeting.appendSegment(new TranscriptSegment(QStringLiteral("Line %1").arg(i), Speaker::them(), i * 3.0));
}

template <typename T = QWidget> T* part(const QWidget& view, const char* name)
{
    // findChild searches all descendants by object name and returns null when no child of type T
    // has that name.
    return view.findChild<T*>(QString::fromLatin1(name));
}

bool shown(const QWidget& view, const char* name)
{
    const QWidget* widget = part(view, name);
    // A missing part counts as not shown. isVisibleTo asks whether the part would show with the
    // page, so it ignores whether the page's own window is up.
    return widget && widget->isVisibleTo(&view);
}

} // namespace

class TestFinishedMeetingPage final : public QObject
{
    Q_OBJECT

private slots:
    void contentFollowsTheMeeting_data()
    {
        // nullopt means the meeting has no summary, while an empty string is a summary that is
        // blank. The rows with an empty summary show that it falls through to the same content as
        // having none.
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<int>("segments");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<int>("content");
        QTest::addColumn<bool>("actionBar");
        // The generate button's text depends on the notes. With segments and no notes it reads
        // "Generate summary", and with notes as well it reads "Enhance with AI".
        QTest::addColumn<QString>("generateButton"); // empty: not shown
        // The editor is 160 tall when there are segments and 240 otherwise, and it is hidden once
        // a summary is shown.
        QTest::addColumn<int>("editorHeight"); // 0: no editor
        using C = FinishedMeetingPage::Content;
        QTest::newRow("summary") << std::optional<QString>("## Done\n- shipped") << 3 << "" << int(C::summary) << true
                                 << "" << 0;
        QTest::newRow("empty summary falls through")
            << std::optional<QString>("") << 0 << "" << int(C::empty) << true << "" << 240;
        QTest::newRow("empty summary with notes")
            << std::optional<QString>("") << 0 << "ideas" << int(C::unsummarized) << true << "" << 240;
        QTest::newRow("segments") << std::optional<QString>() << 2 << "" << int(C::unsummarized) << true
                                  << "Generate summary" << 160;
        QTest::newRow("segments and notes")
            << std::optional<QString>() << 2 << "ideas" << int(C::unsummarized) << true << "Enhance with AI" << 160;
        // Notes alone give unsummarized content but no action bar, since there is nothing to
        // summarize from.
        QTest::newRow("notes only") << std::optional<QString>() << 0 << "ideas" << int(C::unsummarized) << false << ""
                                    << 240;
        // Notes of only spaces and line ends count as no notes, so the content is empty.
        QTest::newRow("blank notes are none")
            << std::optional<QString>() << 0 << " \n " << int(C::empty) << false << "" << 240;
        QTest::newRow("nothing") << std::optional<QString>() << 0 << "" << int(C::empty) << false << "" << 240;
    }

    void contentFollowsTheMeeting()
    {
        QFETCH(std::optional<QString>, summary);
        QFETCH(int, segments);
        QFETCH(QString, notes);
        QFETCH(int, content);
        QFETCH(bool, actionBar);
        QFETCH(QString, generateButton);
        QFETCH(int, editorHeight);
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        meeting.setSummary(summary);
        meeting.setUserNotes(notes);
        addSegments(meeting, segments);
        // The summary, notes and segments are set before the page is built, so this checks what
        // the page chooses when it opens.
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.resize(1120, 740);
        view.show();

        // Content is stored as an int in the table, so the enum is cast before comparing.
        QCOMPARE(int(view.content()), content);
        QCOMPARE(shown(view, "actionBar"), actionBar);
        QCOMPARE(shown(view, "generateButton"), !generateButton.isEmpty());
        if (!generateButton.isEmpty())
            QCOMPARE(part<PillButton>(view, "generateButton")->text(), generateButton);
        QCOMPARE(shown(view, "notesEditor"), editorHeight > 0);
        if (editorHeight > 0)
            QCOMPARE(part(view, "notesEditor")->minimumHeight(), editorHeight);
        // The rendered summary is shown only for Content::summary, and never for the empty or
        // unsummarized cases.
        QCOMPARE(shown(view, "summary"), content == int(FinishedMeetingPage::Content::summary));
        // Whatever the page holds, a screen reader finds every control by a name: the title and
        // the notes by what they are, the symbols by their help texts.
        QUILLET_VERIFY_ALL_NAMED(view);
        // The title field keeps the name "Title" whatever text it holds.
        QCOMPARE(nameOf(part(view, "titleField")), QStringLiteral("Title"));
        if (editorHeight > 0)
            QCOMPARE(nameOf(part(view, "notesEditor")), QStringLiteral("Notes"));
        // These buttons exist only in the action bar, so their names are checked only where it
        // shows.
        if (actionBar) {
            QCOMPARE(nameOf(part(view, "shareButton")), QStringLiteral("Share summary — copies a public link"));
            QCOMPARE(nameOf(part(view, "regenerateButton")), QStringLiteral("Regenerate title & summary"));
        }
    }

    void summaryAndNotesSwitch()
    {
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        // With both a summary and notes, the page opens on the summary and keeps the notes editor
        // hidden until the mode changes.
        meeting.setSummary(QStringLiteral("We agreed."));
        meeting.setUserNotes(QStringLiteral("mine"));
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        QVERIFY(shown(view, "summary"));
        QVERIFY(!shown(view, "notesEditor"));
        // Switching the detail mode swaps which of the two is visible. The editor then holds the
        // meeting's notes unchanged.
        view.setDetailMode(FinishedMeetingPage::DetailMode::notes);
        QVERIFY(!shown(view, "summary"));
        QVERIFY(shown(view, "notesEditor"));
        QCOMPARE(part<NotesEditor>(view, "notesEditor")->text(), QStringLiteral("mine"));
    }

    void titleEditsAreMarkedOnlyWhenTyped()
    {
        AppRig rig;
        // An empty title leaves the field blank, so it shows the "Untitled" placeholder.
        Meeting& meeting = addMeeting(*rig, QString());
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* title = part<QTextEdit>(view, "titleField");
        QCOMPARE(title->placeholderText(), QStringLiteral("Untitled"));

        // Written by the summary or the calendar: shown and saved, never marked.
        meeting.setTitle(QStringLiteral("Budget review"));
        QCOMPARE(title->toPlainText(), QStringLiteral("Budget review"));
        QVERIFY(!meeting.titleIsUserEdited());
        // The store saves on its own after a change made by code, so the check waits for it with
        // QTRY rather than asserting at once.
        QTRY_VERIFY(!rig->store().hasChanges());

        title->setFocus();
        QTRY_VERIFY(title->hasFocus());
        // The cursor goes to the end so the typed " Q3" is appended, giving "Budget review Q3".
        title->moveCursor(QTextCursor::End);
        QTest::keyClicks(title, QStringLiteral(" Q3"));
        // Each keystroke reaches the meeting at once and marks the title as typed by the user. It
        // also queues the meeting for archiving.
        QCOMPARE(meeting.title(), QStringLiteral("Budget review Q3"));
        QVERIFY(meeting.titleIsUserEdited());
        QVERIFY(rig->archiveQueue().isPending(meeting.id()));
        QTRY_VERIFY(!rig->store().hasChanges());

        // Return ends the editing and adds no line.
        QTest::keyClick(title, Qt::Key_Return);
        // Return takes focus from the field instead of inserting a line, and the title keeps no
        // line end.
        QVERIFY(!title->hasFocus());
        QCOMPARE(meeting.title(), QStringLiteral("Budget review Q3"));
    }

    // What a screen reader finds on the two pages, from the page down: the summary's tasks as
    // ticked items or not, the transcript as a list of turns, the live row or draft last while live, and
    // the chat as a list of messages.
    void screenReaderReadsThePages()
    {
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        meeting.setSummary(QStringLiteral("## Next\n- [ ] Send the deck\n- [x] Book the room"));
        addSegments(meeting, 2);
        meeting.appendChatMessage(new ChatMessage(ChatRole::User, QStringLiteral("When?"), {}));
        auto finished = std::make_unique<FinishedMeetingPage>(meeting, WorkspaceServices::of(*rig));
        finished->resize(1120, 900);
        // The chat is opened before the transcript, so the tab order below shows the page follows
        // layout and not the order of opening.
        finished->setShowChat(true);
        finished->setShowTranscript(true);
        finished->show();
        QVERIFY(QTest::qWaitForWindowExposed(finished.get()));
        // Tab reads them in the order shown, though the chat opened first.
        QStringList stops;
        // Walks the focus chain once round, from the page back to the page. It keeps only the
        // transcript feed and the conversation, and records their accessible names in order.
        for (QWidget* stop = finished->nextInFocusChain(); stop != finished.get(); stop = stop->nextInFocusChain())
            if (stop->objectName() == QStringLiteral("transcriptFeed") || stop->accessibleName() == "Conversation")
                stops.append(stop->accessibleName());
        QCOMPARE(stops, (QStringList { "Transcript", "Conversation" }));
        // Finds the first accessible list whose first child has the given name, then returns the
        // names of all its items. A list is picked out by its first entry, not by a widget.
        const auto itemsOf = [](QWidget& page, const QString& first) {
            QAccessibleInterface* list
                = AccessibleTree::find(AccessibleTree::of(&page), [&](QAccessibleInterface* item) {
                      return item->role() == QAccessible::List && item->childCount() > 0
                          && AccessibleTree::name(item->child(0)) == first;
                  });
            return AccessibleTree::names(AccessibleTree::items(list));
        };
        // Each transcript turn is read as speaker, minutes:seconds, then text.
        QCOMPARE(
            itemsOf(*finished, "Them, 0:00: Line 0"), (QStringList { "Them, 0:00: Line 0", "Them, 0:03: Line 1" }));
        QCOMPARE(itemsOf(*finished, "You: When?"), QStringList { "You: When?" });
        // A "- [x]" task is read as a checked list item.
        QAccessibleInterface* done = AccessibleTree::find(
            AccessibleTree::of(finished.get()), QAccessible::ListItem, QStringLiteral("Book the room"));
        QVERIFY(done && done->state().checked);
        // A "- [ ]" task is read as checkable but not checked.
        QAccessibleInterface* open = AccessibleTree::find(
            AccessibleTree::of(finished.get()), QAccessible::ListItem, QStringLiteral("Send the deck"));
        QVERIFY(open && open->state().checkable && !open->state().checked);
        // The summary is a list of its lines, each an item (a screen reader counts items), a
        // heading said as one; Tab reaches it and the arrows read it line by line.
        QWidget* summary = part(*finished, "summary");
        QAccessibleInterface* list = AccessibleTree::of(summary);
        QVERIFY(list->role() == QAccessible::List && AccessibleTree::name(list) == QStringLiteral("Summary"));
        QStringList lines;
        for (QAccessibleInterface* line : AccessibleTree::items(list)) {
            QCOMPARE(line->role(), QAccessible::ListItem);
            // The name and description are joined and trimmed. The heading "Next" with description
            // "heading" gives "Next heading", while task lines have no description and trim to
            // their text.
            lines.append((AccessibleTree::name(line) + u' ' + AccessibleTree::description(line)).trimmed());
        }
        QCOMPARE(lines, (QStringList { "Next heading", "Send the deck", "Book the room" }));
        // The window must be active for focus changes to raise accessibility events that the spy
        // can record.
        finished->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(finished.get()));
        // The spy records only events raised from here on, so the focus checks below see only this
        // Tab and the arrow keys.
        AccessibleTree::EventSpy told;
        // The summary follows the "Enhanced" button in the focus chain, so one Tab from there
        // lands on it.
        ViewProbe::button(*finished, QStringLiteral("Enhanced"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), summary);
        // Gaining focus reports the first line, "Next", as the focused row.
        QTRY_COMPARE(told.focusedRows(summary), QStringList { "Next" });
        // End moves to "Book the room". Down at the last line raises no new focus, and Up moves
        // back to "Send the deck", giving the three rows checked next.
        for (const Qt::Key key : { Qt::Key_End, Qt::Key_Down, Qt::Key_Up })
            QTest::keyClick(summary, key);
        QTRY_COMPARE(told.focusedRows(summary), (QStringList { "Next", "Book the room", "Send the deck" }));
        // The panels' toggles, read as ticked while their panel is open (Qt reads a button that
        // stays pressed as a check box).
        for (const char* toggle : { "transcriptToggle", "chatToggle" }) {
            QAccessibleInterface* face = AccessibleTree::of(part(*finished, toggle));
            // Both toggles were clicked open above, so both read as ticked check boxes.
            QVERIFY(face->role() == QAccessible::CheckBox && face->state().checked);
        }
        // The finished page is destroyed before a live page is built over the same meeting.
        finished.reset();

        // Recording makes the meeting live, and the live transcript list ends with a "Listening…"
        // row after the two segments.
        meeting.setIsRecording(true);
        LiveMeetingPage live(meeting, WorkspaceServices::of(*rig));
        live.resize(1120, 900);
        live.show();
        QVERIFY(QTest::qWaitForWindowExposed(&live));
        QCOMPARE(itemsOf(live, "Them, 0:00: Line 0"),
            (QStringList { "Them, 0:00: Line 0", "Them, 0:03: Line 1", "Listening…" }));
        QAccessibleInterface* ask = AccessibleTree::of(part(live, "chatToggle"));
        // In the live page the chat starts closed, so its toggle reads as unticked.
        QVERIFY(ask->role() == QAccessible::CheckBox && !ask->state().checked);
        QTest::mouseClick(part<QAbstractButton>(live, "chatToggle"), Qt::LeftButton);
        // The same interface reports the new state after the click, with no second lookup.
        QVERIFY(ask->state().checked);
    }

    // Tab goes down the page as it shows, in the window: the action bar, the transcript, then
    // the chat, in whatever order a person opened them.
    void tabFollowsTheOrderShown_data()
    {
        QTest::addColumn<QStringList>("opened"); // the toggles pressed, in order
        // Both orders must give the same Tab stops.
        QTest::newRow("chat, then transcript") << QStringList { "chatToggle", "transcriptToggle" };
        QTest::newRow("transcript, then chat") << QStringList { "transcriptToggle", "chatToggle" };
    }
    void tabFollowsTheOrderShown()
    {
        QFETCH(QStringList, opened);
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        meeting.setSummary(QStringLiteral("Agreed."));
        addSegments(meeting, 2);
        // A full MainWindow is used so the order is checked inside the window's focus chain, not
        // only the page's.
        MainWindow window(rig->windowServices());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.content().setSelection(SidebarItem::meeting(&meeting));
        FinishedMeetingPage* page = nullptr;
        // Selecting the meeting in the sidebar puts a FinishedMeetingPage in the window; QTRY
        // waits for it to exist and be visible.
        QTRY_VERIFY((page = window.findChild<FinishedMeetingPage*>()) && page->isVisible());
        for (const QString& toggle : opened)
            QTest::mouseClick(part<QAbstractButton>(*page, toggle.toLatin1().constData()), Qt::LeftButton);
        // Four Tabs from the regenerate button should reach the transcript, the conversation, the
        // chat's input by its "Ask anything…" name, then "Auto".
        part(*page, "regenerateButton")->setFocus(Qt::TabFocusReason);
        QStringList stops;
        for (int press = 0; press < 4; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops.append(nameOf(QApplication::focusWidget()));
        }
        QCOMPARE(stops, (QStringList { "Transcript", "Conversation", "Ask anything\u2026", "Auto" }));
    }

    void paneResizes()
    {
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        meeting.setIsRecording(true);
        auto view = std::make_unique<LiveMeetingPage>(meeting, WorkspaceServices::of(*rig));
        view->resize(1120, 900);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // A live page starts with a 340-tall transcript pane.
        QCOMPARE(view->transcriptHeight(), 340.0);
        QWidget* handle = part(*view, "resizeHandle");
        QCOMPARE(handle->cursor().shape(), Qt::SizeVerCursor);
        const QPoint grip = handle->rect().center();
        const auto drag = [&](int dy) {
            QTest::mousePress(handle, Qt::LeftButton, {}, grip);
            // The mouse moves in two steps, half way and then all the way, so the handle sees a
            // drag in progress before the release.
            QTest::mouseMove(handle, grip + QPoint(0, dy / 2));
            QTest::mouseMove(handle, grip + QPoint(0, dy));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, dy));
        };
        // Dragging up 500 from 340 would give 840, but the height stops at 560.
        drag(-500); // up: taller, stops at 560
        QCOMPARE(view->transcriptHeight(), 560.0);
        // Dragging down 100 from 560 gives 460, which shows the drag starts from the stored height
        // and not from the first height.
        drag(100); // the second drag starts from the stored height
        QCOMPARE(view->transcriptHeight(), 460.0);
        // Dragging down 900 from 460 would go below zero, but the height stops at 44.
        drag(900);
        QCOMPARE(view->transcriptHeight(), 44.0);
        // The pane's own geometry follows later than the stored height, so QTRY waits for it.
        QTRY_COMPARE(part(*view, "transcriptPane")->height(), 44);

        auto* collapse = part<QAbstractButton>(*view, "collapseToggle");
        // At 60 the pane counts as collapsed, so the toggle offers "Show the transcript" and opens
        // it to 240. At 61 it counts as open, offers "Collapse the transcript" and shrinks it to
        // 44.
        for (const auto& [from, to, help] : { std::tuple { 60.0, 240.0, "Show the transcript" },
                 std::tuple { 61.0, 44.0, "Collapse the transcript" } }) {
            // The height is written straight into settings. The page then follows it, tooltip and
            // accessible name included, without being rebuilt.
            rig->settings().set(SettingsKeys::transcriptPaneHeight, from);
            QCOMPARE(collapse->toolTip(), QString::fromLatin1(help));
            QCOMPARE(nameOf(collapse), QString::fromLatin1(help));
            QTest::mouseClick(collapse, Qt::LeftButton);
            QCOMPARE(view->transcriptHeight(), to);
        }

        // One height for every meeting.
        Meeting& other = addMeeting(*rig);
        other.setIsRecording(true);
        // The new meeting's page reads the same stored height of 44, so the pane height is shared
        // by all meetings.
        view = std::make_unique<LiveMeetingPage>(other, WorkspaceServices::of(*rig));
        view->show();
        QCOMPARE(view->transcriptHeight(), 44.0);
        // The pane already has that height when shown, with no wait needed.
        QCOMPARE(part(*view, "transcriptPane")->height(), 44);
    }

    void durationText_data()
    {
        // Durations are floored to whole minutes. 59.9 s gives "<1M" and 3599 s gives "59M", while
        // 3725 s is 1 h 2 min 5 s, shown as "1H 2M" with the seconds dropped.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("shown"); // empty: no label
        // A zero duration hides the label entirely.
        QTest::newRow("none") << 0.0 << "";
        QTest::newRow("59.9 s") << 59.9 << "<1M";
        QTest::newRow("60 s") << 60.0 << "1M";
        QTest::newRow("3599 s") << 3599.0 << "59M";
        // From 3600 s on, hours are shown, with the minutes kept even when they are zero.
        QTest::newRow("3600 s") << 3600.0 << "1H 0M";
        QTest::newRow("3725 s") << 3725.0 << "1H 2M";
    }

    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        meeting.setDuration(seconds);
        // The locale is set before the page is built, so its labels are formatted as en_US.
        const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        QCOMPARE(part<QLabel>(view, "dateLabel")->text(), QStringLiteral("MAR 5, 2026, 2:30 PM"));
        // The table's column named shown hides the helper, so the helper is reached through the
        // global scope.
        QCOMPARE(::shown(view, "durationLabel"), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(part<QLabel>(view, "durationLabel")->text(), shown);
    }

    void dateAndAutoStartFollowTheLocale_data()
    {
        // The date is upper-cased in every locale, and the auto-start time drops the seconds:
        // 11:15:42 shows as 11:15 or 11:15 AM.
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("autoStart");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringLiteral("MAR 5, 2026, 2:30 PM") << QStringLiteral("Auto-start at 11:15 AM");
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("5. MÄRZ 2026, 14:30")
                               << QStringLiteral("Auto-start at 11:15");
        QTest::newRow("vi_VN") << QLocale(QLocale::Vietnamese, QLocale::Vietnam)
                               << QStringLiteral("5 THG 3, 2026, 14:30") << QStringLiteral("Auto-start at 11:15");
        // The C locale's own short time is "HH:mm:ss".
        QTest::newRow("C") << QLocale::c() << QStringLiteral("5 MAR 2026, 14:30")
                           << QStringLiteral("Auto-start at 11:15");
    }

    void dateAndAutoStartFollowTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, date);
        QFETCH(QString, autoStart);
        // The locale scope is opened before the rig and the page, so everything built here formats
        // with it.
        const LocaleScope scope(locale);
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        // The scheduled start is 20 March, yet the date label still shows the meeting's own date,
        // 5 March.
        meeting.setScheduledStart(QDateTime(QDate(2026, 3, 20), QTime(11, 15, 42)));
        rig->store().save();
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        QCOMPARE(part<QLabel>(view, "dateLabel")->text(), date);
        QVERIFY(shown(view, "autoStartBox"));
        QCOMPARE(part<QCheckBox>(view, "autoStartBox")->text(), autoStart);
    }

    void autoStartBox_data()
    {
        // An hour ahead offers the box. A minute past does not, and neither does a meeting that is
        // recording.
        QTest::addColumn<int>("startsIn"); // seconds from the rig's clock
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("offered");
        QTest::newRow("later") << 3600 << false << true;
        QTest::newRow("past") << -60 << false << false;
        QTest::newRow("recording") << 3600 << true << false;
    }

    void autoStartBox()
    {
        QFETCH(int, startsIn);
        QFETCH(bool, recording);
        QFETCH(bool, offered);
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        const QDateTime start = rig.clock.now().addSecs(startsIn);
        meeting.setScheduledStart(start);
        meeting.setIsRecording(recording);
        rig->store().save();
        // MeetingPage::make picks the page from the meeting; a recording meeting gives a live
        // page, as isLive confirms.
        const std::unique_ptr<MeetingPage> view(MeetingPage::make(meeting, WorkspaceServices::of(*rig)));
        QCOMPARE(view->isLive(), recording);
        view->show();
        QCOMPARE(shown(*view, "autoStartBox"), offered);
        if (!offered)
            return;
        auto* box = part<QCheckBox>(*view, "autoStartBox");
        // Ticking the box turns auto-start on in the meeting, and the store then saves it.
        box->click();
        QVERIFY(meeting.autoStartEnabled());
        QTRY_VERIFY(!rig->store().hasChanges());
    }

    void notesEditorReportsEdits()
    {
        AppRig rig({ .steppedDelays = true });
        Meeting& meeting = addMeeting(*rig);
        meeting.setUserNotes(QStringLiteral("loaded"));
        rig->store().save();
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* notes = part<NotesEditor>(view, "notesEditor");
        QCOMPARE(notes->placeholderText(), QStringLiteral("Write your notes…"));
        QCOMPARE(notes->text(), QStringLiteral("loaded"));
        // Filling the editor from the meeting does not queue the meeting for archiving.
        QVERIFY(!rig->archiveQueue().isPending(meeting.id())); // loading is no edit

        int changes = 0;
        connect(&meeting, &Meeting::userNotesChanged, this, [&] { ++changes; });
        notes->setFocus();
        notes->moveCursor(QTextCursor::End);
        QTest::keyClicks(notes, QStringLiteral(" ok"));
        // Typing " ok" is three keystrokes, and each raises userNotesChanged once, so the notes
        // follow every character.
        QCOMPARE(changes, 3);
        QCOMPARE(meeting.userNotes(), QStringLiteral("loaded ok"));
        QVERIFY(rig->archiveQueue().isPending(meeting.id()));
        // The store commits at the next turn of the event loop, without waiting for a pause.
        letTheLoopTurn(rig->store());
        QVERIFY(!rig->store().hasChanges());

        // Notes changed elsewhere are shown, and are no edit of this editor.
        meeting.setUserNotes(QStringLiteral("from elsewhere"));
        // Notes set on the meeting from code replace what the editor shows.
        QCOMPARE(notes->text(), QStringLiteral("from elsewhere"));
    }

    // The notes come back as they were given but where the person typed: Qt's document holds
    // every kind of line break as one, and its plain text turns no-break spaces into spaces
    // and line separators into line ends. So does the file, reopened, and an editor given the
    // notes from it again.
    void notesKeepWhatWasNotTyped_data()
    {
        QTest::addColumn<QString>("notes");
        // In "a\r\nb\r\nc", position 4 falls after "a", a break, "b" and a break, so the typed x
        // lands before c.
        QTest::addColumn<int>("position"); // in the editor's characters, where "\r\n" is one
        // "\b" is Backspace, "\n" Return, "\v" Shift+Return, "\x1a" Ctrl+Z
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no-break spaces") << u"Prix\u00a0: 10\u00a0\u20ac"_s << 0 << u"x"_s
                                         << u"xPrix\u00a0: 10\u00a0\u20ac"_s;
        QTest::newRow("line separator") << u"a\u2028b"_s << 3 << u"c"_s << u"a\u2028bc"_s;
        QTest::newRow("paragraph separator") << u"a\u2029b"_s << 3 << u"c"_s << u"a\u2029bc"_s;
        QTest::newRow("crlf, typed after it") << u"a\r\nb\r\nc"_s << 4 << u"x"_s << u"a\r\nb\r\nxc"_s;
        QTest::newRow("lone cr") << u"a\rb"_s << 0 << u"x"_s << u"xa\rb"_s;
        QTest::newRow("frame mark") << u"a\ufdd0b"_s << 3 << u"c"_s << u"a\ufdd0bc"_s;
        QTest::newRow("tab") << u"a\tb"_s << 3 << u"c"_s << u"a\tbc"_s;
        QTest::newRow("byte order mark") << u"\ufeffnotes"_s << 6 << u"!"_s << u"\ufeffnotes!"_s;
        QTest::newRow("lone combining mark") << u"\u0301a"_s << 2 << u"b"_s << u"\u0301ab"_s;
        QTest::newRow("emoji") << u"\U0001f44d\U0001f3fd ok"_s << 0 << u"x"_s << u"x\U0001f44d\U0001f3fd ok"_s;
        QTest::newRow("backspace by a no-break space") << u"a\u00a0bc"_s << 4 << u"\b"_s << u"a\u00a0b"_s;
        QTest::newRow("backspace joins a crlf") << u"a\r\nb\u00a0"_s << 2 << u"\b"_s << u"ab\u00a0"_s;
        QTest::newRow("return typed") << u"a\u00a0b"_s << 3 << u"\n"_s << u"a\u00a0b\n"_s;
        // Shift+Return at position 1 inserts "\n" before the existing line separator, which stays
        // as it was.
        QTest::newRow("shift return typed") << u"a\u2028b"_s << 1 << u"\v"_s << u"a\n\u2028b"_s;
        // Typing x and undoing it gives back the notes exactly, "\r\n" and the no-break space
        // included.
        QTest::newRow("typed and undone") << u"a\r\nb\u00a0"_s << 0 << u"x\x1a"_s << u"a\r\nb\u00a0"_s;
        QTest::newRow("no-break space typed") << u"a b"_s << 3 << u"\u00a0c"_s << u"a b\u00a0c"_s;
    }

    void notesKeepWhatWasNotTyped()
    {
        QFETCH(QString, notes);
        QFETCH(int, position);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        AppRig rig({ .steppedDelays = true });
        Meeting& meeting = addMeeting(*rig);
        meeting.setUserNotes(notes);
        rig->store().save();
        // The id is kept so the meeting can be found again after the rig restarts.
        const QUuid id = meeting.id();
        {
            FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
            view.show();
            auto* editor = part<NotesEditor>(view, "notesEditor");
            editor->setFocus();
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(position);
            editor->setTextCursor(cursor);
            // Each control character in the keys column becomes the key it stands for, and any
            // other character is typed as it is.
            for (const QChar key : keys) {
                if (key == u'\b')
                    QTest::keyClick(editor, Qt::Key_Backspace);
                else if (key == u'\n')
                    QTest::keyClick(editor, Qt::Key_Return);
                else if (key == u'\v')
                    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
                else if (key == u'\x1a')
                    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
                else
                    QTest::keyClicks(editor, QString(key));
            }
            QCOMPARE(meeting.userNotes(), expected);
            QCOMPARE(editor->text(), expected);
        }
        // Lets the store commit, then restarts the rig, so the meeting below is read back from the
        // file.
        letTheLoopTurn(rig->store());
        rig.restart();
        Meeting* reopened = rig->store().meetingById(id);
        QVERIFY(reopened);
        QCOMPARE(reopened->userNotes(), expected);
        // An editor filled from the reopened notes must not lose what was typed, so appending "!"
        // gives the expected text plus "!".
        FinishedMeetingPage view(*reopened, WorkspaceServices::of(*rig));
        view.show();
        auto* editor = part<NotesEditor>(view, "notesEditor");
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("!"));
        QCOMPARE(reopened->userNotes(), expected + u'!');
    }

    void linkBannerOffersTheEvent()
    {
        OneEventLinks links;
        // The rig's event links come from OneEventLinks, which supplies the single event the
        // banner offers.
        AppRig rig({ .eventLinks = &links });
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Quick note"));
        Meeting& other = addMeeting(*rig, QStringLiteral("Another note"));
        auto view = std::make_unique<FinishedMeetingPage>(meeting, WorkspaceServices::of(*rig));
        view->show();
        QVERIFY(shown(*view, "linkBanner"));
        bool textShown = false;
        for (const QLabel* label : view->findChildren<QLabel*>())
            textShown = textShown
                || (label->isVisibleTo(view.get()) && label->text() == QStringLiteral("Link to “Design review”?"));
        QVERIFY(textShown);

        // Linking records the event's id, renames the meeting after the event, saves it and hides
        // the banner.
        part<QAbstractButton>(*view, "linkButton")->click();
        QCOMPARE(links.linked, QStringList { "evt-7" });
        QCOMPARE(meeting.title(), QStringLiteral("Design review"));
        QTRY_VERIFY(!rig->store().hasChanges());
        QVERIFY(!shown(*view, "linkBanner"));
        // The archive index is written in the background, so the check waits until the archiver is
        // idle.
        rig->archiver().idle().waitForFinished();
        QVERIFY(QFile::exists(rig.archiveRoot() + QStringLiteral("/index.json")));

        view = std::make_unique<FinishedMeetingPage>(other, WorkspaceServices::of(*rig));
        view->show();
        // Dismissing on a second meeting marks that meeting as dismissed, saves it and hides its
        // banner.
        part<QAbstractButton>(*view, "dismissLinkButton")->click();
        QVERIFY(other.linkBannerDismissed());
        QTRY_VERIFY(!rig->store().hasChanges());
        QVERIFY(!shown(*view, "linkBanner"));
    }

    void noCalendarOffersNothing()
    {
        // The rig is given no event links here, so there is nothing to offer and the banner stays
        // hidden.
        AppRig rig;
        Meeting& meeting = addMeeting(*rig);
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        QVERIFY(!shown(view, "linkBanner"));
    }
};

QUILLET_WIDGET_TEST_MAIN(TestFinishedMeetingPage)
#include "TestFinishedMeetingPage.moc"
