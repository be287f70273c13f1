// Child environments on the loopback worker: the concurrent and
// multi-objective environments of a model, the tuning and tune-ignore
// environments of an environment, each given an env id of its own so that
// the client's parameter changes on its counterpart reach it, and the
// discard of each family.
#include "env/env.h"
#include "loopargs.h"

namespace loopsrv {

namespace {

// The reply of a child request: status and the child's env id.
void childreply(Job *job, int cmd, TVKenv *child, int envid, WireMsg *reply) {
  if (!child) {
    job->lasterror = "No such child environment";
    *reply = msgof(cmd, {argint(10003), argint(0)});
    return;
  }
  // An existing child keeps the id it was given first.
  for (auto &kv : job->envs)
    if (kv.second == child) {
      *reply = msgof(cmd, {argint(0), argint(kv.first)});
      return;
    }
  job->envs[envid] = child;
  *reply = msgof(cmd, {argint(0), argint(envid)});
}

// Forgets the ids of a family the worker is about to discard.
void forgetfamily(Job *job, TVKenv **members, int count) {
  for (int k = 0; k < count; ++k) {
    TVKenv *e = members[k];
    if (e) forgetenvs(job, [e](TVKenv *x) { return x == e; });
  }
}

TVKenv **asenvs(tvk::Env **list) { return reinterpret_cast<TVKenv **>(list); }

}  // namespace

bool runenvcall(Job *job, const WireMsg &call, int envid, bool *served, bool *hasreply, WireMsg *reply,
                std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  switch (call.cmd) {
    case 34:
    case 60: {
      if (!g.need(2)) break;
      TVKmodel *m = modelof(job, g.i(0));
      int i = g.i(1);
      TVKenv *child = nullptr;
      if (m) child = call.cmd == 34 ? TVKgetconcurrentenv(m, i) : TVKgetmultiobjenv(m, i);
      childreply(job, call.cmd, child, envid, reply);
      break;
    }
    case 35:
    case 61: {
      if (!g.need(1)) break;
      if (TVKmodel *m = modelof(job, g.i(0))) {
        auto *mm = reinterpret_cast<tvk::Model *>(m);
        if (call.cmd == 35) {
          forgetfamily(job, asenvs(mm->concurrentenvs), mm->numconcurrentenvs);
          TVKdiscardconcurrentenvs(m);
        } else {
          forgetfamily(job, asenvs(mm->multiobjenvs), mm->nummultiobjenvs);
          TVKdiscardmultiobjenvs(m);
        }
      }
      *reply = msgof(call.cmd, {});
      break;
    }
    case 71:
    case 82: {
      if (!g.need(2)) break;
      TVKenv *owner = envof(job, g.i(0));
      int i = g.i(1);
      TVKenv *child = nullptr;
      if (owner && i >= 0) {
        auto *e = reinterpret_cast<tvk::Env *>(owner);
        child = call.cmd == 71 ? TVKgettuneenv(owner, i) : reinterpret_cast<TVKenv *>(tvk::gettuneignoreenv(e, i));
      }
      childreply(job, call.cmd, child, envid, reply);
      break;
    }
    case 72: {
      if (!g.need(1)) break;
      if (TVKenv *owner = envof(job, g.i(0))) {
        auto *e = reinterpret_cast<tvk::Env *>(owner);
        forgetfamily(job, asenvs(e->tuneenvs), e->numtuneenvs);
        forgetfamily(job, asenvs(e->tuneignoreenvs), e->numtuneignoreenvs);
        TVKdiscardtuneenvs(owner);
      }
      *reply = msgof(72, {});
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
