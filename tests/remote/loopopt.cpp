// Optimize-type calls on the loopback worker.
#include "loopargs.h"

namespace loopsrv {

bool runoptcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  switch (call.cmd) {
    case 9: {
      if (!g.need(2)) break;
      TVKmodel *m = modelof(job, g.i(0));
      int st = m ? TVKoptimize(m) : 10003;
      keeperror(job, st);
      *reply = msgof(9, {argint(st)});
      break;
    }
    case 30:
      *hasreply = false;
      break;
    default:
      *served = false;
      return true;
  }
  if (!g.why.empty()) *why = g.why;
  return g.why.empty();
}

}  // namespace loopsrv
