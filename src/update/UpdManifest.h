#pragma once
// Signed manifests of the update folder. The publisher signs, where the program
// is built, a list of every file of the update folder (name, size, SHA-256) and
// the program version it brings; the program and rdx-restart install nothing
// whose file is not in a manifest signed by a trusted key.
//
// The manifest ("manifest") is UTF-8 text with LF line ends:
//   RDX-UPDATE-MANIFEST 1
//   version 1.0.122
//   file <sha-256, 64 lower-case hex digits> <size in bytes> <bare file name>
//   ...
// The signature ("manifest.sig") is the base64 of the 64-byte Ed25519
// signature of the manifest's exact bytes, followed by a line end.
// Keys are exchanged as the base64 of the raw 32-byte Ed25519 public key; the
// private key is a PEM file (PKCS #8) that never leaves the publisher's machine.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

inline const QString kUpdManifest = QStringLiteral("manifest");
inline const QString kUpdManifestSig = QStringLiteral("manifest.sig");

struct TUpdFile {
  QString Name;        // bare file name in the update folder
  qint64 Size = 0;
  QByteArray Sha256;   // 64 lower-case hexadecimal digits
};

struct TUpdManifest {
  QString Version;     // major.minor.build, as the program compares versions
  QList<TUpdFile> Files;
  // The entry of a file, or null.
  const TUpdFile* Find(const QString& name) const;
};

// The manifest text of `m` (files in the order given).
QByteArray FormatUpdManifest(const TUpdManifest& m);
// Reads a manifest; anything but the format above (an unknown line, a name
// with a folder part, a repeated name, a bad digest or size, no version)
// refuses the whole text. False with the reason in `error`.
bool ParseUpdManifest(const QByteArray& text, TUpdManifest* out, QString* error);

// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
QByteArray FileSha256Hex(const QString& path);

// Makes a new key pair: the private key written to `privateKeyFile` (PEM, mode
// 0600; an existing file is never replaced) and the public key returned.
bool GenerateUpdKeyPair(const QString& privateKeyFile, QString* publicKeyBase64, QString* error);
// The public key of a private key file.
bool UpdPublicKeyOf(const QString& privateKeyFile, QString* publicKeyBase64, QString* error);
// Signs `manifest` with the private key of `privateKeyFile`; the base64 signature.
bool SignUpdManifest(const QByteArray& manifest, const QString& privateKeyFile, QByteArray* signatureBase64,
                     QString* error);
// True when `signatureBase64` is a signature of `manifest` by one of `keys`.
bool CheckUpdSignature(const QByteArray& manifest, const QByteArray& signatureBase64, const QStringList& keys,
                       QString* error);

// Writes "manifest" and "manifest.sig" into `folder`: every plain file of the
// folder except those two (no subfolders), with `version`. The two files
// appear whole (written beside and renamed). The signature is checked against
// the key's own public key before anything is written.
bool SignUpdateFolder(const QString& folder, const QString& version, const QString& privateKeyFile,
                      TUpdManifest* written, QString* error);

// The public keys an update may be signed with: the one given to the build
// (the CMake cache value RDX_UPDATE_PUBLIC_KEY, none by default) and those of
// the machine-wide settings value "UpdateKeys" of [General] (keys separated by
// ";", "," or spaces; the line is read as written, since Qt's INI reader would
// end it at the first ";"). The machine-wide file counts only when it and its folder are owned
// by root and writable by nobody else: a key the user could put there would
// let anyone who writes as the user sign updates. `notes` (optional) receives
// why a settings file was passed over.
QStringList TrustedUpdateKeys(QStringList* notes = nullptr);

// Checks a downloaded update before anything is installed: `folder` holds
// "manifest" and "manifest.sig" as downloaded and the files `names`; the
// signature must be by a trusted key and every named file must be in the
// manifest with its size and SHA-256. False with a message for the user in
// `error`; the manifest read is returned in `manifest` (also on a hash
// failure, for the log).
bool VerifyUpdateFolder(const QString& folder, const QStringList& names, TUpdManifest* manifest, QString* error);
// One file of `folder` against a manifest already checked: listed, with its
// size and SHA-256. The same refusals as VerifyUpdateFolder.
bool CheckUpdFile(const TUpdManifest& manifest, const QString& folder, const QString& name, QString* error);
