/*
 * Keeps the archive's records in the store file on a connection of its own: open() names and opens
 * it, reads the file's text encoding and checks that the archive tables exist. The readers
 * (files(), adoptions(), earlierIndexRead(), indexPending()) turn rows back into values, and
 * commit() writes one ArchiveRecordChange in a single transaction. Texts go in as bytes in the
 * file's encoding and come back through a BLOB cast, and fingerprints are kept as "<size>:<hex>"
 * text, so reading and writing must stay paired through text()/textOf() and
 * fingerprintText()/fingerprintFromText().
 */
#include "storage/ArchiveRecords.h"

#include "storage/StoreDatabase.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Qt connection names are process-wide, and addDatabase with a name already in use replaces that
// connection, so each open takes the next number.
QAtomicInteger<quint64> connectionCounter;

const QString kIndexPending = QStringLiteral("indexPending");
const QString kEarlierIndexRead = QStringLiteral("earlierIndexRead");

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

QString describe(const QSqlQuery& query)
{
    return StoreDatabase::describe(query.lastError());
}

} // namespace

ArchiveRecords::ArchiveRecords(const QString& connectionName, StoredText::Encoding encoding)
    : m_connectionName(connectionName)
    , m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName))
    , m_encoding(encoding)
{ }

// The cached statements are cleared and the handle dropped before removeDatabase, so no query or
// handle still uses the connection when it is removed.
ArchiveRecords::~ArchiveRecords()
{
    m_statements.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

Result<std::unique_ptr<ArchiveRecords>, StoreError> ArchiveRecords::open(const QString& storeFile)
{
    const QString name = QStringLiteral("quillet-archive-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<ArchiveRecords> records(new ArchiveRecords(name, StoredText::Encoding::Utf8));
    QSqlDatabase& db = records->m_db;
    db.setDatabaseName(storeFile);
    // Waits out a commit of the main connection (an import's thousands of meetings take seconds
    // on a slow disk); nothing waits for this thread meanwhile.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!db.open())
        return StoreError { StoreDatabase::describe(db.lastError()) };
    QSqlQuery query(db);
    // Per connection: without it every commit of this one would wait for the disk.
    if (!query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return StoreError { describe(query) };
    if (!query.exec(QStringLiteral("PRAGMA encoding")) || !query.next())
        return StoreError { describe(query) };
    // Remembered in m_encoding so that text() and textOf() encode and decode in the encoding the
    // file really uses.
    const std::optional<StoredText::Encoding> encoding = StoredText::encodingNamed(query.value(0).toString());
    query.finish();
    if (!encoding)
        return StoreError { QStringLiteral("the file's text encoding is not one SQLite names") };
    records->m_encoding = *encoding;
    // Fails the open early when the main connection has not yet made the archive tables, rather
    // than at the first read or commit.
    if (!query.exec(QStringLiteral(R"(SELECT 1 FROM "ArchiveFile" LIMIT 1)")))
        return StoreError { describe(query) };
    query.finish();
    return records;
}

// The hash owns the prepared queries and hands out references to them, so a caller must not keep
// one past the destructor.
QSqlQuery& ArchiveRecords::statement(const QString& sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery query(m_db);
        query.prepare(sql);
        it = m_statements.insert(sql, query);
    }
    return it.value();
}

QVariant ArchiveRecords::text(const QString& value) const
{
    // As the store binds its texts (StoreDatabase::bind): bytes, cast to TEXT by the statement.
    if (m_encoding == StoredText::Encoding::Utf8)
        return StoredText::encode(value);
    // A null QString would bind as a null value, which the NOT NULL text columns refuse, so it
    // goes in as an empty text.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

QString ArchiveRecords::textOf(const QVariant& bytes) const
{
    return StoredText::decode(bytes.toByteArray(), m_encoding);
}

QString ArchiveRecords::fingerprintText(const ArchiveFingerprint& fingerprint)
{
    // For example, size 1234 with hash bytes ab cd gives "1234:abcd".
    return QString::number(fingerprint.size) + u':' + QString::fromLatin1(fingerprint.hash.toHex());
}

std::optional<ArchiveFingerprint> ArchiveRecords::fingerprintFromText(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    // Rejects text with no colon (index -1) and text with nothing before it (index 0); an empty
    // text, as stored for "no pending write", gives nullopt here.
    if (colon <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 size = text.left(colon).toLongLong(&ok);
    const QByteArray hash = QByteArray::fromHex(text.mid(colon + 1).toLatin1());
    // Example: "12:" has an empty hash and "x:ab" fails the number, so both give nullopt.
    if (!ok || size < 0 || hash.isEmpty())
        return std::nullopt;
    return ArchiveFingerprint { size, hash };
}

Result<QList<ArchiveFileRecord>, StoreError> ArchiveRecords::files()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // Text columns are read as BLOB so textOf() can decode the raw bytes in the file's encoding.
    if (!query.exec(QStringLiteral(
            R"(SELECT "meetingId", CAST("path" AS BLOB), "keepsPath", "written", CAST("pendingPath" AS BLOB), "pending",
                CAST("title" AS BLOB), "date", "durationMinutes", "hasSummary" FROM "ArchiveFile")")))
        return StoreError { describe(query) };
    QList<ArchiveFileRecord> records;
    while (query.next()) {
        ArchiveFileRecord record;
        record.meetingId = QUuid::fromString(query.value(0).toString());
        record.path = textOf(query.value(1));
        record.keepsPath = query.value(2).toBool();
        // Space-separated, as written at commit; an entry that does not parse is dropped, not
        // reported.
        for (const QString& written : query.value(3).toString().split(u' ', Qt::SkipEmptyParts)) {
            if (const auto fingerprint = fingerprintFromText(written))
                record.written.append(*fingerprint);
        }
        record.pendingPath = textOf(query.value(4));
        record.pending = fingerprintFromText(query.value(5).toString());
        record.title = textOf(query.value(6));
        // A record saved with an invalid date was stored as 0, so it reads back as the epoch, not
        // as invalid.
        record.date = QDateTime::fromMSecsSinceEpoch(query.value(7).toLongLong(), Qt::UTC);
        record.durationMinutes = query.value(8).toLongLong();
        record.hasSummary = query.value(9).toBool();
        // A row whose identifier does not parse is skipped.
        if (!record.meetingId.isNull())
            records.append(record);
    }
    return records;
}

Result<QList<ArchiveAdoption>, StoreError> ArchiveRecords::adoptions()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(R"(SELECT "meetingId", "owed", CAST("listedPath" AS BLOB) FROM "ArchiveAdoption")")))
        return StoreError { describe(query) };
    QList<ArchiveAdoption> adoptions;
    while (query.next()) {
        const QUuid id = QUuid::fromString(query.value(0).toString());
        if (!id.isNull())
            adoptions.append({ id, query.value(1).toBool(), textOf(query.value(2)) });
    }
    return adoptions;
}

// A missing row and a failed query both return nullopt; only a non-empty *error tells them apart,
// so callers pass a fresh empty string.
std::optional<QString> ArchiveRecords::stateValue(const QString& name, QString* error)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(R"(SELECT "value" FROM "ArchiveState" WHERE "name" = ?)"));
    query.bindValue(0, name);
    if (!query.exec()) {
        *error = describe(query);
        return std::nullopt;
    }
    std::optional<QString> value;
    if (query.next())
        value = query.value(0).toString();
    query.finish();
    return value;
}

