#pragma once
// The cloud at start-up, before the source catalog is made: the catalog's
// cloud list, the sign-in pages and keychain items named after us, and each
// service's registration read from CloudServiceSettings (empty unless the
// user configured one: no client id or secret is built in), and the
// source page's rows for connected accounts.

namespace qv::app {

void startCloudServices();

} // namespace qv::app
