#pragma once
// Signing in to OneDrive: the grant on port 3114, then the user's "id" and "userPrincipalName"
// (CSServiceSignInRequest over CSOneDriveService).

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/onedrive/CSOneDriveUserInfoRequest.h"
#include "cloud/requests/CSServiceSignInRequest.h"

namespace qv {

class CSOneDriveAuthRequest final : public CSServiceSignInRequest<CSOneDriveService> {
};

} // namespace qv
