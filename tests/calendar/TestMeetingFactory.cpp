#include "archive/ArchiveQueue.h"
#include "archive/MeetingArchiver.h"
#include "calendar/MeetingFactory.h"
#include "storage/Meeting.h"
#include "support/ArchiveFolder.h"
#include "support/CalendarWeek.h"
#include "support/FakeClock.h"
#include "support/FakeScheduler.h"
#include "support/TempStore.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QSignalSpy>

using EventInfo = CalendarService::EventInfo;

namespace {

QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime);
}

QStringList people(int count, const QString& stem = QStringLiteral("Guest "))
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(stem + QString::number(i));
    return names;
}

// A linked meeting as noteForEvent makes it, saved.
Meeting* linked(ModelContext& context, const EventInfo& event, bool userEdited = false, bool fired = false)
{
    Meeting* meeting = MeetingFactory::noteForEvent(event, context);
    meeting->setTitleIsUserEdited(userEdited);
    meeting->setAutoStartFired(fired);
    context.save();
    return meeting;
}

} // namespace

class TestMeetingFactory final : public QObject
{
    Q_OBJECT

private:
    FakeClock m_clock { local(5, 9) };
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<MarkdownArchiver> m_archiver;
    std::unique_ptr<CalendarWeek> m_week;
    QTemporaryDir m_archiveDir;

    ModelContext& context() { return m_store->context(); }

private slots:
    void init()
    {
        m_store = std::make_unique<TempStore>();
        m_archiver = std::make_unique<MarkdownArchiver>(
            m_archiveDir.filePath(QUuid::createUuid().toString()), m_store->filePath());
        m_week = std::make_unique<CalendarWeek>(m_clock);
    }
    void cleanup()
    {
        m_week.reset();
        m_archiver.reset();
        m_store.reset();
    }

    // One meeting per event, made with its context and saved; a second call finds it and
    // leaves it as it was.
    void oneMeetingPerEvent()
    {
        EventInfo event = CalendarWeek::event("work/planning", " \tQ3 planning\t ", local(5, 10), 60);
        event.organizer = QStringLiteral("Ann");
        Meeting* first = MeetingFactory::noteForEvent(event, context());
        event.title = QStringLiteral("Q3 planning (moved)");
        event.startDate = local(5, 11);
        QCOMPARE(MeetingFactory::noteForEvent(event, context()), first);

        ModelContext& reopened = m_store->reopen();
        QCOMPARE(reopened.meetingCount(), 1);
        const Meeting* stored = reopened.fetchMeetings().first();
        QCOMPARE(stored->title(), QStringLiteral("Q3 planning"));
        QCOMPARE(stored->date(), local(5, 10));
        QCOMPARE(stored->calendarEventId().value_or(QString()), QStringLiteral("work/planning"));
        QCOMPARE(stored->source(), QStringLiteral("calendar"));
        QCOMPARE(stored->scheduledStart().value_or(QDateTime()), local(5, 10));
        QCOMPARE(stored->scheduledEnd().value_or(QDateTime()), local(5, 11));
        QCOMPARE(stored->calendarName().value_or(QString()), QStringLiteral("Work"));
        QCOMPARE(stored->organizer().value_or(QString()), QStringLiteral("Ann"));
        QCOMPARE(stored->attendeeNames(), (QStringList { "Ann", "Bob" }));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("eventTitle");
        QTest::addColumn<bool>("userEdited");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("renamedTo");
        QTest::addColumn<QString>("synced");
        const QString fallback = QStringLiteral("Meeting — Mar 5, 2:30 PM");
        QTest::newRow("blank: the fallback, which a blank event keeps")
            << " \t " << false << fallback << "\t" << fallback;
        QTest::newRow("blank, then named") << "" << false << fallback << "Kickoff"
                                           << "Kickoff";
        QTest::newRow("trimmed of spaces and tabs") << "\t Review \u00A0" << false << "Review"
                                                    << " Review v2 "
                                                    << "Review v2";
        QTest::newRow("user-edited: never replaced") << "Review" << true << "My notes"
                                                     << "Review v2"
                                                     << "My notes";
    }
    void titles()
    {
        QFETCH(QString, eventTitle);
        QFETCH(bool, userEdited);
        QFETCH(QString, made);
        QFETCH(QString, renamedTo);
        QFETCH(QString, synced);
        const QString language = QLocale::system().name();
        const bool english = language.startsWith(QLatin1String("en")) || language == QLatin1String("C");
        if (!english && made.startsWith(QStringLiteral("Meeting — ")))
            QSKIP("the fallback title is checked in an English or C locale");
        EventInfo event = CalendarWeek::event("e1", eventTitle, local(5, 14, 30));

        auto* meeting = new Meeting(QStringLiteral("My notes"), local(5, 14));
        meeting->setTitleIsUserEdited(userEdited);
        MeetingFactory::applyContext(event, *meeting);
        context().insert(meeting);
        context().save();
        QCOMPARE(meeting->title(), made);

        event.title = renamedTo;
        QVERIFY(m_week->publish({ event }));
        MeetingFactory::syncTitles(m_week->service, context());
        QCOMPARE(m_store->reopen().fetchMeetings().first()->title(), synced);
    }

