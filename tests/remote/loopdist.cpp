// Node, cut and search-state transfer of distributed MIP on the loopback
// worker (commands 43-55, 58, 74): each runs the library's local form on the
// job's model and answers with what it gave.
#include <cstring>

#include "env/env.h"
#include "loopargs.h"
#include "mip/restart.h"
#include "mipsets/flatpresolve.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "model/model.h"
#include "node/pcost.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"

namespace loopsrv {

namespace {

// Relies on the public handle and the internal model being the same address; nothing is converted
// or checked, so a null handle stays null.
tvk::Model *internal(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m); }

// Builds a byte array argument (code 6) holding its own copy, so the source may be freed
// afterwards. With n at 0 the pointer is not touched and may be null.
WireArg argbytes(const void *p, uint64_t n) {
  WireArg a;
  a.code = 6;
  a.count = n;
  if (n) a.data.assign(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
  return a;
}

// The model of the call's first argument; status 10003 when there is none.
TVKmodel *target(Job *job, Args &g, int *st) {
  // Reading argument 0 can itself leave a complaint in g.why, which is why the callers test g.why
  // after this call and before using the model.
  TVKmodel *m = modelof(job, g.i(0));
  *st = m ? 0 : TVK_ERROR_INVALID_ARGUMENT;
  return m;
}

bool takenodes(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(2)) return false;
  int want = g.i(1), st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  // Passed in as the number of nodes wanted, and sent back as the number the call left in it.
  int count = want;
  uint64_t len = 0;
  void *buf = nullptr;
  double bound = -1e100;
  if (!st) st = tvk::takeopennodes(internal(m), &count, &len, &buf, &bound);
  // A failed take reports no nodes and no bytes, whatever the call left in these variables.
  if (st) count = 0, len = 0;
  *reply = msgof(43, {argint(st), argint(count), argbytes(buf, len), argdbl(bound)});
  // Freed only now because the reply took its copy of the bytes just above.
  if (buf) tvk::envfree(internal(m)->env, buf);
  keeperror(job, st);
  return true;
}

bool givenodes(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int n = g.i(1), st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  const WireArg &b = g.a[2];
  // Here the count is a number of bytes. A negative one is treated as 0 and so matches only an
  // empty array; a mismatch is a malformed call, not a status.
  if (b.code != 6 || b.count != static_cast<uint64_t>(n < 0 ? 0 : n)) {
    g.bad(2, "the node bytes of the count given");
    return false;
  }
  if (!st) st = tvk::addflatnodes(internal(m), b.count, b.data.data());
  keeperror(job, st);
  *reply = msgof(44, {argint(st)});
  return true;
}

bool clearnodes(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  if (!st) st = tvk::discardopennodes(internal(m));
  keeperror(job, st);
  *reply = msgof(45, {argint(st)});
  return true;
}

bool countbelow(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  double x = g.d(1);
  if (!g.why.empty()) return false;
  uint64_t count = 0;
  if (!st) st = tvk::countopennodesbelow(internal(m), &count, x);
  // The count travels as a double, which is exact up to 2 to the power of 53.
  keeperror(job, st);
  *reply = msgof(54, {argint(st), argdbl(static_cast<double>(count))});
  return true;
}

bool getcuts(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  int n = 0;
  int32_t *beg = nullptr, *ind = nullptr, *types = nullptr, *orig = nullptr;
  double *val = nullptr, *rhs = nullptr;
  char *sen = nullptr;
  // Taken from the model because the arrays below are handed back to this environment; without a
  // model it is null.
  tvk::Env *env = m ? internal(m)->env : nullptr;
  if (!st) st = tvk::getpoolcuts(env, internal(m), nullptr, 0, &n, &beg, &ind, &val, &sen, &rhs, &types, &orig);
  // The starts have one entry more than there are cuts. On failure a single 0 stands in, which
  // together with n = 0 makes the sizes below come out as 0.
  std::vector<int32_t> b(st ? 1 : n + 1, 0);
  if (!st) std::memcpy(b.data(), beg, b.size() * sizeof(int32_t));
  if (st) n = 0;
  // The last start is the total number of coefficients: two cuts with 3 and 2 of them have the
  // starts 0, 3, 5, so nz is 5.
  size_t nz = static_cast<size_t>(b[n]), nc = static_cast<size_t>(n);
  // A null array becomes an empty vector, so an array that was not delivered is sent with no
  // elements instead of being read.
  auto ints = [](const int32_t *p, size_t k) { return std::vector<int32_t>(p, p + (p ? k : 0)); };
  auto dbls = [](const double *p, size_t k) { return std::vector<double>(p, p + (p ? k : 0)); };
  *reply = msgof(47, {argint(st), argint(n), argints(b), argints(ints(ind, nz)), argdbls(dbls(val, nz)),
                      argchars(std::vector<char>(sen, sen + (sen ? nc : 0))), argdbls(dbls(rhs, nc)),
                      argints(ints(types, nc)), argints(ints(orig, nc))});
  // The reply holds copies by now, so the arrays can go back to the library's allocator.
  for (int32_t *p : {beg, ind, types, orig}) tvk::envfree(env, p);
  tvk::envfree(env, val);
  tvk::envfree(env, rhs);
  tvk::envfree(env, sen);
  keeperror(job, st);
  return true;
}

bool setcuts(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(9)) return false;
  int n = g.i(1), st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  if (n < 0) n = 0;
  // Decoded and checked ahead of the others because its last entry tells how long the index and
  // value arrays must be. Starts of 0, 3, 5 for two cuts call for five indices and five values.
  std::vector<int32_t> beg = g.arr<int32_t>(2, 7, static_cast<uint64_t>(n) + 1);
  if (!g.why.empty()) return false;
  uint64_t nz = beg.empty() ? 0 : static_cast<uint64_t>(beg.back());
  std::vector<int32_t> ind = g.arr<int32_t>(3, 7, nz);
  std::vector<double> val = g.arr<double>(4, 8, nz);
  std::vector<char> sen = g.arr<char>(5, 6, n);
  std::vector<double> rhs = g.arr<double>(6, 8, n);
  std::vector<int32_t> types = g.arr<int32_t>(7, 7, n), orig = g.arr<int32_t>(8, 7, n);
  // One test covers all the arrays read since the last one; the library is not called unless each
  // had the expected type and length.
  if (!g.why.empty()) return false;
  if (!st)
    st = tvk::setpoolcuts(internal(m), n, ptr(beg), ptr(ind), ptr(val), ptr(sen), ptr(rhs), ptr(types), ptr(orig),
                          0);
  keeperror(job, st);
  *reply = msgof(52, {argint(st)});
  return true;
}

