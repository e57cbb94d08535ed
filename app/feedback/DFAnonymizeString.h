#pragma once
// Texts that leave the machine (crash reports, feedback, system profiles) go
// through here first: the user's home folder, names and host name, network
// hardware addresses and serial numbers are replaced by neutral markers.
// The folder after /home, /var/home, /media and /run/media is a user's name:
// "<user name>" for ours, "<other user>" for anyone else's. Names elsewhere
// are replaced as whole words only (case ignored), and never inside an
// absolute path: a login "dev" must leave /dev/sda alone.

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
