// Prints how long the archive takes to backfill 10,000 meetings of 50 turns each into an
// empty folder, what one new meeting and one edit then cost, how long the import takes to read
// them back into an empty store, and how a store from before the archive's records has the
// files of its 10,000 meetings recognised at its first launch: the main thread's longest turn
// (target: 50 ms), its time in all, the time until every file is recognised, and the memory
// it takes.
// Usage: bench_archive [meetings]

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveMarkdown.h"
#include "archive/ArchiveQueue.h"
#include "archive/MeetingArchiver.h"
#include "archive/MeetingImporter.h"
#include "platform/Scheduler.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/QuilletStore.h"
#include "storage/TranscriptSegment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

MeetingArchiver::Snapshot makeSnapshot(int index)
{
    MeetingArchiver::Snapshot s;
    s.id = QUuid::createUuid();
    s.title = QStringLiteral("Weekly planning %1 — Đặng").arg(index);
    s.date = QDateTime(QDate(2020, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(index) * 3 * 3600);
    s.duration = 1800 + index % 1800;
    s.summary
        = QStringLiteral("## Decisions\n- Ship on Friday\n- Review the budget\n\n## Next steps\n- Call the vendor");
    s.userNotes = QStringLiteral("Remember the venue.");
    for (int t = 0; t < 50; ++t) {
        s.turns.append({ t % 2 ? QStringLiteral("Speaker B") : QStringLiteral("Speaker A"), t * 17.3,
            QStringLiteral("This is turn %1 of the meeting, with a sentence of ordinary length.").arg(t) });
    }
    return s;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

std::unique_ptr<ModelContext> openStore(const QString& path)
{
    auto opened = QuilletStore::open(path);
    if (!opened.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.error().message));
        return nullptr;
    }
    return std::move(opened).value();
}

