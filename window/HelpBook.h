#pragma once
// The help pages that travel with the application: local HTML in
// <bin>/../share/quorvanta/help (build/share/quorvanta/help in the build
// tree, share/quorvanta/help when installed), one anchor per topic in
// index.html, and the home, terms and privacy pages beside it. Help opens
// only http and https addresses, or a file:// URL whose canonical path lies
// inside that folder, through the desktop's handler; a help address never
// starts a program. What cannot be opened is told in an alert.

#include <QString>
#include <QUrl>

#include <string>

namespace qv::window {

class HelpBook {
public:
    enum class Result { Opened, NoHelpFolder, Refused, NoHandler };

    // The installed folder, canonical; empty when it is not there.
    static QString folder();
    // Where it is looked for (the alert names it).
    static QString expectedFolder();
    // Tests point it elsewhere; empty: beside the program.
    static void setFolderOverride(const QString& folder);

    // index.html with the anchor of the subtopic, else of the topic.
    static QUrl topicURL(const std::string& topic, const std::string& subtopic);
    // A page of the folder ("home.html", "terms.html", "privacy.html").
    static QUrl pageURL(const char* page);

    // http, https, or a file URL inside folder().
    static bool mayOpen(const QUrl& url);
    // Opens the address, or shows why not.
    static Result open(const QUrl& url);
};

} // namespace qv::window
