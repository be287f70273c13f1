#include "heuristics/pump2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int ROUNDS = 20;
constexpr double INTTOL = 1e-5;  // a point this close above an integer sits on it

inline bool isintcol(char t) { return t == 'B' || t == 'I'; }


// Frees the round's store on every way out.
struct StoreGuard {
  Env *env;
  DomainStore *d = nullptr;
  ~StoreGuard() {
    if (d) freedomainstore(env, &d);
  }
};

// Everything one run works with.
struct Slam {
  Env *env;
  MipWork *mip;
  WorkCounter *counter;
  const double *glb, *gub;
  int n = 0, nint = 0;
  RandState rand{};
  MipBuf<double> x;        // the node's relaxation point
  MipBuf<int32_t> ints;    // the integer columns
  MipBuf<int32_t> order;   // the rounding order of one round
  MipBuf<double> key;      // distance of each column to its nearest integer
  MipBuf<double> val;      // the last round's value of each integer column
  MipBuf<int32_t> low, high;
  MipBuf<double> lb, ub;   // the sub-MIP box
  explicit Slam(Env *e) : env(e), x(e), ints(e), order(e), key(e), val(e), low(e), high(e), lb(e), ub(e) {}
};

// The lower of the two values a column is counted at: the global bound of
// a fixed column, else the nearest integer, one below it when the point
// sits on that integer (so that the point itself counts as the high one).
double lowvalue(const Slam &s, int j) {
  if (s.glb[j] == s.gub[j]) return s.glb[j];
  double xj = s.x[j];
  double r = std::floor(xj + 0.5);
  if (xj - std::floor(xj) <= INTTOL && s.glb[j] < r) return r - 1;
  return r;
}

// Sets a column to v in a store that refuses it: the bounds are forced
// onto v where that tightens them.
void forcecolumn(DomainStore *d, int j, double v, WorkCounter *counter) {
  d->keepgoing = 1;
  if (d->lb[j] < v) domainchgboundprop(d, j, '>', counter, v);
  if (d->ub[j] > v) domainchgboundprop(d, j, '<', counter, v);
  d->keepgoing = 0;
  domaincommit(d);
}

// The rounding order: nearest to an integer first, then a few entries
// swapped with random positions.
void shuffleorder(Slam &s) {
  for (int k = 0; k < s.nint; k++) {
    int j = s.ints[k];
    double f = s.x[j] - std::floor(s.x[j]);
    s.key[j] = std::min(f, 1 - f);
    s.order[k] = j;
  }
  std::stable_sort(s.order.p, s.order.p + s.nint, [&](int32_t a, int32_t b) { return s.key[a] < s.key[b]; });
  for (int k = 0; k < s.nint; k++)
    if (randint(&s.rand) % 10 == 3) std::swap(s.order[k], s.order[randint(&s.rand) % s.nint]);
  workcounteradd(s.counter, 4.0 * s.nint);
}

// One round: every integer column rounded at random in the round's order
// and narrowed with propagation; the values are the store's lower bounds.
// A store infeasible from the start keeps the previous round's values.
int oneround(Slam &s) {
  StoreGuard g{s.env};
  g.d = createdomainglobal(s.env, s.mip, 1, 2, 1, 0, 0, 1e100, s.counter);
  if (!g.d) return OOM;
  DomainStore *d = g.d;
  if (isdomaininfeas(d)) return 0;
  shuffleorder(s);
  for (int k = 0; k < s.nint; k++) {
    int j = s.order[k];
    double fl = std::floor(s.x[j]);
    double f = s.x[j] - fl;
    double v = f < randdbl(&s.rand) ? fl : std::ceil(s.x[j]);
    v = clampto(v, d->lb[j], d->ub[j]);
    if (isdomaininfeas(d) || narrowintdomain(d, j, s.counter, v)) forcecolumn(d, j, v, s.counter);
  }
  for (int k = 0; k < s.nint; k++) s.val[k] = d->lb[s.ints[k]];
  workcounteradd(s.counter, 3.0 * s.nint);
  return 0;
}

// Counts each integer column's round value against its two counted values.
void countround(Slam &s) {
  for (int k = 0; k < s.nint; k++) {
    double e = lowvalue(s, s.ints[k]);
    if (s.val[k] == e) s.low[k]++;
    else if (s.val[k] == e + 1) s.high[k]++;
  }
  workcounteradd(s.counter, 2.0 * s.nint);
}

}  // namespace

int slampumpheur(NodeHandle *node, WorkCounter *counter) {
  NodeData *nd = node->data;
  MipWork *mip = nd->mip;
  Env *env = mipenv(mip);
  const NodeLpResult *r = nd->lpresult;
  if (!r || !r->x || !mip->bounds || !mip->bounds->global) return 0;
  Slam s(env);
  s.mip = mip;
  s.counter = counter;
  s.n = mip->model->pdata->numvars;
  s.glb = getgloballb(mip);
  s.gub = getglobalub(mip);
  s.rand.state = static_cast<uint64_t>(env->Seed) + 120;
  const size_t sn = static_cast<size_t>(s.n);
  if (!s.x.alloc(sn, 0.0) || !s.ints.alloc(sn, 0) || !s.order.alloc(sn, 0) || !s.key.alloc(sn, 0.0) ||
      !s.val.alloc(sn, 0.0) || !s.low.alloc(sn, 0) || !s.high.alloc(sn, 0) || !s.lb.alloc(sn, 0.0) ||
      !s.ub.alloc(sn, 0.0))
    return OOM;
  std::copy(r->x, r->x + s.n, s.x.p);
  for (int j = 0; j < s.n; j++)
    if (isintcol(mip->vtype[j])) s.ints[s.nint++] = j;
  workcounteradd(counter, 2.0 * s.n);
  for (int round = 0; round < ROUNDS; round++) {
    if (int rc = oneround(s)) return rc;
    countround(s);
  }
  std::copy(s.glb, s.glb + s.n, s.lb.p);
  std::copy(s.gub, s.gub + s.n, s.ub.p);
  for (int k = 0; k < s.nint; k++) {
    int j = s.ints[k];
    double e = lowvalue(s, j);
    double v;
    if (s.high[k] == ROUNDS) v = e + 1;
    else if (s.low[k] == ROUNDS) v = e;
    else continue;
    s.lb[j] = s.ub[j] = clampto(v, s.glb[j], s.gub[j]);
  }
  return solvesubmip(HEUR_FEASPUMP, node, nullptr, s.lb.p, s.ub.p, 1, 1, nullptr, 1e100, nullptr, nullptr, nullptr,
                     counter);
}

}  // namespace tvk