Result<bool, StoreError> ArchiveRecords::earlierIndexRead()
{
    QString error;
    const bool read = stateValue(kEarlierIndexRead, &error).has_value();
    if (!error.isEmpty())
        return StoreError { error };
    return read;
}

Result<std::optional<ArchiveFingerprint>, StoreError> ArchiveRecords::indexPending()
{
    QString error;
    const std::optional<QString> value = stateValue(kIndexPending, &error);
    if (!error.isEmpty())
        return StoreError { error };
    // A stored value that does not parse counts as no pending index.
    return value ? fingerprintFromText(*value) : std::nullopt;
}

// Steps run in a fixed order: puts, drops, adoption deletions, listed paths with the read flag,
// the pending index, then COMMIT. The first failure rolls all of it back and returns its message.
std::optional<QString> ArchiveRecords::commit(const ArchiveRecordChange& change)
{
    if (change.isEmpty())
        return std::nullopt;
    // Takes the write lock now, waiting (busy timeout) for a commit of the main connection,
    // rather than failing at its first write.
    if (QSqlQuery& begin = statement(QStringLiteral("BEGIN IMMEDIATE")); !begin.exec())
        return describe(begin);
    // Reads the failing statement's message first, then rolls back so none of the change stays.
    const auto failed = [&](const QSqlQuery& failing) {
        const QString why = describe(failing);
        statement(QStringLiteral("ROLLBACK")).exec();
        return why;
    };

    if (!change.put.isEmpty()) {
        // The meeting identifier is the table's key, so a put replaces the meeting's whole row.
        QSqlQuery& put = statement(QStringLiteral(R"(INSERT OR REPLACE INTO "ArchiveFile" ("meetingId", "path",
            "keepsPath", "written", "pendingPath", "pending", "title", "date", "durationMinutes", "hasSummary")
            VALUES (?, CAST(? AS TEXT), ?, ?, CAST(? AS TEXT), ?, CAST(? AS TEXT), ?, ?, ?))"));
        for (const ArchiveFileRecord& record : change.put) {
            QStringList written;
            for (const ArchiveFingerprint& fingerprint : record.written)
                written.append(fingerprintText(fingerprint));
            put.bindValue(0, idText(record.meetingId));
            put.bindValue(1, text(record.path));
            put.bindValue(2, record.keepsPath);
            put.bindValue(3, written.join(u' '));
            put.bindValue(4, text(record.pendingPath));
            // No pending write is stored as an empty text, which fingerprintFromText reads back as
            // nullopt.
            put.bindValue(5, record.pending ? fingerprintText(*record.pending) : QStringLiteral(""));
            put.bindValue(6, text(record.title));
            put.bindValue(7, record.date.isValid() ? record.date.toMSecsSinceEpoch() : qint64(0));
            put.bindValue(8, record.durationMinutes);
            put.bindValue(9, record.hasSummary);
            if (!put.exec())
                return failed(put);
        }
    }
    // Returns the first failure's message; an empty list runs nothing.
    const auto forEach = [&](const QString& sql, const QList<QUuid>& ids) {
        QSqlQuery& query = statement(sql);
        for (const QUuid& id : ids) {
            query.bindValue(0, idText(id));
            if (!query.exec())
                return std::optional<QString>(failed(query));
        }
        return std::optional<QString>();
    };
    if (auto error = forEach(QStringLiteral(R"(DELETE FROM "ArchiveFile" WHERE "meetingId" = ?)"), change.dropped))
        return error;
    // The rows hold the identifiers as the meetings' own rows spell them.
    if (auto error = forEach(
            QStringLiteral(R"(DELETE FROM "ArchiveAdoption" WHERE "meetingId" = ? COLLATE NOCASE)"), change.adopted))
        return error;
    QSqlQuery& state
        = statement(QStringLiteral(R"(INSERT OR REPLACE INTO "ArchiveState" ("name", "value") VALUES (?, ?))"));
    const auto setState = [&](const QString& name, const QString& value) {
        state.bindValue(0, name);
        state.bindValue(1, value);
        return state.exec();
    };
    // The UPDATE only touches adoption rows that already exist; an identifier with no row changes
    // nothing.
    if (change.listed) {
        QSqlQuery& listed = statement(QStringLiteral(
            R"(UPDATE "ArchiveAdoption" SET "listedPath" = CAST(? AS TEXT) WHERE "meetingId" = ? COLLATE NOCASE)"));
        for (const ArchiveAdoption& adoption : *change.listed) {
            listed.bindValue(0, text(adoption.listedPath));
            listed.bindValue(1, idText(adoption.meetingId));
            if (!listed.exec())
                return failed(listed);
        }
        // earlierIndexRead() checks only that this row exists, so the value itself is never read.
        if (!setState(kEarlierIndexRead, QStringLiteral("1")))
            return failed(state);
    }
    if (change.indexPending && !setState(kIndexPending, fingerprintText(*change.indexPending)))
        return failed(state);
    // A failed COMMIT is rolled back as well, so the caller is told that nothing changed.
    if (QSqlQuery& done = statement(QStringLiteral("COMMIT")); !done.exec())
        return failed(done);
    return std::nullopt;
}
