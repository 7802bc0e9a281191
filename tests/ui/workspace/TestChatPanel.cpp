/*
 * Tests for the meeting chat panel, mostly driven through a Fixture that joins a real Meeting, a
 * MeetingChatService whose credentials point at a local fake HTTP server (or are absent while
 * signedIn is false), and a panel whose save callback only counts calls. Each test types a
 * question, sends it with Return or a button, and lets the fake server stream an answer or hold
 * the request so the in-flight state can be checked. It then checks the labels shown, what the
 * accessibility tree reads and announces, and the messages the meeting stores. The cut-answer test
 * builds its own service on a fake scheduler and a scripted server, so the answer deadline can
 * pass at once, then reopens the store to check the stored, archived and parsed text.
 */
#include "archive/ArchiveFileParser.h"
#include "archive/ArchiveMarkdown.h"
#include "archive/MeetingSnapshot.h"
#include "chat/MeetingChatService.h"
#include "platform/Settings.h"
#include "storage/ChatMessage.h"
#include "storage/Meeting.h"
#include "storage/TranscriptSegment.h"
#include "support/AccessibleNames.h"
#include "support/AccessibleTree.h"
#include "support/FakeHttpServer.h"
#include "support/FakeScheduler.h"
#include "support/ProviderAnswers.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempStore.h"
#include "support/TestMain.h"
#include "ui/design/Availability.h"
#include "ui/design/ReadingColumn.h"
#include "ui/workspace/MeetingChatPanel.h"
#include "ui/workspace/SummaryMarkdown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// The route the fake server answers, holds and releases in every test; pickerRowsAndChoice reads
// the chosen model from the first request made on it.
const QByteArray kPath = "/v1/chat/completions";

using ProviderAnswers::streamed;
using ProviderAnswers::streamEvent;

// Texts of the labels that are on screen, in no particular order.
QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    // isVisible is false while any ancestor is hidden, so labels of a state the panel has put away
    // drop out; empty labels are skipped too.
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

} // namespace

class TestChatPanel final : public QObject
{
    Q_OBJECT

private:
    // Members are built in declaration order, so server, signedIn, settings and meeting exist
    // before chat and panel, which refer to them; panel, declared last, is destroyed first.
    struct Fixture
    {
        // Each test function gets its own settings file, so a model picked in one test does not
        // carry into another.
        explicit Fixture(const QString& settingsFile)
            : settings(settingsFile)
            , meeting(QStringLiteral("Budget review"), QDateTime::currentDateTimeUtc())
            , chat(
                  [this]() -> std::optional<ModelCredentials> {
                      // Read again for each question, so setting signedIn to false makes the
                      // service fail without sending a request, as errorShowsUntilTheNextQuestion
                      // needs.
                      if (!signedIn)
                          return std::nullopt;
                      return ModelCredentials { server.url(), QStringLiteral("tq-panel") };
                  },
                  settings)
        {
            // One transcript segment, so the meeting has something to ask about.
            meeting.appendSegment(new TranscriptSegment(QStringLiteral("We ship on Friday."), Speaker::them(), 1));
            // The save callback only counts calls; answerStreamsThenIsStored expects two after one
            // question and its answer.
            panel = std::make_unique<MeetingChatPanel>(
                meeting, chat, ModelContextBox { [this] { ++saves; } }, settings, nullptr);
            // A fixed size, so the panel's labels have room to show and the visibility checks
            // hold.
            panel->resize(700, 420);
            panel->show();
        }

        // Sets the draft directly rather than typing keys, so a draft with a line break goes in as
        // it is instead of being sent by that break.
        void type(const QString& text)
        {
            panel->questionField()->setFocus();
            panel->setDraft(text);
        }

        // Return goes through the field's own key handling, which is what sends a question.
        void pressReturn() { QTest::keyClick(panel->questionField(), Qt::Key_Return); }

        // Messages as "role:text" in shown order, which the tests compare against expected lists.
        QStringList stored() const
        {
            QStringList list;
            for (const ChatMessage* message : meeting.sortedChatMessages())
                list << message->roleRaw() + QLatin1Char(':') + message->text();
            return list;
        }

