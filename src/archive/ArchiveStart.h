#pragma once

#include <QString>

class ArchiveQueue;
class ArchiveRemovals;
class Clock;
class MeetingArchiver;
class ModelContext;

// The archive's part of a launch, in one place and in this order:
// 1. an empty store is rebuilt from the notes folder (`importFolder`), each meeting's record
//    naming the file it came from when the archive writes that folder, so that nothing after it
//    writes a second file of the meeting;
// 2. the files of meetings this store deleted go, by the store's record of them (a process
//    ended before the archive caught up);
// 3. the writes an earlier run left owed are made;
// 4. a store from before the archive's records has its files recognised, once.
// The back-fill of what the archive lacks is not here: it follows each show of the main window.
namespace ArchiveStart {

struct Services
{
    ModelContext& store;
    MeetingArchiver& archiver;
    ArchiveQueue& queue;
    ArchiveRemovals& removals;
    const Clock& clock;
    QString importFolder;
};

void run(const Services& services);

} // namespace ArchiveStart