    void attendees_data()
    {
        QTest::addColumn<QStringList>("attendees");
        QTest::addColumn<QString>("organizer");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("40, organiser outside the first 29: organiser first")
            << people(40) << "Guest 35" << QStringList { "Guest 35" } + people(29);
        QTest::newRow("40, organiser among the first 29") << people(40) << "Guest 3" << people(29);
        QTest::newRow("40, no organiser") << people(40) << QString() << people(29);
        QTest::newRow("30 as they are, organiser missing") << people(30) << "Boss" << people(30);
    }
    void attendees()
    {
        QFETCH(QStringList, attendees);
        QFETCH(QString, organizer);
        QFETCH(QStringList, stored);
        EventInfo event = CalendarWeek::event("e1", "All hands", local(5, 10));
        event.attendees = attendees;
        event.organizer = organizer.isNull() ? std::nullopt : std::optional(organizer);
        Meeting meeting(QString(), local(5, 10));
        MeetingFactory::applyContext(event, meeting);
        QCOMPARE(meeting.attendeeNames(), stored);
    }

    void linkCandidate_data()
    {
        QTest::addColumn<QDateTime>("noteDate");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("alreadyLinked");
        QTest::addColumn<QString>("offered");
        // "standup" 10:00-10:30 and "review" 10:04-11:00 overlap; "lunch" 12:00-12:30 is skipped.
        QTest::newRow("4 minutes before the start") << local(5, 9, 56) << "quick-note" << false << false << "standup";
        QTest::newRow("6 minutes before the start") << local(5, 9, 54) << "quick-note" << false << false << "";
        QTest::newRow("exactly at the end") << local(5, 11) << "auto-detected" << false << false << "review";
        QTest::newRow("overlap: the nearer start") << local(5, 10, 20) << "quick-note" << false << false << "review";
        QTest::newRow("overlap, equally near: the earlier in the list")
            << local(5, 10, 2) << "quick-note" << false << false << "standup";
        QTest::newRow("banner dismissed") << local(5, 10) << "quick-note" << true << false << "";
        QTest::newRow("already linked") << local(5, 10) << "quick-note" << false << true << "";
        QTest::newRow("imported") << local(5, 10) << "imported" << false << false << "";
        QTest::newRow("during a skipped event") << local(5, 12, 10) << "quick-note" << false << false << "";
    }
    void linkCandidate()
    {
        QFETCH(QDateTime, noteDate);
        QFETCH(QString, source);
        QFETCH(bool, dismissed);
        QFETCH(bool, alreadyLinked);
        QFETCH(QString, offered);
        EventInfo lunch = CalendarWeek::event("lunch", "Lunch", local(5, 12));
        lunch.kind = EventKind::Skip;
        QVERIFY(m_week->publish({ CalendarWeek::event("standup", "Standup", local(5, 10)),
            CalendarWeek::event("review", "Review", local(5, 10, 4), 56), lunch }));
        QCOMPARE(m_week->service.skippedEvents().size(), 1);

        Meeting note(QStringLiteral("New Meeting"), noteDate);
        note.setSource(source);
        note.setLinkBannerDismissed(dismissed);
        if (alreadyLinked)
            note.setCalendarEventId(QStringLiteral("elsewhere"));
        const std::optional<EventInfo> candidate = MeetingFactory::linkCandidate(note, m_week->service);
        QCOMPARE(candidate ? candidate->id : QString(), offered);
    }