template <typename T> void waitFor(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool run(const QString& storeFile, const QStringList& statements)
{
    const QString name = QStringLiteral("bench-earlier");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storeFile);
        ok = db.open();
        for (const QString& sql : statements)
            ok = ok && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A store of `count` meetings as an earlier Quillet left it, with their files and its index in
// `folder`: the meetings wait for their files to be recognised.
bool makeEarlierStore(const QString& storeFile, const QString& folder, int count)
{
    {
        const std::unique_ptr<ModelContext> store = openStore(storeFile);
        if (!store)
            return false;
        ArchiveIndex index;
        for (int i = 0; i < count; ++i) {
            const MeetingArchiver::Snapshot s = makeSnapshot(i);
            auto* meeting = new Meeting(s.title, s.date);
            meeting->setId(s.id);
            meeting->setDuration(s.duration);
            meeting->setSummary(s.summary);
            meeting->setUserNotes(s.userNotes);
            for (const auto& turn : s.turns)
                meeting->appendSegment(new TranscriptSegment(turn.text,
                    turn.label == QLatin1String("Speaker A") ? Speaker::me() : Speaker::them(), turn.timestamp));
            store->insert(meeting);
            const MeetingSnapshot written(*meeting);
            const QString path = ArchiveMarkdown::yearFolder(written.date) + u'/' + ArchiveMarkdown::fileName(written);
            QDir().mkpath(QFileInfo(folder + u'/' + path).path());
            QFile file(folder + u'/' + path);
            if (!file.open(QIODevice::WriteOnly) || file.write(ArchiveMarkdown::markdown(written)) < 0)
                return false;
            index.put(ArchiveMarkdown::idString(s.id),
                { written.title, written.date, ArchiveMarkdown::wholeMinutes(written.duration), path, true, false });
        }
        if (!store->save().ok() || index.save(folder + QStringLiteral("/index.json")))
            return false;
    }
    return run(storeFile,
        { QStringLiteral(R"(DELETE FROM "ArchiveFile")"), QStringLiteral(R"(DELETE FROM "ArchiveState")"),
            QStringLiteral(R"(INSERT INTO "ArchiveAdoption" ("meetingId") SELECT "id" FROM "Meeting")") });
}

int benchEarlierStore(const QString& home, int count)
{
    const QString storeFile = home + QStringLiteral("/earlier.store");
    const QString folder = home + QStringLiteral("/EarlierNotes");
    if (!makeEarlierStore(storeFile, folder, count))
        return 1;
    const std::unique_ptr<ModelContext> store = openStore(storeFile);
    if (!store)
        return 1;
    MarkdownArchiver archiver(folder, storeFile);
    ArchiveQueue queue(*store, archiver, Scheduler::system());
    waitFor(archiver.idle());

    const double residentBefore = residentMb();
    QElapsedTimer wall;
    wall.start();
    queue.adoptEarlierFiles();
    double longestTurn = 0;
    double turnsMs = 0;
    // A turn of the event loop at a time, as the window would give them, until every batch is
    // handed over and the archive has recognised them all.
    for (int turns = 1;; ++turns) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        const double ms = double(turn.nsecsElapsed()) / 1e6;
        longestTurn = std::max(longestTurn, ms);
        turnsMs += ms;
        if (turns % 50 == 0 && store->archiveAdoptionsDue().isEmpty())
            break;
        QThread::msleep(1);
    }
    const double wallSeconds = seconds(wall);
    QFuture<QSet<QUuid>> recordedIds = archiver.recordedIds();
    waitFor(recordedIds);
    const int recorded = int(recordedIds.result().size());
    std::printf("an earlier store of %d meetings has its files recognised: %d of them in %.2f s; main thread "
                "%.0f ms in all, longest turn %.1f ms (target: 50 ms); resident growth %.0f MB\n",
        count, recorded, wallSeconds, turnsMs, longestTurn, residentMb() - residentBefore);
    return recorded == count ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    QList<MeetingArchiver::Snapshot> snapshots;
    snapshots.reserve(count);
    for (int i = 0; i < count; ++i)
        snapshots.append(makeSnapshot(i));

    // The store the archive keeps its record of the files in.
    const QString writingStore = home.filePath(QStringLiteral("writing.store"));
    if (!openStore(writingStore))
        return 1;
    int imported = 0;
    {
        // Written where the import below reads.
        MarkdownArchiver archiver(MeetingImporter::archiveFolder(), writingStore);
        QElapsedTimer timer;
        timer.start();
        archiver.backfill(snapshots);
        archiver.idle().waitForFinished();
        const double backfillSeconds = seconds(timer);
        std::printf(
            "backfill: %d meetings in %.2f s (%.0f files/s)\n", count, backfillSeconds, count / backfillSeconds);

        // One more meeting against the full index: what every new file or new name costs.
        MeetingArchiver::Snapshot added = makeSnapshot(count);
        timer.restart();
        archiver.archive(added);
        archiver.idle().waitForFinished();
        std::printf("archive one new meeting with %d indexed: %.1f ms\n", count, seconds(timer) * 1000);

        // An edit inside its file: what a pause in typing costs; the index is left alone. The
        // median of 50, each waited for, as pauses in typing come one at a time.
        QList<double> edits;
        for (int i = 0; i < 50; ++i) {
            added.userNotes += QStringLiteral(" And the catering.");
            timer.restart();
            archiver.archive(added);
            archiver.idle().waitForFinished();
            edits.append(seconds(timer) * 1000);
        }
        std::sort(edits.begin(), edits.end());
        std::printf("archive an edit of its notes with %d indexed: median %.2f ms of 50 (slowest %.2f ms)\n", count,
            edits.at(25), edits.last());

        // The same edit again: the file holds it already.
        timer.restart();
        archiver.archive(added);
        archiver.idle().waitForFinished();
        std::printf("archive the same edit again: %.1f ms\n", seconds(timer) * 1000);

        // The index, written whole when an entry changes; only the import reads it.
        const QString indexPath = archiver.archiveRoot() + QStringLiteral("/index.json");
        timer.restart();
        const ArchiveIndex index = ArchiveIndex::load(indexPath);
        const double loadMs = seconds(timer) * 1000;
        timer.restart();
        index.save(indexPath);
        std::printf("index of %lld entries: load %.1f ms, save %.1f ms\n", static_cast<long long>(index.size()), loadMs,
            seconds(timer) * 1000);

        const std::unique_ptr<ModelContext> context = openStore(home.filePath(QStringLiteral("bench.store")));
        if (!context)
            return 1;
        timer.restart();
        MeetingImporter::runIfNeeded(*context);
        const double importSeconds = seconds(timer);
        imported = context->meetingCount();
        std::printf(
            "import: %d meetings in %.2f s (%.0f files/s)\n", imported, importSeconds, imported / importSeconds);
    }
    if (imported != count + 1)
        return 1;
    return benchEarlierStore(home.path(), count);
}
