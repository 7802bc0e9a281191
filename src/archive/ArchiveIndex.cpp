/*
 * Reads and writes the index file that maps each meeting identifier to its title, date, duration,
 * relative path and summary flag. decode parses the whole JSON document and gives nothing if any
 * member fails decodeEntry. load adds the file checks and a reason the person can read. encode
 * writes the layout by hand from the sorted QMap, and save passes those bytes to
 * replaceFileContents. entry, put and take work on the in-memory map between a load and a save.
 */
#include "archive/ArchiveIndex.h"

#include "archive/ArchiveMarkdown.h"
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

namespace {

// Gives an entry only when the five members encode writes are all present with the JSON types
// encode gives them. keepsPath is optional and defaults to false, and any other member is ignored.
std::optional<ArchiveIndexEntry> decodeEntry(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue title = object.value(QLatin1String("title"));
    const QJsonValue date = object.value(QLatin1String("date"));
    const QJsonValue minutes = object.value(QLatin1String("durationMinutes"));
    const QJsonValue path = object.value(QLatin1String("path"));
    const QJsonValue hasSummary = object.value(QLatin1String("hasSummary"));
    if (!title.isString() || !date.isString() || !minutes.isDouble() || !path.isString() || !hasSummary.isBool())
        return std::nullopt;

    const double minutesValue = minutes.toDouble();
    // The duration must be a whole number below 2^63 in magnitude so that the cast to qint64
    // cannot overflow. For example, 90.0 passes, while 90.5 and 1e19 make the entry fail.
    if (std::trunc(minutesValue) != minutesValue || std::abs(minutesValue) >= 9223372036854775808.0)
        return std::nullopt;
    // The date must be in a form parseIsoDate reads, which includes what encode writes through
    // isoDate.
    const auto parsedDate = ArchiveMarkdown::parseIsoDate(date.toString());
    if (!parsedDate)
        return std::nullopt;

    ArchiveIndexEntry entry;
    entry.title = title.toString();
    entry.date = *parsedDate;
    entry.durationMinutes = minutes.toInteger(static_cast<qint64>(minutesValue));
    entry.path = path.toString();
    entry.hasSummary = hasSummary.toBool();
    entry.keepsPath = object.value(QLatin1String("keepsPath")).toBool(false);
    return entry;
}

void appendJsonString(QString& json, const QString& text)
{
    json += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            json += u"\\\"";
            break;
        case u'\\':
            json += u"\\\\";
            break;
        case u'\b':
            json += u"\\b";
            break;
        case u'\f':
            json += u"\\f";
            break;
        case u'\n':
            json += u"\\n";
            break;
        case u'\r':
            json += u"\\r";
            break;
        case u'\t':
            json += u"\\t";
            break;
        default:
            if (c.unicode() < 0x20)
                json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                json += c;
        }
    }
    json += u'"';
}

} // namespace

std::optional<ArchiveIndex> ArchiveIndex::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A syntax error, or a top level that is not an object (an array, say), makes the text
    // unreadable.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    ArchiveIndex index;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto entry = decodeEntry(it.value());
        // One bad entry discards the whole index rather than keeping the others.
        if (!entry)
            return std::nullopt;
        index.put(it.key(), *entry);
    }
    return index;
}

std::optional<ArchiveIndex> ArchiveIndex::load(const QString& filePath, QString& unreadable)
{
    unreadable.clear();
    const QFileInfo info(filePath);
    // A dangling symbolic link does not count as existing, but it is still treated as present. It
    // is therefore reported as unreadable rather than passed over as a missing index.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    const QString name = info.fileName();
    QFile file(filePath);
    // A folder, a link to nothing, or a file that fails to open each sets a reason that names only
    // the file name. Only the folder gets its own wording.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        unreadable = info.isDir() ? QStringLiteral("%1 is a folder, not a file").arg(name)
                                  : QStringLiteral("%1 could not be opened (%2)").arg(name, file.errorString());
        return std::nullopt;
    }
    auto index = decode(file.readAll());
    if (!index)
        unreadable = QStringLiteral("%1 is damaged").arg(name);
    return index;
}

QString ArchiveIndex::normalisedPath(const QString& relativePath)
{
    // Empty paths, absolute paths and any backslash are refused before cleaning.
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || relativePath.contains(u'\\'))
        return {};
    const QString cleaned = QDir::cleanPath(relativePath);
    // After cleaning, a path that is the folder itself or climbs out of it is refused. For
    // example, "a/../.." cleans to "..", and "../x" keeps its leading "../".
    if (cleaned == QLatin1String(".") || cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../")))
        return {};
    return cleaned;
}

QByteArray ArchiveIndex::encode() const
{
    // Written by hand rather than through QJsonObject, whose sorted inserts make a large index
    // quadratic to build; the layout is the one QJsonDocument::Indented produces.
    if (m_entries.isEmpty())
        return QByteArrayLiteral("{\n}\n");
    QString json;
    json.reserve(m_entries.size() * 260);
    json += u"{\n";
    // QMap iterates in ascending key order, and each entry's members are written alphabetically.
    // keepsPath is never written, so it does not survive a save.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const ArchiveIndexEntry& entry = it.value();
        json += u"    ";
        appendJsonString(json, it.key());
        json += u": {\n        \"date\": \"";
        json += ArchiveMarkdown::isoDate(entry.date);
        json += u"\",\n        \"durationMinutes\": ";
        json += QString::number(entry.durationMinutes);
        json += u",\n        \"hasSummary\": ";
        json += entry.hasSummary ? u"true" : u"false";
        json += u",\n        \"path\": ";
        appendJsonString(json, entry.path);
        json += u",\n        \"title\": ";
        appendJsonString(json, entry.title);
        // Only the last entry goes without a trailing comma.
        json += std::next(it) == m_entries.end() ? u"\n    }\n" : u"\n    },\n";
    }
    json += u"}\n";
    return json.toUtf8();
}

std::optional<QString> ArchiveIndex::save(const QString& filePath) const
{
    return replaceFileContents(filePath, encode());
}

std::optional<ArchiveIndexEntry> ArchiveIndex::entry(const QString& id) const
{
    const auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return it.value();
}

void ArchiveIndex::put(const QString& id, const ArchiveIndexEntry& entry)
{
    // An entry already held under the same identifier is replaced.
    m_entries.insert(id, entry);
}

std::optional<ArchiveIndexEntry> ArchiveIndex::take(const QString& id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return std::nullopt;
    // The entry is copied out before erase, which invalidates the iterator.
    ArchiveIndexEntry entry = it.value();
    m_entries.erase(it);
    return entry;
}
