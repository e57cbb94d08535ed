#pragma once
// Whether a polkit authority answers on the system bus. pkexec ends with the
// same status (127) when polkit refused and when there was no polkit to ask;
// the answer to this tells the two apart, so the window can say which.

namespace qv {

// True when the system bus is reachable and the authority's name has an
// owner; also true when the bus could not be asked (then nothing is known,
// and the refusal's text stays). Blocks until the bus answers.
bool polkitAuthorityRuns();

} // namespace qv
