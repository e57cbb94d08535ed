#pragma once
// The bytes of one Box file ("/2.0/files/<id>/content"; the service redirects to its
// download host, see CSContentDownloadRequest): CSServiceContentRequest over
// CSBoxService.

#include "cloud/box/CSBoxService.h"
#include "cloud/requests/CSServiceContentRequest.h"

namespace qv {

class CSBoxFileContentRequest final : public CSServiceContentRequest<CSBoxService> {
public:
    using CSServiceContentRequest::CSServiceContentRequest;
};

using CSBoxFileContentRequestDelegate = CSServiceContentRequestDelegate<CSBoxService>;

} // namespace qv
