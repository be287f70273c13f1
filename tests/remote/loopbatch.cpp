// The batch and storage routes of the loopback cluster manager.
#include "loopserver.h"

namespace loopsrv {

bool Server::routebatch(LoggedRequest &, Reply *) { return false; }

}  // namespace loopsrv
