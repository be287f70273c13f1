// Model queries, derived models, files and child environments on the
// loopback worker. Each call runs through the public C API on the job's
// models (the attribute-file, basis and tuning entries through the
// library's internals, as a worker applies what its client read).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "derived/derived.h"
#include "env/attrfileapply.h"
#include "loopargs.h"
#include "model/gcget.h"
#include "model/gcserial.h"
#include "remote/callqueue.h"
#include "tune/tune.h"

namespace loopsrv {

namespace {

// Hands st back unchanged, so a library call can be wrapped in it directly. The error text is
// taken over only when st is nonzero and there is a model to ask; otherwise the job keeps the
// error it had.
int modelerror(Job *job, TVKmodel *m, int st) {
  if (st && m) job->lasterror = TVKgeterrormsg(TVKgetenv(m));
  return st;
}

// A query on the job's model of argument 0: 10003 for an unknown id.
TVKmodel *target(Job *job, Args &g, int *st) {
  TVKmodel *m = modelof(job, g.i(0));
  *st = m ? 0 : 10003;
  // The callers test the status before they use the model, because the pointer is null here. They
  // still send a reply of the usual shape, with 10003 as its status.
  if (!m) job->lasterror = "Unknown model";
  return m;
}

// A zero or negative count gives an empty vector; cast straight to size_t, -1 would ask for an
// enormous one.
template <typename T>
std::vector<T> sized(int64_t n) {
  return std::vector<T>(n > 0 ? static_cast<size_t>(n) : 0);
}

// False stands for a call whose arguments cannot be used, which runquerycall reports through why.
// An error of the library is no such failure: it travels in the reply as the status, here with a
// value of 0.
bool getcoeff(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int row = g.i(1), col = g.i(2);
  double v = 0;
  if (!st) st = modelerror(job, m, TVKgetcoeff(m, row, col, &v));
  *reply = msgof(18, {argint(st), argdbl(v)});
  return true;
}

// Commands 19 and 20.
bool getmatrix(Job *job, Args &g, int cmd, WireMsg *reply) {
  if (!g.need(4)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int first = g.i(1), count = g.i(2), want = g.i(3);
  // Both queries have the same signature, so one body serves columns (20) and rows (19).
  auto query = cmd == 20 ? TVKXgetvars : TVKXgetconstrs;
  size_t nz = 0;
  std::vector<size_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  // The first pass has no arrays to fill and only finds the number of nonzeros, which sizes the
  // arrays of the second pass. A client that sets want to 0 gets that number and empty arrays.
  if (!st) st = modelerror(job, m, query(m, &nz, nullptr, nullptr, nullptr, first, count));
  if (!st && want) {
    // There is one start per row or column and no closing one, so the last range ends at nz. With
    // starts 0 and 2 and nz 5, the ranges are entries 0 to 1 and 2 to 4.
    beg.resize(count > 0 ? count : 0);
    ind.resize(nz);
    val.resize(nz);
    st = modelerror(job, m, query(m, &nz, beg.data(), ind.data(), val.data(), first, count));
  }
  // The library counts in size_t while the message carries int64_t, hence the copy.
  std::vector<int64_t> b(beg.begin(), beg.end());
  *reply = msgof(cmd, {argint(st), argint64(static_cast<int64_t>(nz)), argint64s(b), argints(ind), argdbls(val)});
  return true;
}

bool getsos(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(4)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int first = g.i(1), count = g.i(2), want = g.i(3);
  int members = 0;
  std::vector<int32_t> types, beg, ind;
  std::vector<double> wt;
  if (!st) st = modelerror(job, m, TVKgetsos(m, &members, nullptr, nullptr, nullptr, nullptr, first, count));
  // The member count of the first pass sizes ind and wt, while types and beg follow the number of
  // sets the client asked for. As in getmatrix, beg gets no closing entry.
  if (!st && want) {
    types = sized<int32_t>(count);
    beg = sized<int32_t>(count);
    ind = sized<int32_t>(members);
    wt = sized<double>(members);
    st = modelerror(job, m, TVKgetsos(m, &members, types.data(), beg.data(), ind.data(), wt.data(), first, count));
  }
  *reply = msgof(21, {argint(st), argint(members), argints(types), argints(beg), argints(ind), argdbls(wt)});
  return true;
}

bool getq(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int want = g.i(1);
  int n = 0;
  std::vector<int32_t> r, c;
  std::vector<double> v;
  if (!st) st = modelerror(job, m, TVKgetq(m, &n, nullptr, nullptr, nullptr));
  // Without quadratic terms there is nothing to fetch, so the second pass is skipped and the three
  // arrays go out empty.
  if (!st && want && n > 0) {
    r = sized<int32_t>(n);
    c = sized<int32_t>(n);
    v = sized<double>(n);
    st = modelerror(job, m, TVKgetq(m, &n, r.data(), c.data(), v.data()));
  }
  *reply = msgof(22, {argint(st), argint(n), argints(r), argints(c), argdbls(v)});
  return true;
}

bool getqconstr(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int q = g.i(1), want = g.i(2);
  int nl = 0, nq = 0;
  std::vector<int32_t> li, r, c;
  std::vector<double> lv, v;
  // One counting pass yields two lengths: nl for the linear terms and nq for the quadratic ones.
  // Each sizes its own group of arrays below.
  if (!st) st = modelerror(job, m, TVKgetqconstr(m, q, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr));
  if (!st && want) {
    li = sized<int32_t>(nl);
    lv = sized<double>(nl);
    r = sized<int32_t>(nq);
    c = sized<int32_t>(nq);
    v = sized<double>(nq);
    st = modelerror(job, m, TVKgetqconstr(m, q, &nl, li.data(), lv.data(), &nq, r.data(), c.data(), v.data()));
  }
  *reply = msgof(23, {argint(st), argint(nl), argints(li), argdbls(lv), argint(nq), argints(r), argints(c),
                      argdbls(v)});
  return true;
}

// Commands 24, 25 and 70.
bool byname(Job *job, Args &g, int cmd, WireMsg *reply) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  std::string name = g.s(1);
  // A complaint noted while the arguments were read ends the call before the name is used for a
  // lookup.
  if (!g.why.empty()) return false;
  auto lookup = cmd == 24 ? TVKgetvarbyname : cmd == 25 ? TVKgetconstrbyname : TVKgetqconstrbyname;
  // Stays -1 in the reply when the model is unknown, since no lookup is made then.
  int index = -1;
  if (!st) st = modelerror(job, m, lookup(m, name.c_str(), &index));
  *reply = msgof(cmd, {argint(st), argint(index)});
  return true;
}

bool getpwlobj(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int var = g.i(1), want = g.i(2);
  int n = 0;
  std::vector<double> x, y;
  if (!st) st = modelerror(job, m, TVKgetpwlobj(m, var, &n, nullptr, nullptr));
  if (!st && want && n > 0) {
    x = sized<double>(n);
    y = sized<double>(n);
    st = modelerror(job, m, TVKgetpwlobj(m, var, &n, x.data(), y.data()));
  }
  *reply = msgof(56, {argint(st), argint(n), argdbls(x), argdbls(y)});
  return true;
}

bool getjsonsol(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  char *text = nullptr;
  if (!st) st = modelerror(job, m, TVKgetjsonsolution(m, &text));
  *reply = msgof(69, {argint(st), argstr(text ? text : "")});
  // The text may be released only now, after the reply above has been built from it.
  TVKfree(text);
  return true;
}

// One general constraint in the layout of the update's addition record,
// written by the library's own serialiser into a call queue and read back
// from the queue's pools, so that the client reads exactly what an update
// sends.
bool genconstrmsg(TVKmodel *m, int index, int cmd, WireMsg *out, std::string *why) {
  auto *model = reinterpret_cast<tvk::Model *>(m);
  tvk::GenConstr *rec = nullptr;
  if (tvk::getgenconstrptr(model, index, &rec) || !rec) {
    *why = "no general constraint " + std::to_string(index);
    return false;
  }
  tvk::CallQueue *q = nullptr;
  if (tvk::newcallqueue(model->env, &q)) {
    *why = "no call queue";
    return false;
  }
  // The record has to come out as exactly one call, because the arguments of the queue become the
  // arguments of one message.
  bool ok = tvk::sendgenconstr(model->env, nullptr, q, tvk::GCCALL_ADD, rec) == 0 && q->numcalls == 1;
  // The order matters: the pool number worked out in the loop is an index into this array and into
  // the offsets below.
  const tvk::CallPool *pools[5] = {&q->bytepool, &q->intpool, &q->doublepool, &q->int64pool, &q->sizepool};
  // Read position in each pool, in bytes. Arguments of one type lie one after another in their
  // pool, whatever stands between them in the argument list. Two int arguments of 3 and 2 elements
  // are bytes 0 to 11 and 12 to 19 of the int pool.
  uint64_t at[5] = {};
  out->cmd = cmd;
  out->args.clear();
  for (int k = 0; ok && k < q->numargs; ++k) {
    int32_t code = q->argtype[k];
    // Maps a type code to its pool: 0, 3 and 6 to bytes, 1 and 7 to ints, 2 and 8 to doubles.
    // Another code gives -1 and fails the constraint, so a serialiser that starts to use the int64
    // or size pool needs a case here.
    int pool = code == 0 || code == 3 || code == 6 ? 0 : code == 1 || code == 7 ? 1 : code == 2 || code == 8 ? 2 : -1;
    uint64_t bytes = static_cast<uint64_t>(q->elemcount[k]) * elemsize(code);
    // Refuses an argument that would reach past the bytes in use, before anything is copied from
    // the pool.
    if (pool < 0 || at[pool] + bytes > pools[pool]->used) {
      ok = false;
      break;
    }
    WireArg w;
    w.code = code;
    w.count = static_cast<uint64_t>(q->elemcount[k]);
    // The bytes are copied, as the message outlives the queue.
    w.data.assign(pools[pool]->bytes + at[pool], pools[pool]->bytes + at[pool] + bytes);
    at[pool] += bytes;
    out->args.push_back(std::move(w));
  }
  // The loop leaves by break and not by return, so the queue is released here on failure too.
  tvk::freecallqueue(model->env, &q);
  if (!ok) *why = "general constraint " + std::to_string(index) + " does not serialise";
  return ok;
}

// Command 59: the status, then (when it is 0) the constraint.
bool getgenconstr(Job *job, Args &g, WireMsg *reply, std::string *why) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int index = g.i(1);
  // Checked here so that a bad index reaches the client as status 10006. Left to genconstrmsg, it
  // would fail the whole call instead.
  if (!st && (index < 0 || index >= intattr(m, "NumGenConstrs"))) {
    st = 10006;
    job->lasterror = "Index out of range";
  }
  WireMsg data;
  // Serialised before the reply is set, so that a status of 0 is sent only with a constraint to go
  // with it.
  if (!st && !genconstrmsg(m, index, 59, &data, why)) return false;
  *reply = msgof(59, {argint(st)});
  if (!st) job->pending.push_back(std::move(data));
  return true;
}

// Command 6: the derived model joins the job's models.
bool derived(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int type = g.i(2);
  TVKmodel *made = nullptr;
  if (!st) {
    switch (type) {
      case 0: {
        // Only a plain copy has a target environment. An id the job does not know falls back to
        // the job's main environment.
        TVKenv *to = envof(job, g.i(1));
        st = TVKcopymodeltoenv(m, to ? to : job->env, &made);
        break;
      }
      case 1: st = TVKfixmodel(m, &made); break;
      case 2: st = TVKrelaxmodel(m, &made); break;
      case 4: st = TVKfeasibility(m, &made); break;
      case 5: st = TVKlinearizemodel(m, &made); break;
      case 6: st = TVKiismodel(m, &made); break;
      case 7: st = TVKsinglescenariomodel(m, &made); break;
      case 8: st = TVKdualmodel(m, &made); break;
      default: st = 10003; job->lasterror = "Unknown derivation"; break;
    }
    modelerror(job, m, st);
  }
  int id = 0, envid = 0;
  if (!st && made) {
    // Model and environment ids are derived together: model 7 gets environment 1000007. Both stay
    // 0 in the reply when nothing was made.
    id = job->nextmodel++;
    job->models[id] = made;
    // Its own environment, under an id apart from the server's numbers.
    envid = 1000000 + id;
    job->envs[envid] = TVKgetenv(made);
  }
  std::vector<WireArg> out{argint(st), argint(id), argint(envid)};
  // The null entries hold the places of two counts sent as 0, so that the nine values line up with
  // those of ninecounts in loopopt.cpp.
  const char *counts[9] = {"NumConstrs", "NumVars", "NumSOS", "NumQConstrs", nullptr, "NumGenConstrs", nullptr,
                           "NumObj", "NumScenarios"};
  // Without a new model all nine counts are 0, which keeps the reply at 12 arguments in either
  // case.
  for (const char *c : counts)
    out.push_back(argint(!made || !c ? 0 : std::string(c) == "NumObj" ? objectivecount(made) : intattr(made, c)));
  *reply = msgof(6, out);
  return true;
}

bool converttofixed(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  // Changes the job's model in place and registers no new id, unlike type 1 of command 6, which
  // makes a second model.
  if (!st) st = modelerror(job, m, TVKconverttofixed(m));
  *reply = msgof(26, {argint(st)});
  return true;
}

// Reads the attribute for the first n elements; the getter passed in settles the element type. A
// failed read returns an empty vector, not n zeros that would look like real data.
template <typename T>
std::vector<T> attrs(TVKmodel *m, const char *name, int n, int (*get)(TVKmodel *, const char *, int, int, T *)) {
  std::vector<T> v(n > 0 ? n : 0);
  if (n > 0 && get(m, name, 0, n, v.data())) v.clear();
  return v;
}

// Command 46: the model's data in one reply, then its SOS constraints, its
// general-constraint count, one reply per general constraint and the
// final status.
bool download(Job *job, Args &g, WireMsg *reply, std::string *why) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  // Flags 1 and 2 serve a copy of the presolved model or of the model the
  // kept search works on, made on the worker.
  struct Held {
    TVKmodel *m = nullptr;
    // Releases the copy at whichever return is taken. Everything queued below must therefore hold
    // its own data and not point into the model.
    ~Held() { TVKfreemodel(m); }
  } held;
  int flag = g.i(1);
  if (!st && (flag == 1 || flag == 2)) {
    tvk::Model *copy = nullptr;
    st = tvk::dupmodelforworker(reinterpret_cast<tvk::Model *>(m), nullptr, &copy, flag);
    held.m = reinterpret_cast<TVKmodel *>(copy);
    // The queries below read the copy from here on, while held keeps the pointer it has to free.
    if (!st) m = held.m;
    if (st) job->lasterror = "No such model to download";
  } else if (!st && flag != 0) {
    st = 10005;
    job->lasterror = "No such model to download";
  }
  if (st) {
    // A refused download has as many arguments as the full reply, 18, with the status first and
    // int zeros after it. None of the follow-up messages is queued.
    std::vector<WireArg> out{argint(st)};
    out.resize(18, argint(0));
    *reply = msgof(46, out);
    return true;
  }
  int nv = intattr(m, "NumVars"), nc = intattr(m, "NumConstrs");
  double objcon = 0;
  TVKgetdblattr(m, "ObjCon", &objcon);
  size_t nz = 0;
  std::vector<size_t> beg(nv);
  TVKXgetvars(m, &nz, nullptr, nullptr, nullptr, 0, nv);
  std::vector<int32_t> ind(nz), len(nv);
  std::vector<double> val(nz);
  if (nv > 0) TVKXgetvars(m, &nz, beg.data(), ind.data(), val.data(), 0, nv);
  // Lengths come from neighbouring starts, and the last column ends at nz. Starts 0 and 2 with nz
  // 5 give lengths 2 and 3.
  for (int j = 0; j < nv; ++j) len[j] = static_cast<int32_t>((j + 1 < nv ? beg[j + 1] : nz) - beg[j]);
  std::vector<int32_t> b(beg.begin(), beg.end());
  std::vector<char> vtype = attrs<char>(m, "VType", nv, TVKgetcharattrarray);
  // A model without integer variables sends no types at all, only an empty array.
  if (intattr(m, "NumIntVars") == 0) vtype.clear();
  int nq = 0;
  TVKgetq(m, &nq, nullptr, nullptr, nullptr);
  std::vector<int32_t> qr(nq), qc(nq);
  std::vector<double> qv(nq);
  if (nq > 0) TVKgetq(m, &nq, qr.data(), qc.data(), qv.data());
  *reply = msgof(46, {argint(0), argint(nc), argint(nv), argint(intattr(m, "ModelSense")), argdbl(objcon),
                      argints(b), argints(len), argints(ind), argdbls(val),
                      argdbls(attrs<double>(m, "Obj", nv, TVKgetdblattrarray)),
                      argdbls(attrs<double>(m, "LB", nv, TVKgetdblattrarray)),
                      argdbls(attrs<double>(m, "UB", nv, TVKgetdblattrarray)), argchars(vtype),
                      argchars(attrs<char>(m, "Sense", nc, TVKgetcharattrarray)),
                      argdbls(attrs<double>(m, "RHS", nc, TVKgetdblattrarray)), argints(qr), argints(qc),
                      argdbls(qv)});
  int ns = intattr(m, "NumSOS"), members = 0;
  TVKgetsos(m, &members, nullptr, nullptr, nullptr, nullptr, 0, ns);
  // One start more than there are sets, as the message carries a closing one.
  std::vector<int32_t> types(ns), sbeg(ns + 1), sind(members);
  std::vector<double> wt(members);
  if (ns > 0) TVKgetsos(m, &members, types.data(), sbeg.data(), sind.data(), wt.data(), 0, ns);
  // The query fills ns starts, and the member total closes the list. Two sets of 3 and 2 members
  // give 0, 3, 5; without sets the list is a single 0.
  sbeg[ns] = members;
  job->pending.push_back(msgof(46, {argint(ns), argints(types), argints(sbeg), argints(sind), argdbls(wt)}));
  int ngc = intattr(m, "NumGenConstrs");
  // All constraints are serialised before their count is queued, so the count is never followed by
  // fewer messages than it announces.
  std::vector<WireMsg> gcs(ngc);
  for (int k = 0; k < ngc; ++k)
    if (!genconstrmsg(m, k, 46, &gcs[k], why)) return false;
  job->pending.push_back(msgof(46, {argint(ngc)}));
  for (WireMsg &gc : gcs) job->pending.push_back(std::move(gc));
  job->pending.push_back(msgof(46, {argint(0)}));
  return true;
}

