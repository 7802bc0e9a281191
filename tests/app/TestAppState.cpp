/*
 * Tests AppState's housekeeping over a SessionRig store: finalizing meetings left flagged as
 * recording, purging empty untitled meetings, and building the recent-meetings list. Each test
 * starts from make(), which tears down the previous set and builds a fresh rig. It also builds a
 * RecordingArchiver that notes what the store hands the archive through an ArchiveQueue on the
 * fake scheduler, and an AppState over the rig's recordings. Meetings come from addMeeting with a
 * MeetingSpec dated back from kNow. Results are mostly checked in a reopened store, so only saved
 * changes count, and tests with a live or finishing recording check that housekeeping leaves it
 * alone.
 */
#include "app/AppState.h"
#include "archive/ArchiveQueue.h"
#include "platform/Log.h"
#include "support/FakeScheduler.h"
#include "support/RecordingArchiver.h"
#include "support/SessionRig.h"
#include "support/TestMain.h"

namespace {

// A fixed instant that every meeting's date is counted back from, so the order of meetings does
// not depend on the real clock.
const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// The defaults describe a finished, titled meeting from an hour before kNow that holds nothing;
// each case sets only the fields it needs through designated initializers.
struct MeetingSpec
{
    QString title = QStringLiteral("Weekly sync");
    int minutesAgo = 60;
    bool recording = false;
    bool segment = false;
    QString notes = {};
    std::optional<QString> summary = {};
    std::optional<QString> eventId = {};
    bool autoStart = false;
    bool autoStartFired = false;
};

// Inserts the meeting but does not save it: callers save the context themselves before anything is
// read back from a reopened store.
Meeting* addMeeting(ModelContext& context, const MeetingSpec& spec)
{
    // With the default 60 minutes this gives kNow minus 3600 seconds, 09:00 UTC.
    auto* meeting = new Meeting(spec.title, kNow.addSecs(-60 * spec.minutesAgo));
    meeting->setIsRecording(spec.recording);
    meeting->setUserNotes(spec.notes);
    meeting->setSummary(spec.summary);
    meeting->setCalendarEventId(spec.eventId);
    meeting->setAutoStartEnabled(spec.autoStart);
    meeting->setAutoStartFired(spec.autoStartFired);
    if (spec.segment)
        meeting->appendSegment(new TranscriptSegment(QStringLiteral("Hello there."), Speaker::me(), 1.5));
    context.insert(meeting);
    return meeting;
}

} // namespace

class TestAppState final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SessionRig> m_rig;
    // What the store's own changes hand the archive, as the application's sync does.
    std::unique_ptr<RecordingArchiver> m_archiver;
    // Kept as a plain member and not rebuilt by make(), so it outlives every queue built over it.
    FakeScheduler m_scheduler;
    std::unique_ptr<ArchiveQueue> m_queue;
    std::unique_ptr<AppState> m_state;

    ModelContext& context() { return m_rig->context(); }

    // Everything afresh, with stops that wait for the last uploads that long.
    void make(std::chrono::milliseconds drainLimit = TranscriptionSession::kDrainLimit)
    {
        // Resets state, queue, archiver and rig in the reverse of the order below, so the queue
        // and AppState go before the context and archiver they hold.
        cleanup();
        // The drain limit decides how long a stopped recording stays flagged while its last
        // uploads are awaited.
        m_rig = std::make_unique<SessionRig>(drainLimit);
        m_archiver = std::make_unique<RecordingArchiver>();
        m_queue = std::make_unique<ArchiveQueue>(context(), *m_archiver, m_scheduler);
        m_state = std::make_unique<AppState>(m_rig->recordings);
    }

