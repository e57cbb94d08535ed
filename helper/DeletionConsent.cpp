/*
 * Decides, as a waiting deletion starts, whether it may still go ahead.
 */
#include "helper/DeletionConsent.h"

#include "platform/core/Log.h"

namespace qv {

bool DeletionConsent::standsAsItBegins(const std::string& path) const
{
    // Emptiness is tested first because calling an empty std::function throws.
    if (!stillStands || stillStands())
        return true;
    QV_LOG("Helper refused to delete %s: a later deletion question was not answered yes", path.c_str());
    return false;
}

} // namespace qv