// Command 10: the file is written in a directory of its own (without a
// compression suffix, so that the text goes out as written) and kept for
// the download; the final status follows the download.
bool writefile(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  std::string name = g.s(1);
  if (!g.why.empty()) return false;
  // Drops the directories of the client's path: out/m.lp.gz becomes m.lp.gz, and the loop below
  // makes that m.lp.
  std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  for (const char *z : {".gz", ".bz2", ".zip", ".7z", ".xz"}) {
    size_t n = std::strlen(z);
    // The length test keeps a name that is nothing but a suffix. The suffixes are tried once each
    // in list order, so m.lp.xz.gz loses both, but m.lp.gz.xz only the last.
    if (base.size() > n && base.compare(base.size() - n, n, z) == 0) base.resize(base.size() - n);
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/loopjob-XXXXXX";
  if (!st && !mkdtemp(dir)) {
    st = 10013;
    job->lasterror = "No directory for the file";
  }
  // Emptied before the write, so that after a failure no earlier file is left to be downloaded.
  job->output.clear();
  if (!st) {
    std::string path = std::string(dir) + "/" + base;
    st = modelerror(job, m, TVKwrite(m, path.c_str()));
    if (FILE *f = st ? nullptr : std::fopen(path.c_str(), "rb")) {
      char buf[65536];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) job->output.append(buf, n);
      std::fclose(f);
    }
    // The file goes first because rmdir removes only an empty directory. Both steps also run after
    // a failed write.
    std::remove(path.c_str());
    rmdir(dir);
  }
  *reply = msgof(10, {argint(st)});
  if (!st) job->pending.push_back(msgof(10, {argint(0)}));
  return true;
}

