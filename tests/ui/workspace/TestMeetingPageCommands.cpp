/*
 * Tests a finished meeting page's commands and edits against an AppRig whose fake HTTP servers
 * stand in for the summary provider and the sharing cloud. The helpers seed the rig:
 * answerSummaries sends each chat request to a title or summary reply, addMeeting stores a saved
 * meeting with numbered segments, signIn puts secrets in the keychain and restarts, and archived
 * reads back what the archive index lists. Data-driven slots pair a _data table of rows with a
 * test that QFETCHes each column. The archive tests drive delays by hand through a fake scheduler,
 * and the kill test runs a child process and reopens the store it left behind.
 */
#include "archive/ArchiveQueue.h"
#include "platform/Log.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/TranscriptSegment.h"
#include "support/AccessibleTree.h"
#include "support/AppRig.h"
#include "support/ArchiveFolder.h"
#include "support/FakeScheduler.h"
#include "support/ProviderAnswers.h"
#include "support/RecordingArchiver.h"
#include "support/TempStore.h"
#include "support/TestMain.h"
#include "system/Keychain.h"
#include "ui/workspace/FinishedMeetingPage.h"
#include "ui/workspace/NotesEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

// Registering Reply as a metatype lets it be a QTest data column, as in shareFailureAndLinks_data.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

using namespace std::chrono_literals;

