// Reformulation-linearization cuts: a model row multiplied by a bound
// factor (x_j - lb_j) >= 0 or (ub_j - x_j) >= 0, every product x_l x_j
// then replaced by an estimator in the direction that keeps the row valid:
// exact for squares of binaries and for binaries sharing a clique, else
// the best entry of the product set, else the McCormick estimators of the
// bounds. Rows are multiplied only for pairs whose product at the LP point
// disagrees with its best product relation, so that the cut can cut the
// point off.
#include "cuts/rltcuts.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mip/adaptmap.h"
#include "mip/productset.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double NONE = 1e100;
constexpr double BIG = 1e6;


}  // namespace

struct RltWork {
  MipWork *mip;
  Env *env;
  NodeHandle *node;
  const ProductSet *set;
  WorkCounter *counter;
  const double *x, *lb, *ub;
  const char *types;
  const ProblemData *pd;
  const MipRows *rows;
  int n, m, relief;
  // Best estimators for the current factor column: per partner the
  // relation + 1 (or ~partner when none) and its value, per direction.
  int32_t *bestrel[2];
  double *bestval[2];
  int32_t *bestfor[2];  // the factor column the cache entry belongs to
  int32_t *pairmark;    // per partner: the factor tag of its last pair
  int32_t *cliquecache; // per partner: the factor column + 1 it was asked for
  int32_t *cliquekind;  // 0 none, 1 product 0, 2 x_l, 3 x_j, 4 x_l + x_j - 1
  char *collected;
  int32_t *rowlist;
  int32_t nrows;
  int32_t *uses;
  double *slack;
  // Reduced forms: per row the kept entries of its <= form and, for an
  // equation, of its >= form, with their right-hand sides.
  int64_t *redbeg;  // 2m + 1
  int32_t *redpos;  // positions into the row copy
  double *redrhs;   // 2m
  // Scratch row.
  double *acc;
  int32_t *touched;
  int32_t ntouched;
  int32_t *cutind;
  double *cutval;
  // The row being multiplied, a copy for strengthening, and the store
  // that conditions it on the value of a binary factor column (the column
  // fixed in it and its value, -1 none; fixinf when fixing it failed).
  int32_t *rind, *sind;
  double *rval, *sval;
  DomainStore *dom;
  int32_t fixcol, fixval, fixinf;
  CutList list;
};

