#pragma once

#include <QByteArray>
#include <QtGlobal>

// The size of a file's bytes and their BLAKE2b-256 hash: how the archive knows a file it wrote.
// A plain value, apart from the records that keep it, so that the archive's text code needs no
// database.
struct ArchiveFingerprint
{
    qint64 size = 0;
    QByteArray hash;

    bool operator==(const ArchiveFingerprint&) const = default;
};
