/*
 * Stateless checks on typed text; the address test looks at its shape alone.
 */
#include "app/feedback/DFValidation.h"

#include <QRegularExpression>

namespace qv {

bool DFStringIsBlank(const QString& text)
{
    // Just these four count as blank; a no-break space is already text.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    return true;
}

bool DFIsValidEmailAddress(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Accents are dropped: decomposed, then without their combining marks.
    QString plain;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            plain += c;
    static const QRegularExpression pattern(
        QStringLiteral("^([-a-z0-9._+])+@([a-z0-9])(([a-z0-9._-])*([a-z0-9]))*(\\.([a-z0-9])([a-z0-9_-])*([a-z0-9]))+$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(plain).hasMatch();
}

} // namespace qv
