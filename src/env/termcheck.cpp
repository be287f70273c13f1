// This build has no termination requests yet (no TVKterminate, no signal
// handler, no termination links), so no request can be pending. The limits
// module replaces both answers with its flags.
#include "env/termcheck.h"

namespace tvk {

int checkterminate(Env *) { return 0; }

int ownterminate(Env *) { return 0; }

}  // namespace tvk
