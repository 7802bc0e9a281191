/*
 * ModelContext's reads and writes of the archive's owed-write and adoption rows, run on the
 * store's main connection through its cached statements. Reads return an empty set on failure
 * after logging it. Writes apply one statement per identifier inside a single transaction and roll
 * back wholly on any failure.
 */
#include "platform/Log.h"
#include "storage/ModelContext.h"
#include "storage/StoreDatabase.h"
#include "storage/StoreRows.h"

#include <QSqlError>

using namespace StoreRows;

namespace {

// Runs `sql` once per identifier, all in one transaction.
bool runForEach(StoreDatabase& database, const QString& sql, const QSet<QUuid>& ids)
{
    QString error;
    StoreTransaction transaction(database.connection());
    // When the transaction did not start, the loop is skipped and the connection's own error is
    // logged.
    bool ok = transaction.isActive();
    QSqlQuery& statement = database.statement(sql);
    for (auto it = ids.cbegin(); ok && it != ids.cend(); ++it) {
        statement.bindValue(0, fromUuid(*it));
        ok = execute(statement, &error);
    }
    // An empty set commits an empty transaction and reports success; on failure StoreTransaction's
    // destructor rolls back every row this call changed.
    if (ok && transaction.commit())
        return true;
    if (error.isEmpty())
        error = StoreDatabase::describe(database.connection().lastError());
    Log::line("[Quillet] Store save failed: %@", error);
    return false;
}

} // namespace

QSet<QUuid> ModelContext::archiveWritesOwed() const
{
    QSet<QUuid> ids;
    QString error;
    QSqlQuery& owed = m_database->statement(QStringLiteral(R"(SELECT "meetingId" FROM "ArchiveWrite")"));
    // A failed read yields an empty set, which callers cannot tell from nothing owed except by the
    // log.
    if (!execute(owed, &error)) {
        Log::line("[Quillet] Store read failed: %@", error);
        return ids;
    }
    while (owed.next())
        ids.insert(toUuid(owed.value(0)));
    // Releases the cached statement's result so the next call can run it again.
    owed.finish();
    return ids;
}

QSet<QUuid> ModelContext::archiveAdoptionsDue() const
{
    QSet<QUuid> ids;
    QString error;
    QSqlQuery& due = m_database->statement(QStringLiteral(R"(SELECT "meetingId" FROM "ArchiveAdoption")"));
    if (!execute(due, &error)) {
        Log::line("[Quillet] Store read failed: %@", error);
        return ids;
    }
    while (due.next())
        ids.insert(toUuid(due.value(0)));
    due.finish();
    return ids;
}

bool ModelContext::recordArchiveWritesOwed(const QSet<QUuid>& ids)
{
    // OR IGNORE makes an identifier that is already owed no error.
    return runForEach(
        *m_database, QStringLiteral(R"(INSERT OR IGNORE INTO "ArchiveWrite" ("meetingId") VALUES (?))"), ids);
}

bool ModelContext::clearArchiveWritesOwed(const QSet<QUuid>& ids)
{
    return runForEach(*m_database, QStringLiteral(R"(DELETE FROM "ArchiveWrite" WHERE "meetingId" = ?)"), ids);
}