private slots:
    // Builds with the default drain limit; a test that needs another limit calls make() again,
    // which tears this set down first.
    void init() { make(); }
    void cleanup()
    {
        m_state.reset();
        m_queue.reset();
        m_archiver.reset();
        m_rig.reset();
    }

    // A meeting an earlier run left flagged keeps what it holds: speech, an event, notes; its
    // file is written once the repair is saved, the empty ones' never.
    void finalizeRepairsLeftoverRecordings()
    {
        // Five meetings are flagged as recording, matching the count in the log line; the sixth is
        // finished with an empty title and must stay as it is.
        const QUuid empty = addMeeting(context(), { .recording = true })->id();
        // Notes made only of whitespace count as empty, so this meeting is removed like the one
        // with no notes at all.
        const QUuid blankNotes = addMeeting(context(), { .recording = true, .notes = QStringLiteral(" \n\t ") })->id();
        auto* spoken = addMeeting(context(), { .title = QStringLiteral("Spoken"), .recording = true, .segment = true });
        spoken->setDuration(125);
        spoken->setSummary(QStringLiteral("Earlier summary"));
        const QUuid spokenId = spoken->id();
        // An event id keeps a meeting even when its notes are blank.
        const QUuid linked = addMeeting(
            context(), { .recording = true, .notes = QStringLiteral("  "), .eventId = QStringLiteral("evt-1") })
                                 ->id();
        const QUuid noted = addMeeting(context(), { .recording = true, .notes = QStringLiteral("Agenda") })->id();
        const QUuid finished = addMeeting(context(), { .title = QString() })->id();
        QVERIFY(context().save().ok());
        // The save above already handed every meeting to the archive; clearing here leaves only
        // what the repair itself writes.
        m_archiver->archived.clear();

        LogCapture log;
        m_state->finalizeStaleRecordings(context());
        QCOMPARE(log.lines(),
            QStringList { QStringLiteral("[Quillet] Finalizing 5 stale recording(s) from a previous session") });
        // Only the three meetings with speech, an event or notes are archived; the two removed
        // ones never get a file.
        QCOMPARE(idsOf(m_archiver->archived), (QSet<QUuid> { spokenId, linked, noted }));

        // Reading back from a reopened store shows that the repair was saved, not just changed in
        // memory.
        ModelContext& reopened = m_rig->store.reopen();
        QVERIFY(!reopened.meetingById(empty));
        QVERIFY(!reopened.meetingById(blankNotes));
        for (const QUuid& kept : { spokenId, linked, noted, finished })
            QVERIFY(reopened.meetingById(kept) && !reopened.meetingById(kept)->isRecording());
        // Only the flag changes.
        const Meeting* repaired = reopened.meetingById(spokenId);
        QCOMPARE(repaired->title(), QStringLiteral("Spoken"));
        QCOMPARE(repaired->duration(), 125.0);
        QCOMPARE(repaired->summary(), std::optional<QString>(QStringLiteral("Earlier summary")));

        // Nothing left to repair: no line, no save.
        log.clear();
        // No meeting is flagged any more, so the second call logs nothing.
        m_state->finalizeStaleRecordings(reopened);
        QVERIFY(log.lines().isEmpty());
    }

    void purgeDropsOnlyUntitledMeetingsHoldingNothing()
    {
        struct Row
        {
            const char* name;
            MeetingSpec spec;
            bool purged;
        };
        // Purged rows share the exact title "New Meeting" or an empty one, blank notes, no
        // summary, no segment, no recording flag and no auto-start still waiting. Four rows are
        // marked true, which matches the log line.
        const QList<Row> rows = {
            { "New Meeting, blank notes", { .title = QStringLiteral("New Meeting"), .notes = QStringLiteral(" \n") },
                true },
            { "empty title", { .title = QString() }, true },
            { "linked to an event", { .title = QStringLiteral("New Meeting"), .eventId = QStringLiteral("e") }, true },
            { "auto-start already dealt with",
                { .title = QStringLiteral("New Meeting"), .autoStart = true, .autoStartFired = true }, true },
            { "with a summary", { .title = QStringLiteral("New Meeting"), .summary = QStringLiteral("## Key points") },
                false },
            { "with a segment", { .title = QStringLiteral("New Meeting"), .segment = true }, false },
            { "with notes", { .title = QString(), .notes = QStringLiteral("x") }, false },
            { "other case", { .title = QStringLiteral("new meeting") }, false },
            { "title of spaces", { .title = QStringLiteral("  ") }, false },
            { "named", { .title = QStringLiteral("Budget") }, false },
            { "flagged as recording", { .title = QStringLiteral("New Meeting"), .recording = true }, false },
            // Made from an event and set to record at its start, which has not come yet.
            { "waiting to auto-start", { .title = QStringLiteral("New Meeting"), .autoStart = true }, false },
        };
        // Pointers into rows stay valid because the list is const and is not changed after this
        // point.
        QHash<QUuid, const Row*> byId;
        for (const Row& row : rows)
            byId.insert(addMeeting(context(), row.spec)->id(), &row);
        QVERIFY(context().save().ok());

        LogCapture log;
        m_state->purgeEmptyMeetings(context());
        QCOMPARE(log.lines(), QStringList { QStringLiteral("[Quillet] Purging 4 empty meeting(s)") });
        ModelContext& reopened = m_rig->store.reopen();
        for (auto it = byId.cbegin(); it != byId.cend(); ++it)
            QVERIFY2(bool(reopened.meetingById(it.key())) != it.value()->purged, it.value()->name);
        // No file is written for a meeting on its way out.
        QVERIFY(m_archiver->archived.isEmpty());
    }

    // Of the four finished meetings, the newest three are listed newest first; the one being
    // recorded is left out even though it is the newest of all.
    void recentListHoldsTheThreeNewestFinishedMeetings()
    {
        addMeeting(context(), { .title = QStringLiteral("Oldest"), .minutesAgo = 400 });
        addMeeting(context(), { .title = QStringLiteral("Third"), .minutesAgo = 300 });
        const QUuid untitled = addMeeting(context(), { .title = QString(), .minutesAgo = 200 })->id();
        addMeeting(context(), { .title = QStringLiteral("Newest"), .minutesAgo = 100 });
        addMeeting(context(), { .title = QStringLiteral("Being recorded"), .minutesAgo = 1, .recording = true });
        QSignalSpy changed(m_state.get(), &AppState::recentMeetingsChanged);

        m_state->refreshRecentMeetings(context());
        QStringList titles;
        for (const RecentMeetingInfo& info : m_state->recentMeetings())
            titles << info.title;
        // An empty title is shown as "Untitled Meeting", and the id check below proves that the
        // entry is still that meeting.
        QCOMPARE(titles, (QStringList { "Newest", "Untitled Meeting", "Third" }));
        QCOMPARE(m_state->recentMeetings().at(1).id, untitled);
        QCOMPARE(changed.size(), 1);

        // A refresh that yields the same list must not signal again.
        m_state->refreshRecentMeetings(context());
        QCOMPARE(changed.size(), 1); // the same list is no change

        // The meetings are removed without a save; the refresh reads the context, so the list
        // empties and one more change is signalled.
        const QList<Meeting*> all = context().fetchMeetings();
        for (Meeting* meeting : all)
            context().remove(meeting);
        m_state->refreshRecentMeetings(context());
        QVERIFY(m_state->recentMeetings().isEmpty());
        QCOMPARE(changed.size(), 2);
    }

    // While a recording runs, all three housekeeping calls leave the stale flagged meeting and the
    // new, still empty "New Meeting" as they are.
    void nothingIsFinalisedWhileRecording()
    {
        SessionRig& rig = *m_rig;
        const QUuid stale = addMeeting(context(), { .recording = true })->id();
        Meeting* recording = rig.start();
        QVERIFY(rig.recordings.isRecording());
        QCOMPARE(recording->title(), QStringLiteral("New Meeting"));

        LogCapture log;
        m_state->finalizeStaleRecordings(context());
        m_state->purgeEmptyMeetings(context());
        m_state->refreshRecentMeetings(context());
        QVERIFY(log.lines().isEmpty());
        QVERIFY(rig.meetingById(stale)->isRecording());
        QCOMPARE(rig.meetingById(recording->id()), recording);
        QVERIFY(m_state->recentMeetings().isEmpty());
        QVERIFY(rig.stopAndFinalize());
    }

    // After Stop, a meeting waits for its last uploads: first still flagged (the stop's wait),
    // then, past the wait's limit, unflagged and still without text. A window shown meanwhile
    // must take it neither for a leftover nor for an empty meeting.
    void meetingBeingFinishedSurvivesHousekeeping_data()
    {
        // A 60000 ms limit keeps the stop waiting, so the meeting stays flagged; 200 ms runs out
        // while the upload is held, so the meeting is finalized but still has no text.
        QTest::addColumn<int>("drainLimitMs");
        QTest::newRow("within the wait") << 60000;
        QTest::newRow("past the wait's limit") << 200;
    }

    void meetingBeingFinishedSurvivesHousekeeping()
    {
        QFETCH(int, drainLimitMs);
        make(std::chrono::milliseconds(drainLimitMs));
        SessionRig& rig = *m_rig;
        rig.provider.setTranscript(QStringLiteral("The late words arrive."));
        // Holding the upload keeps the transcript from arriving until after housekeeping has run.
        rig.server.hold("POST", "/v1/audio/transcriptions");
        Meeting* meeting = rig.start();
        const QUuid id = meeting->id();
        QVERIFY(rig.play(QStringLiteral("micsink"), SessionRig::utterance()));
        // Waits until the utterance's upload is actually held, so the stop has something to wait
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(rig.server.heldCount() == 1, kLongWaitMs);
        QSignalSpy finalized(&rig.recordings.session(), &TranscriptionSession::recordingFinalized);
        rig.recordings.stopRecording();
        // 1000 ms separates the two data rows; only the short limit finalizes before the upload
        // comes back.
        if (drainLimitMs < 1000)
            QVERIFY(finalized.wait(kLongWaitMs));
        QCOMPARE(meeting->isRecording(), drainLimitMs >= 1000);
        QVERIFY(meeting->segments().isEmpty());
        // In both rows the session still counts the meeting as finishing, which is what
        // housekeeping must respect.
        QVERIFY(rig.recordings.session().isFinishing(id));

        LogCapture log;
        m_state->finalizeStaleRecordings(context());
        m_state->purgeEmptyMeetings(context());
        // No log line means that neither the finalize nor the purge acted on the meeting.
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
        QCOMPARE(rig.meetingById(id), meeting);

        // Once released, the late words must still reach the meeting and be saved, as the reopened
        // store shows.
        rig.server.release("POST", "/v1/audio/transcriptions");
        QTRY_COMPARE_WITH_TIMEOUT(rig.recordings.session().drainingRecordings(), 0, kLongWaitMs);
        QVERIFY(!rig.recordings.session().isFinishing(id));
        QCOMPARE(SessionRig::texts(*meeting), QStringList { QStringLiteral("Me: The late words arrive.") });
        QVERIFY(!log.containsPart(QStringLiteral("Late transcript dropped")));
        QCOMPARE(rig.store.reopen().meetingById(id)->segments().size(), 1);
    }
};

QUILLET_TEST_MAIN(TestAppState)
#include "TestAppState.moc"