namespace {

using Secrets = QList<std::pair<QString, QByteArray>>;

// Title and summary requests both post here, so one handler, and one hold or release, covers both.
const QByteArray kChatPath = "/v1/chat/completions";

using ProviderAnswers::completion;

// The provider's chat service: the title request and the summary request, told apart by the
// title prompt.
void answerSummaries(FakeHttpServer& provider, FakeHttpServer::Reply title, FakeHttpServer::Reply summary)
{
    // Both replies are captured by value, so the handler keeps them after this function returns.
    provider.on("POST", kChatPath, [title, summary](const FakeHttpServer::Request& request) {
        // The first message's content is read as the system prompt; only a prompt opening with the
        // title phrase gets the title reply, and every other chat request gets the summary reply.
        const QString system = request.json().value("messages").toArray().first()["content"].toString();
        return system.startsWith(QStringLiteral("Generate a concise meeting title")) ? title : summary;
    });
}

// Segment i says "We ship on Friday i." from the other side at i*3 s, so segments=2 gives texts
// ending 0 and 1 at 0 s and 3 s. The meeting is saved before returning, so a test starts with no
// pending store changes.
Meeting& addMeeting(AppServices& services, const QString& title, int segments)
{
    // The fixed UTC start is what the share request's date field is compared against.
    auto* meeting = new Meeting(title, QDateTime(QDate(2026, 1, 31), QTime(14, 5), Qt::UTC));
    // The fraction is dropped when shared: 754.9 s goes out as "754".
    meeting->setDuration(754.9);
    for (int i = 0; i < segments; ++i)
        meeting->appendSegment(
            new TranscriptSegment(QStringLiteral("We ship on Friday %1.").arg(i), Speaker::them(), i * 3.0));
    services.store().insert(meeting);
    services.store().save();
    return *meeting;
}

// What the archive holds for a meeting: its markdown, or nothing when the index does not list it.
std::optional<QString> archived(AppRig& rig, const QUuid& meetingId)
{
    // Waiting for the archiver's queued work first means the read sees every write started before
    // this call.
    rig->archiver().idle().waitForFinished();
    QFile index(rig.archiveRoot() + QStringLiteral("/index.json"));
    if (!index.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject entries = QJsonDocument::fromJson(index.readAll()).object();
    // The index is keyed by the upper-case id without braces, so lower-case hex in QUuid's text
    // form is raised to match.
    const QString id = meetingId.toString(QUuid::WithoutBraces).toUpper();
    if (!entries.contains(id))
        return std::nullopt;
    // The entry's path is relative to the archive root.
    QFile file(rig.archiveRoot() + QLatin1Char('/') + entries.value(id)["path"].toString());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Secrets are read when services start, which is why the rig restarts after writing them.
void signIn(AppRig& rig, const Secrets& secrets)
{
    for (const auto& [account, value] : secrets)
        rig.secrets.write(Keychain::kService, account, value);
    rig.restart();
}

// Returns null when no button has that name; callers dereference it directly, so the name must
// exist on the page.
QAbstractButton* part(const QWidget& view, const char* name)
{
    return view.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

} // namespace

// A meeting page's commands (regenerate, share, copy) and its edits as a person makes them on
// the real page: what they store, what the archive then holds, and what a kill or a quit keeps.
class TestMeetingPageCommands final : public QObject
{
    Q_OBJECT

private slots:
    void regenerateWritesBothOrNeither_data()
    {
        QTest::addColumn<int>("titleStatus");
        QTest::addColumn<QString>("titleReply");
        QTest::addColumn<int>("summaryStatus");
        QTest::addColumn<bool>("userNamed");
        QTest::addColumn<QString>("title"); // expected afterwards
        QTest::addColumn<QString>("summary"); // null: none
        // The title reply is wrapped in quotes; the stored title has them stripped.
        QTest::newRow("both") << 200 << "\"Friday ship plan\"" << 200 << false << "Friday ship plan"
                              << "## Plan\n- ship";
        // A title the person set is kept even though the summary is written.
        QTest::newRow("user named") << 200 << "Friday ship plan" << 200 << true << "Sync"
                                    << "## Plan\n- ship";
        // A reply of nothing but quotes strips to empty, so the old title stays while the summary
        // is still written.
        QTest::newRow("quotes only keep the title") << 200 << "\"\"\"\"" << 200 << false << "Sync"
                                                    << "## Plan\n- ship";
        // Either request failing writes neither title nor summary; the null summary column marks
        // that.
        QTest::newRow("summary fails") << 200 << "Friday ship plan" << 500 << false << "Sync" << QString();
        QTest::newRow("title fails") << 500 << "" << 200 << false << "Sync" << QString();
    }

    void regenerateWritesBothOrNeither()
    {
        QFETCH(int, titleStatus);
        QFETCH(QString, titleReply);
        QFETCH(int, summaryStatus);
        QFETCH(bool, userNamed);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        AppRig rig;
        rig->account().setByoKey(QStringLiteral("tq-own"));
        // Each side gets either a completion carrying its text or an error body with the row's
        // status.
        answerSummaries(rig.provider,
            titleStatus == 200 ? completion(titleReply) : FakeHttpServer::Reply::json(titleStatus, "{\"error\":\"t\"}"),
            summaryStatus == 200 ? completion(QStringLiteral("## Plan\n- ship"))
                                 : FakeHttpServer::Reply::json(summaryStatus, "{\"error\":\"s\"}"));
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Sync"), 3);
        // Saved again so any store change seen later comes from regenerate alone.
        meeting.setTitleIsUserEdited(userNamed);
        rig->store().save();
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        view.activateWindow();
        // Keyboard focus and key clicks need the window to be active.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        LogCapture log;
        AccessibleTree::EventSpy events;

        // Pressed from the keyboard: the keyboard waits where the summary comes, not on the
        // next control of the page, and the outcome is said once.
        auto* generate = view.findChild<QAbstractButton*>(QStringLiteral("generateButton"));
        // Focus is given as a Tab press would give it, then Space presses the button.
        generate->setFocus(Qt::TabFocusReason);
        QTest::keyClick(generate, Qt::Key_Space);
        // Checked straight after the key press, before the loop turns, so the requests are still
        // out.
        QVERIFY(view.actions().isRegenerating());
        QCOMPARE(view.content(), FinishedMeetingPage::Content::generating);
        // The waiting label, not the next control on the page, must hold focus while the notes are
        // written.
        auto* waiting = qobject_cast<QLabel*>(QApplication::focusWidget());
        QVERIFY(waiting && waiting->isVisible());
        QCOMPARE(waiting->text(), QStringLiteral("Writing your notes…"));
        QTRY_VERIFY(!view.actions().isRegenerating());
        // A list of one entry: the outcome must be announced exactly once, as the error label's
        // text on failure or the fixed phrase on success.
        const QStringList said = summary.isNull()
            ? QStringList { view.findChild<QLabel*>(QStringLiteral("regenerateError"))->text() }
            : QStringList { QStringLiteral("Summary written.") };
        QTRY_COMPARE(events.announcements(), said);
        // After the answer, focus goes back to the generate button on failure and to the summary
        // on success.
        QCOMPARE(QApplication::focusWidget(),
            summary.isNull() ? static_cast<QWidget*>(generate) : view.findChild<QWidget*>(QStringLiteral("summary")));
        QCOMPARE(meeting.title(), title);
        QCOMPARE(meeting.summary(), summary.isNull() ? std::optional<QString>() : std::optional<QString>(summary));
        // The log line carries the transcript's length in characters, taken from
        // formattedTranscript.
        QVERIFY(log.contains(QStringLiteral("[Quillet] Regenerating summary (transcript %1 chars)")
                                 .arg(meeting.formattedTranscript().size())));
        // Failure branch: the page falls back to its unsummarized content and the error is logged
        // with the same text the page holds.
        if (summary.isNull()) {
            QVERIFY(view.actions().regenerateError());
            QVERIFY(log.contains(QStringLiteral("[Quillet] Regenerate failed: ") + *view.actions().regenerateError()));
            QCOMPARE(view.content(), FinishedMeetingPage::Content::unsummarized);
            return;
        }
        QVERIFY(!view.actions().regenerateError());
        QVERIFY(log.contains(QStringLiteral("[Quillet] Summary regenerated (%1 chars)").arg(summary.size())));
        // A successful regenerate leaves nothing unsaved in the store.
        QVERIFY(!rig->store().hasChanges());
        // Archived at once, not after the edit delay.
        const std::optional<QString> file = archived(rig, meeting.id());
        QVERIFY(file && file->contains(QStringLiteral("- ship")));
    }

    // Regenerated from the bar over a summary that stays, a failure is shown and said where
    // the summary is, and goes with the next try.
    void failedRegenerationIsSaidOverTheSummary()
    {
        AppRig rig;
        rig->account().setByoKey(QStringLiteral("tq-own"));
        // One 503 reply for both requests, so the whole regeneration fails.
        const auto failing = FakeHttpServer::Reply::json(503, "{}");
        answerSummaries(rig.provider, failing, failing);
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Sync"), 3);
        // With an existing summary, the content must stay on the summary through the failure
        // rather than switch to the waiting state.
        meeting.setSummary(QStringLiteral("## Plan"));
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        AccessibleTree::EventSpy events;
        part(view, "regenerateButton")->click();
        QTRY_VERIFY(view.actions().regenerateError() && view.content() == FinishedMeetingPage::Content::summary);
        const QString said = QStringLiteral("Couldn't regenerate: ") + *view.actions().regenerateError();
        auto* error = view.findChild<QLabel*>(QStringLiteral("summaryError"));
        // The visible error and the announcement carry the same prefixed text.
        QVERIFY(error && error->isVisible() && error->text() == said);
        QTRY_COMPARE(events.announcements(), QStringList { said });
        QCOMPARE(meeting.summary(), std::optional<QString>(QStringLiteral("## Plan")));
        // It goes with the next try.
        answerSummaries(rig.provider, completion(QStringLiteral("Sync")), completion(QStringLiteral("## Plan 2")));
        part(view, "regenerateButton")->click();
        QTRY_COMPARE(meeting.summary(), std::optional<QString>(QStringLiteral("## Plan 2")));
        QVERIFY(!error->isVisible());
    }

    // A meeting deleted while its summary is being written stays deleted: the late answer
    // writes neither the meeting nor its file, and the import cannot bring it back.
    void regenerationOfADeletedMeetingWritesNothing()
    {
        AppRig rig;
        rig->account().setByoKey(QStringLiteral("tq-own"));
        answerSummaries(rig.provider, completion(QStringLiteral("New title")), completion(QStringLiteral("Summary")));
        // Holding the chat path keeps both requests unanswered until release, so the deletion
        // happens while they are in flight.
        rig.provider.hold("POST", kChatPath);
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Doomed"), 2);
        auto view = std::make_unique<FinishedMeetingPage>(meeting, WorkspaceServices::of(*rig));
        view->actions().regenerate();
        // Two held requests: the title and the summary.
        QTRY_COMPARE(rig.provider.heldCount(), 2);

        // Another meeting is selected, then this one is deleted; the store commits the removal
        // at the loop's next turn, which may come before or after the answer.
        view.reset();
        LogCapture log;
        const QUuid id = meeting.id();
        // The QPointer turns null if the meeting object is deleted, so the checks below run only
        // while it still exists.
        const QPointer<Meeting> doomed(&meeting);
        // Removal from store and archive comes before release, so the answer always arrives after
        // the deletion was asked for.
        rig->store().remove(&meeting);
        rig->archiver().remove(id);
        rig.provider.release("POST", kChatPath);
        // The log line shows the late answer was handled even though its meeting is gone.
        QTRY_VERIFY(log.containsPart(QStringLiteral("[Quillet] Summary regenerated")));
        // If the meeting object still lives, the answer must have left both its summary and its
        // title untouched.
        if (doomed) {
            QCOMPARE(doomed->summary(), std::optional<QString>());
            QCOMPARE(doomed->title(), QStringLiteral("Doomed"));
        }
        // Saving commits the removal; after it neither the store nor the archive index may hold
        // the meeting.
        QVERIFY(rig->store().save().ok());
        QVERIFY(!rig->store().meetingById(id));
        QCOMPARE(archived(rig, id), std::nullopt);
    }

    void shareSendsAsTheAccount_data()
    {
        QTest::addColumn<Secrets>("secrets");
        QTest::addColumn<QString>("bearer"); // empty: no request
        QTest::addColumn<QString>("email"); // null: no "email" key
        // A session token wins over the provider sign-in key, and then no email is sent even
        // though one is stored.
        QTest::newRow("session") << Secrets { { "quillet-session-token", "sess-1" }, { "tessra-oauth-key", "tq-oauth" },
            { "tessra-oauth-email", "lan@example.com" } }
                                 << "sess-1" << QString();
        // The provider sign-in key becomes the bearer, and its stored email goes in the body.
        QTest::newRow("provider sign-in")
            << Secrets { { "tessra-oauth-key", "tq-oauth" }, { "tessra-oauth-email", "lan@example.com" } } << "tq-oauth"
            << "lan@example.com";
        // Without a stored email the body has no email key at all.
        QTest::newRow("provider sign-in without e-mail")
            << Secrets { { "tessra-oauth-key", "tq-oauth" } } << "tq-oauth" << QString();
        // An own key alone cannot share: no request goes out and the empty bearer selects the
        // sign-in alert branch.
        QTest::newRow("own key only") << Secrets { { "tessra-byo-key", "tq-own" } } << "" << QString();
    }

    void shareSendsAsTheAccount()
    {
        QFETCH(Secrets, secrets);
        QFETCH(QString, bearer);
        QFETCH(QString, email);
        AppRig rig;
        signIn(rig, secrets);
        rig.cloud.on("POST", "/v1/shares",
            FakeHttpServer::Reply::json(200, "{\"id\":\"s1\",\"url\":\"https://quillet.app/s/8f3k2\"}"));
        // A null title makes the shared title fall back to "Untitled meeting".
        Meeting& meeting = addMeeting(*rig, QString(), 2);
        meeting.setSummary(QStringLiteral("## Plan"));
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        // Seeding the clipboard shows that a successful share overwrote it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        view.actions().share();
        // Without an account the alert exists as soon as share returns, before any loop turn.
        if (bearer.isEmpty()) {
            QMessageBox* alert = view.shareAlert();
            QVERIFY(alert);
            QCOMPARE(alert->windowTitle(), QStringLiteral("Couldn't share"));
            QCOMPARE(alert->text(), QStringLiteral("Sign in (Settings → Account) to share notes."));
            QCOMPARE(alert->informativeText(), QString());
            QCOMPARE(rig.cloud.requestCount(), 0);
            // Wide enough for its title and for the message on one line.
            QTRY_VERIFY(alert->isVisible());
            const auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            // The label must be at least as wide as the message's advance, so the message fits on
            // one line.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(alert->text()));
            // The dialog must be at least twice as wide as its title's advance.
            QVERIFY(alert->width() >= alert->fontMetrics().horizontalAdvance(alert->windowTitle()) * 2);
            return;
        }
        // While the request is out, the page reports sharing and hides the share button.
        QVERIFY(view.actions().isSharing());
        QVERIFY(!part(view, "shareButton")->isVisible());
        QTRY_VERIFY(view.shareAlert());
        QVERIFY(!view.actions().isSharing());
        const FakeHttpServer::Request request = rig.cloud.requestsTo("POST", "/v1/shares").first();
        QCOMPARE(request.header("Authorization"), "Bearer " + bearer.toUtf8());
        const QJsonObject body = request.json();
        QCOMPARE(body.value("email").toString(), email);
        // The email key is present exactly when the row expects an email, so a null expectation
        // also rules out an empty key.
        QCOMPARE(body.contains("email"), !email.isNull());
        QCOMPARE(body.value("title").toString(), QStringLiteral("Untitled meeting"));
        QCOMPARE(body.value("duration").toString(), QStringLiteral("754"));
        QCOMPARE(body.value("date").toString(), QStringLiteral("2026-01-31T14:05:00Z"));

        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://quillet.app/s/8f3k2"));
        QCOMPARE(view.shareAlert()->windowTitle(), QStringLiteral("Link copied"));
        QCOMPARE(view.shareAlert()->text(),
            QStringLiteral("Anyone with this link can read this summary.\n\nhttps://quillet.app/s/8f3k2"));
        QStringList buttons;
        for (const QAbstractButton* button : view.shareAlert()->buttons())
            buttons << button->text();
        // Sorted so the check does not depend on the order the dialog lays its buttons out.
        buttons.sort();
        QCOMPARE(buttons, QStringList({ "Done", "Open in browser" }));
    }

    void shareFailureAndLinks_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("message"); // null: "Link copied"
        QTest::addColumn<bool>("opens");
        // A failure's message is taken from error.message in the server's body and shown as is.
        QTest::newRow("server's text") << FakeHttpServer::Reply::json(
            403, "{\"error\":{\"code\":\"forbidden\",\"message\":\"Sharing is off for this account\"}}")
                                       << "Sharing is off for this account" << false;
        // Only this row opens anything: an https link is handed to the browser.
        QTest::newRow("web link") << FakeHttpServer::Reply::json(
            200, "{\"id\":\"s\",\"url\":\"https://quillet.app/s/1\"}")
                                  << QString() << true;
        // A link with the app's own scheme still gives the copied alert but is not opened.
        QTest::newRow("sign-in link") << FakeHttpServer::Reply::json(
            200, "{\"id\":\"s\",\"url\":\"quillet://auth?token=x\"}")
                                      << QString() << false;
        // Text that is not a URL is not opened either.
        QTest::newRow("not a url") << FakeHttpServer::Reply::json(200, "{\"id\":\"s\",\"url\":\"not a url\"}")
                                   << QString() << false;
    }

    void shareFailureAndLinks()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, message);
        QFETCH(bool, opens);
        AppRig rig;
        signIn(rig, { { "quillet-session-token", "sess-1" } });
        rig.cloud.on("POST", "/v1/shares", reply);
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Sync"), 1);
        meeting.setSummary(QStringLiteral("Done."));
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        view.actions().share();
        QTRY_VERIFY(view.shareAlert());
        if (!message.isNull()) {
            QCOMPARE(view.shareAlert()->windowTitle(), QStringLiteral("Couldn't share"));
            QCOMPARE(view.shareAlert()->text(), message);
            QCOMPARE(view.shareAlert()->buttons().size(), 1);
            QCOMPARE(view.shareAlert()->buttons().first()->text(), QStringLiteral("OK"));
            return;
        }
        // Clicks "Open in browser" when the dialog offers it; the row's opens column says whether
        // the browser must then have received a link.
        for (QAbstractButton* button : view.shareAlert()->buttons()) {
            if (button->text() == QStringLiteral("Open in browser"))
                button->click();
        }
        QCOMPARE(rig.browser.opened.size(), opens ? 1 : 0);
    }