// Command 38: the basis lines resolved by name. Columns start nonbasic
// (free ones at -3), rows basic; each listed column takes its code and
// each listed row becomes nonbasic.
bool readbasis(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(6)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int ncols = g.i(1), nrows = g.i(4);
  std::vector<int32_t> codes = g.arr<int32_t>(2, 7, ncols > 0 ? ncols : 0);
  if (!g.why.empty()) return false;
  std::vector<std::string> cols = unpacknames(g.a[3]), rows = unpacknames(g.a[5]);
  // Each column needs a code of its own, and the row names must match the announced number, with a
  // negative number taken as 0.
  if (!st && (cols.size() != codes.size() || static_cast<int>(rows.size()) != (nrows > 0 ? nrows : 0))) {
    st = 10003;
    job->lasterror = "Basis lists disagree";
  }
  // After an error both sizes are 0, so the vectors stay empty and the loops below do nothing.
  int nv = st ? 0 : intattr(m, "NumVars"), nc = st ? 0 : intattr(m, "NumConstrs");
  std::vector<int> vb(nv), cb(nc, 0);
  std::vector<double> lb(nv), ub(nv);
  if (!st && nv > 0) {
    TVKgetdblattrarray(m, "LB", 0, nv, lb.data());
    TVKgetdblattrarray(m, "UB", 0, nv, ub.data());
  }
  // Bounds of 1e30 or more in size count as infinite. A variable needs both to be free: one with
  // only an upper bound still starts at -1.
  for (int j = 0; j < nv; ++j) vb[j] = lb[j] <= -1e30 && ub[j] >= 1e30 ? -3 : -1;
  for (size_t k = 0; !st && k < cols.size(); ++k) {
    int j = -1;
    st = modelerror(job, m, TVKgetvarbyname(m, cols[k].c_str(), &j));
    // Codes and names are paired by position, and a column listed twice keeps its last code.
    if (!st && j >= 0) vb[j] = codes[k];
  }
  for (size_t k = 0; !st && k < rows.size(); ++k) {
    int i = -1;
    st = modelerror(job, m, TVKgetconstrbyname(m, rows[k].c_str(), &i));
    if (!st && i >= 0) cb[i] = -1;
  }
  // The model is written to only after every name has been found, so an unknown name leaves its
  // basis as it was.
  if (!st && nv > 0) st = modelerror(job, m, TVKsetintattrarray(m, "VBasis", 0, nv, vb.data()));
  if (!st && nc > 0) st = modelerror(job, m, TVKsetintattrarray(m, "CBasis", 0, nc, cb.data()));
  *reply = msgof(38, {argint(st)});
  return true;
}

