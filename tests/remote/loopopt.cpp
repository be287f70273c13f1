// Optimize-type calls on the loopback worker. An optimize (9), IIS (11),
// feasibility relaxation (12) or tuning run (39) runs on a thread of its own while the server
// keeps serving: its log lines stream to the client as event 1001, the
// progress the client's event mask asks for as events 1002-1011, then the
// final reply. The client's requests during the run (30, 31, 62, 64, 77,
// 80) reach it: 30 at once, the others through the worker's callback.
// The results of a tuning run are read back with 36, 37 and 42. A test
// may hold a run until its requests have arrived (loophold.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "env/env.h"
#include "env/limits.h"
#include "env/param.h"
#include "loopargs.h"
#include "loophold.h"
#include "tune/tune.h"

namespace loopsrv {

struct Solve {
  Job *job = nullptr;
  TVKmodel *m = nullptr;
  int cmd = 0;
  int mask = 0;
  int relaxtype = 0, minrelax = 0;
  std::vector<double> lbpen, ubpen, rhspen;
  TVKenv *tuneenv = nullptr;            // a tuning run: its environment and models
  std::vector<TVKmodel *> tunemodels;
  std::thread th;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  // A terminate request (30) has arrived. The run may not have begun yet,
  // and the start of an optimize clears the flag that TVKterminate sets, so
  // the worker's callback asks again until the run ends.
  std::atomic<bool> termreq{false};
  std::mutex rq;  // guards requests
  std::condition_variable arrived;
  std::deque<WireMsg> requests;
  std::vector<int> received;  // the command of every request of the run, in arrival order
  Hold hold;                      // the hold in force when the run started
  std::atomic<bool> armed{false};  // its callbacks wait
  std::atomic<bool> released{false};  // the hold has waited once: it is over
  double work = 0;
};

namespace {

thread_local Solve *solving = nullptr;

void stoprun(Solve *s);

// The hold and the record of applied requests (loophold.h).
std::mutex hookmu;
Hold hold;
std::vector<AppliedRequest> applied;

void noteapplied(int cmd, int where, int status, std::string detail) {
  std::lock_guard<std::mutex> g(hookmu);
  applied.push_back(AppliedRequest{cmd, where, status, std::move(detail)});
}

// Where codes at which a callback may change parameters.
bool takesparams(int where) { return where != 0 && where != 6 && where != 9; }

// Queues a message for the client's next poll. The server thread may hold
// its mutex while it waits for this thread to end, so the lock is only
// tried; a run being stopped drops what it cannot deliver.
void deliver(Solve *s, WireMsg msg) {
  for (;;) {
    if (s->job->mu->try_lock()) {
      s->job->pending.push_back(std::move(msg));
      s->job->mu->unlock();
      return;
    }
    if (s->stop.load()) return;
    std::this_thread::yield();
  }
}

int logline(char *msg, void *data) {
  Solve *s = static_cast<Solve *>(data);
  // Lines the server thread prints (parameter echoes) are not the run's.
  if (solving != s) return 0;
  deliver(s, msgof(1001, {argdbl(s->work), argdbl(0.0), argdbl(0.0), argstr(msg)}));
  return 0;
}

// What codes of each event in value order; 0 is the work value, and a
// negative code is an int value.
struct EventSpec {
  int where;
  int event;
  std::vector<int> what;
};

const std::vector<EventSpec> &eventspecs() {
  static const std::vector<EventSpec> specs = {
      {3, 1002, {3000, 3001, 3507, 3500, 6004, 6005, 3002, -3003, -3004, 3005, 3502, 3006, 3501, -3503, 3504, -3505,
                 -3506, -3008, -3007}},
      {2, 1003, {0, 6004, 6005, 2000, 2001, 2002, 2003, -2004}},
      {7, 1004, {0, 6004, 6005, -7001, 7002, 7003, 7004, 7005, 7006}},
      {4, 1005, {4002, 4003, 4004, 4502, 4501, 6004, 6005, 4005, -4006, -4008, -4007, -4500}},
      {0, 1006, {}},
      {8, 1007, {0, 6004, 6005, -8001, -8002, 8004, 8005, 8006, -8007, 8008, 8009, 8010, 8011, 8012}},
      {9, 1008, {0, 6004, 6005}},
      {10, 1009, {0, 6004, 6005, 10001, 10002, 10003, 10004, 10005, 10006}},
      {11, 1010, {0, 6004, 6005, -11001, 11002, 11003, 11004, 11005}},
      {1, 1011, {0, 6004, 6005, -1000, -1001, -1002, -1003, -1004}},
  };
  return specs;
}

// One callback value in the width the event carries; 0 when the query fails.
WireArg value(void *cbdata, int where, int code) {
  int what = code < 0 ? -code : (code == 0 ? 6003 : code);
  int type = 0, size = 0;
  TVKgetcbwhatinfo(nullptr, what, &type, &size);
  double d = 0;
  int32_t i = 0;
  if (type == 1) {
    if (TVKcbget(cbdata, where, what, &i)) i = 0;
    d = i;
  } else if (TVKcbget(cbdata, where, what, &d)) {
    d = 0;
  }
  if (code < 0) return argint(type == 1 ? i : static_cast<int32_t>(d));
  return argdbl(d);
}

WireMsg eventof(TVKmodel *m, void *cbdata, const EventSpec &e) {
  WireMsg msg = msgof(e.event, {});
  for (int code : e.what) msg.args.push_back(value(cbdata, e.where, code));
  if (e.event == 1005) {
    int n = intattr(m, "NumVars");
    std::vector<double> x(static_cast<size_t>(n));
    if (n > 0 && TVKcbget(cbdata, 4, 4001, x.data())) x.assign(x.size(), 0.0);
    msg.args.push_back(argdbls(x));
  } else if (e.event == 1008) {
    int32_t v[6] = {};
    for (int k = 0; k < 6; ++k) TVKcbget(cbdata, 9, 9001 + k, &v[k]);
    msg.args.push_back(argints({v[0], v[3], v[1], v[4], v[2], v[5]}));
  }
  return msg;
}

// Applies one lazy-constraint batch of command 64; the status of the first
// constraint the callback refused, else 0.
int applylazy(void *cbdata, const WireMsg &r) {
  if (r.args.size() < 8) return -1;
  int32_t count = 0;
  getint(r.args[1], &count);
  std::vector<int64_t> beg = getint64s(r.args[3]);
  std::vector<int32_t> ind = getints(r.args[4]);
  std::vector<double> val = getdbls(r.args[5]);
  std::vector<double> rhs = getdbls(r.args[7]);
  const WireArg &sense = r.args[6];
  if (count <= 0 || beg.size() != static_cast<size_t>(count) + 1 || rhs.size() != static_cast<size_t>(count) ||
      sense.data.size() != static_cast<size_t>(count))
    return -1;
  int first = 0;
  for (int32_t k = 0; k < count; ++k) {
    int64_t b = beg[k], e = beg[k + 1];
    if (b < 0 || e < b || static_cast<size_t>(e) > ind.size() || ind.size() != val.size()) return -1;
    int rc = TVKcblazy(cbdata, static_cast<int>(e - b), ind.data() + b, val.data() + b,
                       static_cast<char>(sense.data[k]), rhs[k]);
    if (rc && !first) first = rc;
  }
  return first;
}

std::string valuesof(const std::vector<double> &x) {
  std::string out;
  for (double v : x) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

// Applies the client's queued requests that fit this callback; a parameter
// change, lazy batch or solution waits for a where code that takes it (a
// parameter change made at a polling, message or IIS call is refused), and
// the commands of a hold wait for its callback.
void applyrequests(Solve *s, void *cbdata, int where) {
  std::deque<WireMsg> now, later;
  {
    std::lock_guard<std::mutex> g(s->rq);
    now.swap(s->requests);
  }
  bool held = !s->hold.commands.empty() && !s->released.load();
  auto isheld = [s](int cmd) {
    return std::find(s->hold.commands.begin(), s->hold.commands.end(), cmd) != s->hold.commands.end();
  };
  bool rows = where == 4 || where == 5;
  for (WireMsg &r : now) {
    if (held && isheld(r.cmd)) {
      later.push_back(std::move(r));
      continue;
    }
    Args g{r.args, r.cmd, {}};
    switch (r.cmd) {
      case 31: {
        if (!takesparams(where)) {
          later.push_back(std::move(r));
          break;
        }
        std::string name = g.s(1), value = g.s(2);
        noteapplied(31, where, TVKcbsetparam(cbdata, name.c_str(), value.c_str()), name + "=" + value);
        break;
      }
      case 62: {
        int obj = g.i(1);
        noteapplied(62, where, TVKcbstoponemultiobj(s->m, cbdata, obj), std::to_string(obj));
        break;
      }
      case 77: noteapplied(77, where, TVKcbproceed(cbdata), ""); break;
      case 64:
        if (rows) noteapplied(64, where, applylazy(cbdata, r), "");
        else later.push_back(std::move(r));
        break;
      case 80: {
        if (where != 3 && where != 4 && where != 5) {
          later.push_back(std::move(r));
          break;
        }
        std::vector<double> x = r.args.empty() ? std::vector<double>{} : getdbls(r.args[0]);
        if (!x.empty()) noteapplied(80, where, TVKcbsolution(cbdata, x.data(), nullptr), valuesof(x));
        break;
      }
      default: break;
    }
  }
  if (!later.empty()) {
    std::lock_guard<std::mutex> g(s->rq);
    for (auto it = later.rbegin(); it != later.rend(); ++it) s->requests.push_front(std::move(*it));
  }
}

// The hold of the run: at its callback, once armed, waits until every held
// command has arrived (or the run is being stopped) and ends; true when
// the requests are then to be applied.
bool holdhere(Solve *s, int where) {
  if (!s->armed.load() || s->released.load() || where != s->hold.where || s->hold.commands.empty()) return false;
  std::unique_lock<std::mutex> g(s->rq);
  auto all = [s] {
    for (int c : s->hold.commands)
      if (std::find(s->received.begin(), s->received.end(), c) == s->received.end())
        return s->stop.load() || s->termreq.load();
    return true;
  };
  s->arrived.wait_for(g, std::chrono::seconds(10), all);
  s->released = true;
  return true;
}

// A new solution waits for the client's lazy constraints when the client
// uses them: its relay answers every such event with command 64.
void waitforlazy(Solve *s, void *cbdata) {
  std::unique_lock<std::mutex> g(s->rq);
  auto has64 = [s] {
    for (auto &r : s->requests)
      if (r.cmd == 64) return true;
    return s->stop.load() || s->termreq.load();
  };
  s->arrived.wait_for(g, std::chrono::seconds(10), has64);
  for (auto it = s->requests.begin(); it != s->requests.end(); ++it)
    if (it->cmd == 64) {
      WireMsg r = std::move(*it);
      s->requests.erase(it);
      g.unlock();
      noteapplied(64, 4, applylazy(cbdata, r), "");
      return;
    }
}

int workercb(TVKmodel *m, void *cbdata, int where, void *usrdata) {
  Solve *s = static_cast<Solve *>(usrdata);
  if (s->termreq.load() || s->stop.load()) stoprun(s);
  double w = 0;
  if (!TVKcbget(cbdata, where, 6003, &w) && w > s->work) s->work = w;
  applyrequests(s, cbdata, where);
  bool streamed = where >= 0 && where <= 11 && ((s->mask >> where) & 1);
  for (const EventSpec &e : eventspecs()) {
    if (!streamed || e.where != where) continue;
    deliver(s, eventof(m, cbdata, e));
    int lazy = 0;
    TVKgetintparam(TVKgetenv(m), "LazyConstraints", &lazy);
    if (where == 4 && lazy) waitforlazy(s, cbdata);
  }
  if (holdhere(s, where)) applyrequests(s, cbdata, where);
  if (streamed && where == s->hold.after) s->armed = true;
  return 0;
}

std::vector<WireArg> ninecounts(TVKmodel *m) {
  return {argint(intattr(m, "NumConstrs")), argint(intattr(m, "NumVars")), argint(intattr(m, "NumSOS")),
          argint(intattr(m, "NumQConstrs")), argint(0), argint(intattr(m, "NumGenConstrs")), argint(0),
          argint(intattr(m, "NumObj")), argint(intattr(m, "NumScenarios"))};
}

// A tuning run: its log lines and the polling calls of its callback go to
// the client like those of an optimize.
int runtune(Solve *s) {
  TVKenv *e = s->tuneenv;
  TVKsetintparam(e, "LogToConsole", 0);
  TVKsetlogcallbackfuncenv(e, logline, s);
  TVKsetcallbackfuncenv(e, workercb, s);
  int st = TVKtunemodels(e, static_cast<int>(s->tunemodels.size()), s->tunemodels.data());
  TVKsetcallbackfuncenv(e, nullptr, nullptr);
  TVKsetlogcallbackfuncenv(e, nullptr, nullptr);
  return st;
}

void runsolve(Solve *s) {
  solving = s;
  TVKmodel *m = s->m;
  TVKenv *menv = s->cmd == 39 ? s->tuneenv : TVKgetenv(m);
  TVKsetintparam(menv, "LogToConsole", 0);
  TVKsetintparam(menv, "OutputFlag", 1);
  if (s->cmd != 39) {
    TVKsetlogcallbackfuncenv(menv, logline, s);
    TVKsetcallbackfunc(m, workercb, s);
  }
  int st = 0;
  double relaxobj = 0;
  if (s->cmd == 39) {
    st = runtune(s);
  } else if (s->cmd == 9) {
    st = TVKoptimize(m);
  } else if (s->cmd == 11) {
    st = TVKcomputeIIS(m);
  } else {
    auto p = [](const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); };
    st = TVKfeasrelax(m, s->relaxtype, s->minrelax, p(s->lbpen), p(s->ubpen), p(s->rhspen), &relaxobj);
  }
  if (s->cmd != 39) {
    TVKsetcallbackfunc(m, nullptr, nullptr);
    TVKsetlogcallbackfuncenv(menv, nullptr, nullptr);
    TVKsetintparam(menv, "OutputFlag", 0);
  }
  std::string err = st ? TVKgeterrormsg(menv) : "";
  solving = nullptr;
  // The final reply and, for a relaxation, its values leave together.
  for (;;) {
    if (s->job->mu->try_lock()) {
      if (st) s->job->lasterror = err;
      s->job->pending.push_back(msgof(s->cmd, {argint(st)}));
      if (s->cmd == 12) {
        std::vector<WireArg> v{argdbl(relaxobj)};
        for (WireArg &a : ninecounts(m)) v.push_back(std::move(a));
        s->job->pending.push_back(msgof(0, std::move(v)));
      }
      s->job->mu->unlock();
      break;
    }
    if (s->stop.load()) break;
    std::this_thread::yield();
  }
  s->done = true;
}

// Asks the running call to end: a tuning run on its environment.
void stoprun(Solve *s) {
  if (s->tuneenv)
    tvk::requestterminate(reinterpret_cast<tvk::Env *>(s->tuneenv));
  else
    TVKterminate(s->m);
}

// Joins a run that has ended; true when none is running any more.
bool reapsolve(Job *job) {
  Solve *s = job->solve;
  if (!s) return true;
  if (!s->done.load()) return false;
  s->th.join();
  delete s;
  job->solve = nullptr;
  return true;
}

bool startsolve(Job *job, Args &g, int cmd, WireMsg *reply, bool *hasreply) {
  TVKmodel *m = modelof(job, g.i(cmd == 39 ? 1 : 0));
  TVKenv *tuneenv = cmd == 39 ? envof(job, g.i(0)) : nullptr;
  std::vector<TVKmodel *> tuned;
  if (cmd == 39) {
    int n = g.i(3);
    std::vector<int32_t> ids = g.arr<int32_t>(4, 7, n > 0 ? static_cast<uint64_t>(n) : 0);
    for (int32_t id : ids) tuned.push_back(modelof(job, id));
    bool known = tuneenv && n > 0 && tuned.size() == static_cast<size_t>(n);
    for (TVKmodel *t : tuned) known = known && t;
    if (!known) m = nullptr;
  }
  if (!m || !reapsolve(job)) {
    int st = m ? 10017 : 10003;
    job->lasterror = m ? "Optimization in progress" : "Unknown model";
    *reply = msgof(cmd, {argint(st)});
    return true;
  }
  auto *s = new Solve;
  s->job = job;
  s->m = m;
  s->cmd = cmd;
  s->mask = cmd == 39 ? 1 : g.i(1);  // a tuning run relays its polling calls
  s->tuneenv = tuneenv;
  s->tunemodels = tuned;
  {
    std::lock_guard<std::mutex> h(hookmu);
    s->hold = hold;
    s->armed = hold.after < 0;
  }
  if (cmd == 12) {
    int nv = intattr(m, "NumVars"), nc = intattr(m, "NumConstrs");
    s->relaxtype = g.i(2);
    s->minrelax = g.i(3);
    s->lbpen = g.arr<double>(4, 8, nv);
    s->ubpen = g.arr<double>(5, 8, nv);
    s->rhspen = g.arr<double>(6, 8, nc);
  }
  if (!g.why.empty()) {
    delete s;
    return false;
  }
  job->solve = s;
  *hasreply = false;
  s->th = std::thread(runsolve, s);
  return true;
}

// The tuning results of a model as command 36 returns them: the parameter
// snapshot, the list parameters, the result rows and the value table.
WireMsg tuneresults(Job *job, TVKmodel *m) {
  const tvk::TuneResult *r = m ? reinterpret_cast<tvk::Model *>(m)->tuneresult : nullptr;
  if (!r) {
    job->lasterror = m ? "No tuning results available" : "Unknown model";
    return msgof(36, {argint(m ? 10005 : 10003), argdbls({}), argints({}), argints({}), argdbls({})});
  }
  int numparams = reinterpret_cast<tvk::Env *>(TVKgetenv(m))->paramindex->count;
  std::vector<double> snap;
  if (r->snapshot) snap.assign(r->snapshot, r->snapshot + numparams);
  std::vector<int32_t> list(r->listparams, r->listparams + r->listsize), rows(r->rows, r->rows + r->count);
  std::vector<double> values;
  if (r->values) values.assign(r->values, r->values + static_cast<size_t>(r->tested) * r->listsize);
  return msgof(36, {argint(0), argdbls(snap), argints(list), argints(rows), argdbls(values)});
}

// A request for the running call's callback.
void queuerequest(Job *job, const WireMsg &call) {
  Solve *s = job->solve;
  if (!s || s->done.load()) return;
  {
    std::lock_guard<std::mutex> g(s->rq);
    s->requests.push_back(call);
    s->received.push_back(call.cmd);
  }
  s->arrived.notify_all();
}

}  // namespace

void holdruns(const Hold &h) {
  std::lock_guard<std::mutex> g(hookmu);
  hold = h;
}

std::vector<AppliedRequest> appliedrequests() {
  std::lock_guard<std::mutex> g(hookmu);
  return applied;
}

void clearappliedrequests() {
  std::lock_guard<std::mutex> g(hookmu);
  applied.clear();
}

void stopsolve(Job *job) {
  Solve *s = job->solve;
  if (!s) return;
  s->stop = true;
  s->arrived.notify_all();
  if (!s->done.load()) stoprun(s);
  s->th.join();
  delete s;
  job->solve = nullptr;
}

bool runoptcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  switch (call.cmd) {
    case 9:
    case 11:
    case 12:
    case 39:
      if (!g.need(call.cmd == 12 ? 7 : (call.cmd == 39 ? 5 : 2))) break;
      if (!startsolve(job, g, call.cmd, reply, hasreply)) break;
      break;
    case 4: {
      if (!g.need(2)) break;
      TVKmodel *m = modelof(job, g.i(0));
      int st = m ? (reapsolve(job) ? TVKreset(m, g.i(1)) : 10017) : 10003;
      keeperror(job, st);
      *reply = msgof(4, {argint(st)});
      break;
    }
    case 81: {
      if (!g.need(2)) break;
      TVKmodel *m = modelof(job, g.i(0));
      TVKmodel *p = nullptr;
      int st = m ? (reapsolve(job) ? TVKpresolvemodel(m, &p) : 10017) : 10003;
      keeperror(job, st);
      int id = 0;
      if (!st && p) {
        id = job->nextmodel++;
        job->models[id] = p;
      }
      // The final status, then the new model's values.
      job->pending.push_back(msgof(81, {argint(st)}));
      std::vector<WireArg> v{argint(id), argint(job->envid)};
      for (WireArg &a : ninecounts(p ? p : m)) v.push_back(std::move(a));
      if (!p) v.resize(2, argint(0)), v.resize(11, argint(0));
      *reply = msgof(0, std::move(v));
      break;
    }
    case 36:
      if (!g.need(1)) break;
      *reply = tuneresults(job, modelof(job, g.i(0)));
      break;
    case 37: {
      if (!g.need(2)) break;
      TVKmodel *m = modelof(job, g.i(0));
      char *text = nullptr;
      int st = m ? TVKgettunelog(m, g.i(1), &text) : 10003;
      if (st) job->lasterror = m ? TVKgeterrormsg(TVKgetenv(m)) : "Unknown model";
      *reply = msgof(37, {argint(st), argstr(text ? text : "")});
      break;
    }
    case 42: {
      if (!g.need(1)) break;
      TVKmodel *m = modelof(job, g.i(0));
      std::vector<double> stats(tvk::TUNE_STATS, 0.0);
      int st = m ? tvk::collectrunstats(reinterpret_cast<tvk::Model *>(m), stats.data()) : 10003;
      if (st) job->lasterror = m ? TVKgeterrormsg(TVKgetenv(m)) : "Unknown model";
      *reply = msgof(42, {argint(st), argdbls(st ? std::vector<double>{} : stats)});
      break;
    }
    case 30: {
      *hasreply = false;
      if (Solve *s = job->solve; s && !s->done.load()) {
        {
          // Under the lock, so that a held run waiting for requests wakes.
          std::lock_guard<std::mutex> g(s->rq);
          s->termreq = true;
        }
        s->arrived.notify_all();
        stoprun(s);
      }
      break;
    }
    case 31:
    case 62:
    case 64:
    case 77:
    case 80:
      *hasreply = false;
      queuerequest(job, call);
      break;
    default:
      *served = false;
      return true;
  }
  if (!g.why.empty()) *why = g.why;
  return g.why.empty();
}

}  // namespace loopsrv