    void copyAndTheBarsStates_data()
    {
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<int>("segments");
        QTest::addColumn<QString>("copiedSummary"); // null: the clipboard keeps its text
        QTest::addColumn<bool>("copiedTranscript");
        QTest::newRow("summary and transcript") << std::optional<QString>("## Plan") << 2 << "## Plan" << true;
        // An empty summary still enables and copies, giving an empty clipboard, but disables
        // sharing; zero segments disable transcript copy and regenerate.
        QTest::newRow("empty summary") << std::optional<QString>("") << 0 << "" << false;
        // No summary disables copying it, so the clipboard keeps "before".
        QTest::newRow("no summary") << std::optional<QString>() << 2 << QString() << true;
    }

    void copyAndTheBarsStates()
    {
        QFETCH(std::optional<QString>, summary);
        QFETCH(int, segments);
        QFETCH(QString, copiedSummary);
        QFETCH(bool, copiedTranscript);
        AppRig rig;
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Sync"), segments);
        meeting.setSummary(summary);
        FinishedMeetingPage view(meeting, WorkspaceServices::of(*rig));
        view.show();
        // Copy summary needs a summary to exist, even an empty one; share needs a non-empty one;
        // the transcript commands need at least one segment.
        QCOMPARE(part(view, "copySummaryButton")->isEnabled(), summary.has_value());
        QCOMPARE(part(view, "copyTranscriptButton")->isEnabled(), segments > 0);
        QCOMPARE(part(view, "shareButton")->isEnabled(), summary && !summary->isEmpty());
        QCOMPARE(part(view, "regenerateButton")->isEnabled(), segments > 0);

        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        view.actions().copySummary();
        QCOMPARE(clipboard->text(), copiedSummary.isNull() ? QStringLiteral("before") : copiedSummary);
        // Reseeded so the transcript copy is judged on its own.
        clipboard->setText(QStringLiteral("before"));
        view.actions().copyTranscript();
        QCOMPARE(clipboard->text(), copiedTranscript ? meeting.formattedTranscript() : QStringLiteral("before"));
    }

