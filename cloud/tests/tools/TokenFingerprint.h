#pragma once
// A token named without being written: the start of its SHA-256 in hex, as
// qv-fake-cloud and qv-keyring-tokens print them, so that a run can match
// what the keyring holds with what the fake issued while no file holds a token.

#include <QCryptographicHash>
#include <QString>

namespace qv::test {

inline QString tokenFingerprint(const QString& token)
{
    if (token.isEmpty())
        return QStringLiteral("none");
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace qv::test
