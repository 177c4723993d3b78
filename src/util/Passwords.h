#pragma once
// Scrambling of the passwords the program keeps: the default password in the
// settings store and the users' passwords in the database.

#include <QString>

// Default-password scrambling. The key is the computer name; when it cannot be
// read, a fixed key (the same one that protects the stored user passwords).
QString ScrambleKey();
QString ScramblePassword(const QString& password, const QString& key);
QString UnscramblePassword(const QString& scrambled, const QString& key);
// The fixed seven-character key.
QString FixedScrambleKey();
// The form in which a user's password is stored and compared: empty when the
// password equals the user name; otherwise the password scrambled with the
// fixed key, in Base64 with its last two characters removed (always two). The
// form is never decoded.
QString UserPasswordForm(const QString& userName, const QString& password);