// Command 79: the entry joins the tuning parameters of the job's
// environment.
bool tuneparam(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(8)) return false;
  std::string name = g.s(1);
  double min = g.d(2), max = g.d(3), weight = g.d(4);
  int count = g.i(5);
  // The one count covers both lists, values and weights; at 0 or below both are read as empty.
  std::vector<double> values = g.arr<double>(6, 8, count > 0 ? count : 0);
  std::vector<double> weights = g.arr<double>(7, 8, count > 0 ? count : 0);
  if (!g.why.empty()) return false;
  auto *env = reinterpret_cast<tvk::Env *>(job->env);
  // The entry goes to the environment and not to a model, so no model id is looked up. A job
  // without an environment answers 10003.
  int st = env ? tvk::addusertuneparam(env, name.c_str(), count, ptr(values), ptr(weights), min, max, weight) : 10003;
  keeperror(job, st);
  *reply = msgof(79, {argint(st)});
  return true;
}

// Commands 83 to 85: a section of an attribute file, applied as the
// client would have applied it to a local model.
bool attrfile(Job *job, Args &g, int cmd, WireMsg *reply) {
  if (!g.need(6)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  std::string attr = g.s(1);
  int kind = g.i(2), count = g.i(3);
  if (!g.why.empty()) return false;
  // Copied so that a terminator can be added: the message holds the bytes with a length, whereas
  // the library gets bare pointers and the number of entries.
  std::vector<char> names(g.a[4].data.begin(), g.a[4].data.end()), values(g.a[5].data.begin(), g.a[5].data.end());
  names.push_back('\0');
  values.push_back('\0');
  // The three functions differ in the kind of value they read: ints for 83, doubles for 84 and
  // tags for 85.
  auto apply = cmd == 83 ? tvk::setattrfileints : cmd == 84 ? tvk::setattrfiledbls : tvk::setattrfiletags;
  if (!st) st = modelerror(job, m, apply(reinterpret_cast<tvk::Model *>(m), attr.c_str(), kind, count, names.data(),
                                         values.data()));
  *reply = msgof(cmd, {argint(st)});
  return true;
}

}  // namespace