    // Three edits 0.3 s apart give one write, 0.9 s after the third, of the third; a meeting
    // deleted meanwhile gets none.
    void editsAreArchivedOnceAfterThePause()
    {
        TempStore store;
        RecordingArchiver archiver;
        FakeScheduler scheduler;
        // The queue runs on the fake scheduler, so nothing fires until advance is called.
        ArchiveQueue queue(store.context(), archiver, scheduler);
        auto* meeting = new Meeting(QStringLiteral("Sync"), QDateTime::currentDateTimeUtc());
        auto* deleted = new Meeting(QStringLiteral("Gone"), QDateTime::currentDateTimeUtc());
        store->insert(meeting);
        store->insert(deleted);
        store->save();

        // Each edit committed at the loop's next turn, as the store does on its own: the archive
        // writes only what the store holds.
        store->commitChangesEachTurn();
        // Edits fall at 0, 300 and 600 ms, and the loop leaves the clock at 900 ms; with a 900 ms
        // pause after the last edit, the write is due at 1500 ms.
        for (const char* notes : { "a", "ab", "abc" }) {
            meeting->setUserNotes(QString::fromLatin1(notes));
            letTheLoopTurn(store.context());
            // Each edit must be committed before the clock moves, since the queue writes only what
            // the store holds.
            QVERIFY(!store->hasChanges());
            scheduler.advance(300ms);
        }
        deleted->setUserNotes(QStringLiteral("Last words"));
        // Edited and removed in the same turn: the queue must drop this meeting rather than write
        // it.
        store->remove(deleted);
        letTheLoopTurn(store.context());
        QVERIFY(!store->hasChanges());
        QVERIFY(archiver.archived.isEmpty());
        // 900 + 599 = 1499 ms, one short of the due time, so still nothing.
        scheduler.advance(599ms);
        QVERIFY(archiver.archived.isEmpty());
        // Reaching 1500 ms gives exactly one write, carrying only the last edit.
        scheduler.advance(1ms);
        QCOMPARE(archiver.archived.size(), 1);
        QCOMPARE(archiver.archived.first().userNotes, QStringLiteral("abc"));
        // Two more seconds bring no second write: one pause yields one write.
        scheduler.advance(2000ms);
        QCOMPARE(archiver.archived.size(), 1);
    }

