#pragma once

#include "format/Result.h"
#include "storage/ArchiveFingerprint.h"
#include "storage/StoreError.h"
#include "storage/StoredText.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// What the archive wrote for one meeting, kept in the store, where nothing in the notes folder
// can change it. The archive replaces, moves or removes a file only when it is absent, or when
// it is at `path` and its bytes are one of `written`: every other file is the person's.
struct ArchiveFileRecord
{
    QUuid meetingId;
    // The meeting's file, relative to the notes folder; empty: none. With nothing `written`,
    // the file is the person's (a file the import read that Quillet would not write so).
    QString path;
    // The file keeps its name whatever the meeting's title and date (a name the person gave it).
    bool keepsPath = false;
    // What Quillet wrote at `path`, newest first, at most kWrittenKept.
    QList<ArchiveFingerprint> written;
    // The write under way, recorded before the file is written: where, and its bytes.
    QString pendingPath;
    std::optional<ArchiveFingerprint> pending;
    // What the index file shows of the meeting.
    QString title;
    QDateTime date;
    qint64 durationMinutes = 0;
    bool hasSummary = false;

    static constexpr int kWrittenKept = 4;

    bool operator==(const ArchiveFileRecord&) const = default;
};

// A meeting of a store from before these records, whose file is still to be recognised as
// Quillet's: the file that store's index listed for it (read once from that index), and whether
// a write of it was still owed then (its file is then the person's).
struct ArchiveAdoption
{
    QUuid meetingId;
    bool owed = false;
    QString listedPath;
};

// One change of the records, committed whole or not at all.
struct ArchiveRecordChange
{
    QList<ArchiveFileRecord> put;
    QList<QUuid> dropped;
    // Meetings whose file was recognised, or found to be none of Quillet's.
    QList<QUuid> adopted;
    // The paths the earlier index listed; with them the earlier index counts as read.
    std::optional<QList<ArchiveAdoption>> listed;
    // The index file about to be written.
    std::optional<ArchiveFingerprint> indexPending;

    bool isEmpty() const { return put.isEmpty() && dropped.isEmpty() && adopted.isEmpty() && !listed && !indexPending; }
};

// The archive's records in the store file, through a connection of its own, opened on and
// used by one thread (the archive's), so that the main thread never waits for it and it never
// waits for the main thread for longer than one of its commits. Each change is one short
// transaction that takes the write lock at once (BEGIN IMMEDIATE).
class ArchiveRecords final
{
    Q_DISABLE_COPY_MOVE(ArchiveRecords)

public:
    // The store's main connection has made the tables (StoreDatabase's schema steps).
    static Result<std::unique_ptr<ArchiveRecords>, StoreError> open(const QString& storeFile);
    ~ArchiveRecords();

    Result<QList<ArchiveFileRecord>, StoreError> files();
    Result<QList<ArchiveAdoption>, StoreError> adoptions();
    // Whether the earlier index's listing was read into the adoptions.
    Result<bool, StoreError> earlierIndexRead();
    Result<std::optional<ArchiveFingerprint>, StoreError> indexPending();

    // Nothing when committed; else SQLite's words, and nothing changed.
    std::optional<QString> commit(const ArchiveRecordChange& change);

    // "<size>:<hex hash>", the form the records keep.
    static QString fingerprintText(const ArchiveFingerprint& fingerprint);
    static std::optional<ArchiveFingerprint> fingerprintFromText(QStringView text);

private:
    ArchiveRecords(const QString& connectionName, StoredText::Encoding encoding);

    // A statement prepared once on this connection and reused.
    QSqlQuery& statement(const QString& sql);
    QVariant text(const QString& value) const;
    QString textOf(const QVariant& bytes) const;
    std::optional<QString> stateValue(const QString& name, QString* error);

    QString m_connectionName;
    QSqlDatabase m_db;
    StoredText::Encoding m_encoding;
    QHash<QString, QSqlQuery> m_statements;
};
