#pragma once
// The deletion of one Box item (a folder with its contents: "/2.0/folders/<id>?recursive=true", a file "/2.0/files/<id>"):
// CSServiceItemDeleteRequest over CSBoxService.

#include "cloud/box/CSBoxService.h"
#include "cloud/requests/CSServiceItemDeleteRequest.h"

namespace qv {

class CSBoxItemsDeleteRequest final : public CSServiceItemDeleteRequest<CSBoxService> {
public:
    using CSServiceItemDeleteRequest::CSServiceItemDeleteRequest;
};

using CSBoxItemsDeleteRequestDelegate = CSServiceItemDeleteRequestDelegate<CSBoxService>;

} // namespace qv
