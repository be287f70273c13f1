// Node, cut and search-state transfer of distributed MIP on the loopback worker.
#include "loopargs.h"

namespace loopsrv {

bool rundistcall(Job *, const WireMsg &, bool *served, bool *, WireMsg *, std::string *) {
  *served = false;
  return true;
}

}  // namespace loopsrv
