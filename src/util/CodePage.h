#pragma once
// Single-byte code pages of files for outside receivers and peers: windows-1251
// (the "ANSI" code page of Russian Windows) and cp866 (its "OEM" code page).
// Characters that a code page cannot hold become "?".

#include <QByteArray>
#include <QString>

QByteArray ToCp1251(const QString& text);
QString FromCp1251(const QByteArray& bytes);
QByteArray ToCp866(const QString& text);
QString FromCp866(const QByteArray& bytes);