bool getstate(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  int cols = 0, cuts = 0, varbranch = 0;
  // Eleven separate numbers, used in the same index order in the call and in the reply. The
  // integers cuts and varbranch sit after d[5] and d[8] in both, so the two lists must be changed
  // together.
  double d[11] = {};
  // Sent as raw bytes, 23 doubles or 184 bytes. Like the numbers above it stays zero when the call
  // fails.
  double work[23] = {};
  if (!st)
    st = tvk::getmipprogress(internal(m), &cols, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &cuts, &d[6], &d[7],
                             &d[8], &varbranch, &d[9], &d[10], work);
  *reply = msgof(48, {argint(st), argint(cols), argdbl(d[0]), argdbl(d[1]), argdbl(d[2]), argdbl(d[3]),
                      argdbl(d[4]), argdbl(d[5]), argint(cuts), argdbl(d[6]), argdbl(d[7]), argdbl(d[8]),
                      argint(varbranch), argdbl(d[9]), argdbl(d[10]), argbytes(work, sizeof work)});
  keeperror(job, st);
  return true;
}

bool setstate(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(5)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  double nodes = g.d(1), restart = g.d(2), iters = g.d(3);
  // Takes the 23 values as an array of doubles, whereas getstate sends them as bytes.
  std::vector<double> work = g.arr<double>(4, 8, 23);
  if (!g.why.empty()) return false;
  if (!st) st = tvk::setmipprogress(internal(m), ptr(work), nodes, restart, iters);
  keeperror(job, st);
  *reply = msgof(49, {argint(st)});
  return true;
}

bool getpcosts(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  int n = 0, rel = 0;
  double total = 0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  if (!st) st = tvk::getpseudocosts(internal(m), &n, &rel, &total, &counts, &sums);
  // Both arrays hold two entries per column counted in n, so n = 4 means 8 counts and 8 sums. On
  // failure the length is 0 and the null pointers are not read.
  size_t len = st ? 0 : 2 * static_cast<size_t>(n);
  std::vector<int32_t> c(counts, counts + len);
  std::vector<int64_t> s(len);
  // The sums and the total travel as the bit patterns of their doubles in 64-bit integers, so they
  // arrive bit for bit: 1.0 is sent as 0x3FF0000000000000. The copy must not become a numeric
  // conversion.
  if (len) std::memcpy(s.data(), sums, len * sizeof(double));
  int64_t bits = 0;
  std::memcpy(&bits, &total, sizeof bits);
  *reply = msgof(50, {argint(st), argint(st ? 0 : n), argint(rel), argint64(bits), argints(c), argint64s(s)});
  // The arrays belong to the model's environment, so without a model there is nothing to free and
  // no environment to name.
  if (m) {
    tvk::envfree(internal(m)->env, counts);
    tvk::envfree(internal(m)->env, sums);
  }
  keeperror(job, st);
  return true;
}

