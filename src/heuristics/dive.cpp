#include "heuristics/dive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/miprows.h"
#include "heuristics/diverules.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/productcover.h"
#include "heuristics/rins.h"
#include "heuristics/roundnearest.h"
#include "heuristics/roundrepair.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "mip/nodeloop.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Statistics entries the dives share with the scheduler: dives whose
// first re-solve stopped at the iteration limit, and the runs per code.
constexpr int STAT_ITERSTOPPED = 17;

// The row classes of the on/off rows (every column binary and switched
// off by a literal of the sign of its coefficient): inequalities and
// equalities.
constexpr int ROWCLASS_ONOFF_LE = 13;
constexpr int ROWCLASS_ONOFF_EQ = 14;
constexpr int32_t ROWFLAG_ONOFF = 0x800;
constexpr double UNDEFINED = 1e101;

// The private records of one dive, freed on every way out.
struct Dive {
  Env *env;
  NodeHandle *node = nullptr;
  MipRelax *relax = nullptr;
  DomainStore *store = nullptr;
  ~Dive() {
    freerelax(env, &relax);
    if (node) releasenode(env, node, nullptr, 0);
    freedomainstore(env, &store);
  }
};

// One rule of a round's sequence.
enum Rule { ONOFF, FRAC_CAPPED, ROWSTEP, SOS, ROWCOVER, REDCOST, ZERORC, INTEGRAL, FRAC_ALL };

constexpr Rule SEQ19[] = {ONOFF, FRAC_CAPPED, ROWSTEP, SOS, ROWCOVER, REDCOST, ZERORC, INTEGRAL, FRAC_ALL};
constexpr Rule SEQ20[] = {REDCOST, FRAC_CAPPED, ROWSTEP, ZERORC, SOS, ROWCOVER, INTEGRAL, FRAC_ALL};
constexpr Rule SEQ21[] = {INTEGRAL, FRAC_CAPPED, ROWSTEP, REDCOST, ZERORC, SOS, ROWCOVER, FRAC_ALL};

int applyrule(Rule r, NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *c) {
  switch (r) {
    case ONOFF: return diveonoffstep(node, d, rand, T, c);
    case FRAC_CAPPED: return diverulefractional(node, d, rand, T, c, 0.05);
    case ROWSTEP: return diverulerowstep(node, d, rand, T, c);
    case SOS: return diverulesos(node, d, rand, T, c);
    case ROWCOVER: return diverulerowcover(node, d, rand, T, c);
    case REDCOST: return diverulereducedcost(node, d, rand, T, c);
    case ZERORC: return diverulezerorc(node, d, rand, T, c);
    case INTEGRAL: return diveruleintegral(node, d, rand, T, c);
    default: return diverulefractional(node, d, rand, T, c, 1e100);
  }
}

inline bool ended(const DomainStore *d) { return isdomaininfeas(d) || isdomainstopped(d); }

// The nearest integer to v, kept within [l, u].
inline double nearestin(double v, double l, double u) { return std::min(std::max(std::floor(v + 0.5), l), u); }

inline bool isintcol(const DomainStore *d, int j) { return d->types[j] == 'B' || d->types[j] == 'I'; }

// Copies the store's column bounds into the dive node and loads them into
// the dive relaxation.
int loadstore(Dive &s, int n, WorkCounter *counter) {
  std::memcpy(s.node->data->lb, getdomainlb(s.store), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s.node->data->ub, getdomainub(s.store), sizeof(double) * static_cast<size_t>(n));
  return relaxsetnodebounds(s.node, s.relax, counter);
}

// Solves the dive node's relaxation. A solve that fails ends the dive
// quietly, as an unsolved relaxation does: *failed is set and only running
// out of memory is passed on.
int resolve(Dive &s, WorkerContext *worker, int *failed, WorkCounter *counter) {
  int rc = solverelax(&s.node, worker, s.relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, counter);
  *failed = rc != 0;
  return rc == OOM ? rc : 0;
}

