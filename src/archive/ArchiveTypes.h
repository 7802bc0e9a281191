#pragma once

#include "archive/MeetingSnapshot.h"
#include "storage/ArchiveRecords.h"

#include <QString>
#include <optional>

// What the archive tells the person of its own accord, once for each thing it says.
struct ArchiveNotice
{
    enum class Kind {
        // A file of the meeting's is no longer what Quillet wrote there (edited outside
        // Quillet): it is left as it is, and the meeting is written to `writtenTo`, or, when
        // that is empty, the meeting was deleted.
        fileLeft,
        // "index.json" could not be written: `reason` says why. The meetings' files are written
        // all the same.
        indexUnwritable,
        // "index.json" is written again after it could not be.
        indexWritten,
    };

    Kind kind = Kind::fileLeft;
    // Paths relative to the notes folder.
    QString left;
    QString title;
    QString writtenTo;
    QString reason;

    bool operator==(const ArchiveNotice&) const = default;
};

// A meeting the import read from a file of the folder the archive writes: the file it came
// from, relative to the folder, and the fingerprint of its bytes when Quillet's rendering of
// the imported meeting gives them back exactly (the file is then Quillet's to write again;
// otherwise it is the person's). A snapshot without transcript and chat is enough: only what
// the index shows is read from it.
struct ArchiveImportedFile
{
    MeetingSnapshot meeting;
    QString path;
    std::optional<ArchiveFingerprint> quillets;
};
