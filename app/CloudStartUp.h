#pragma once
// The cloud at start-up, before the source catalog is made: the account
// classes of the four services (registered once; calling again is harmless),
// then the catalog's cloud list, the sign-in pages and keychain items named
// after us, and the source page's rows for connected accounts. Each service
// reads its registration from CloudServiceSettings at every sign-in and
// refresh (empty unless the installation set one: no client id or secret is
// built in).

namespace qv::app {

void startCloudServices();
// At quit, after the accounts were saved: gives the keyring's writes up to a
// few seconds on the keychain thread, then records what they renamed. A
// keyring that does not answer costs the quit no more than that.
void finishCloudServices();

} // namespace qv::app
