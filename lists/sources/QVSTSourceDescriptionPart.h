#pragma once
// The left and middle of every source row state: the source's icon with a
// read-only badge, its name on the upper line and, on the lower line, its
// capacity followed by a description. A source in error is drawn faded.

#include "engine/items/SizeFormatter.h"
#include "lists/sources/QVSTItemStatePart.h"

#include <QImage>

#include <optional>

namespace qv {

class QVSTSourceDescriptionPart final : public QVSTDrawnPart {
public:
    enum AccessType : uint64_t { AccessNormal = 0, AccessReadOnly = 1, AccessRestricted = 2 };

    explicit QVSTSourceDescriptionPart(QVSTItemStatePartContext* context);

    const QImage& icon() const { return icon_; }
    void setIcon(const QImage& icon);
    uint64_t accessType() const { return accessType_; }
    void setAccessType(uint64_t type);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    const QString& sourceDescription() const { return sourceDescription_; }
    void setSourceDescription(const QString& description);
    bool error() const { return error_; }
    void setError(bool error);
    std::optional<uint64_t> capacityBytes() const { return capacityBytes_; }
    void setCapacityBytes(std::optional<uint64_t> bytes);
    // Everything but the error flag.
    void copyDataFrom(const QVSTSourceDescriptionPart& other);

    // "∞" for a capacity of 0, nothing without a capacity.
    QString capacityString() const;
protected:
    void draw(QPainter& painter, const QVSTTableViewStyles& styles) override;

private:
    void drawIcon(QPainter& painter, const QVSTTableViewStyles& s);
    void drawTexts(QPainter& painter, const QVSTTableViewStyles& s);

    std::optional<SizeFormatter> capacityBytesFormatter_;
    bool error_ = false;
    QImage icon_;
    uint64_t accessType_ = AccessNormal;
    QString name_;
    QString sourceDescription_;
    std::optional<uint64_t> capacityBytes_;
};

} // namespace qv