        FakeHttpServer server;
        bool signedIn = true;
        Settings settings;
        Meeting meeting;
        MeetingChatService chat;
        int saves = 0;
        std::unique_ptr<MeetingChatPanel> panel;
    };

    // Rows of a data-driven test share one file, since they share the function name.
    QString settingsFile() const { return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".ini"); }

    // Lives as long as the test object, so each settings file stays valid for the whole fixture
    // that uses it.
    QTemporaryDir m_dir;

private slots:
    // The recording flag changes the empty state's title, its hint and the field's placeholder.
    void emptyStateFollowsRecording_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("recording")
            << true << "Ask about what's being said"
            << "It reads the transcript again for every question, so “what did they just say?” works."
            << "Ask anything about this meeting…";
        QTest::newRow("finished") << false << "Ask about this meeting"
                                  << "Answers come only from the transcript and your notes."
                                  << "Ask anything…";
    }

    void emptyStateFollowsRecording()
    {
        QFETCH(bool, recording);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QString, placeholder);
        Fixture fixture(settingsFile());
        // Setting the opposite value first makes a real change in both rows, so the panel is seen
        // to follow the flag rather than only its value at construction.
        fixture.meeting.setIsRecording(!recording);
        fixture.meeting.setIsRecording(recording);
        QVERIFY(shownTexts(*fixture.panel).contains(title));
        QVERIFY(shownTexts(*fixture.panel).contains(hint));
        QCOMPARE(fixture.panel->questionField()->placeholderText(), placeholder);
        // The prompt is the field's name too, and every control of the panel has one.
        QCOMPARE(QAccessible::queryAccessibleInterface(fixture.panel->questionField())->text(QAccessible::Name),
            placeholder);
        QUILLET_VERIFY_ALL_NAMED(*fixture.panel);
    }

    // A screen reader reads the conversation as a list with one item per message, who wrote it
    // and the text, in the order shown; the empty state while there is none. Tab reaches it
    // before the question, and its keys move the message read.
    void screenReaderReadsTheConversation()
    {
        // Made before the fixture, so it catches accessibility events from the panel's first show
        // onward.
        AccessibleTree::EventSpy told;
        Fixture fixture(settingsFile());
        QAccessibleInterface* list = AccessibleTree::of(fixture.panel->messageList());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(AccessibleTree::name(list), QStringLiteral("Conversation"));
        // With no messages the list holds one item, the empty state's title.
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(list)), QStringList { "Ask about this meeting" });

        // Messages are added after the panel exists; processEvents lets the list catch up.
        fixture.meeting.appendChatMessage(new ChatMessage(ChatRole::User, QStringLiteral("When do we ship?"), {}));
        fixture.meeting.appendChatMessage(new ChatMessage(ChatRole::Assistant,
            QStringLiteral("## When\nOn **Friday**, [see](https://example.com)."), QStringLiteral("m")));
        QCoreApplication::processEvents();
        const QList<QAccessibleInterface*> rows = AccessibleTree::items(list);
        QCOMPARE(
            AccessibleTree::names(rows), (QStringList { "You: When do we ship?", "Quillet: When\nOn Friday, see." }));
        for (const QAccessibleInterface* row : rows) {
            QCOMPARE(row->role(), QAccessible::ListItem);
            QCOMPARE(row->parent(), list);
        }
        QCOMPARE(list->indexOfChild(rows.at(1)), 1);
        // The answer's own text, links and all, is under its item.
        QVERIFY(AccessibleTree::find(rows.at(1), QAccessible::Heading, QStringLiteral("When")));

        // Keyboard checks need an active window; focus moves and key clicks are unreliable before
        // qWaitForWindowActive.
        fixture.panel->resize(500, 400);
        fixture.panel->show();
        fixture.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.panel.get()));
        fixture.panel->questionField()->setFocus(Qt::TabFocusReason);
        // Backtab from the question field lands on the list, so the list comes just before the
        // field in tab order.
        QTest::keyClick(fixture.panel->questionField(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), fixture.panel->messageList());
        // Each pair is a key and the row then read: Down from row 0 gives 1, Home 0, Up at the top
        // stays 0, End 1, PageUp 0. The 1 - read check works because there are exactly two rows.
        for (const auto& [key, read] : { std::pair(Qt::Key_Down, 1), std::pair(Qt::Key_Home, 0),
                 std::pair(Qt::Key_Up, 0), std::pair(Qt::Key_End, 1), std::pair(Qt::Key_PageUp, 0) }) {
            QTest::keyClick(fixture.panel->messageList(), key);
            QTRY_COMPARE(told.lastFocus(), AccessibleTree::name(rows.at(read)));
            QVERIFY(rows.at(read)->state().focused);
            QVERIFY(!rows.at(1 - read)->state().focused);
        }

        // A message removed goes from the list at once.
        delete fixture.meeting.sortedChatMessages().first();
        // Lets the deletion reach the list before it is read again.
        QCoreApplication::processEvents();
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(list)), QStringList { "Quillet: When\nOn Friday, see." });
    }

    void answerStreamsThenIsStored()
    {
        Fixture fixture(settingsFile());
        // Two pieces, then the end event; hold keeps the request waiting, so the "Thinking…" state
        // can be checked before any piece arrives.
        fixture.server.on(
            "POST", kPath, streamed({ streamEvent("**Friday**, "), streamEvent("after review."), "data: [DONE]\n\n" }));
        fixture.server.hold("POST", kPath);
        QStringList streamedShown;
        QStringList streamedRead;
        QAccessibleInterface* list = AccessibleTree::of(fixture.panel->messageList());
        const auto lastRead = [&] { return AccessibleTree::names(AccessibleTree::items(list)).last(); };
        // Records each streaming update only while the answer widget shows non-empty text, pairing
        // what is shown with what the list reads at that moment.
        connect(&fixture.chat, &MeetingChatService::streamingAnswerChanged, this, [&] {
            const auto* answer = fixture.panel->findChild<SummaryMarkdown*>();
            if (!fixture.chat.streamingAnswer().isEmpty() && answer && answer->isVisibleTo(fixture.panel.get())) {
                streamedShown << answer->markdown();
                streamedRead << lastRead();
            }
        });

        // Made here, so only announcements from this question on are counted.
        AccessibleTree::EventSpy events;
        // The leading spaces and trailing line break are trimmed: the stored question is "When do
        // we ship?".
        fixture.type(QStringLiteral("  When do we ship?\n"));
        fixture.pressReturn();
        QCOMPARE(fixture.panel->draft(), QString());
        // The request reaches the server asynchronously, hence QTRY.
        QTRY_COMPARE(fixture.server.heldCount(), 1);
        QVERIFY(shownTexts(*fixture.panel).contains(QStringLiteral("Thinking…")));
        QCOMPARE(lastRead(), QStringLiteral("Quillet: Thinking…"));
        QVERIFY(!shownTexts(*fixture.panel).contains(QStringLiteral("Ask about this meeting")));
        QVERIFY(fixture.panel->stopButton()->isVisible());
        QVERIFY(!fixture.panel->sendButton()->isVisible());

        fixture.server.release("POST", kPath);
        QTRY_VERIFY(!fixture.chat.isAnswering());
        // Each update carries the whole text so far, not the newest piece.
        QCOMPARE(streamedShown, QStringList({ "**Friday**, ", "**Friday**, after review." }));
        // The read form drops the bold marks and the trailing space, so "**Friday**, " is read as
        // "Friday,".
        QCOMPARE(streamedRead, QStringList({ "Quillet: Friday,", "Quillet: Friday, after review." }));
        QCOMPARE(fixture.stored(), QStringList({ "user:When do we ship?", "assistant:**Friday**, after review." }));
        QVERIFY(!shownTexts(*fixture.panel).contains(QStringLiteral("Thinking…")));
        QVERIFY(shownTexts(*fixture.panel).contains(QStringLiteral("When do we ship?")));
        QVERIFY(fixture.panel->sendButton()->isVisible());
        QCOMPARE(fixture.saves, 2);
        // The finished answer is said once, as the list reads it; its pieces never were.
        QTRY_COMPARE(events.announcements(), QStringList { QStringLiteral("Quillet: Friday, after review.") });
    }

    void stopStoresNoAnswer()
    {
        Fixture fixture(settingsFile());
        // Whatever this answer would have said must never be stored once Stop is pressed.
        fixture.server.on("POST", kPath, streamed({ streamEvent("never shown"), "data: [DONE]\n\n" }));
        fixture.server.hold("POST", kPath);
        // A check that fails on the way lets the held request go, so the test ends.
        const auto release = qScopeGuard([&] { fixture.server.release("POST", kPath); });
        fixture.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.panel.get()));
        fixture.type(QStringLiteral("Summarise"));
        // Send and Stop take each other's place with the keyboard on them.
        fixture.panel->sendButton()->setFocus(Qt::TabFocusReason);
        // Space on the focused Send button sends; focus moves to Stop, which takes its place.
        QTest::keyClick(fixture.panel->sendButton(), Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), fixture.panel->stopButton());
        QTRY_COMPARE(fixture.server.heldCount(), 1);
        QCOMPARE(fixture.panel->stopButton()->toolTip(), QStringLiteral("Stop"));

        // Return while the answer runs sends nothing and keeps the text.
        fixture.type(QStringLiteral("And the budget?"));
        fixture.pressReturn();
        QCOMPARE(fixture.panel->draft(), QStringLiteral("And the budget?"));

        fixture.panel->stopButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fixture.panel->stopButton(), Qt::Key_Space);
        // Stopping ends the answer at once, without waiting for the server.
        QVERIFY(!fixture.chat.isAnswering());
        QCOMPARE(QApplication::focusWidget(), fixture.panel->questionField());
        // The held request is let go only after the cancel, so its answer arrives too late to be
        // kept.
        fixture.server.release("POST", kPath);
        QCoreApplication::processEvents(); // the cancelled request has no answer to deliver
        // The question stays stored; no answer follows it.
        QCOMPARE(fixture.stored(), QStringList { "user:Summarise" });
        QVERIFY(fixture.panel->sendButton()->isVisible());
    }

    void blankQuestionsDoNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sendEnabled");
        QTest::newRow("spaces and tabs") << " \t " << false;
        // Here the button is enabled, yet Return and send() still send nothing.
        QTest::newRow("line breaks") << " \n\n " << true; // the button tests spaces and tabs only
        QTest::newRow("nothing") << "" << false;
    }

    void blankQuestionsDoNothing()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sendEnabled);
        Fixture fixture(settingsFile());
        // Both ways of sending are tried; the draft must stay as typed and nothing is stored.
        fixture.type(typed);
        QCOMPARE(fixture.panel->sendButton()->isEnabled(), sendEnabled);
        fixture.pressReturn();
        fixture.panel->send();
        QCOMPARE(fixture.panel->draft(), typed);
        QVERIFY(!fixture.chat.isAnswering());
        QVERIFY(fixture.stored().isEmpty());
    }

    void pickerRowsAndChoice()
    {
        Fixture fixture(settingsFile());
        QCOMPARE(fixture.panel->pickerButton()->toolTip(), QStringLiteral("Which model answers"));
        QCOMPARE(fixture.panel->pickerLabel(), QStringLiteral("Auto"));
        // The first row is checked while no model has been picked; the label then reads the same
        // as that row's name.
        const QList<MeetingChatPanel::PickerRow> rows = fixture.panel->pickerRows();
        QStringList texts;
        for (const auto& row : rows)
            texts << (row.checked ? "✓ " : "") + row.text;
        QCOMPARE(texts,
            QStringList({ "✓ Auto — Recommended", "DeepSeek V4 Flash — Fastest", "GPT-5.6 Luna — Fast",
                "Kimi K2.6 — Fast, open weight", "Gemini 3.6 Flash — Long meetings",
                "Claude Opus 5 — Slowest, deepest" }));

        // Picking writes the setting; the label shows the model's short name, and the fourth row
        // becomes the checked one.
        fixture.panel->pick(QStringLiteral("kimi-k2.6"));
        QCOMPARE(fixture.settings.get(SettingsKeys::chatModel), QStringLiteral("kimi-k2.6"));
        QCOMPARE(fixture.panel->pickerLabel(), QStringLiteral("Kimi K2.6"));
        QVERIFY(fixture.panel->pickerRows().at(3).checked);

        // The next question is asked with it.
        fixture.server.on("POST", kPath, streamed({ streamEvent("ok"), "data: [DONE]\n\n" }));
        fixture.type(QStringLiteral("Q"));
        fixture.pressReturn();
        QTRY_VERIFY(!fixture.chat.isAnswering());
        // The picked model's identifier goes out in the request body's "model" field.
        QCOMPARE(fixture.server.requests().first().json().value("model").toString(), QStringLiteral("kimi-k2.6"));

        // A stored model that no longer exists reads as Auto, and no row is checked.
        fixture.settings.set(SettingsKeys::chatModel, QStringLiteral("retired-model"));
        // The label follows a change in the settings that did not come from the panel.
        QCOMPARE(fixture.panel->pickerLabel(), QStringLiteral("Auto"));
        for (const auto& row : fixture.panel->pickerRows())
            QVERIFY(!row.checked);
    }

    void errorShowsUntilTheNextQuestion()
    {
        Fixture fixture(settingsFile());
        // With no credentials the question fails before any request, and the error shows at once.
        fixture.signedIn = false;
        AccessibleTree::EventSpy events;
        fixture.type(QStringLiteral("Anything?"));
        fixture.pressReturn();
        const QString message
            = QStringLiteral("Sign in to ask about your meetings — or add your own Tessra key in Settings");
        QVERIFY(shownTexts(*fixture.panel).contains(message));
        QTRY_COMPARE(events.announcements(), QStringList { message });
        // Read as an alert where it shows.
        QCOMPARE(AccessibleNames::find(*fixture.panel, message)->role(), QAccessible::AlertMessage);

        fixture.signedIn = true;
        fixture.server.on("POST", kPath, streamed({ streamEvent("Yes."), "data: [DONE]\n\n" }));
        fixture.type(QStringLiteral("Anything now?"));
        fixture.pressReturn();
        // The error goes as soon as the next question is sent, before its answer arrives.
        QVERIFY(!shownTexts(*fixture.panel).contains(message));
        QTRY_VERIFY(!fixture.chat.isAnswering());
        QCOMPARE(fixture.stored(), QStringList({ "user:Anything now?", "assistant:Yes." }));
    }

    // An answer the server was too slow to finish says where it stopped, in the panel and in
    // the meeting's file, as the store gives it back; its question can be asked again.
    void cutAnswerSaysItStoppedThere()
    {
        // The scripted server sends raw bytes, so the HTTP head is written out; the script has no
        // end event, so only the deadline can finish this answer.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        ScriptedHttpServer server(
            { head + streamEvent(QStringLiteral("We ship **Friday** ")), ": wait\n", std::chrono::milliseconds(5) });
        TempStore store;
        Settings settings(settingsFile());
        FakeScheduler scheduler;
        // The fake scheduler lets the test pass kAnswerDeadline by hand instead of waiting for it.
        MeetingChatService chat(
            [&] {
                return std::optional<ModelCredentials>({ server.url(), QStringLiteral("tq-panel") });
            },
            settings, scheduler);
        auto* meeting = new Meeting(QStringLiteral("Budget review"), QDateTime::currentDateTimeUtc());
        store->insert(meeting);
        const QUuid id = meeting->id();
        // Unlike the Fixture, this callback writes the real store, so what was stored can be read
        // back after reopening.
        const ModelContextBox save { [&] { (void)store->save(); } };
        {
            // Scoped, so this panel is gone before the store is reopened.
            MeetingChatPanel panel(*meeting, chat, save, settings, nullptr);
            panel.show();
            panel.setDraft(QStringLiteral("When do we ship?"));
            panel.send();
            // Waits for the first piece, whose trailing space is still there while streaming.
            QTRY_COMPARE(chat.streamingAnswer(), QStringLiteral("We ship **Friday** "));
            scheduler.advance(MeetingChatService::kAnswerDeadline);
            QVERIFY(!chat.isAnswering());
            // The answer itself says it, once.
            QCOMPARE(chat.errorText(), QString());
        }

        // Reopening reads back what the store committed, not the objects still in memory.
        Meeting* reopened = store.reopen().meetingById(id);
        QVERIFY(reopened);
        // The stored answer loses its trailing space and gains a blank line and an italic note
        // saying why it stopped.
        const QString cut
            = QStringLiteral("We ship **Friday**\n\n*The answer stopped here: it took too long to come.*");
        QStringList stored;
        for (const ChatMessage* message : reopened->sortedChatMessages())
            stored << message->roleRaw() + QLatin1Char(':') + message->text();
        QCOMPARE(stored, QStringList({ "user:When do we ship?", "assistant:" + cut }));
        // The answer goes out to the meeting's markdown and back through the parser unchanged.
        const QString file = QString::fromUtf8(ArchiveMarkdown::markdown(MeetingSnapshot(*reopened)));
        QVERIFY2(file.contains(QStringLiteral("**A:** ") + cut), qPrintable(file));
        const std::optional<ArchiveFileParser::ParsedFile> parsed = ArchiveFileParser::parse(file);
        QVERIFY(parsed && parsed->chat.size() == 2);
        QCOMPARE(parsed->chat.at(1).text, cut);

        // The panel shows the answer, then where and why it stopped, and offers its question.
        MeetingChatPanel panel(*reopened, chat, save, settings, nullptr);
        panel.resize(700, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(shownTexts(panel).contains(QStringLiteral("The answer stopped here: it took too long to come.")));
        const QList<SummaryMarkdown*> answers = panel.findChildren<SummaryMarkdown*>();
        // The answer widget shows the text without the note; the note is a label of its own.
        QVERIFY(std::any_of(answers.cbegin(), answers.cend(), [](const SummaryMarkdown* answer) {
            return answer->isVisible() && answer->markdown() == QStringLiteral("We ship **Friday**");
        }));
        QCOMPARE(AccessibleTree::names(AccessibleTree::items(AccessibleTree::of(panel.messageList()))),
            QStringList({ "You: When do we ship?",
                "Quillet: We ship Friday\nThe answer stopped here: it took too long to come." }));
        QUILLET_VERIFY_ALL_NAMED(panel);
        // Found by object name, since it is not exposed through an accessor.
        auto* again = panel.findChild<QAbstractButton*>(QStringLiteral("askAgainButton"));
        QVERIFY(again && again->isVisible());
        QCOMPARE(again->text(), QStringLiteral("Ask again"));
        // Tab reaches it from the conversation, before the question field.
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        panel.messageList()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(panel.messageList(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), again);
        // Asking again sends a second request and adds the question again as the newest message.
        QTest::keyClick(again, Qt::Key_Space);
        QVERIFY(chat.isAnswering());
        QTRY_COMPARE(server.requestCount(), 2);
        QCOMPARE(reopened->sortedChatMessages().last()->text(), QStringLiteral("When do we ship?"));
        // While that answer comes, the offer waits, keyboard and all.
        QVERIFY(!Availability::isAvailable(*again));
        // While answering, Space does nothing: the three messages (question, cut answer, question
        // again) stay, and focus stays on the button.
        QTest::keyClick(again, Qt::Key_Space);
        QCOMPARE(reopened->chatMessages().size(), 3);
        QCOMPARE(QApplication::focusWidget(), again);
        // Cancelling makes the offer available again.
        chat.cancel();
        QVERIFY(Availability::isAvailable(*again));
    }
};

QUILLET_WIDGET_TEST_MAIN(TestChatPanel)
#include "TestChatPanel.moc"
