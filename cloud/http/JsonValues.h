#pragma once
// Typed reads of a parsed JSON reply. Services send numbers as numbers or as
// strings and leave fields out; every accessor takes any value (missing ones
// included) and answers a neutral value rather than failing.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv {

// A JSON boolean or number; a string equal to "true" without regard to case.
bool JsonBoolValue(const QJsonValue& value);
// A number, or the leading decimal digits of a string (0 when none). Strings
// are read to the full 64 bits ("18446744073709551615" exactly: services send
// large identifiers and byte counts as strings); out-of-range values saturate.
uint64_t JsonUInt64Value(const QJsonValue& value);
int64_t JsonIntegerValue(const QJsonValue& value);
// The value when it has the type, else nothing.
std::optional<QString> JsonStringValue(const QJsonValue& value);
std::optional<QJsonArray> JsonArrayValue(const QJsonValue& value);
std::optional<QJsonObject> JsonDictionaryValue(const QJsonValue& value);
// A reply for an error text or log line: objects and arrays as compact JSON,
// a string as it stands, anything else "(null)"; cut to its first
// kJsonDescriptionMaxLength characters (and "…") when longer.
inline constexpr qsizetype kJsonDescriptionMaxLength = 1024;
QString JsonDescribeValue(const QJsonValue& value);

} // namespace qv
