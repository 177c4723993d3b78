#pragma once
// Removable media on Linux: the mounted file systems whose disk the kernel marks
// removable or which hang on a USB or IEEE 1394 bus. Everything is read from
// <fsRoot>/proc/mounts and <fsRoot>/sys so that tests can build a fake root.

#include <QString>
#include <QStringList>

// Mount points (each with a trailing "/"), sorted, without repetitions.
QStringList RemovableMountPoints(const QString& fsRoot = QStringLiteral("/"));
// True when the file system mounted at `mountRoot` lives on a disk attached over
// USB or IEEE 1394; false when it is not mounted or its device is unknown.
bool IsExternalBusDrive(const QString& mountRoot, const QString& fsRoot = QStringLiteral("/"));
