#pragma once
// Signing in to Box: the grant on port 3113, then the user's "id" and "login"
// (CSServiceSignInRequest over CSBoxService).

#include "cloud/box/CSBoxService.h"
#include "cloud/box/CSBoxUserInfoRequest.h"
#include "cloud/requests/CSServiceSignInRequest.h"

namespace qv {

class CSBoxAuthRequest final : public CSServiceSignInRequest<CSBoxService> {
};

} // namespace qv
