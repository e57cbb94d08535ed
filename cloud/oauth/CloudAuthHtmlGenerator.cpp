/*
 * Builds the complete HTML pages shown at the end of a sign-in: success, a reported error, a
 * request that could not be matched, and a missing scope. Each page joins the common head to its
 * own body and fills the placeholders from one argument list in a single call. Both general error
 * pages share a paragraph that offers a mail link to support, or a plain request to try again when
 * there is no address.
 */
#include "cloud/oauth/CloudAuthHtmlGenerator.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/HttpHelpers.h"
#include "cloud/oauth/OA2ResponseData.h"

namespace qv {

namespace {

QString text(const char* key)
{
    return cloudText("SourcePageView", key);
}

// Holds two placeholders, style sheet and title, so each page's argument list has to start with
// those two. The style sheet is passed as an argument, which keeps its own percent signs out of
// the format string.
const char* const kHead = "<html><head><meta charset='utf-8'><style>%@</style><title>%@</title></head><body>";

} // namespace

CloudAuthHtmlGenerator::CloudAuthHtmlGenerator(std::shared_ptr<const CloudAuthAppInfo> appInfo)
    : appInfo_(std::move(appInfo))
{
}

const QString& CloudAuthHtmlGenerator::styleSheet()
{
    // Built once and shared by reference between calls.
    static const QString style = QStringLiteral(
        "body{background: linear-gradient(30deg, #1d1d29 0%, #1d1d29 50%, #321834 100%);font:normal 300 20px "
        "'Helvetica Neue', Myriad Pro, Arial, sans-serif;color:#ffffff;} #msg{display:flex;width:100%;height:100%;"
        "max-width: 680px;margin:0 auto;flex-direction:column;align-items:center;justify-content:center;} p,h1 "
        "{text-align:center;line-height:1.5;margin:0;padding:0;} h1{padding-bottom:30px;font-size: 42px;"
        "font-weight: 300;} .err{opacity:50%;padding-top:15px;} a{color: #00bfff;transition:color .3s ease;"
        "text-decoration:none;} @media(any-hover: hover){a:hover{color:#76f3ff;}}");
    return style;
}

QString CloudAuthHtmlGenerator::escapeXml(const QString& value)
{
    QString escaped;
    // Reserves the unescaped length; the string grows past it if something has to be escaped.
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        // One pass over the input means that inserted entities are not escaped again: "a<b&c"
        // becomes "a&lt;b&amp;c".
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        // Needed because the mail link's href is enclosed in single quotes, and a raw one would
        // end the attribute early.
        case '\'': escaped += QLatin1String("&apos;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString CloudAuthHtmlGenerator::mailTarget(const QString& cloudName, const QString* body) const
{
    // The support address serves as the base of the URL and the subject and body as its query; the
    // "mailto:" prefix is added by the caller. A null body leaves that parameter out altogether,
    // unlike an empty one.
    HttpParams query;
    query.insert(QStringLiteral("subject"),
                 formatWithObjects(QStringLiteral("%@ %@ Error"), {appInfo_->productName(), cloudName}));
    if (body)
        query.insert(QStringLiteral("body"), *body);
    return HttpUrlStringWithQueryParams(appInfo_->supportMail(), query);
}

QString CloudAuthHtmlGenerator::tryAgainParagraph(const QString& cloudName, const QString* body) const
{
    // No address is built in: without one the page asks only to try again,
    // rather than offering a link to nobody.
    if (appInfo_->supportMail().isEmpty())
        return formatWithObjects(QStringLiteral("<p>%@</p>"), {text("Source_Auth_Error_TryAgain")});
    // The finished target is escaped as a whole, after the query has been built, since it goes
    // into an attribute. Escaping the parts earlier would put entities into the mail text itself.
    return formatWithObjects(QStringLiteral("<p>%@ <a href='mailto:%@'>%@</a>.</p>"),
                             {text("Source_Auth_Error_Line2"), escapeXml(mailTarget(cloudName, body)),
                              text("Source_Auth_Contact")});
}

QString CloudAuthHtmlGenerator::generateSuccessMessageForCloudName(const QString& cloudName) const
{
    const QString product = appInfo_->productName();
    return formatWithObjects(QLatin1String(kHead) +
                                 QStringLiteral("<div id='msg'><h1>%@</h1><p>%@</p><p>%@</p></div></body></html>\n"),
                             {styleSheet(), product, text("Source_Auth_Success"),
                              formatWithObjects(text("Source_Auth_Success_Line1"), {product, cloudName}),
                              formatWithObjects(text("Source_Auth_Success_Line2"), {product})});
}

QString CloudAuthHtmlGenerator::generateErrorMessageForCloudName(const QString& cloudName,
                                                                 const QString& errorMessage,
                                                                 const QString& errorCode,
                                                                 const QString& errorUri) const
{
    const QString product = appInfo_->productName();
    // Plain text for the mail, so it is not escaped here; tryAgainParagraph() escapes the whole
    // link. The code and URI appear only in this body: the page itself shows just the message, and
    // without a support address neither of them is shown.
    const QString body =
        formatWithObjects(QStringLiteral("Message: %@\nCode: %@\nURI: %@"),
                          {OA2DescribeOptional(errorMessage), OA2DescribeOptional(errorCode),
                           OA2DescribeOptional(errorUri)});
    // The bare placeholder between the paragraphs takes tryAgainParagraph(), which brings its own
    // p element. Arguments match placeholders by position, so a change to the markup needs the
    // same change in the list.
    return formatWithObjects(
        QLatin1String(kHead) + QStringLiteral("<div id='msg'><h1>%@</h1><p>%@</p>%@"
                                              "<p class='err'>%@</p></div></body></html>\n"),
        {styleSheet(), product, text("Source_Auth_Error"),
         formatWithObjects(text("Source_Auth_Error_Line1"), {product, cloudName}), tryAgainParagraph(cloudName, &body),
         formatWithObjects(QStringLiteral("%@ %@"), {text("Source_Auth_Error_Reason"), escapeXml(errorMessage)})});
}

QString CloudAuthHtmlGenerator::generateUnidentifiedRequestErrorMessageForCloudName(const QString& cloudName) const
{
    const QString product = appInfo_->productName();
    // There is no error detail to pass on here, so the mail link carries only a subject.
    return formatWithObjects(
        QLatin1String(kHead) + QStringLiteral("<div id='msg'><h1>%@</h1><p>%@</p><p>%@</p>%@</div></body></html>\n"),
        {styleSheet(), product, text("Source_Auth_Error"),
         formatWithObjects(text("Source_Auth_Error_Line1"), {product, cloudName}), text("Source_Auth_Error_Timeout"),
         tryAgainParagraph(cloudName, nullptr)});
}

QString CloudAuthHtmlGenerator::generateScopeErrorForCloudName(const QString& cloudName) const
{
    const QString product = appInfo_->productName();
    // The remedy is to go back and grant access, so this page links to the previous browser page
    // and has no support paragraph.
    return formatWithObjects(
        QLatin1String(kHead) + QStringLiteral("<div id='msg'><h1>%@</h1><p>%@</p><br/><p>"
                                              "<a href='javascript:history.back()'>%@</a></p></div></body></html>\n"),
        {styleSheet(), product, text("Source_Auth_Scope_Error"),
         formatWithObjects(text("Source_Auth_Scope_Error_Line"), {product, cloudName}),
         text("Source_Auth_Scope_Error_Back")});
}

} // namespace qv
