#pragma once
// The four pages the browser shows at the end of a cloud sign-in: success,
// error (the server's reason shown as text, and a mail link carrying it
// when a support address is set),
// unidentified request (a stale or unknown sign-in), and missing permissions
// (with a link back one step in the browser's history). Texts come from the
// table "SourcePageView"; the frame and style sheet are fixed.

#include "cloud/oauth/CloudAuthAppInfo.h"
#include "cloud/oauth/OA2HtmlGeneratorProtocol.h"

#include <memory>

namespace qv {

class CloudAuthHtmlGenerator final : public OA2HtmlGeneratorProtocol {
public:
    explicit CloudAuthHtmlGenerator(std::shared_ptr<const CloudAuthAppInfo> appInfo);

    QString generateSuccessMessageForCloudName(const QString& cloudName) const override;
    QString generateErrorMessageForCloudName(const QString& cloudName, const QString& errorMessage,
                                             const QString& errorCode, const QString& errorUri) const override;
    QString generateUnidentifiedRequestErrorMessageForCloudName(const QString& cloudName) const override;
    QString generateScopeErrorForCloudName(const QString& cloudName) const override;

    static const QString& styleSheet();
    // Ampersand, angle brackets, quote and apostrophe as XML entities.
    static QString escapeXml(const QString& text);

private:
    // "mailto:" target: the support address, "?", and the subject (and body).
    QString mailTarget(const QString& cloudName, const QString* body) const;
    // "Please try again", with the mail link when a support address is set.
    QString tryAgainParagraph(const QString& cloudName, const QString* body) const;

    std::shared_ptr<const CloudAuthAppInfo> appInfo_;
};

} // namespace qv
