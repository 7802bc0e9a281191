/*
 * Runs the archive's launch steps in a fixed order: the import, the removals of deleted meetings'
 * files, the owed writes, then the recognition of an earlier store's files.
 */
#include "archive/ArchiveStart.h"

#include "archive/ArchiveQueue.h"
#include "archive/ArchiveRemovals.h"
#include "archive/MeetingArchiver.h"
#include "archive/MeetingImporter.h"

#include <QDir>
#include <QFileInfo>

namespace ArchiveStart {

void run(const Services& services)
{
    const auto same = [](const QString& a, const QString& b) {
        return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    };
    // Both paths are compared absolute and cleaned, so a relative or trailing-slash spelling of
    // the archive root still counts as the same folder.
    MeetingArchiver* folderArchive
        = same(services.importFolder, services.archiver.archiveRoot()) ? &services.archiver : nullptr;
    MeetingImporter::runIfNeeded(services.store, services.clock, services.importFolder, folderArchive);
    services.removals.run();
    services.queue.writeOwed();
    services.queue.adoptEarlierFiles();
}

} // namespace ArchiveStart
