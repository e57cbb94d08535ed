#pragma once
// The pages the redirect listener answers the browser with, each a whole HTML
// document (sent as UTF-8, "text/html"). Absent values are null strings.

#include <QString>

namespace qv {

class OA2HtmlGeneratorProtocol {
public:
    virtual ~OA2HtmlGeneratorProtocol() = default;
    virtual QString generateSuccessMessageForCloudName(const QString& cloudName) const = 0;
    virtual QString generateErrorMessageForCloudName(const QString& cloudName, const QString& errorMessage,
                                                     const QString& errorCode, const QString& errorUri) const = 0;
    virtual QString generateUnidentifiedRequestErrorMessageForCloudName(const QString& cloudName) const = 0;
    virtual QString generateScopeErrorForCloudName(const QString& cloudName) const = 0;
};

} // namespace qv