namespace {

using Rlt = RltWork;

bool isbin(const Rlt &R, int c) { return R.types[c] == 'B'; }

// The estimate of x_i x_j by entry e at x.
double formvalue(const Rlt &R, int e) {
  int i, j, k;
  double ck, ci, cj, c0;
  getproductinfo(R.set, e, &i, &j, &k, nullptr, &ck, &ci, &cj, &c0);
  return ck * R.x[k] + ci * R.x[i] + cj * R.x[j] + c0;
}

int dirindex(char sense) { return sense == '<' ? 0 : 1; }

int newrlt(Rlt &R) {
  Env *env = R.env;
  size_t n = static_cast<size_t>(R.n), m = static_cast<size_t>(R.m);
  for (int d = 0; d < 2; d++) {
    R.bestrel[d] = envalloc<int32_t>(env, n + 1);
    R.bestval[d] = envalloc<double>(env, n + 1);
    R.bestfor[d] = envalloc<int32_t>(env, n + 1);
    if (!R.bestrel[d] || !R.bestval[d] || !R.bestfor[d]) return OOM;
    std::fill(R.bestfor[d], R.bestfor[d] + n, -1);
  }
  R.pairmark = envzalloc<int32_t>(env, n + 1);
  R.cliquecache = envzalloc<int32_t>(env, n + 1);
  R.cliquekind = envzalloc<int32_t>(env, n + 1);
  R.collected = envzalloc<char>(env, m + 1);
  R.rowlist = envalloc<int32_t>(env, m + 1);
  R.uses = envzalloc<int32_t>(env, m + 1);
  R.slack = envalloc<double>(env, m + 1);
  R.redbeg = envalloc<int64_t>(env, 2 * m + 1);
  R.redpos = envalloc<int32_t>(env, 2 * static_cast<size_t>(R.pd->numnz) + 1);
  R.redrhs = envalloc<double>(env, 2 * m + 1);
  R.acc = envzalloc<double>(env, n + 1);
  R.touched = envalloc<int32_t>(env, n + 1);
  R.cutind = envalloc<int32_t>(env, n + 1);
  R.cutval = envalloc<double>(env, n + 1);
  R.rind = envalloc<int32_t>(env, n + 1);
  R.sind = envalloc<int32_t>(env, n + 1);
  R.rval = envalloc<double>(env, n + 1);
  R.sval = envalloc<double>(env, n + 1);
  R.fixcol = -1;
  if (!R.rind || !R.sind || !R.rval || !R.sval) return OOM;
  if (!R.pairmark || !R.cliquecache || !R.cliquekind || !R.collected || !R.rowlist || !R.uses || !R.slack ||
      !R.redbeg || !R.redpos || !R.redrhs || !R.acc || !R.touched || !R.cutind || !R.cutval)
    return OOM;
  initcutlist(&R.list);
  return 0;
}

void freerlt(Rlt &R) {
  Env *env = R.env;
  for (int d = 0; d < 2; d++) {
    envfree(env, R.bestrel[d]);
    envfree(env, R.bestval[d]);
    envfree(env, R.bestfor[d]);
  }
  envfree(env, R.pairmark);
  envfree(env, R.cliquecache);
  envfree(env, R.cliquekind);
  envfree(env, R.collected);
  envfree(env, R.rowlist);
  envfree(env, R.uses);
  envfree(env, R.slack);
  envfree(env, R.redbeg);
  envfree(env, R.redpos);
  envfree(env, R.redrhs);
  envfree(env, R.acc);
  envfree(env, R.touched);
  envfree(env, R.cutind);
  envfree(env, R.cutval);
  envfree(env, R.rind);
  envfree(env, R.sind);
  envfree(env, R.rval);
  envfree(env, R.sval);
  freedomainstore(env, &R.dom);
  // The list owns its cuts; the selection only borrowed them.
  clearcutlist(env, &R.list);
  freecutlist(env, &R.list);
}

// The slacks at x and the reduced forms of every row.
void reducerows(Rlt &R) {
  const MipRows *rows = R.rows;
  int64_t w = 0;
  for (int r = 0; r < R.m; r++) {
    int64_t b0 = rows->beg[r], b1 = rows->end[r];
    double act = 0;
    bool relief = false;
    for (int64_t p = b0; p < b1; p++) {
      act += rows->val[p] * R.x[rows->ind[p]];
      relief |= rows->ind[p] == R.relief;
    }
    R.slack[r] = R.pd->rhs[r] - act;
    if (relief) R.uses[r] = 100;
    bool eq = R.pd->sense[r] == '=';
    for (int f = 0; f < 2; f++) {
      // f 0: the <= form drops the terms at their minimising bound; f 1
      // (equations only): the >= form those at their maximising bound.
      R.redbeg[2 * r + f] = w;
      double rhs = R.pd->rhs[r];
      if (f == 1 && !eq) {
        R.redrhs[2 * r + f] = rhs;
        continue;
      }
      for (int64_t p = b0; p < b1; p++) {
        int c = rows->ind[p];
        double a = f == 0 ? rows->val[p] : -rows->val[p];
        if (a > 0 && R.x[c] <= R.lb[c] + 1e-5) {
          rhs -= rows->val[p] * R.lb[c];
          continue;
        }
        if (a < 0 && R.x[c] >= R.ub[c] - 1e-5) {
          rhs -= rows->val[p] * R.ub[c];
          continue;
        }
        R.redpos[w++] = static_cast<int32_t>(p);
      }
      R.redrhs[2 * r + f] = rhs;
    }
    workcounteradd(R.counter, 7.0 * static_cast<double>(b1 - b0) + 9);
  }
  R.redbeg[2 * R.m] = w;
}

void accadd(Rlt &R, int c, double v) {
  if (R.acc[c] == 0) {
    R.touched[R.ntouched++] = c;
    R.acc[c] = 1e-200;
  }
  R.acc[c] += v;
  if (R.acc[c] == 0) R.acc[c] = 1e-200;
}

void accclear(Rlt &R) {
  for (int t = 0; t < R.ntouched; t++) R.acc[R.touched[t]] = 0;
  R.ntouched = 0;
}

// How the clique tables relate the binaries l and j (see cliquekind).
int cliquerelation(Rlt &R, int l, int j) {
  if (R.cliquecache[l] == j + 1) return R.cliquekind[l];
  int kind = 0;
  const CliqueTable *tables[2] = {R.mip->implcliques, R.mip->cliques};
  double w = 0;
  for (const CliqueTable *t : tables) {
    if (!t || l >= t->n || j >= t->n || kind) continue;
    if (incommonclique(t, l, j, &w) >= 0) kind = 1;
    else if (incommonclique(t, ~l, j, &w) >= 0) kind = 3;
    else if (incommonclique(t, l, ~j, &w) >= 0) kind = 2;
    else if (incommonclique(t, ~l, ~j, &w) >= 0) kind = 4;
  }
  workcounteradd(R.counter, w);
  R.cliquecache[l] = j + 1;
  R.cliquekind[l] = kind;
  return kind;
}

// Adds u times an estimator of x_l x_j (lower for u > 0, upper for u < 0)
// to the scratch row, constants into *rhs; false when none is valid.
bool addproduct(Rlt &R, int l, int j, double u, double *rhs) {
  char dir = u > 0 ? '>' : '<';
  if (l == j) {
    if (isbin(R, j)) {
      accadd(R, j, u);
      return true;
    }
    double v;
    int e = findbestestimate(R.mip, &R, R.set, R.x, j, j, dir, &v, R.counter);
    if (e >= 0 && (dir == '<' || v >= -1e-6)) {
      int i, jj, k;
      double ck, ci, cj, c0;
      getproductinfo(R.set, e, &i, &jj, &k, nullptr, &ck, &ci, &cj, &c0);
      accadd(R, k, u * ck);
      accadd(R, i, u * ci);
      accadd(R, jj, u * cj);
      *rhs -= u * c0;
      return true;
    }
    double xs = R.x[j], lo = R.lb[j], hi = R.ub[j];
    if (dir == '>') {
      if (R.types[j] == 'C') {
        accadd(R, j, u * 2 * xs);
        *rhs += u * xs * xs;
        return true;
      }
      double X, Y;
      if (std::fabs(xs - std::round(xs)) <= 1e-10) {
        X = std::round(xs);
        Y = X + 1;
        if (xs > 0.5 * (lo + hi)) Y = X, X = X - 1;
      } else {
        X = std::floor(xs);
        Y = X + 1;
      }
      if (X < lo) X = lo, Y = lo + 1;
      if (Y > hi) Y = hi, X = hi - 1;
      accadd(R, j, u * (X + Y));
      *rhs += u * X * Y;
      return true;
    }
    if (std::fabs(lo) >= BIG || std::fabs(hi) >= BIG) return false;
    accadd(R, j, u * (lo + hi));
    *rhs += u * lo * hi;
    return true;
  }
  if (isbin(R, l) && isbin(R, j)) {
    switch (cliquerelation(R, l, j)) {
      case 1:
        return true;
      case 2:
        accadd(R, l, u);
        return true;
      case 3:
        accadd(R, j, u);
        return true;
      case 4:
        accadd(R, l, u);
        accadd(R, j, u);
        *rhs += u;
        return true;
      default:
        break;
    }
  }
  double v;
  int e = findbestestimate(R.mip, &R, R.set, R.x, l, j, dir, &v, R.counter);
  if (e >= 0) {
    int i, jj, k;
    double ck, ci, cj, c0;
    getproductinfo(R.set, e, &i, &jj, &k, nullptr, &ck, &ci, &cj, &c0);
    accadd(R, k, u * ck);
    accadd(R, i, u * ci);
    accadd(R, jj, u * cj);
    *rhs -= u * c0;
    workcounteradd(R.counter, 9);
    return true;
  }
  // McCormick: the one tighter at x.
  double ll = R.lb[l], ul = R.ub[l], lj = R.lb[j], uj = R.ub[j];
  double a1, b1, c1, a2, b2, c2;  // product >= / <= a x_l + b x_j + c
  bool ok1, ok2;
  if (dir == '>') {
    a1 = lj, b1 = ll, c1 = -lj * ll, ok1 = std::fabs(lj) < BIG && std::fabs(ll) < BIG;
    a2 = uj, b2 = ul, c2 = -uj * ul, ok2 = std::fabs(uj) < BIG && std::fabs(ul) < BIG;
  } else {
    a1 = uj, b1 = ll, c1 = -uj * ll, ok1 = std::fabs(uj) < BIG && std::fabs(ll) < BIG;
    a2 = lj, b2 = ul, c2 = -lj * ul, ok2 = std::fabs(lj) < BIG && std::fabs(ul) < BIG;
  }
  if (!ok1 && !ok2) return false;
  double v1 = a1 * R.x[l] + b1 * R.x[j] + c1, v2 = a2 * R.x[l] + b2 * R.x[j] + c2;
  bool first = ok1 && (!ok2 || (dir == '>' ? v1 >= v2 : v1 <= v2));
  double a = first ? a1 : a2, b = first ? b1 : b2, c = first ? c1 : c2;
  accadd(R, l, u * a);
  accadd(R, j, u * b);
  *rhs -= u * c;
  return true;
}

// The row r (all of it, or its reduced form for multiplier mult) times
// the factor beta x_j + delta; in test mode *found reports a violated cut
// and nothing is kept.
// For a binary factor column, the row m (sum a x) <= m g in rind, rval,
// *g strengthened against the bounds that fixing x_j to the side where
// the factor is not zero (1 for the lower factor, 0 for the upper) leaves
// after propagation: the product only needs the row on that side.
int conditionrow(Rlt &R, int j, double beta, int *len, double *g) {
  int v = beta > 0 ? 1 : 0;
  if (!R.dom) {
    R.dom = createdomainglobal(R.env, R.mip, 1, 2, 0, 0, 0, 1e100, R.counter);
    if (!R.dom) return OOM;
  }
  if (R.fixcol != j || R.fixval != v) {
    if (R.fixcol >= 0) domainundo(R.dom, R.counter);
    R.fixinf = isdomaininfeas(R.dom) || domainchgboundprop(R.dom, j, v ? '>' : '<', R.counter, v);
    R.fixcol = j;
    R.fixval = v;
  }
  if (R.fixinf) return 0;
  int n2 = *len;
  double rhs = *g, w = 0;
  int changed = 0;
  std::copy(R.rind, R.rind + n2, R.sind);
  std::copy(R.rval, R.rval + n2, R.sval);
  if (int rc = strengthenrow(R.env, &n2, R.sind, R.sval, &rhs, R.dom->lb, R.dom->ub, R.types, 0, 1, &changed, &w))
    return rc;
  workcounteradd(R.counter, w);
  if (!changed || n2 <= 0) return 0;
  std::copy(R.sind, R.sind + n2, R.rind);
  std::copy(R.sval, R.sval + n2, R.rval);
  *len = n2;
  *g = rhs;
  return 0;
}

int buildrltcut(Rlt &R, int r, int mult, bool reduced, double beta, double delta, int j, bool test, bool *found) {
  *found = false;
  const MipRows *rows = R.rows;
  int64_t b0, b1;
  double g;
  int f = mult < 0 ? 1 : 0;
  if (reduced) b0 = R.redbeg[2 * r + f], b1 = R.redbeg[2 * r + f + 1], g = R.redrhs[2 * r + f];
  else b0 = rows->beg[r], b1 = rows->end[r], g = R.pd->rhs[r];
  int len = 0;
  for (int64_t t = b0; t < b1; t++) {
    int64_t p = reduced ? R.redpos[t] : t;
    R.rind[len] = rows->ind[p];
    R.rval[len++] = mult * rows->val[p];
  }
  g *= mult;
  if (!reduced && isbin(R, j))
    if (int rc = conditionrow(R, j, beta, &len, &g)) return rc;
  // sum a x <= g times the factor.
  double rhs = g * delta;
  accadd(R, j, -g * beta);
  bool ok = true;
  for (int t = 0; t < len && ok; t++) {
    int l = R.rind[t];
    double a = R.rval[t];
    accadd(R, l, a * delta);
    ok = addproduct(R, l, j, a * beta, &rhs);
    workcounteradd(R.counter, 7);
  }
  workcounteradd(R.counter, 3.0 * R.ntouched);
  if (!ok) {
    accclear(R);
    return 0;
  }
  int cnt = 0;
  double act = 0, amax = 0, amin = NONE;
  for (int t = 0; t < R.ntouched; t++) {
    int c = R.touched[t];
    double v = R.acc[c];
    if (std::fabs(v) <= 1e-13) continue;
    if (c == R.relief) {
      cnt = -1;
      break;
    }
    R.cutind[cnt] = c;
    R.cutval[cnt++] = v;
    act += v * R.x[c];
    amax = std::max(amax, std::fabs(v));
    amin = std::min(amin, std::fabs(v));
  }
  workcounteradd(R.counter, 4.0 * std::max(cnt, 0));
  accclear(R);
  if (cnt <= 0 || !(act - rhs > 0.001)) return 0;
  if (amax > 1e8 * amin) dropsmallcutcoefs(R.lb, R.ub, &cnt, &rhs, R.cutind, R.cutval, amax / 1e8);
  if (cnt <= 0 || !iscutviolated(cnt, R.cutind, R.cutval, '<', R.lb, R.ub, R.x, rhs, 0.001, 1e-6)) return 0;
  *found = true;
  if (test) return 0;
  R.uses[r]++;
  return createlistcut(R.mip, cnt, R.cutind, R.cutval, '<', CUT_RLT, 1, 0, rhs, 1.0, 0, &R.list, R.counter);
}

// Collects the rows of x_l for the factor when they can give a cut.
void collectrltrows(Rlt &R, int l, double G, char dir, double beta, double delta, double factorval) {
  const ProblemData *pd = R.pd;
  int64_t b = pd->vbeg[l];
  int len = pd->vlen[l];
  for (int t = 0; t < len; t++) {
    int r = pd->vind[b + t];
    double a = pd->vval[b + t];
    workcounteradd(R.counter, 4);
    if (R.collected[r] || R.uses[r] > 99 || std::fabs(delta * pd->rhs[r]) > 1e10) continue;
    if (pd->sense[r] != '=') {
      bool sign = dir == '<' ? a * beta <= 0 : a * beta >= 0;
      if (!sign || !(std::fabs(a * G) - factorval * R.slack[r] > 1e-6)) continue;
    }
    R.collected[r] = 1;
    R.rowlist[R.nrows++] = r;
  }
}

// The pair (l, j) of one product relation: its violation at x and the
// rows it collects.
void productpair(Rlt &R, int l, int j, char sense, double G, int tag, double beta, double delta) {
  char dir;
  if (sense == '=') dir = G >= 0.001 ? '<' : G <= -0.001 ? '>' : 0;
  else if (sense == '<') dir = G >= 0.001 ? '<' : 0;
  else dir = G <= -0.001 ? '>' : 0;
  if (!dir || R.pairmark[l] == tag) return;
  R.pairmark[l] = tag;
  if (l != j) {
    double v;
    findbestestimate(R.mip, &R, R.set, R.x, l, j, dir, &v, R.counter);
    if (std::fabs(v) < NONE) G = R.x[l] * R.x[j] - v;
  }
  collectrltrows(R, l, G, dir, beta, delta, beta * R.x[j] + delta);
}

int onefactor(Rlt &R, int j, double beta, double delta, int tag) {
  if (std::fabs(delta) > 1e4) {
    double s = std::fabs(delta) / 1e4;
    beta /= s;
    delta /= s;
  }
  const ProductSet *S = R.set;
  auto entry = [&](int e) {
    int i, jj, k;
    char sense;
    getproductinfo(S, e, &i, &jj, &k, &sense, nullptr, nullptr, nullptr, nullptr);
    int l = i == j ? jj : i;
    double G = R.x[i] * R.x[jj] - formvalue(R, e);
    workcounteradd(R.counter, 9 + 3 * 4);
    productpair(R, l, j, sense, G, tag, beta, delta);
  };
  for (int e = getproductlisthead(S, j); e >= 0; e = getproductlistnext(S, e)) entry(e);
  int first, end;
  getproductrange(S, j, &first, &end);
  for (int e = first; e < end; e++) entry(e);
  if (isbin(R, j)) productpair(R, j, j, '=', R.x[j] * R.x[j] - R.x[j], tag, beta, delta);
  int before = R.list.count;
  for (int t = 0; t < R.nrows; t++) {
    int r = R.rowlist[t];
    workcounteradd(R.counter, 2);
    if (R.list.count - before > 999) break;
    bool eq = R.pd->sense[r] == '=';
    for (int mult = eq ? -1 : 1; mult <= 1; mult += 2) {
      int f = mult < 0 ? 1 : 0;
      if (R.redbeg[2 * r + f + 1] - R.redbeg[2 * r + f] > 1000) continue;
      bool found;
      if (int rc = buildrltcut(R, r, mult, true, beta, delta, j, true, &found)) return rc;
      if (found)
        if (int rc = buildrltcut(R, r, mult, false, beta, delta, j, false, &found)) return rc;
    }
  }
  for (int t = 0; t < R.nrows; t++) R.collected[R.rowlist[t]] = 0;
  R.nrows = 0;
  return 0;
}

int factorloop(Rlt &R, bool *limithit) {
  WorkTimer timer;
  if (R.counter) {
    worktimerinitstart(&timer, R.counter, 0);
    worktimersetbudget(&timer, 1e8 + 0.1 * summipwork(R.mip));
  }
  int tag = 0;
  for (int j = 0; j < R.n; j++) {
    if (R.ub[j] - R.lb[j] <= 1e-10 || j == R.relief) continue;
    if (R.counter && worktimerbudgetspent(&timer, R.counter)) break;
    if (checkmiplimits(R.mip, R.counter) != 1) {
      *limithit = true;
      return 0;
    }
    if (std::fabs(R.lb[j]) < BIG)
      if (int rc = onefactor(R, j, 1.0, -R.lb[j], ++tag)) return rc;
    if (std::fabs(R.ub[j]) < BIG)
      if (int rc = onefactor(R, j, -1.0, R.ub[j], ++tag)) return rc;
  }
  return 0;
}

int selectandadd(Rlt &R, int *ncuts) {
  if (R.list.count == 0) return 0;
  CutList chosen;
  initcutlist(&chosen);
  int added = 0;
  int rc = selectviolcuts(R.node, &R.list, &chosen, R.x, getincumbentx(R.mip), 0, R.mip->cutround, -1, 0.4,
                          R.env->TORV_PAR_CUTDENSEFAC, -1, -1, -1, 0, nullptr, &added, nullptr, R.counter);
  for (int k = 0; !rc && k < chosen.count; k++) {
    const CutRec *c = chosen.cuts[k];
    workcounteradd(R.counter, 6);
    rc = addsepcut(R.node, c->nnz, c->indices, c->coefs, c->sense, CUT_RLT, c->origin, 0, c->rhs, c->scale, 0,
                   R.counter);
    if (!rc) ++*ncuts;
  }
  freecutlist(R.env, &chosen);
  return rc;
}

}  // namespace

