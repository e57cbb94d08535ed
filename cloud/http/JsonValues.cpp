/*
 * Reads loosely typed JSON values as C++ flags, numbers, strings and containers without raising
 * errors. The two integer readers try a number, then a string, then a boolean, and fall back to 0;
 * both pass strings to one template scanner that clamps to the target type's range. The string,
 * array and object readers convert nothing and answer an empty optional on a type mismatch.
 */
#include "cloud/http/JsonValues.h"

#include <QJsonDocument>

#include <limits>

namespace qv {

namespace {

// Leading decimal digits after optional blanks and a sign; saturates rather
// than wrapping.
template <typename T>
T scanLeadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // A minus sign on an unsigned target gives 0 at once, so "-5" reads as 0 instead of wrapping
    // to a huge number.
    if constexpr (std::is_unsigned_v<T>) {
        if (negative)
            return 0;
    }
    using Wide = unsigned __int128;
    Wide magnitude = 0;
    // The negative range reaches one further: for int64_t the limit is 9223372036854775807 without
    // a minus sign and 9223372036854775808 with one.
    const Wide limit = negative ? Wide(std::numeric_limits<T>::max()) + 1 : Wide(std::numeric_limits<T>::max());
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Clamping after each digit keeps magnitude below 2^64, so the next multiplication by 10
        // fits in 128 bits however long the digit run is.
        magnitude = magnitude * 10 + Wide(text[i].unicode() - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    // Going through magnitude - 1 avoids converting 2^63 to a signed type: the limit gives -(2^63
    // - 1) - 1, the minimum itself. Zero is split off because magnitude - 1 would wrap.
    if (negative)
        return magnitude == 0 ? T(0) : T(-T(magnitude - 1) - 1);
    return T(magnitude);
}

} // namespace

bool JsonBoolValue(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString())
        return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

uint64_t JsonUInt64Value(const QJsonValue& value)
{
    if (value.isDouble()) {
        // QJsonValue keeps integers that fit in 64 signed bits exactly; larger
        // ones arrive as doubles.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong() < 0 ? 0 : uint64_t(variant.toLongLong());
        const double d = value.toDouble();
        // Written as a negation so that NaN, which fails the comparison, also gives 0.
        if (!(d > 0))
            return 0;
        // As a double this literal rounds to 2^64, so only smaller values reach the cast, which
        // would otherwise be undefined. The cast drops the fraction: 1.9 gives 1.
        if (d >= 18446744073709551615.0)
            return std::numeric_limits<uint64_t>::max();
        return uint64_t(d);
    }
    if (value.isString())
        return scanLeadingInteger<uint64_t>(value.toString());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

int64_t JsonIntegerValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong();
        const double d = value.toDouble();
        if (d != d)
            return 0;
        // This literal rounds to 2^63, so the cast below never sees a value that int64_t cannot
        // hold.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return int64_t(d);
    }
    if (value.isString())
        return scanLeadingInteger<int64_t>(value.toString());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

std::optional<QString> JsonStringValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

std::optional<QJsonArray> JsonArrayValue(const QJsonValue& value)
{
    if (value.isArray())
        return value.toArray();
    return std::nullopt;
}

std::optional<QJsonObject> JsonDictionaryValue(const QJsonValue& value)
{
    if (value.isObject())
        return value.toObject();
    return std::nullopt;
}

QString JsonDescribeValue(const QJsonValue& value)
{
    QString text;
    if (value.isArray())
        text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    else if (value.isObject())
        text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    else if (value.isString())
        text = value.toString();
    else
        return QStringLiteral("(null)");
    // Error texts and log lines quote a reply, never all of a large one.
    if (text.size() > kJsonDescriptionMaxLength)
        text = text.left(kJsonDescriptionMaxLength) + QStringLiteral("…");
    return text;
}

} // namespace qv
