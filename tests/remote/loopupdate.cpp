// Model updates on the loopback worker: commands 7 and 8.
#include "loopargs.h"

namespace loopsrv {

bool runupdatecall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  switch (call.cmd) {
    case 7:
      *hasreply = false;
      break;
    case 8: {
      if (!g.need(1)) break;
      TVKmodel *m = modelof(job, g.i(0));
      int st = m ? TVKupdatemodel(m) : 10003;
      keeperror(job, st);
      *reply = m ? msgof(8, modelcounts(m, st)) : msgof(8, std::vector<WireArg>(19, argint(st)));
      break;
    }
    default:
      *served = false;
      return true;
  }
  if (!g.why.empty()) *why = g.why;
  return g.why.empty();
}

}  // namespace loopsrv
