/*
 * Serves the numbered calls of a loopback client against one Job, which holds the environment, the
 * models, the log of calls and the replies still owed. runcall is the entry: it logs the command,
 * answers the session, model and parameter commands itself and offers the rest to the handler
 * groups in turn. Command 67 unpacks into single calls that go back through runcall, and
 * packreplies writes replies in the same pooled layout. A call whose arguments do not fit returns
 * false with a reason, while a library failure is an ordinary reply carrying a status. Command 66
 * has to open the environment before command 3 can load a model; until then the answer is 10003.
 */
#include "loopworker.h"

#include <strings.h>

#include <cstring>

#include "loopargs.h"

namespace loopsrv {

namespace {

bool newmodel(Job *job, Args &g, int envid, WireMsg *reply) {
  if (!g.need(22)) return false;
  std::string name = g.s(1);
  int nv = g.i(2), nc = g.i(3), sense = g.i(4);
  double objcon = g.d(5);
  // The sizes are checked before they serve as the expected lengths of the arrays below.
  if (nv < 0 || nc < 0) g.bad(2, "a valid size");
  if (!g.why.empty()) return false;
  auto obj = g.arr<double>(6, 8, nv);
  auto csense = g.arr<char>(7, 6, nc);
  auto rhs = g.arr<double>(8, 8, nc);
  auto beg = g.arr<int64_t>(9, 10, nv);
  auto len = g.arr<int32_t>(10, 7, nv);
  // The nonzero count is the end of the last column: begins {0, 2, 5} with lengths {2, 3, 1} give
  // 5 + 1 = 6. Missing or negative entries leave it 0, so no negative number is cast to unsigned.
  uint64_t nz = 0;
  if (!beg.empty() && !len.empty() && beg.back() >= 0 && len.back() >= 0)
    nz = static_cast<uint64_t>(beg.back()) + static_cast<uint64_t>(len.back());
  auto ind = g.arr<int32_t>(11, 7, nz);
  auto val = g.arr<double>(12, 8, nz);
  auto lb = g.arr<double>(13, 8, nv);
  auto ub = g.arr<double>(14, 8, nv);
  auto vtype = g.arr<char>(15, 6, nv);
  int nq = g.i(16);
  auto qrow = g.arr<int32_t>(17, 7, nq);
  auto qcol = g.arr<int32_t>(18, 7, nq);
  auto qval = g.arr<double>(19, 8, nq);
  if (!g.why.empty()) return false;
  // Columns without nonzeros may come as empty arrays; the loader wants
  // begins and lengths for every column and matrix arrays, if empty ones.
  int32_t noind = 0;
  double noval = 0;
  bool nomatrix = nz == 0 && nv > 0;
  if (nomatrix) {
    if (beg.empty()) beg.assign(static_cast<size_t>(nv), 0);
    if (len.empty()) len.assign(static_cast<size_t>(nv), 0);
  }
  std::vector<std::string> vn = unpacknames(g.a[20]), cn = unpacknames(g.a[21]);
  std::vector<char *> vnp, cnp;
  // These pointers lead into vn and cn, so neither list may change before the load call returns.
  for (auto &s : vn) vnp.push_back(s.data());
  for (auto &s : cn) cnp.push_back(s.data());
  // A list of nothing but empty names stands for no names.
  auto named = [](const std::vector<std::string> &v, int n) {
    // A list of the wrong length also counts as no names, since the loader gets just a bare
    // pointer array.
    if (v.size() != static_cast<size_t>(n)) return false;
    for (auto &s : v)
      if (!s.empty()) return true;
    return false;
  };
  bool hasvn = named(vn, nv), hascn = named(cn, nc);
  TVKmodel *m = nullptr;
  int st = job->env ? 0 : 10003;
  if (!st)
    st = TVKXloadmodel(job->env, &m, name.c_str(), nv, nc, sense, objcon, ptr(obj), ptr(csense), ptr(rhs),
                       ptr(beg), ptr(len), nomatrix ? &noind : ptr(ind), nomatrix ? &noval : ptr(val), ptr(lb), ptr(ub),
                       ptr(vtype),
                       hasvn ? vnp.data() : nullptr, hascn ? cnp.data() : nullptr);
  if (!st && nq > 0) st = TVKaddqpterms(m, nq, qrow.data(), qcol.data(), qval.data());
  keeperror(job, st);
  int id = 0;
  // An id is taken only after both the load and the quadratic terms succeeded. Ids start at 1, so
  // the 0 in the reply means no model. A model that loaded but then failed is freed here and never
  // enters the job.
  if (m && !st) {
    id = job->nextmodel++;
    job->models[id] = m;
    job->envs[envid] = TVKgetenv(m);  // the model's own environment
  } else if (m) {
    TVKfreemodel(m);
  }
  *reply = msgof(3, {argint(st), argint(id), argint(id ? envid : 0)});
  return true;
}

// Replaces whatever environment the job had, models included. A failed start still returns true:
// the status goes into the reply with 0 for the id and the limits, and the job is left without an
// environment.
bool openenv(Job *job, int envid, WireMsg *reply) {
  freejobenv(job);
  int st = TVKemptyenv(&job->env);
  // Set between creating and starting the environment, so that it already holds during the start.
  if (!st) st = TVKsetintparam(job->env, "OutputFlag", 0);
  if (!st) st = TVKstartenv(job->env);
  int threads = 0;
  double tl = 0, ml = 0, sml = 0;
  if (!st) {
    TVKgetintparam(job->env, "Threads", &threads);
    TVKgetdblparam(job->env, "TimeLimit", &tl);
    TVKgetdblparam(job->env, "MemLimit", &ml);
    TVKgetdblparam(job->env, "SoftMemLimit", &sml);
    job->envid = envid;
  } else {
    keeperror(job, st);
    TVKfreeenv(job->env);
    job->env = nullptr;
  }
  *reply = msgof(66, {argint(st), argint(st ? 0 : envid), argint(threads), argdbl(tl), argdbl(ml), argdbl(sml)});
  return true;
}

// Unpacks a command-67 batch into its calls.
bool unpackbatch(const std::vector<WireArg> &a, int *waiting, std::vector<WireMsg> *calls, std::string *why) {
  // The ten arguments are the waiting flag, the commands, the argument count of each call, the
  // type code and element count of each argument, and five pools with the data.
  if (a.size() != 10) {
    *why = "a batch has 10 arguments, got " + std::to_string(a.size());
    return false;
  }
  std::vector<int32_t> cmds = getints(a[1]), nargs = getints(a[2]), types = getints(a[3]);
  std::vector<int64_t> counts = getint64s(a[4]);
  if (!getint(a[0], waiting) || cmds.size() != a[1].count || nargs.size() != cmds.size() ||
      types.size() != a[3].count || counts.size() != types.size()) {
    *why = "batch lists disagree";
    return false;
  }
  // Pools in the order byte, int32, double, int64, size.
  const WireArg *pools[5] = {&a[5], &a[6], &a[7], &a[8], &a[9]};
  // readpos holds the next unread byte of each pool and t the next argument over all calls. With
  // argument counts {3, 1} the first call takes entries 0 to 2 and the second entry 3.
  size_t readpos[5] = {0, 0, 0, 0, 0};
  size_t t = 0;
  for (size_t c = 0; c < cmds.size(); ++c) {
    WireMsg m;
    m.cmd = cmds[c];
    // The sum with t keeps types[t] and counts[t] in range in the loop below; the sign is tested
    // first because the addition is unsigned.
    if (nargs[c] < 0 || nargs[c] > 30 || t + nargs[c] > types.size()) {
      *why = "batched call " + std::to_string(c) + " has a bad argument count";
      return false;
    }
    for (int k = 0; k < nargs[c]; ++k, ++t) {
      int32_t code = types[t];
      int pool;
      // A scalar and an array of the same element type share a pool, as codes 1 and 7 do for
      // int32.
      switch (code) {
        case 0: case 3: case 6: pool = 0; break;
        case 1: case 7: pool = 1; break;
        case 2: case 8: pool = 2; break;
        case 4: case 10: pool = 3; break;
        case 5: case 11: pool = 4; break;
        default: *why = "type code " + std::to_string(code) + " cannot be batched"; return false;
      }
      uint64_t bytes = 0;
      // Comparing with what remains avoids a sum that could overflow: with 8 of 12 bytes read, an
      // argument of 8 bytes is refused because only 4 are left.
      if (counts[t] < 0 || !databytes(code, static_cast<uint64_t>(counts[t]), &bytes) ||
          bytes > pools[pool]->data.size() - readpos[pool]) {
        *why = "batch pool shorter than its counts";
        return false;
      }
      WireArg w;
      w.code = code;
      w.count = static_cast<uint64_t>(counts[t]);
      w.data.assign(pools[pool]->data.begin() + readpos[pool], pools[pool]->data.begin() + readpos[pool] + bytes);
      readpos[pool] += bytes;
      m.args.push_back(std::move(w));
    }
    calls->push_back(std::move(m));
  }
  return true;
}

// The whole batch is unpacked before its first call runs, so a malformed batch changes nothing. If
// a call inside it fails, the calls before it have already taken effect and their replies stay in
// pending.
bool runbatch(Job *job, const WireMsg &call, int envid, bool *hasreply, WireMsg *reply, std::string *why) {
  int waiting = 0;
  std::vector<WireMsg> calls;
  if (!unpackbatch(call.args, &waiting, &calls, why)) return false;
  int status = 0;
  for (const WireMsg &c : calls) {
    bool has = false;
    WireMsg r;
    if (!runcall(job, c, envid, &has, &r, why)) return false;
    if (!has) continue;
    // The status replies of batched status calls fold into the batch's status.
    if (c.cmd == 16 || c.cmd == 65) {
      // The first nonzero status wins: 0, 10003, 10005 folds to 10003.
      int32_t s = 0;
      if (!r.args.empty() && getint(r.args[0], &s) && s && !status) status = s;
    } else {
      job->pending.push_back(std::move(r));
    }
  }
  *hasreply = waiting != 0;
  if (waiting) *reply = msgof(67, {argint(status)});
  return true;
}

}  // namespace

// The order matters: the solve thread uses a model, so it ends first, and the models go before
// their environment. The envs entries are not owned, so they are just dropped. nextmodel is kept,
// so a later environment does not reuse old model ids.
void freejobenv(Job *job) {
  stopsolve(job);
  for (auto &kv : job->models) TVKfreemodel(kv.second);
  job->models.clear();
  job->envs.clear();
  if (job->env) TVKfreeenv(job->env);
  job->env = nullptr;
}

bool runcall(Job *job, const WireMsg &call, int envid, bool *hasreply, WireMsg *reply, std::string *why) {
  // Logged before any check, so refused and unserved commands appear too. A batch shows as 67
  // followed by its calls.
  job->commands.push_back(call.cmd);
  if ((call.cmd == 16 || call.cmd == 31) && call.args.size() >= 3) {
    ParamCall pc;
    pc.cmd = call.cmd;
    int32_t id = 0;
    if (getint(call.args[0], &id)) pc.env = id;
    getstr(call.args[1], &pc.name);
    getstr(call.args[2], &pc.value);
    job->paramcalls.push_back(std::move(pc));
  }
  Args g{call.args, call.cmd, {}};
  *hasreply = true;
  bool ok = true;
  switch (call.cmd) {
    case 66:
      // The string is read only to have its type checked; its text is not used.
      ok = g.need(1) && (g.s(0), g.why.empty()) && openenv(job, envid, reply);
      break;
    case 65: {
      if (!g.need(1)) break;
      int id = g.i(0);
      *reply = msgof(65, {argint(job->env && id == job->envid ? 0 : 10003)});
      break;
    }
    case 16: {
      if (!g.need(3)) break;
      std::string name = g.s(1), value = g.s(2);
      if (!g.why.empty()) break;
      TVKenv *target = envof(job, g.i(0));
      // Solution files are the client's to write.
      bool clientside = strcasecmp(name.c_str(), "SolFiles") == 0;
      int st = target ? (clientside ? 0 : TVKsetparam(target, name.c_str(), value.c_str())) : 10003;
      keeperror(job, st);
      *reply = msgof(16, {argint(st)});
      break;
    }
    case 3:
      ok = newmodel(job, g, envid, reply);
      break;
    case 78: {
      if (!g.need(2)) break;
      std::string text = g.s(1);
      if (!g.why.empty()) break;
      job->messages.push_back(text);
      *reply = msgof(78, {argint(0)});
      break;
    }
    case 15:
      *reply = msgof(15, {argstr(job->lasterror)});
      break;
    case 5: {
      if (!g.need(1)) break;
      int id = g.i(0);
      // An unknown id is no error; the same empty reply goes out.
      auto it = job->models.find(id);
      if (it != job->models.end()) {
        stopsolve(job);  // a solve in flight uses the model
        // The ids of its environment and of its children go with it.
        auto *mm = reinterpret_cast<tvk::Model *>(it->second);
        // Tells whether an environment belongs to this model: its own, or one of its concurrent or
        // multi-objective children.
        auto owned = [mm](TVKenv *e) {
          auto *x = reinterpret_cast<tvk::Env *>(e);
          if (x == mm->env) return true;
          for (int k = 0; k < mm->numconcurrentenvs; ++k)
            if (mm->concurrentenvs[k] == x) return true;
          for (int k = 0; k < mm->nummultiobjenvs; ++k)
            if (mm->multiobjenvs[k] == x) return true;
          return false;
        };
        // This has to precede the free: the test reads the model's fields, and afterwards envs
        // would keep pointers to environments that went with the model.
        forgetenvs(job, owned);
        TVKfreemodel(it->second);
        job->models.erase(it);
      }
      *reply = msgof(5, {});
      break;
    }
    case 2:
      freejobenv(job);
      *reply = msgof(2, {});
      break;
    case 67:
      return runbatch(job, call, envid, hasreply, reply, why);
    default: {
      // The other groups, each in a file of its own.
      using Group = bool (*)(Job *, const WireMsg &, bool *, bool *, WireMsg *, std::string *);
      // The first group that serves the command ends the search, and a group that returns false
      // fails the call with its own reason.
      for (Group run : {runupdatecall, runattrcall, runquerycall, runoptcall, rundistcall}) {
        bool served = false;
        if (!run(job, call, &served, hasreply, reply, why)) return false;
        if (served) return true;
      }
      // Asked separately because it also takes envid, which the common signature of the other
      // groups lacks.
      bool served = false;
      if (!runenvcall(job, call, envid, &served, hasreply, reply, why)) return false;
      if (served) return true;
      // Kept so that a following command 15 can answer with this text.
      job->lasterror = "Command " + std::to_string(call.cmd) + " is not served";
      *reply = msgof(call.cmd, {argint(10024)});
      break;
    }
  }
  // Cases that broke out early on a bad argument end up here; the reason turns the call into a
  // failure even if a reply was already filled in.
  if (!g.why.empty()) {
    *why = g.why;
    return false;
  }
  return ok;
}

namespace {
// Appends n bytes as elements of T; n has to be a multiple of the element size. Sixteen bytes
// added to three doubles make five. Empty input returns early, as its pointer may be null, which
// memcpy does not allow.
template <typename T>
void appendraw(std::vector<T> *v, const uint8_t *p, size_t n) {
  if (n == 0) return;
  size_t k = v->size();
  v->resize(k + n / sizeof(T));
  std::memcpy(v->data() + k, p, n);
}
}  // namespace

// The counterpart of unpackbatch, with a status of 0 in place of the waiting flag. A reply with
// one int32 (code 1) and one double (code 2) adds 2 to nargs, {1, 2} to types, {1, 1} to counts
// and one value to each of two pools.
WireMsg packreplies(const std::deque<WireMsg> &replies) {
  std::vector<int32_t> cmds, nargs, types, i32;
  std::vector<int64_t> counts, i64, sizes;
  std::vector<char> bytes;
  std::vector<double> dbl;
  for (const WireMsg &m : replies) {
    cmds.push_back(m.cmd);
    nargs.push_back(static_cast<int32_t>(m.args.size()));
    for (const WireArg &a : m.args) {
      types.push_back(a.code);
      counts.push_back(static_cast<int64_t>(a.count));
      const uint8_t *p = a.data.data();
      size_t n = a.data.size();
      switch (a.code) {
        case 0: case 3: case 6: appendraw(&bytes, p, n); break;
        case 1: case 7: appendraw(&i32, p, n); break;
        case 2: case 8: appendraw(&dbl, p, n); break;
        case 4: case 10: appendraw(&i64, p, n); break;
        default: appendraw(&sizes, p, n); break;
      }
    }
  }
  // Sizes are gathered as 64-bit integers, so the array is relabelled with code 11, the size
  // array, instead of the int64 code.
  WireArg sz = argint64s(sizes);
  sz.code = 11;
  // The pools must stay in this order (byte, int32, double, int64, size), because an argument's
  // type code alone tells the reader which one to take from.
  return msgof(67, {argint(0), argints(cmds), argints(nargs), argints(types), argint64s(counts), argchars(bytes),
                    argints(i32), argdbls(dbl), argint64s(i64), sz});
}

}  // namespace loopsrv