    // Each renamed meeting is archived under its new title and the context saved once; a
    // meeting whose event was skipped or is gone is left alone.
    void syncTitlesArchivesAndSavesOnce()
    {
        const EventInfo design = CalendarWeek::event("design", "Design", local(5, 10));
        const EventInfo budget = CalendarWeek::event("budget", "Budget", local(5, 11));
        const EventInfo party = CalendarWeek::event("party", "Party", local(5, 18));
        const EventInfo gone = CalendarWeek::event("gone", "Gone", local(5, 19));
        for (const EventInfo& event : { design, budget, party, gone })
            linked(context(), event);
        EventInfo renamedDesign = design;
        renamedDesign.title = QStringLiteral("Design review");
        EventInfo renamedParty = party;
        renamedParty.title = QStringLiteral("Party (skipped)");
        renamedParty.kind = EventKind::Skip;
        QVERIFY(m_week->publish({ renamedDesign, budget, renamedParty }));

        {
            FakeScheduler scheduler;
            ArchiveQueue queue(context(), *m_archiver, scheduler);
            QSignalSpy saved(&context(), &ModelContext::saved);
            MeetingFactory::syncTitles(m_week->service, context());
            QCOMPARE(saved.size(), 1);
        }
        QVERIFY(ArchiveFolder::drain(*m_archiver));
        const QMap<QString, QString> files = ArchiveFolder::markdownFiles(*m_archiver);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().contains(QStringLiteral("Design review")));

        QStringList titles;
        for (const Meeting* meeting : m_store->reopen().fetchMeetings({ {}, MeetingSort::DateAscending }))
            titles.append(meeting->title());
        QCOMPARE(titles, (QStringList { "Design review", "Budget", "Party", "Gone" }));

        // Nothing changed since: nothing saved.
        MeetingFactory::syncTitles(m_week->service, m_store->context());
        QVERIFY(!m_store->context().hasChanges());
    }

    // A moved event moves the scheduled times of its meeting until the automatic start has
    // fired, whoever named the meeting.
    void syncMovesScheduledTimes_data()
    {
        QTest::addColumn<bool>("userEdited");
        QTest::addColumn<bool>("fired");
        QTest::addColumn<bool>("moves");
        QTest::newRow("not fired") << false << false << true;
        QTest::newRow("not fired, user-edited title") << true << false << true;
        QTest::newRow("fired: the times are history") << false << true << false;
    }
    void syncMovesScheduledTimes()
    {
        QFETCH(bool, userEdited);
        QFETCH(bool, fired);
        QFETCH(bool, moves);
        EventInfo event = CalendarWeek::event("standup", "Standup", local(5, 10));
        linked(context(), event, userEdited, fired);
        event.startDate = local(5, 14);
        event.endDate = local(5, 14, 45);
        QVERIFY(m_week->publish({ event }));
        MeetingFactory::syncTitles(m_week->service, context());

        const Meeting* stored = m_store->reopen().fetchMeetings().first();
        QCOMPARE(stored->scheduledStart().value_or(QDateTime()), moves ? local(5, 14) : local(5, 10));
        QCOMPARE(stored->scheduledEnd().value_or(QDateTime()), moves ? local(5, 14, 45) : local(5, 10, 30));
        QCOMPARE(stored->date(), local(5, 10));
    }
};

QUILLET_TEST_MAIN(TestMeetingFactory)
#include "TestMeetingFactory.moc"