    // The write outlives the view: selecting another meeting right after typing still writes.
    void switchingMeetingsStillWrites()
    {
        // Stepped delays put the archive delay under rig.scheduler, advanced by hand below.
        AppRig rig({ .steppedDelays = true });
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Sync"), 0);
        auto view = std::make_unique<FinishedMeetingPage>(meeting, WorkspaceServices::of(*rig));
        view->show();
        auto* notes = view->findChild<NotesEditor*>(QStringLiteral("notesEditor"));
        notes->setFocus();
        QTest::keyClicks(notes, QStringLiteral("decide pricing"));
        // The page is destroyed before the typing is committed, so the pending write must not
        // depend on the page.
        view.reset();
        QCOMPARE(archived(rig, meeting.id()), std::nullopt);
        // The store commits the typing at the loop's next turn, and the archive writes what it
        // holds once its delay has passed.
        letTheLoopTurn(rig->store());
        // 900 ms is the full pause after the last key, enough for the write to fall due.
        rig.scheduler.advance(900ms);
        const std::optional<QString> file = archived(rig, meeting.id());
        QVERIFY(file && file->contains(QStringLiteral("decide pricing")));
    }

    // A person types into the notes and the title, the event loop turns once, and the process
    // is killed: the store holds every key, without waiting for a pause in the typing, and
    // knows that the meeting's file is behind, which the next launch brings up to date.
    void killedAfterTheLoopTurnsKeepsEveryKey()
    {
        QTemporaryDir folder;
        const QString notes = QStringLiteral("Decide pricing by Friday, ask Zoë; résumé ready");
        const QString title = QStringLiteral("Pricing sync \u00B7 Q3");
        QProcess child;
        // The child's stderr passes through to this test's output, so its errors appear in the
        // log.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child gets the store folder, the notes and the title, and prints "typed " plus the
        // meeting id once it has typed them and the loop has turned.
        child.start(QStringLiteral(TYPING_CHILD_PROCESS), { folder.path(), notes, title });
        QVERIFY(child.waitForStarted());
        // Waits for the line or for an early exit; on exit the next check prints whatever it read.
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, kPatientWaitMs);
        const QByteArray line = child.readLine().trimmed();
        QVERIFY2(line.startsWith("typed "), line.constData());
        child.kill(); // SIGKILL: no destructor, no save at quit
        QVERIFY(child.waitForFinished());
        // mid(6) skips the "typed " prefix, leaving the id.
        const QUuid id(QString::fromLatin1(line.mid(6)));