int findbestestimate(MipWork *, RltWork *W, const ProductSet *set, const double *x, int p, int q, char sense,
                     double *value, WorkCounter *counter) {
  int d = dirindex(sense);
  double none = sense == '<' ? NONE : -NONE;
  *value = none;
  if (W && W->bestfor[d][p] == q) {
    int rel = W->bestrel[d][p];
    *value = W->bestval[d][p];
    return rel >= 0 ? rel - 1 : -1;
  }
  int best = -1;
  if (!W || W->types[p] == 'B' || W->types[q] == 'B') best = findbestproduct(set, x, p, q, sense, value, counter);
  if (W) {
    W->bestfor[d][p] = q;
    W->bestrel[d][p] = best >= 0 ? best + 1 : ~q;
    W->bestval[d][p] = *value;
  }
  return best;
}

int seprltcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  const ProductSet *set = static_cast<const ProductSet *>(mip->products);
  if (getproductcount(set) == 0 || !mip->bounds || !mip->bounds->rows) return 0;
  Rlt R{};
  R.mip = mip;
  R.env = mipenv(mip);
  R.node = node;
  R.set = set;
  R.counter = counter;
  R.x = x;
  R.lb = getgloballb(mip);
  R.ub = getglobalub(mip);
  R.types = mip->vtype;
  R.pd = mip->model->pdata;
  R.rows = mip->bounds->rows;
  R.n = R.pd->numvars;
  R.m = R.pd->numconstrs;
  R.relief = getreliefcolumn(mip);
  int rc = newrlt(R);
  bool limithit = false;
  if (!rc) {
    reducerows(R);
    rc = factorloop(R, &limithit);
  }
  if (!rc && !limithit) rc = selectandadd(R, ncuts);
  freerlt(R);
  return rc;
}

}  // namespace tvk
