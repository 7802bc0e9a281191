#include "archive/MeetingArchiver.h"

#include "archive/ArchiveWriter.h"
#include "platform/AppIdentity.h"
#include "platform/Log.h"

#include <QDir>
#include <QPromise>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>

QString MeetingArchiver::defaultRoot()
{
    const bool testBuild = AppIdentity::bundleIdentifier().endsWith(QLatin1String(".test"));
    return QDir::homePath() + u'/' + (testBuild ? QStringLiteral("QuilletNotes-Test") : QStringLiteral("QuilletNotes"));
}

MarkdownArchiver::MarkdownArchiver(QString root, QString storeFile)
    : m_root(std::move(root))
    , m_main(std::make_unique<QObject>())
    , m_writer(std::make_unique<ArchiveWriter>(m_root, std::move(storeFile)))
    , m_worker(std::make_unique<QObject>())
{
    // Queued to the main thread; one still queued when this object goes is dropped with m_main.
    m_writer->setNotices([this](const ArchiveNotice& notice) {
        QMetaObject::invokeMethod(
            m_main.get(), [this, notice] { tell(notice); }, Qt::QueuedConnection);
    });
    m_thread.setObjectName(QStringLiteral("com.orvane.quillet.archiver"));
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
    // The first job: a process ended in the middle of a change leaves a write recorded as
    // under way, and perhaps its temporary file.
    post([writer = m_writer.get()] { writer->start(); });
}

MarkdownArchiver::~MarkdownArchiver()
{
    // Queued behind every job already posted, so they all run first; the store connection is
    // closed on the thread that opened it.
    QMetaObject::invokeMethod(
        m_worker.get(),
        [this] {
            m_writer->close();
            m_thread.quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

void MarkdownArchiver::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_worker.get(), std::move(job), Qt::QueuedConnection);
}

template <typename T> QFuture<T> MarkdownArchiver::ask(std::function<T()> question)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    post([question = std::move(question), promise] {
        promise->addResult(question());
        promise->finish();
    });
    return future;
}

QFuture<MeetingArchiver::WriteOutcome> MarkdownArchiver::archive(const Snapshot& snapshot)
{
    return ask<WriteOutcome>([this, snapshot] {
        const WriteOutcome error = m_writer->archive(snapshot);
        // A failure is logged once for each reason: a write retried every few seconds against
        // a full disk or a name that is not free says nothing new.
        if (!error)
            m_logged.remove(snapshot.id);
        else if (m_logged.value(snapshot.id) != *error)
            Log::line("[Quillet] Archive failed for %@: %@", snapshot.id, *error);
        if (error)
            m_logged.insert(snapshot.id, *error);
        return error;
    });
}

void MarkdownArchiver::backfill(const QList<Snapshot>& snapshots)
{
    post([writer = m_writer.get(), snapshots] { writer->backfill(snapshots); });
}

void MarkdownArchiver::adopt(const ImportedFiles& files)
{
    post([writer = m_writer.get(), files] {
        if (const auto error = writer->adopt(files))
            Log::line("[Quillet] Archive failed: could not record the imported files: %@", *error);
    });
}

void MarkdownArchiver::adoptEarlier(const QList<Snapshot>& snapshots, const QList<QUuid>& gone)
{
    post([writer = m_writer.get(), snapshots, gone] { writer->adoptEarlier(snapshots, gone); });
}

QFuture<bool> MarkdownArchiver::remove(const QUuid& meetingId)
{
    return ask<bool>([writer = m_writer.get(), meetingId] {
        const auto error = writer->remove(meetingId);
        if (error)
            Log::line("[Quillet] Archive failed for %@: %@", meetingId, *error);
        return !error;
    });
}

QFuture<QSet<QUuid>> MarkdownArchiver::recordedIds()
{
    return ask<QSet<QUuid>>([writer = m_writer.get()] { return writer->recordedIds(); });
}

void MarkdownArchiver::writeIndex()
{
    post([writer = m_writer.get()] { writer->writeIndex(); });
}

void MarkdownArchiver::setNotices(Notices notices)
{
    m_notices = std::move(notices);
    const QList<ArchiveNotice> untold = std::exchange(m_untold, {});
    for (const ArchiveNotice& notice : untold)
        tell(notice);
}

void MarkdownArchiver::tell(const ArchiveNotice& notice)
{
    if (m_notices)
        m_notices(notice);
    else
        m_untold.append(notice);
}

QFuture<void> MarkdownArchiver::idle()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    post([promise] { promise->finish(); });
    return future;
}