// Reduced-cost fixing against the worker's cutoff: a non-continuous column
// whose reduced cost exceeds the gap goes to the bound its value is
// nearer to, then the store propagates.
void redcostfix(MipWork *mip, WorkerContext *worker, Dive &s, WorkCounter *counter) {
  const double cutoff = getworkercutoff(worker, mip);
  const NodeLpResult *r = s.node->data->lpresult;
  if (!(cutoff < 1e100) || !r || !r->rc || !r->x) return;
  DomainStore *d = s.store;
  const double gap = cutoff - s.node->data->bound + 1e-6;
  const int n = d->n;
  for (int j = 0, seen = 0; j < n; j++) {
    if (d->types[j] == 'C' || !(d->lb[j] < d->ub[j]) || !(std::fabs(r->rc[j]) > gap)) continue;
    if (++seen % 100 == 0 && (checkmiplimits(mip, counter) != 1 || isdomaininfeas(d))) break;
    if (r->x[j] - d->lb[j] < d->ub[j] - r->x[j]) domainchgbound(d, j, '<', counter, d->lb[j]);
    else domainchgbound(d, j, '>', counter, d->ub[j]);
  }
  domainpropagate(d, counter);
}

// The dive node with the start node's column bounds, and the dive's store
// over those and the global row bounds (budget B).
int builddive(Dive &s, NodeHandle *start, MipWork *mip, int withcuts, double B, WorkCounter *counter) {
  Env *env = s.env;
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (int rc = createnode(nullptr, mip, &s.node)) return rc;
  NodeData *dd = s.node->data;
  dd->lb = envalloc<double>(env, 2 * static_cast<size_t>(std::max(n, 1)));
  if (!dd->lb) return OOM;
  dd->ub = dd->lb + n;
  MipBuf<double> lb(env), ub(env);
  if (!lb.alloc(static_cast<size_t>(n + m), 0.0) || !ub.alloc(static_cast<size_t>(n + m), 0.0)) return OOM;
  const double *gl = getgloballb(mip), *gu = getglobalub(mip);
  const double *nl = start->data->lb ? start->data->lb : gl, *nu = start->data->ub ? start->data->ub : gu;
  std::memcpy(lb.p, nl, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub.p, nu, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(lb.p + n, gl + n, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(ub.p + n, gu + n, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(dd->lb, lb.p, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(dd->ub, ub.p, sizeof(double) * static_cast<size_t>(n));
  s.store = createdomain(env, mip, mip->model, lb.p, ub.p, 1, 2, withcuts, B, 0, 0, counter);
  if (!s.store) return OOM;
  return 0;
}


}  // namespace

bool divehalves(const double *stats, int round, int K) {
  if (round >= K - 2) return false;
  if (!stats) return true;
  const double runs = stats[heurrunstat(HEUR_FIXANDDIVE1)] + stats[heurrunstat(HEUR_FIXANDDIVE2)] +
                      stats[heurrunstat(HEUR_FIXANDDIVE3)];
  return stats[STAT_ITERSTOPPED] <= 0.5 * runs;
}

int halvenlcolumns(NodeHandle *node, DomainStore *d, RandState *rand, int T, int *halved, WorkCounter *counter) {
  *halved = 0;
  MipWork *mip = d->mip;
  const NodeLpResult *r = node->data->lpresult;
  if (isdomaininfeas(d) || !hasproductparts(mip->model) || !r || !r->x) return 0;
  Env *env = mipenv(mip);
  const int n = d->n;
  MipBuf<int32_t> list(env);
  MipBuf<double> lb0(env), ub0(env);
  if (!list.alloc(static_cast<size_t>(n), 0) || !lb0.alloc(static_cast<size_t>(n), 0.0) ||
      !ub0.alloc(static_cast<size_t>(n), 0.0))
    return OOM;
  int count = 0;
  if (int rc = collectnlcolumns(mip, d, rand, &count, list.p, counter)) return rc;
  std::memcpy(lb0.p, d->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub0.p, d->ub, sizeof(double) * static_cast<size_t>(n));
  ProductLinks links(env);
  if (int rc = buildproductlinks(env, mip->model->pdata, &links)) return rc;
  const int32_t *pbeg = links.beg.p, *partner = links.partner.p, *isarg = links.isarg.p;
  auto untouched = [&](int j) {
    return std::fabs(d->lb[j] - lb0[j]) <= 1e-10 && std::fabs(d->ub[j] - ub0[j]) <= 1e-10;
  };
  const double *x = r->x;
  const int start = getdomainchgcount(d);
  for (int k = 0; k < count && *halved + start < T; k++) {
    const int j = list[k];
    if (!untouched(j)) continue;
    bool linked = isarg[j] != 0;
    for (int p = pbeg[j]; !linked && p < pbeg[j + 1]; p++) linked = untouched(partner[p]);
    if (!linked) continue;
    const double mid = (d->lb[j] + d->ub[j]) / 2;
    if (!std::isfinite(mid)) continue;
    // An integer column's halves overlap by the middle value when it is
    // integral, so that both keep it.
    double lowend = mid, highstart = mid;
    if (d->types[j] != 'C') lowend = std::floor(mid + 0.25), highstart = std::ceil(mid - 0.25);
    const bool up = x[j] > mid;
    domaincommit(d);
    int inf = up ? domainchgboundprop(d, j, '>', counter, highstart) : domainchgboundprop(d, j, '<', counter, lowend);
    if (inf) {
      domainundo(d, counter);
      const double other = up ? lowend : highstart;
      if (other == UNDEFINED) break;
      inf = up ? domainchgboundprop(d, j, '<', counter, other) : domainchgboundprop(d, j, '>', counter, other);
      if (inf) break;
    }
    domaincommit(d);
    ++*halved;
  }
  return 0;
}

int diveonoffstep(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter) {
  MipWork *mip = d->mip;
  const NodeLpResult *r = node->data->lpresult;
  if (mip->rowclasscounts[ROWCLASS_ONOFF_LE] == 0 && mip->rowclasscounts[ROWCLASS_ONOFF_EQ] == 0) return 0;
  if (!isquadratic(mip->model) || getdomainchgcount(d) >= T || !r || !r->x || !r->slack || !mip->rowclass) return 0;
  Env *env = mipenv(mip);
  const int n = d->n, m = std::min(d->m, mip->model->pdata->numconstrs);
  const double *x = r->x;
  const double tol = d->intfeastol;
  MipBuf<int32_t> pairing(env), back(env), pos(env), cols(env);
  if (!pairing.alloc(static_cast<size_t>(n), -1) || !back.alloc(static_cast<size_t>(n), -1) ||
      !pos.alloc(static_cast<size_t>(n), -1))
    return OOM;
  int paired = 0;
  if (int rc = findonoffbins(mip, x, pairing.p, nullptr, back.p, &paired)) return rc;
  if (paired == 0) return 0;

  // The candidates (one per column) and, for the row being scanned, the
  // entries it replaced, so that a row that supports nothing leaves the
  // list as it found it.
  struct Entry {
    double score;
    int32_t j;
    int8_t dir;
  };
  MipBuf<Entry> list(env), undo(env);
  if (!list.alloc(static_cast<size_t>(n), Entry{}) || !undo.alloc(static_cast<size_t>(n), Entry{})) return OOM;
  int len = 0;
  const MipRows *rw = d->rows;
  for (int i = 0; i < m; i++) {
    if (!(r->slack[i] <= 1e-6) || !(mip->rowclass[i] & ROWFLAG_ONOFF)) continue;
    const int start = len;
    int nundo = 0;
    bool support = false;
    workcounteradd(counter, 4.0 * static_cast<double>(rw->end[i] - rw->beg[i]));
    for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
      const int j = rw->ind[e], lit = pairing[j];
      if (lit < 0) continue;
      const bool plain = lit < n;
      const double xb = x[plain ? lit : lit - n];
      if (!(std::fabs(xb) > tol) || d->ub[j] - d->lb[j] < 0.5) continue;
      const Entry c{std::fabs(xb) + randdbl(rand) * 1e-8, static_cast<int32_t>(j),
                    static_cast<int8_t>(plain ? DIVE_ATUPPER : DIVE_ATLOWER)};
      if (pos[j] < 0) {
        pos[j] = len;
        list[len++] = c;
      } else if (c.score > list[pos[j]].score) {
        if (pos[j] < start) undo[nundo++] = list[pos[j]];
        list[pos[j]].score = c.score, list[pos[j]].dir = c.dir;
      }
      const double xj = x[j];
      support = support || tol < xj - std::floor(xj + tol) || (plain ? std::fabs(xj) : std::fabs(xj - 1)) <= tol;
    }
    if (support) continue;
    for (int k = start; k < len; k++) pos[list[k].j] = -1;
    len = start;
    for (int k = 0; k < nundo; k++) list[pos[undo[k].j]] = undo[k];
  }
  if (len == 0) return 0;
  std::stable_sort(list.p, list.p + len, [](const Entry &a, const Entry &b) { return a.score > b.score; });
  MipBuf<int8_t> dirs(env);
  if (!cols.alloc(static_cast<size_t>(len), 0) || !dirs.alloc(static_cast<size_t>(len), 0)) return OOM;
  for (int k = 0; k < len; k++) cols[k] = list[k].j, dirs[k] = list[k].dir;
  int conflict = 0;
  int rcx = fixcandidatelist(mip, d, len, cols.p, dirs.p, T, x, &conflict, counter);
  return rcx;
}

int rinsdiveheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double budget) {
  double own = 1e100;
  if (!objout) objout = &own;
  *objout = 1e100;
  MipWork *mip = node->data->mip;
  if (!rinsreference(node)) return 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  // The dive's own copy: a solution found on the way replaces the
  // incumbent (or ends the guide) the search holds.
  MipBuf<double> refcopy(env);
  if (!refcopy.alloc(static_cast<size_t>(std::max(n, 1)), 0.0)) return OOM;
  std::memcpy(refcopy.p, rinsreference(node), sizeof(double) * static_cast<size_t>(n));
  const double *ref = refcopy.p;

  // In a deterministic parallel round a dive below the root keeps to the
  // worker's share of the round.
  double B = budget;
  const double share = env->TORV_PAR_PREEMPTSUBMIP == 0 ? 1.0 : env->TORV_PAR_PREEMPTSUBMIP;
  if (share < 1e100 && worker && isparallelsearch(mip) && node != mip->root)
    B = std::min(budget, std::max(share * worker->heurworklimit - getworkerwork(worker, counter), 1e7));

  Dive s{env};
  if (int rc = createrelax(mip, -1, &s.relax, 1, counter)) return rc;
  WorkTimer timer{};
  worktimerinitstart(&timer, counter, 0);
  worktimersetbudget(&timer, B);
  relaxsetcutoff(s.relax, getworkercutoff(worker, mip));
  relaxsetcutoff(s.relax, gettargetobj(mip));
  s.relax->lpmodel->env->IterationLimit = static_cast<double>(m) + n;
  if (int rc = builddive(s, node, mip, 1, B, counter)) return rc;
  DomainStore *d = s.store;

  int rc = 0, total = 0;
  bool submip = false;
  do {
    if (ended(d)) break;
    if ((rc = loadstore(s, n, counter))) return rc;
    if ((rc = copynodebasis(s.node, s.relax, node)) || (rc = packnodebasis(s.node))) return rc;
    int failed = 0;
    if ((rc = resolve(s, worker, &failed, counter))) return rc;
    for (;;) {
      if (onmainthread(mip, worker) && (rc = pollcallback(env, nullptr))) return rc;
      const int st0 = s.node->data->status;
      const NodeLpResult *r = s.node->data->lpresult;
      if (worktimerbudgetspent(&timer, counter) || failed || (st0 != NODE_INTFEAS && st0 != NODE_BRANCH) || !r ||
          !r->x)
        break;

      // Fix every free integer column on which the relaxation agrees with
      // the reference point.
      int fixed = 0;
      bool conflict = false;
      for (int j = 0; j < n; j++) {
        if (!isintcol(d, j) || !(d->lb[j] < d->ub[j]) || !(std::fabs(r->x[j] - ref[j]) <= 1e-6)) continue;
        if (narrowintdomain(d, j, counter, nearestin(r->x[j], d->lb[j], d->ub[j]))) {
          conflict = true;
          break;
        }
        if (isdomainstopped(d)) break;
        fixed += d->lb[j] == d->ub[j];
      }
      total += fixed;
      if (conflict || isdomainstopped(d)) break;
      if ((rc = loadstore(s, n, counter)) || (rc = resolve(s, worker, &failed, counter))) return rc;
      int st = failed ? -1 : s.node->data->status;
      if (st == NODE_INTFEAS) {
        submip = !isdomaininfeas(d) && total > 0;
        break;
      }
      if (st != NODE_BRANCH) break;

      // Nothing (more) agrees: fix the least fractional integer column at
      // its nearest integer.
      r = s.node->data->lpresult;
      int best = -1;
      double bestf = 1e100;
      for (int j = 0; j < n; j++) {
        if (!isintcol(d, j)) continue;
        const double f = r->x[j] - std::floor(r->x[j]), g = std::min(f, 1 - f);
        if (g > d->intfeastol && g < bestf) best = j, bestf = g;
      }
      if (best < 0) break;
      if (narrowintdomain(d, best, counter, nearestin(r->x[best], d->lb[best], d->ub[best])) ||
          isdomainstopped(d))
        break;
      fixed += d->lb[best] == d->ub[best];
      if ((rc = loadstore(s, n, counter)) || (rc = resolve(s, worker, &failed, counter))) return rc;
      st = failed ? -1 : s.node->data->status;
      if (st != NODE_INTFEAS && st != NODE_BRANCH) break;
      if (st == NODE_BRANCH) {
        double o = 1e100;
        if ((rc = roundrepairheur(s.node, worker, &o, 1, counter))) return rc;
        *objout = std::min(*objout, o);
        o = 1e100;
        if ((rc = roundnearestheur(s.node, worker, 1, &o, counter, B))) return rc;
        *objout = std::min(*objout, o);
      }
      if (fixed > 0) continue;
      submip = !isdomaininfeas(d) && total > 0;
      break;
    }
  } while (false);

  // The sub-MIP on the dive bounds; with products or function constraints
  // only once the dive has fixed most of the model.
  if (submip && (!hasqcornl(mip->model) || getdomainchgcount(d) >= 0.8 * n)) {
    double o = 1e100;
    if ((rc = solvesubmip(HEUR_RINSDIVE, s.node, worker, getdomainlb(d), getdomainub(d), -1, 1, &o, 1e100, nullptr,
                          nullptr, nullptr, counter)))
      return rc;
    *objout = std::min(*objout, o);
  }
  return handondivesols(s.env, s.node, node, worker, HEUR_RINSDIVE, objout, counter);
}

// Fixes or halves the columns of the model's nonlinear parts after the
// round's rules: halving in the early rounds while the dives' first
// re-solves mostly finish, fixing otherwise.
static int nonlinearstep(NodeHandle *node, DomainStore *d, RandState *rand, const double *stats, int i, int K, int T,
                  WorkCounter *counter) {
  int changes = 0;
  if (divehalves(stats, i, K)) return halvenlcolumns(node, d, rand, T, &changes, counter);
  return diverulenonlinear(node, d, rand, T, &changes, counter);
}

int fixanddiveheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *stats, int code, double *objout,
                   WorkCounter *counter, double budget) {
  double own = 1e100;
  if (!objout) objout = &own;
  *objout = 1e100;
  const NodeLpResult *start = node->data->lpresult;
  if (!start || !start->x) return 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  const Rule *seq = code == HEUR_FIXANDDIVE2 ? SEQ20 : code == HEUR_FIXANDDIVE3 ? SEQ21 : SEQ19;
  const int nrules = code == HEUR_FIXANDDIVE2   ? static_cast<int>(std::size(SEQ20))
                     : code == HEUR_FIXANDDIVE3 ? static_cast<int>(std::size(SEQ21))
                                                : static_cast<int>(std::size(SEQ19));
  RandState ownrand{static_cast<uint64_t>(static_cast<int64_t>(env->Seed))};
  RandState *rand = relax && relax->lpmodel ? reinterpret_cast<RandState *>(&relax->lpmodel->randstate) : &ownrand;

  // Products and function constraints make every re-solve dearer.
  const double extra = pd->numbilinear > 0 || pd->numnlconstrs > 0 ? 5e8 : 0.0;
  const double B = std::min(budget, getmipwork(mip, -1) + 1e4 * (static_cast<double>(m) + n) + extra);

  Dive s{env};
  if (int rc = createrelax(mip, -1, &s.relax, 1, counter)) return rc;
  // The host's callback is reached from the search's own thread only.
  if (onmainthread(mip, worker))
    if (int rc = forwardcallback(mip->model, s.relax->lpmodel)) return rc;
  relaxsetcutoff(s.relax, getworkercutoff(worker, mip));
  relaxsetcutoff(s.relax, gettargetobj(mip));
  Env *L = s.relax->lpmodel->env;
  capvtimelimit(L, counter, B);
  L->IterationLimit = static_cast<double>(m) + n;

  if (int rc = builddive(s, node, mip, 0, B, counter)) return rc;
  s.node->data->worker0 = node->data->worker0;
  DomainStore *d = s.store;

  int rc = 0, c0 = 0;
  // The dive reaches its final step unless set-up fails, its first solve
  // gives no fractional relaxation, a solve fails, or its first re-solve
  // stops at the iteration limit.
  bool solved = false;
  do {
    if (ended(d)) break;
    if ((rc = loadstore(s, n, counter))) return rc;
    if ((rc = copynodebasis(s.node, s.relax, node)) || (rc = packnodebasis(s.node))) return rc;
    int failed = 0, K = 5;
    if (ispureqcp(mip->model)) {
      // A quadratically constrained relaxation is dear: the dive starts
      // from the one the caller has just solved, and makes fewer rounds.
      int st = 0, ok = 0;
      if (!relax || !relax->lpmodel ||
          TVKgetintattr(reinterpret_cast<TVKmodel *>(relax->lpmodel), "Status", &st) || st != TVK_OPTIMAL)
        break;
      if ((rc = readnoderelax(s.node, relax, &ok, counter))) return rc;
      if (!ok) break;
      K = 3;
    } else if ((rc = resolve(s, worker, &failed, counter))) {
      return rc;
    }
    if (failed || s.node->data->status != NODE_BRANCH) break;
    solved = true;

    c0 = getdomainchgcount(d);
    const int w = n - c0;
    for (int i = 0; i < K; i++) {
      int T = c0 + static_cast<int>(static_cast<double>(i + 1) * w / K);
      if (i == K - 1) T = std::max(c0 + static_cast<int>(95.0 * w / 100), n - 10 * m);
      redcostfix(mip, worker, s, counter);
      if (ended(d)) break;
      for (int k = 0; k < nrules && !ended(d); k++)
        if ((rc = applyrule(seq[k], s.node, d, rand, T, counter))) return rc;
      if (ended(d)) break;
      if ((rc = nonlinearstep(s.node, d, rand, stats, i, K, T, counter))) return rc;
      if (ended(d)) break;
      if ((rc = loadstore(s, n, counter)) || (rc = resolve(s, worker, &failed, counter))) return rc;
      if (failed) {
        solved = false;
        break;
      }
      const int st = s.node->data->status;
      if (i == 0 && st == NODE_INTERRUPTED) {
        if (stats) stats[STAT_ITERSTOPPED] += 1;
        solved = false;
        break;
      }
      if (st != NODE_BRANCH || (w > 100 && n - getdomainchgcount(d) < 50) || i == K - 1) break;
      double o = 1e100;
      if ((rc = roundrepairheur(s.node, worker, &o, 1, counter))) return rc;
      *objout = std::min(*objout, o);
      o = 1e100;
      if ((rc = roundnearestheur(s.node, worker, 1, &o, counter, B))) return rc;
      *objout = std::min(*objout, o);
      if (onmainthread(mip, worker) && (rc = pollcallback(env, nullptr))) return rc;
      if (checklimits(env, counter)) break;
    }
  } while (false);

  if (solved) {
    NodeData *nd = s.node->data;
    double o = 1e100;
    bool submip = false;
    if (nd->status == NODE_INTFEAS && nd->lpresult && nd->lpresult->x) {
      if ((rc = addheursol(node, worker, nd->lpresult->x, code, &o, counter, nd->bound))) return rc;
      // Nothing accepted on a quadratically constrained model whose root
      // relaxation had to be rebuilt in its other mode: that relaxation
      // need not hold the quadratic constraints, so an integral point of
      // it can violate them. A sub-MIP on the dive's bounds looks for a
      // feasible one, with a few nonlinear columns fixed first when the
      // dive fixed almost nothing.
      if (std::min(*objout, o) >= 1e100 && !isparallelsearch(mip) && pd->numqconstrs > 0 && mip->qcpfallback) {
        submip = true;
        if (getdomainchgcount(d) <= c0 + 9) {
          int changes = 0;
          if ((rc = diverulenonlinear(s.node, d, rand, c0 + 10, &changes, counter))) return rc;
          submip = !ended(d);
        }
        submip = submip && !isdomaininfeas(d);
      }
    } else if (nd->status == NODE_BRANCH) {
      submip = getdomainchgcount(d) > c0 && !isdomaininfeas(d);
    }
    if (submip && (rc = solvesubmip(code, s.node, worker, getdomainlb(d), getdomainub(d), -1, 1, &o, B, nullptr,
                                    nullptr, nullptr, counter)))
      return rc;
    *objout = std::min(*objout, o);
  }
  return handondivesols(s.env, s.node, node, worker, code, objout, counter);
}

int handondivesols(Env *env, NodeHandle *dive, NodeHandle *start, WorkerContext *worker, int code, double *objout,
                   WorkCounter *counter) {
  SideEffects *se = dive ? dive->data->sideeffects : nullptr;
  if (!se) return 0;
  int rc = 0;
  for (int k = 0; k < se->solcount; k++) {
    PoolEntry &e = se->sols[k];
    if (!rc && e.sol && e.obj < 1e100) {
      double o = 1e100;
      if (e.sol->x) rc = addheursol(start, worker, e.sol->x, code, &o, counter, e.obj);
      else if (e.sol->orig) rc = addsubmipsol(start, worker, e.sol->orig, code, &o, counter, e.obj);
      *objout = std::min(*objout, o);
    }
    clearsol(env, &e);
  }
  se->solcount = 0;
  return rc;
}

}  // namespace tvk
