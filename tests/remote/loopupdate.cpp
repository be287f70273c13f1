// Model updates on the loopback worker: command 7 begins rebuilding the
// pending changes of a model, the change records 100 to 150 go into them
// and command 8 applies them and answers the model's counts.
#include "loopargs.h"
#include "remote/callargs.h"
#include "remote/commands.h"

namespace loopsrv {

namespace {

// The call's arguments as the library's argument record, pointing into
// the message.
tvk::CallArgs callargsof(const WireMsg &call) {
  tvk::CallArgs a{};
  for (const WireArg &w : call.args) {
    if (a.numargs >= tvk::MAXCALLARGS) break;
    tvk::CallSlot &s = a.arg[a.numargs++];
    s.type = w.code;
    s.count = w.count;
    s.data = w.data.empty() ? nullptr : w.data.data();
  }
  return a;
}

tvk::Model *internal(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m); }

// Drops a rebuild that a new command 7 or the model's end interrupts.
void dropupdate(Job *job) {
  if (!job->updating) return;
  if (TVKmodel *m = modelof(job, job->updating)) tvk::endupdatereplay(internal(m), &job->replay, 0);
  job->updating = 0;
}

}  // namespace

bool runupdatecall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  if (tvk::ischangerecord(call.cmd)) {
    *hasreply = false;
    job->changerecords.push_back(call);
    TVKmodel *m = modelof(job, job->updating);
    if (!m) return true;
    if (job->updatefailure) return true;
    tvk::CallArgs a = callargsof(call);
    job->updatefailure = tvk::replaychangerecord(internal(m), &job->replay, call.cmd, &a);
    keeperror(job, job->updatefailure);
    return true;
  }
  switch (call.cmd) {
    case 7: {
      *hasreply = false;
      if (!g.need(1)) break;
      int id = g.i(0);
      if (!g.why.empty()) break;
      dropupdate(job);
      job->changerecords.clear();
      job->updatefailure = 0;
      TVKmodel *m = modelof(job, id);
      if (!m) break;
      job->updatefailure = tvk::beginupdatereplay(internal(m), 0, &job->replay);
      job->updating = id;
      break;
    }
    case 8: {
      if (!g.need(1)) break;
      int id = g.i(0);
      TVKmodel *m = modelof(job, id);
      int st = 10003;
      if (m && job->updating == id) {
        st = job->updatefailure;
        int rc = tvk::endupdatereplay(internal(m), &job->replay, st ? 0 : 1);
        if (!st) st = rc;
        job->updating = 0;
      } else if (m) {
        st = TVKupdatemodel(m);
      }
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