        // The store the killed child left is opened directly, with no app around it.
        Result<std::unique_ptr<ModelContext>, StoreError> opened
            = ModelContext::open(folder.filePath(QStringLiteral("Quillet.store")));
        QVERIFY2(opened.ok(), qPrintable(openFailure(opened)));
        const Meeting* meeting = opened.value()->meetingById(id);
        QVERIFY(meeting);
        QCOMPARE(meeting->userNotes(), notes);
        QCOMPARE(meeting->title(), title);
        // The store also records that this meeting's archive file is behind.
        QVERIFY(opened.value()->archiveWritesOwed().contains(id));
        // The context is closed before the relaunched rig opens the same store file.
        std::move(opened).value().reset();

        AppRig relaunched({ .steppedDelays = true, .folder = folder.path() });
        const auto fileOf = [&] {
            const QMap<QString, QString> files = ArchiveFolder::markdownFiles(relaunched->archiver());
            return files.size() == 1 ? files.first() : QString();
        };
        // Before launch, draining the archiver does not bring the notes in; the file catches up
        // only once launch runs.
        QVERIFY(ArchiveFolder::drain(relaunched->archiver()));
        QVERIFY(!fileOf().contains(notes));
        relaunched->launch();
        QVERIFY(ArchiveFolder::drain(relaunched->archiver()));
        QVERIFY2(fileOf().contains(notes) && fileOf().contains(QStringLiteral("# ") + title), qPrintable(fileOf()));
        // Once the owed write is done, the store no longer lists any.
        QTRY_VERIFY(relaunched->store().archiveWritesOwed().isEmpty());
    }

    // An edit just before quitting reaches the archive; the back-fill would skip the meeting,
    // which the index already lists.
    void quittingWritesPendingEdits()
    {
        AppRig rig({ .steppedDelays = true });
        Meeting& meeting = addMeeting(*rig, QStringLiteral("Sync"), 1);
        // Archiving once first makes the index list the meeting, so a later back-fill would pass
        // it over.
        rig->archiver().archive(MeetingArchiver::Snapshot(meeting));
        auto view = std::make_unique<FinishedMeetingPage>(meeting, WorkspaceServices::of(*rig));
        view->show();
        auto* notes = view->findChild<NotesEditor*>(QStringLiteral("notesEditor"));
        notes->setFocus();
        QTest::keyClicks(notes, QStringLiteral("last words"));
        const QUuid id = meeting.id();
        // 100 ms is well short of the edit pause, so the write is still pending when the rig
        // restarts.
        rig.scheduler.advance(100ms);
        view.reset(); // the window closes, then the services go
        // Restarting makes the rig quit; the reopened meeting's file must hold the typing, so the
        // quit path itself wrote it.
        rig.restart();
        Meeting* reopened = rig->store().meetingById(id);
        QVERIFY(reopened);
        const std::optional<QString> file = archived(rig, reopened->id());
        QVERIFY(file && file->contains(QStringLiteral("last words")));
    }
};

QUILLET_WIDGET_TEST_MAIN(TestMeetingPageCommands)
#include "TestMeetingPageCommands.moc"
