// Model queries, derived models, files and child environments on the loopback worker.
#include "loopargs.h"

namespace loopsrv {

bool runquerycall(Job *, const WireMsg &, bool *served, bool *, WireMsg *, std::string *) {
  *served = false;
  return true;
}

}  // namespace loopsrv
