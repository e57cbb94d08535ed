#pragma once
// Texts that leave the machine (crash reports, feedback, system profiles) go
// through here first: the user's home folder, names and host name, network
// hardware addresses and serial numbers are replaced by neutral markers.

#include <QString>

namespace qv {

struct DFUserIdentity {
    QString homePath;
    QString fullName;
    QString shortName;
    QString hostName;

    // The user running this process.
    static DFUserIdentity current();
};

// Null stays null.
QString DFAnonymizeString(const QString& text);
QString DFAnonymizeString(const QString& text, const DFUserIdentity& identity);

} // namespace qv