bool setpcosts(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(6)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  int n = g.i(1), rel = g.i(2);
  double total = g.d(3);
  if (!g.why.empty()) return false;
  // A negative n is set to 0 before the cast, which would otherwise ask for an enormous length.
  uint64_t len = 2 * static_cast<uint64_t>(n < 0 ? 0 : n);
  std::vector<int32_t> c = g.arr<int32_t>(4, 7, len);
  std::vector<double> s = g.arr<double>(5, 8, len);
  if (!g.why.empty()) return false;
  if (!st) st = tvk::setpseudocosts(internal(m), n, rel, total, ptr(c), ptr(s));
  keeperror(job, st);
  *reply = msgof(51, {argint(st)});
  return true;
}

bool addpoolsol(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(2)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  // The expected length comes from the model and not from the call. Without a model it is 0, and
  // the status from target stands.
  int nv = m ? intattr(m, "NumVars") : 0;
  std::vector<double> x = g.arr<double>(1, 8, static_cast<uint64_t>(nv));
  if (!g.why.empty()) return false;
  // The size is tested once more before the raw pointer is handed over, because the library call
  // gets no length with it.
  if (!st) st = x.size() == static_cast<size_t>(nv) ? tvk::addpoolsoldist(internal(m), x.data()) : 10003;
  keeperror(job, st);
  *reply = msgof(53, {argint(st)});
  return true;
}

// Command 55 answers with the count, then one message per record; the
// extra ones wait in the job's pending replies.
bool presolverecs(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  TVKmodel *m = target(job, g, &st);
  if (!g.why.empty()) return false;
  int count = 0;
  tvk::PresolveRec **recs = nullptr;
  // The chain is copied, so the records and the array around them belong to this function and are
  // freed below.
  if (!st) st = tvk::copypresolvechain(internal(m), &count, &recs);
  *reply = msgof(55, {argint(st), argint(st ? 0 : count)});
  tvk::Env *env = m ? internal(m)->env : nullptr;
  for (int k = 0; !st && k < count; k++) {
    // The size has to be asked first, since the writer gets only a pointer and fills the buffer
    // made here.
    uint64_t len = tvk::presolverecsize(recs[k]);
    std::vector<uint8_t> bytes(len);
    int r = tvk::writepresolverec(recs[k], bytes.data());
    // Each record has a status of its own, and one that fails is still sent, without bytes. The
    // number of extra messages therefore matches the count announced in the first reply.
    job->pending.push_back(msgof(55, {argint(r), argbytes(bytes.data(), r ? 0 : len)}));
  }
  for (int k = 0; k < count; k++) tvk::freepresolverec(env, &recs[k]);
  if (recs) tvk::envfree(env, recs);
  keeperror(job, st);
  return true;
}

bool getcores(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(1)) return false;
  int st = 0;
  // Called only to check argument 0. The answer comes from the job's environment, so a missing
  // model is not reported.
  target(job, g, &st);
  if (!g.why.empty()) return false;
  tvk::Env *env = reinterpret_cast<tvk::Env *>(job->env);
  *reply = msgof(58, {argint(env ? env->logicalcores : 0), argint(env ? env->physicalcores : 0)});
  return true;
}

bool setcores(Job *job, Args &g) {
  if (!g.need(3)) return false;
  // Argument 0 must be present for the length test but is not read. Without an environment the
  // numbers are dropped and the call still succeeds, as there is no reply to carry a status.
  int a = g.i(1), b = g.i(2);
  if (!g.why.empty()) return false;
  if (tvk::Env *env = reinterpret_cast<tvk::Env *>(job->env)) {
    env->logicalcores = a;
    env->physicalcores = b;
  }
  return true;
}

}  // namespace

bool rundistcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  bool ok = true;
  switch (call.cmd) {
    case 43: ok = takenodes(job, g, reply); break;
    case 44: ok = givenodes(job, g, reply); break;
    case 45: ok = clearnodes(job, g, reply); break;
    case 47: ok = getcuts(job, g, reply); break;
    case 48: ok = getstate(job, g, reply); break;
    case 49: ok = setstate(job, g, reply); break;
    case 50: ok = getpcosts(job, g, reply); break;
    case 51: ok = setpcosts(job, g, reply); break;
    case 52: ok = setcuts(job, g, reply); break;
    case 53: ok = addpoolsol(job, g, reply); break;
    case 54: ok = countbelow(job, g, reply); break;
    case 55: ok = presolverecs(job, g, reply); break;
    case 58: ok = getcores(job, g, reply); break;
    case 74:
      ok = setcores(job, g);
      *hasreply = false;
      break;
    // An unknown command returns true with *served false, so the caller has to look at *served
    // before it uses *hasreply or *reply.
    default:
      *served = false;
      return true;
  }
  if (!g.why.empty()) *why = g.why;
  // Both conditions are needed: a handler may return false, and a complaint in g.why also fails
  // the call after a handler returned true.
  return ok && g.why.empty();
}

}  // namespace loopsrv
