#pragma once
// What the sign-in pages need of the application information: the product
// name and the support e-mail address. The application supplies its own; a
// fixed pair serves until then and in tests.

#include <QString>

namespace qv {

class CloudAuthAppInfo {
public:
    virtual ~CloudAuthAppInfo() = default;
    virtual QString productName() const = 0;
    virtual QString supportMail() const = 0;
};

class FixedCloudAuthAppInfo final : public CloudAuthAppInfo {
public:
    FixedCloudAuthAppInfo(QString productName, QString supportMail)
        : productName_(std::move(productName)), supportMail_(std::move(supportMail))
    {
    }
    QString productName() const override { return productName_; }
    QString supportMail() const override { return supportMail_; }

private:
    QString productName_;
    QString supportMail_;
};

} // namespace qv