// Moves the file that writefile kept in job->output into one message, a block per argument. The
// output is emptied at the end, so a second call gives a message without arguments, as does an
// empty file.
WireMsg streamedoutput(Job *job) {
  // Blocks of 1024 bytes, so that a file takes several, unless that makes
  // more blocks than a message holds.
  WireMsg m;
  m.cmd = 10;
  // The division rounds up, so that at most kMaxReplyArgs - 1 blocks result. Were that limit 10, a
  // file of 25000 bytes would go out in 10 blocks of 2500, while one of 3000 bytes would keep the
  // minimum and take blocks of 1024, 1024 and 952.
  size_t block = std::max<size_t>(1024, (job->output.size() + kMaxReplyArgs - 2) / (kMaxReplyArgs - 1));
  for (size_t at = 0; at < job->output.size(); at += block) {
    std::string part = job->output.substr(at, block);
    m.args.push_back(argchars(std::vector<char>(part.begin(), part.end())));
  }
  job->output.clear();
  return m;
}

// Picks the handler by command number. For a command outside this family it sets served to false
// and returns true with the reply untouched; a false return means the call failed and why tells
// the reason.
bool runquerycall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  bool ok = true;
  switch (call.cmd) {
    case 18:
      ok = getcoeff(job, g, reply);
      break;
    case 19:
    case 20:
      ok = getmatrix(job, g, call.cmd, reply);
      break;
    case 21:
      ok = getsos(job, g, reply);
      break;
    case 22:
      ok = getq(job, g, reply);
      break;
    case 23:
      ok = getqconstr(job, g, reply);
      break;
    case 24:
    case 25:
    case 70:
      ok = byname(job, g, call.cmd, reply);
      break;
    case 56:
      ok = getpwlobj(job, g, reply);
      break;
    case 69:
      ok = getjsonsol(job, g, reply);
      break;
    case 59:
      ok = getgenconstr(job, g, reply, why);
      break;
    case 6:
      ok = derived(job, g, reply);
      break;
    case 26:
      ok = converttofixed(job, g, reply);
      break;
    case 46:
      ok = download(job, g, reply, why);
      break;
    case 10:
      ok = writefile(job, g, reply);
      break;
    case 38:
      ok = readbasis(job, g, reply);
      break;
    case 79:
      ok = tuneparam(job, g, reply);
      break;
    case 83:
    case 84:
    case 85:
      ok = attrfile(job, g, call.cmd, reply);
      break;
    default:
      *served = false;
      return true;
  }
  // An argument complaint replaces the text in why; otherwise the one that genconstrmsg may have
  // left there stands.
  if (!g.why.empty()) *why = g.why;
  // Both parts are needed: a handler such as getcoeff does not look at g.why after reading its
  // arguments and returns true even if one of them was unusable.
  return ok && g.why.empty();
}

}  // namespace loopsrv
