// The product set: conditional bounds read from three-term rows, the
// implications and the cliques seed candidates z * y = f(x_k, z, y); a
// candidate needs two lines of x_k in y, one for z = 1 and one for z = 0,
// whose slopes differ, and each line must hold on its side while the other
// side's line stays within the slack its source allows. Pairs of entries on
// one product then give linear relations between their k columns.
#include "mip/productset.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/miprows.h"
#include "lp/lp.h"
#include "mip/mipwork.h"
#include "mip/adaptmap.h"
#include "mip/rowbds.h"
#include "mip/rowstrength.h"
#include "mip/varsubst.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double INF = 1e30;
// As a slack this means unlimited. boxmax answers 2e100 for an unbounded line, which is above even
// this value, so such a line fails the slack test against every source.
constexpr double NONE = 1e100;


// ---- The set's arrays -----------------------------------------------------

uint32_t keyhash(const ProductSet *s, int e) {
  // Only the key (i, j, k, sense) enters, not the coefficients, and the unsigned arithmetic wraps
  // without harm. equalfn must compare these same four fields.
  uint32_t h = static_cast<uint32_t>(s->i[e]) * 1048575u + static_cast<uint32_t>(s->j[e]) * 1023u +
               static_cast<uint32_t>(s->k[e]) +
               static_cast<uint32_t>(static_cast<unsigned char>(s->sense[e])) * 1073741823u;
  return h;
}
int hashfn(void *data, int item, const void *) {
  return static_cast<int>(keyhash(static_cast<ProductSet *>(data), item) & 0x7fffffffu);
}
// Answers 0 for equal keys, as a comparison function does, hence the negation.
int equalfn(void *data, int stored, int item, const void *) {
  const ProductSet *s = static_cast<ProductSet *>(data);
  return !(s->i[stored] == s->i[item] && s->j[stored] == s->j[item] && s->k[stored] == s->k[item] &&
           s->sense[stored] == s->sense[item]);
}

// The four key arrays get one slot more than the capacity. addentry writes its probe key at index
// count before it grows the set, and that slot must exist even when the set is full. The capacity
// is raised only once each array has been resized.
int growset(ProductSet *s, int need) {
  if (need <= s->capacity) return 0;
  int cap = std::max(2 * s->capacity, need);
  Env *env = s->env;
  size_t c1 = static_cast<size_t>(cap) + 1, c0 = static_cast<size_t>(cap);
  if (!envresize(env, &s->i, c1) || !envresize(env, &s->j, c1) || !envresize(env, &s->k, c1) ||
      !envresize(env, &s->sense, c1) || !envresize(env, &s->ck, c0) || !envresize(env, &s->ci, c0) ||
      !envresize(env, &s->cj, c0) || !envresize(env, &s->c0, c0))
    return OOM;
  s->capacity = cap;
  return 0;
}

int newset(Env *env, int ncols, int nrows, ProductSet **out) {
  ProductSet *s = envzalloc<ProductSet>(env, 1);
  if (!s) return OOM;
  s->env = env;
  s->ncols = ncols;
  *out = s;
  // The set is handed out before this first growth, so when a later step fails the caller still
  // holds the pointer and can free what was built.
  if (int rc = growset(s, 128)) return rc;
  return hashtablenew(env, &s->hash, 128, nextprime(std::max(nrows, 1)), s, hashfn, equalfn);
}

// ---- Conditional bounds and the two-term row index -------------------------

struct CondBound {
  // When z = v, x_p is bounded by the line s * x_q + t, from above for '<' and from below for '>'.
  // On the other side of z the same row still holds with the line moved outwards by sig.
  int32_t z, v, p, q;
  char sense;
  double s, t, sig;
  int32_t row;
  // Set once the bound has served in a stored relation; productsfromcondbound then passes over it
  // in that direction, both as a seed and as a partner.
  uint8_t used[2];  // direction +1, direction -1
};

// The row a * x + b * partner <= rhs as seen from one of its columns; each such row is stored
// twice, once per column.
struct TwoTerm {
  int32_t row;
  double a;  // coefficient of the column
  int32_t partner;
  double b;  // coefficient of the partner
};

// Working state of one build. freebuild releases the arrays from cb to cliqueuses but not the set,
// which either goes to the caller or is freed by buildproductset.
struct Build {
  MipWork *mip;
  Env *env;
  ProductSet *set;
  WorkCounter *counter;
  int n, m;
  const double *lb, *ub;
  const char *types;
  CondBound *cb = nullptr;
  int32_t ncb = 0, cbcap = 0;
  int32_t *cbstart = nullptr;  // per z
  int32_t *ttstart = nullptr;  // per column
  TwoTerm *tt = nullptr;
  int32_t *cliqueuses = nullptr;
  WorkTimer timer;
};

bool binarycol(const Build &B, int c) { return B.types[c] == 'B'; }
bool contcol(const Build &B, int c) { return B.types[c] == 'C'; }

int addcondbound(Build &B, const CondBound &c) {
  // Further bounds are dropped without an error, which keeps the 32-bit count in range.
  if (B.ncb >= 1000000000) return 0;
  if (B.ncb == B.cbcap) {
    int cap = std::max(128, 2 * B.cbcap);
    if (!envresize(B.env, &B.cb, static_cast<size_t>(cap))) return OOM;
    B.cbcap = cap;
  }
  B.cb[B.ncb++] = c;
  return 0;
}

// One reading of a three-term row a1 x1 + a2 x2 + d z <= g with z binary.
int condboundsfromrow(Build &B, int row, int c1, double a1, int c2, double a2, int z, double d, double g) {
  if (std::fabs(d) <= 1e-10) return 0;
  int p, q;
  double ap, aq;
  char sense;
  // The bounded column p is the second one if its coefficient is positive, else the first if
  // positive, and only then a negative one. Dividing by a negative coefficient turns the bound
  // into a lower one, hence '>'.
  if (a2 > 1e-10) p = c2, ap = a2, q = c1, aq = a1, sense = '<';
  else if (a1 > 1e-10) p = c1, ap = a1, q = c2, aq = a2, sense = '<';
  else if (a2 < -1e-10) p = c2, ap = a2, q = c1, aq = a1, sense = '>';
  else if (a1 < -1e-10) p = c1, ap = a1, q = c2, aq = a2, sense = '>';
  else return 0;
  CondBound c{};
  c.z = z;
  c.p = p;
  c.q = q;
  c.sense = sense;
  c.row = row;
  // For 2 x1 + 4 x2 + 6 z <= 10, p is x2 with ap = 4, so s = -0.5, v = 1, t = (10 - 6) / 4 = 1 and
  // sig = 1.5. Thus z = 1 gives x2 <= 1 - 0.5 x1, and z = 0 allows 1.5 more. With d < 0 the row is
  // tight at z = 0 instead, and t is g / ap.
  c.s = -aq / ap;
  c.v = d > 0 ? 1 : 0;
  c.t = d > 0 ? (g - d) / ap : g / ap;
  c.sig = std::fabs(d) / std::fabs(ap);
  // The bound as a two-term <= row over (q, p).
  int32_t ind[2] = {q, p};
  double val[2], rhs;
  if (sense == '<') val[0] = -c.s, val[1] = 1, rhs = c.t;
  else val[0] = c.s, val[1] = -1, rhs = -c.t;
  int len = 2;
  // With an integer column in the row, strengthening may tighten the line. The result is kept only
  // if both columns survive and p keeps its sign, since otherwise the sense chosen above would no
  // longer describe the row; s and t are then read again.
  if (!(contcol(B, p) && contcol(B, q))) {
    int changed = 0;
    double w = 0;
    if (int rc = strengthenrow(B.env, &len, ind, val, &rhs, B.lb, B.ub, B.types, 0, 1, &changed, &w)) return rc;
    workcounteradd(B.counter, w);
    if (changed) {
      if (len < 2) return 0;
      int kp = ind[0] == p ? 0 : 1, kq = 1 - kp;
      if (ind[kp] != p || ind[kq] != q) return 0;
      double cp = val[kp];
      if ((sense == '<') != (cp > 0)) return 0;
      c.s = -val[kq] / cp;
      c.t = rhs / cp;
    }
  }
  double w = 0;
  double mn = minactivity(len, ind, val, B.lb, B.ub, &w, 1.0);
  double mx = -minactivity(len, ind, val, B.lb, B.ub, &w, -1.0);
  // Bounds that can hold nowhere in the box, or only at its edge, and bounds that hold all over it
  // are left out, since neither kind gives a useful line.
  if (mn >= rhs - 1e-6 || mx <= rhs + 1e-6) return 0;
  return addcondbound(B, c);
}

// Each binary of a three-term inequality is tried as z in turn, so a row of three binaries may
// give three conditional bounds. Equations are skipped.
int collectcondbounds(Build &B) {
  const MipRows *R = B.mip->bounds->rows;
  const ProblemData *pd = B.mip->model->pdata;
  int relief = getreliefcolumn(B.mip);
  for (int r = 0; r < B.m; r++) {
    workcounteradd(B.counter, 4);
    if (pd->sense[r] == '=') continue;
    int64_t b0 = R->beg[r];
    if (R->end[r] - b0 != 3) continue;
    const int32_t *ind = R->ind + b0;
    const double *val = R->val + b0;
    if (relief >= 0 && (ind[0] == relief || ind[1] == relief || ind[2] == relief)) continue;
    for (int z = 2; z >= 0; z--) {
      if (!binarycol(B, ind[z])) continue;
      // The positions of the two other terms: z at 0 leaves 1 and 2, z at 1 leaves 0 and 2, z at 2
      // leaves 0 and 1.
      int o1 = z == 0 ? 1 : 0, o2 = z == 2 ? 1 : 2;
      if (int rc = condboundsfromrow(B, r, ind[o1], val[o1], ind[o2], val[o2], ind[z], val[z], pd->rhs[r]))
        return rc;
    }
  }
  // Sorted by (z, p, q), keeping the row order among equals.
  std::stable_sort(B.cb, B.cb + B.ncb, [](const CondBound &a, const CondBound &b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.p != b.p) return a.p < b.p;
    return a.q < b.q;
  });
  B.cbstart = envzalloc<int32_t>(B.env, static_cast<size_t>(B.n) + 1);
  if (!B.cbstart) return OOM;
  // Counts are taken one place to the right and then summed, so the bounds of z are cbstart[z] up
  // to cbstart[z + 1]. This needs the sort above, whose first key is z.
  for (int e = 0; e < B.ncb; e++) B.cbstart[B.cb[e].z + 1]++;
  for (int c = 0; c < B.n; c++) B.cbstart[c + 1] += B.cbstart[c];
  workcounteradd(B.counter, 27.0 * B.ncb);
  return 0;
}

int buildtwoterm(Build &B) {
  const ProblemData *pd = B.mip->model->pdata;
  const MipRows *R = B.mip->bounds->rows;
  B.ttstart = envzalloc<int32_t>(B.env, static_cast<size_t>(B.n) + 1);
  // Each two-term row is entered under both of its columns, hence two slots per row.
  B.tt = envalloc<TwoTerm>(B.env, 2 * static_cast<size_t>(B.m) + 1);
  if (!B.ttstart || !B.tt) return OOM;
  int32_t cnt = 0;
  for (int c = 0; c < B.n; c++) {
    B.ttstart[c] = cnt;
    int64_t b = pd->vbeg[c];
    int len = pd->vlen[c];
    workcounteradd(B.counter, 4.0 * len + 3);
    for (int t = 0; t < len; t++) {
      int r = pd->vind[b + t];
      if (pd->sense[r] == '=' || R->end[r] - R->beg[r] != 2) continue;
      int64_t p0 = R->beg[r];
      int own = R->ind[p0] == c ? 0 : 1;
      B.tt[cnt++] = {r, R->val[p0 + own], R->ind[p0 + 1 - own], R->val[p0 + 1 - own]};
    }
    // legsfromtwoterm finds a partner by binary search, so each column's part has to be sorted by
    // partner. The stable sort keeps the column's own row order among equal partners, and there
    // the first usable row wins.
    std::stable_sort(B.tt + B.ttstart[c], B.tt + cnt,
                     [](const TwoTerm &a, const TwoTerm &b) { return a.partner < b.partner; });
    workcounteradd(B.counter, 3.0 * (cnt - B.ttstart[c]));
  }
  B.ttstart[B.n] = cnt;
  return 0;
}

// ---- Candidates --------------------------------------------------------------

struct Leg {
  // One line s * x_y + t that bounds x_k on one side of z. sig is the slack its source leaves on
  // the other side. src is the row number, or -2 for an implication, -3 for a clique and -4 for a
  // global bound.
  bool has = false;
  double s = 0, t = 0, sig = 0;
  int src = -1;
  int cb = -1;  // conditional bound behind it, -1 none
  int dir = 0;  // the direction in which that bound served
};

// up and lo are indexed by the value of z. When a side has both legs they are the same line, so
// x_k equals that line there; setleg keeps this rule.
struct Cand {
  int z, k, y;  // y -1 until chosen
  Leg up[2], lo[2];
};

bool sameline(const Cand &C, int v, double s, double t) {
  const Leg *a = C.up[v].has ? &C.up[v] : C.lo[v].has ? &C.lo[v] : nullptr;
  return !a || (std::fabs(a->s - s) <= 1e-10 && std::fabs(a->t - t) <= 1e-10);
}
bool sidehasleg(const Cand &C, int v) { return C.up[v].has || C.lo[v].has; }

// The first leg stored stays, and one that does not match the side's other leg is dropped
// silently. The order in which sources are tried is therefore their priority.
void setleg(Cand &C, int v, bool upper, double s, double t, double sig, int src, int cb = -1, int dir = 0) {
  Leg &L = upper ? C.up[v] : C.lo[v];
  if (L.has || !sameline(C, v, s, t)) return;
  L.has = true;
  L.s = s;
  L.t = t;
  L.sig = sig;
  L.src = src;
  L.cb = cb;
  L.dir = dir;
}

// The conditional bound e read for bounded column k: direction +1 when
// k is its bounded column, -1 (inverted line) when k is its other column.
bool readcond(const CondBound &c, int dir, bool *upper, double *s, double *t, double *sig) {
  if (dir > 0) {
    *upper = c.sense == '<';
    *s = c.s;
    *t = c.t;
    *sig = c.sig;
    return true;
  }
  // Solving x_p = s * x_q + t for x_q needs a slope that is not zero. For example x_p <= 2 x_q + 4
  // with sig 6 becomes x_q >= 0.5 x_p - 2 with sig 3.
  if (std::fabs(c.s) <= 1e-13) return false;
  *s = 1.0 / c.s;
  *t = -c.t / c.s;
  *sig = c.sig / std::fabs(c.s);
  // Dividing by a positive slope moves x_q to the other side of the relation and flips the sense;
  // a negative slope flips it a second time, so the sense stays.
  bool up = c.sense == '<';
  *upper = c.s > 0 ? !up : up;
  return true;
}

const Implication *implat(const Build &B, int e) { return &B.mip->bounds->impls[e]; }
int implhead(const Build &B, int z, int v) {
  const BoundSet *bs = B.mip->bounds;
  return v ? bs->h1[z] : bs->h0[z];
}

// Column 3 at 1 is literal 3, and column 3 at 0 is ~3 = -4. Taking ~ of a literal gives its
// complement.
int literal(int col, int v) { return v ? col : ~col; }

bool sharesclique(const Build &B, int a, int b) {
  const CliqueTable *t = B.mip->cliques;
  if (!t) return false;
  double w = 0;
  bool r = incommonclique(t, a, b, &w) >= 0;
  workcounteradd(B.counter, w);
  return r;
}

// Cliques and implications of the side's literal on x_k.
void legsfromimplications(const Build &B, Cand &C, int v) {
  int k = C.k;
  int zl = literal(C.z, v);
  // If the side's literal shares a clique with x_k, x_k must be 0 there; if it shares one with the
  // complement, x_k must be 1. The slack is 1, the whole range of a binary, and a clique that
  // answers ends the search before the implications.
  if (binarycol(B, k) && B.mip->cliques) {
    if (sharesclique(B, zl, k)) return setleg(C, v, true, 0, 0, 1, -3);
    if (sharesclique(B, zl, ~k)) return setleg(C, v, false, 0, 1, 1, -3);
  }
  if (!B.mip->bounds || !B.mip->bounds->impls) return;
  double ub = NONE, lb = -NONE;
  for (int e = implhead(B, C.z, v); e >= 0; e = implat(B, e)->nextbin) {
    const Implication *I = implat(B, e);
    workcounteradd(B.counter, 4);
    if (I->bin < 0 || I->col != k) continue;
    // Only bounds tighter than the global ones count, and the tightest of them is kept.
    if (I->sense == '<' && I->bound < B.ub[k] - 1e-6) ub = std::min(ub, I->bound);
    if (I->sense == '>' && I->bound > B.lb[k] + 1e-6) lb = std::max(lb, I->bound);
  }
  // On the other side of z the global bound still holds, so the slack is the distance to it. A
  // lower bound joins an upper one only when the two agree and so fix x_k, because a side holds a
  // single line.
  if (ub < NONE) setleg(C, v, true, 0, ub, B.ub[k] - ub, -2);
  if (lb > -NONE && (ub >= NONE || std::fabs(ub - lb) <= 1e-10)) setleg(C, v, false, 0, lb, lb - B.lb[k], -2);
}

// Two-term rows of x_k with partner y (or any partner when y is open).
void legsfromtwoterm(const Build &B, Cand &C, int v) {
  int k = C.k;
  int b0 = B.ttstart[k], b1 = B.ttstart[k + 1];
  // While y is open, an empty side takes the first row that gives an upper line, then the first
  // that gives a lower one, and the partner of that row becomes y for the whole candidate.
  if (C.y < 0) {
    if (sidehasleg(C, v)) return;
    for (int pass = 0; pass < 2; pass++)
      for (int e = b0; e < b1; e++) {
        const TwoTerm &T = B.tt[e];
        workcounteradd(B.counter, 5);
        if (T.partner == C.z || T.partner == k) continue;
        if ((pass == 0 && T.a <= 0) || (pass == 1 && T.a >= 0)) continue;
        double rhs = B.mip->model->pdata->rhs[T.row];
        // Dividing by the coefficient of x_k gives the line: 2 x_k - 6 y <= 4 becomes x_k <= 3 y +
        // 2. The row does not depend on z, so its slack is unlimited.
        setleg(C, v, pass == 0, -T.b / T.a, rhs / T.a, NONE, T.row);
        C.y = T.partner;
        return;
      }
    return;
  }
  // Finds the first row whose partner is not below y; the rows for y follow it without a gap.
  int lo = b0, hi = b1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    workcounteradd(B.counter, 1);
    if (B.tt[mid].partner < C.y) lo = mid + 1;
    else hi = mid;
  }
  for (int e = lo; e < b1 && B.tt[e].partner == C.y; e++) {
    const TwoTerm &T = B.tt[e];
    workcounteradd(B.counter, 5);
    double rhs = B.mip->model->pdata->rhs[T.row];
    bool upper = T.a > 0;
    if ((upper ? C.up[v].has : C.lo[v].has)) continue;
    setleg(C, v, upper, -T.b / T.a, rhs / T.a, NONE, T.row);
  }
  // Between two binaries the lines x_k = x_y and x_k = 1 - x_y may live
  // as cliques.
  int y = C.y;
  if (binarycol(B, k) && binarycol(B, y)) {
    // A clique lets at most one literal be 1. So x_k with ~y gives x_k <= x_y, ~x_k with y gives
    // x_k >= x_y, x_k with y gives x_k <= 1 - x_y, and ~x_k with ~y gives x_k >= 1 - x_y.
    if (!C.up[v].has && sharesclique(B, k, ~y)) setleg(C, v, true, 1, 0, NONE, -3);
    if (!C.lo[v].has && sharesclique(B, ~k, y)) setleg(C, v, false, 1, 0, NONE, -3);
    if (!C.up[v].has && sharesclique(B, k, y)) setleg(C, v, true, -1, 1, NONE, -3);
    if (!C.lo[v].has && sharesclique(B, ~k, ~y)) setleg(C, v, false, -1, 1, NONE, -3);
  }
}

void legsfromglobal(const Build &B, Cand &C, int v) {
  int k = C.k;
  const Leg &U = C.up[v], &L = C.lo[v];
  // A flat upper line lying on the global lower bound fixes x_k on this side, so the bound can
  // serve as the matching lower leg. The next test is its mirror image.
  if (U.has && !L.has && std::fabs(U.s) <= 1e-10 && std::fabs(U.t - B.lb[k]) <= 1e-10 && B.lb[k] > -INF)
    setleg(C, v, false, 0, B.lb[k], NONE, -4);
  if (L.has && !U.has && std::fabs(L.s) <= 1e-10 && std::fabs(L.t - B.ub[k]) <= 1e-10 && B.ub[k] < INF)
    setleg(C, v, true, 0, B.ub[k], NONE, -4);
}

// Implications are asked only while the side is empty, since a leg found earlier already sets the
// line. Global bounds come last because they only complete a leg that is there.
void findsideleg(const Build &B, Cand &C, int v) {
  if (C.up[v].has && C.lo[v].has) return;
  if (!sidehasleg(C, v)) legsfromimplications(B, C, v);
  legsfromtwoterm(B, C, v);
  legsfromglobal(B, C, v);
}

// Last resort for an empty side: a flat line at the global bound. The caller asks for the kind the
// other side has, since only two legs of one kind make a pair.
void globalleg(const Build &B, Cand &C, int v, bool upper) {
  int k = C.k;
  if (upper && B.ub[k] < INF) setleg(C, v, true, 0, B.ub[k], NONE, -4);
  if (!upper && B.lb[k] > -INF) setleg(C, v, false, 0, B.lb[k], NONE, -4);
}

// Maximum of a * x_y + b over the box of y, less 1e-10.
double boxmax(const Build &B, int y, double a, double b) {
  // The maximum lies at the upper bound of y for a positive slope and at the lower bound for a
  // negative one: slope 2, constant -1 and y in [0, 3] give 5. The 1e-10 taken off absorbs
  // rounding in the slack tests.
  if (std::fabs(a) <= 1e-13) return b - 1e-10;
  double bd = a > 0 ? B.ub[y] : B.lb[y];
  if (std::fabs(bd) >= INF) return 2e100;
  return a * bd + b - 1e-10;
}

int addentry(Build &B, const Cand &C, char sense, double diff) {
  ProductSet *s = B.set;
  const Leg &A = C.up[1].has ? C.up[1] : C.lo[1];
  const Leg &Z = C.up[0].has ? C.up[0] : C.lo[0];
  double t1 = A.t, s0 = Z.s, t0 = Z.t;
  int e = s->count;
  // The smaller column goes first, so z * y and y * z share one key. The key is written to the
  // free slot because the hash callbacks read entries by index; if it is already stored, the
  // earlier entry stays and this one is dropped.
  s->i[e] = std::min(C.z, C.y);
  s->j[e] = std::max(C.z, C.y);
  s->k[e] = C.k;
  s->sense[e] = sense;
  if (hashtablefind(s->hash, e, nullptr) != HASH_NOTFOUND) return 0;
  if (int rc = growset(s, e + 1)) return rc;
  // The probe slot may have moved with the arrays.
  s->i[e] = std::min(C.z, C.y);
  s->j[e] = std::max(C.z, C.y);
  s->k[e] = C.k;
  s->sense[e] = sense;
  double cz = -(t1 - t0) / diff, cy = -s0 / diff;
  s->ck[e] = 1.0 / diff;
  s->ci[e] = C.z < C.y ? cz : cy;
  s->cj[e] = C.z < C.y ? cy : cz;
  s->c0[e] = -t0 / diff;
  // The count moves on before the insertion, once the entry's key and coefficients are all in
  // place.
  s->count = e + 1;
  return hashtableinsert(B.env, s->hash, e);
}

void markused(Build &B, const Cand &C, bool upperpair, bool lowerpair) {
  for (int v = 0; v < 2; v++) {
    if (upperpair && C.up[v].cb >= 0) B.cb[C.up[v].cb].used[C.up[v].dir > 0 ? 0 : 1] = 1;
    if (lowerpair && C.lo[v].cb >= 0) B.cb[C.lo[v].cb].used[1] = 1;
  }
}

// Completes, tests and stores one candidate; cbseed marks a seed that came
// from a conditional bound.
int acceptcandidate(Build &B, Cand &C, bool cbseed) {
  // Side 1 is completed first and may choose y, which side 0 then has to use. Each fallback to a
  // global bound looks at the other side, so these four steps depend on their order.
  findsideleg(B, C, 1);
  if (!sidehasleg(C, 1)) globalleg(B, C, 1, C.up[0].has);
  findsideleg(B, C, 0);
  if (!sidehasleg(C, 0)) globalleg(B, C, 0, C.up[1].has);
  if (C.y < 0 || C.y == C.z || C.y == C.k) return 0;
  bool uppair = C.up[0].has && C.up[1].has, lopair = C.lo[0].has && C.lo[1].has;
  if (!uppair && !lopair) return 0;
  const Leg &A = C.up[1].has ? C.up[1] : C.lo[1];
  const Leg &Z = C.up[0].has ? C.up[0] : C.lo[0];
  double diff = A.s - Z.s;
  // diff is the coefficient of the product. Near zero the two lines are parallel and say nothing
  // about z * y, and a huge value would give useless coefficients after the division.
  if (!(std::fabs(diff) > 1e-6 && std::fabs(diff) < 1e10)) return 0;
  double J = boxmax(B, C.y, Z.s - A.s, Z.t - A.t);
  double K = boxmax(B, C.y, A.s - Z.s, A.t - Z.t);
  if (uppair) uppair = !(J > C.up[1].sig) && !(K > C.up[0].sig);
  if (lopair) lopair = !(K > C.lo[1].sig) && !(J > C.lo[0].sig);
  char sense;
  // Both pairs together give an equation. Upper legs bound x_k from above, so after the division
  // by a positive diff the product is bounded from below, '>'; a negative diff turns the sense
  // round, and lower legs work the other way.
  if (uppair && lopair) sense = '=';
  else if (uppair) sense = diff > 0 ? '>' : '<';
  else if (lopair) sense = diff > 0 ? '<' : '>';
  else return 0;
  if (int rc = addentry(B, C, sense, diff)) return rc;
  if (cbseed) markused(B, C, uppair, lopair);
  return 0;
}

int productsfromcondbound(Build &B, int e, int dir) {
  const CondBound &c = B.cb[e];
  if (c.used[dir > 0 ? 0 : 1]) return 0;
  bool upper;
  double s, t, sig;
  if (!readcond(c, dir, &upper, &s, &t, &sig)) return 0;
  Cand C{};
  C.z = c.z;
  C.k = dir > 0 ? c.p : c.q;
  C.y = dir > 0 ? c.q : c.p;
  // The seed fills its own side first, so a line found later for that side must match it.
  setleg(C, c.v, upper, s, t, sig, c.row, e, dir);
  // Other conditional bounds of z on the same two columns.
  for (int f = B.cbstart[c.z]; f < B.cbstart[c.z + 1]; f++) {
    workcounteradd(B.counter, 6);
    if (f == e) continue;
    const CondBound &o = B.cb[f];
    int odir;
    if (o.p == C.k && o.q == C.y) odir = 1;
    else if (o.p == C.y && o.q == C.k) odir = -1;
    else continue;
    if (o.used[odir > 0 ? 0 : 1]) continue;
    bool up;
    double os, ot, osig;
    if (!readcond(o, odir, &up, &os, &ot, &osig)) continue;
    setleg(C, o.v, up, os, ot, osig, o.row, f, odir);
    if (C.up[0].has && C.up[1].has && C.lo[0].has && C.lo[1].has) break;
  }
  return acceptcandidate(B, C, true);
}

// Column y stays open here, so the candidate survives only if a two-term row of x_k supplies it.
// The slack is the distance from the implied bound to the global one, which is all that holds when
// z has the other value.
int productsfromimplication(Build &B, int z, int v, int k, char sense, double b) {
  if (z == k) return 0;
  Cand C{};
  C.z = z;
  C.k = k;
  C.y = -1;
  if (sense == '<') setleg(C, v, true, 0, b, B.ub[k] - b, -2);
  else setleg(C, v, false, 0, b, b - B.lb[k], -2);
  return acceptcandidate(B, C, false);
}

bool stopseeds(Build &B, int t) {
  // The limits are checked on every hundredth seed, the first included, while the work budget is
  // checked on each one. Without a counter there is no budget.
  if (t % 100 == 0 && checkmiplimits(B.mip, B.counter) != 1) return true;
  return B.counter && worktimerbudgetspent(&B.timer, B.counter);
}

// Two literals in one clique cannot both be 1, so each one at 1 forces the other to 0; both
// readings are tried as implications. Partners are taken only above column c, so that a pair of
// columns is met from one end.
int seedcliques(Build &B, bool *stop) {
  const CliqueTable *T = B.mip->cliques;
  if (!T) return 0;
  B.cliqueuses = envzalloc<int32_t>(B.env, static_cast<size_t>(T->count) + 1);
  int32_t *mark = envalloc<int32_t>(B.env, 2 * static_cast<size_t>(B.n) + 1);
  int32_t *list = envalloc<int32_t>(B.env, 2 * static_cast<size_t>(B.n) + 1);
  int rc = (!B.cliqueuses || !mark || !list) ? OOM : 0;
  if (!rc) std::fill(mark, mark + 2 * static_cast<size_t>(B.n), -1);
  for (int c = 0, t = 0; !rc && c + 1 < B.n; c++) {
    workcounteradd(B.counter, 3);
    if (!binarycol(B, c) || c >= T->n) continue;
    if (stopseeds(B, t++)) {
      *stop = true;
      break;
    }
    for (int v = 0; v < 2 && !rc; v++) {
      int lit = literal(c, v);
      int cnt = 0;
      for (int e = lit >= 0 ? T->headpos[lit] : T->headneg[~lit]; e >= 0; e = T->next[e]) {
        workcounteradd(B.counter, 4);
        int q = T->clique[e];
        int size = T->start[q + 1] - T->start[q];
        // Cliques of more than 100 literals are passed over, and a clique is scanned for at most
        // five literals, which bounds the work on large or crowded tables.
        if (size > 100 || B.cliqueuses[q] >= 5) continue;
        B.cliqueuses[q]++;
        workcounteradd(B.counter, 3.0 * size);
        for (int u = T->start[q]; u < T->start[q + 1]; u++) {
          int l = T->lits[u], d = l >= 0 ? l : ~l;
          if (d <= c || d >= B.n) continue;
          int code = l >= 0 ? 0 : 1;
          // Two cliques may hold the same partner literal; the mark lets it into the list once.
          if (mark[2 * d + code] == c) continue;
          mark[2 * d + code] = c;
          list[cnt++] = l;
        }
      }
      for (int u = 0; u < cnt && !rc; u++) {
        int l = list[u], d = l >= 0 ? l : ~l;
        workcounteradd(B.counter, 2);
        // c = v forces the partner literal to 0.
        rc = productsfromimplication(B, c, v, d, l >= 0 ? '<' : '>', l >= 0 ? 0.0 : 1.0);
        // The partner literal at 1 forces literal (c, v) to 0.
        if (!rc) rc = productsfromimplication(B, d, l >= 0 ? 1 : 0, c, v ? '<' : '>', v ? 0.0 : 1.0);
      }
      // The marks store c alone, so they must be cleared before the second value of c is tried.
      // Otherwise partners found for c = 0 would be skipped for c = 1.
      for (int u = 0; u < cnt; u++) {
        int l = list[u], d = l >= 0 ? l : ~l;
        mark[2 * d + (l >= 0 ? 0 : 1)] = -1;
      }
    }
  }
  envfree(B.env, mark);
  envfree(B.env, list);
  return rc;
}

// Conditional bounds come first, then implications, then cliques, and since the first entry of a
// key stays, this is also their priority. Running out of budget or meeting a limit is no error:
// seeding ends and the entries found so far are kept.
int seedproducts(Build &B) {
  WorkCounter *counter = B.counter;
  if (counter) {
    worktimerinitstart(&B.timer, counter, 0);
    // With a total work of 5e9 so far, the budget is 1e9 + 0.5e9 = 1.5e9.
    worktimersetbudget(&B.timer, 1e9 + 0.1 * B.mip->totalwork);
  }
  bool stop = false;
  for (int e = 0; e < B.ncb && !stop; e++) {
    if (stopseeds(B, e)) {
      stop = true;
      break;
    }
    if (int rc = productsfromcondbound(B, e, 1)) return rc;
    if (int rc = productsfromcondbound(B, e, -1)) return rc;
  }
  workcounteradd(counter, 10.0 * B.ncb);
  const BoundSet *bs = B.mip->bounds;
  int nimpl = bs && bs->impls ? bs->implcount : 0;
  for (int e = 0; e < nimpl && !stop; e++) {
    if (stopseeds(B, e)) {
      stop = true;
      break;
    }
    const Implication &I = bs->impls[e];
    if (I.bin < 0 || I.bin >= B.n || I.col >= B.n) continue;
    if (int rc = productsfromimplication(B, I.bin, I.value, I.col, I.sense, I.bound)) return rc;
  }
  workcounteradd(counter, static_cast<double>(nimpl));
  if (!stop)
    if (int rc = seedcliques(B, &stop)) return rc;
  return 0;
}

// ---- Sorting and the relations between entries --------------------------------

int senserank(char s) { return s == '=' ? 0 : s == '<' ? 1 : 2; }

// Sorts by (i, j, sense, k), the order that relateentries, buildindex and findbestproduct rely on.
// The hash table keeps the old entry numbers, so no entry may be added through it after this.
int sortentries(Build &B) {
  ProductSet *s = B.set;
  int cnt = s->count;
  workcounteradd(B.counter, 19.0 * cnt);
  int32_t *perm = envalloc<int32_t>(B.env, static_cast<size_t>(cnt) + 1);
  int32_t *ti = envalloc<int32_t>(B.env, static_cast<size_t>(cnt) + 1);
  char *tc = envalloc<char>(B.env, static_cast<size_t>(cnt) + 1);
  double *td = envalloc<double>(B.env, static_cast<size_t>(cnt) + 1);
  int rc = (!perm || !ti || !tc || !td) ? OOM : 0;
  if (!rc) {
    for (int e = 0; e < cnt; e++) perm[e] = e;
    // The permutation must be complete before any array is moved, because the comparison reads
    // those arrays. The final test on the index makes the order of equal entries fixed, which
    // std::sort alone does not promise.
    std::sort(perm, perm + cnt, [s](int a, int b) {
      if (s->i[a] != s->i[b]) return s->i[a] < s->i[b];
      if (s->j[a] != s->j[b]) return s->j[a] < s->j[b];
      int ra = senserank(s->sense[a]), rb = senserank(s->sense[b]);
      if (ra != rb) return ra < rb;
      if (s->k[a] != s->k[b]) return s->k[a] < s->k[b];
      return a < b;
    });
    for (int32_t *arr : {s->i, s->j, s->k}) {
      for (int e = 0; e < cnt; e++) ti[e] = arr[perm[e]];
      std::copy(ti, ti + cnt, arr);
    }
    for (int e = 0; e < cnt; e++) tc[e] = s->sense[perm[e]];
    std::copy(tc, tc + cnt, s->sense);
    for (double *arr : {s->ck, s->ci, s->cj, s->c0}) {
      for (int e = 0; e < cnt; e++) td[e] = arr[perm[e]];
      std::copy(td, td + cnt, arr);
    }
  }
  envfree(B.env, perm);
  envfree(B.env, ti);
  envfree(B.env, tc);
  envfree(B.env, td);
  return rc;
}

// A linear relation over up to four columns; *redundant 1 when it shows
// the partner entry adds nothing, *infeasible 1 when it cannot hold.
int applyproductpair(Build &B, int32_t *col, double *val, char sense, double r, bool allowdelete, bool *redundant,
                     bool *infeasible) {
  *redundant = *infeasible = false;
  MipWork *mip = B.mip;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  // Sorted by column, fixed columns moved to the right-hand side, equal
  // columns merged.
  for (int a = 1; a < 4; a++)
    for (int b = a; b > 0 && col[b] < col[b - 1]; b--) std::swap(col[b], col[b - 1]), std::swap(val[b], val[b - 1]);
  int32_t ind[4];
  double cf[4];
  int len = 0;
  for (int t = 0; t < 4; t++) {
    if (std::fabs(val[t]) <= 1e-13) continue;
    int c = col[t];
    if (ub[c] - lb[c] <= 1e-13) {
      // A fixed column becomes a constant: coefficient 3 with the column fixed at 2 takes 6 from
      // the right-hand side. The midpoint is used because the two bounds may differ by up to
      // 1e-13.
      r -= val[t] * 0.5 * (lb[c] + ub[c]);
      continue;
    }
    if (len > 0 && ind[len - 1] == c) {
      cf[len - 1] += val[t];
      // Terms that cancel after the merge are dropped, as when both entries share column k with
      // equal coefficients.
      if (std::fabs(cf[len - 1]) <= 1e-13) len--;
      continue;
    }
    ind[len] = c;
    cf[len++] = val[t];
  }
  double tol = B.env->FeasibilityTol;
  // With no column left the relation reads 0 against r. For '<' it fails when r is below -tol, for
  // '>' when r is above tol, and '=' needs both to hold.
  if (len == 0) {
    bool ok = (sense == '>' || r >= -tol) && (sense == '<' || r <= tol);
    if (ok) *redundant = allowdelete;
    else *infeasible = true;
    return 0;
  }
  DomainStore *g = mip->bounds->global;
  // An equation in one column fixes it: 2 x = 6 sets both global bounds to 3. A value outside the
  // global box by more than the tolerance proves infeasibility, and a coefficient up to 1e-6 is
  // too small to divide by.
  if (sense == '=' && len == 1) {
    if (std::fabs(cf[0]) <= 1e-6) return 0;
    double v = r / cf[0];
    if (v < lb[ind[0]] - tol || v > ub[ind[0]] + tol) {
      *infeasible = true;
      return 0;
    }
    if (int rc = addglobalbdchgprop(mip, ind[0], '>', B.counter, v)) return rc;
    if (int rc = addglobalbdchgprop(mip, ind[0], '<', B.counter, v)) return rc;
    *redundant = allowdelete;
    *infeasible = isdomaininfeas(g);
    return 0;
  }
  // An equation passes through both calls, once as '<' with factor 1 and once as '>' with factor
  // -1.
  if (sense != '>')
    if (int rc = propagaterowbds(mip, nullptr, len, ind, cf, nullptr, B.counter, r, 1)) return rc;
  if (sense != '<')
    if (int rc = propagaterowbds(mip, nullptr, len, ind, cf, nullptr, B.counter, r, -1)) return rc;
  if (mipstatus(mip->top) == 3 || isdomaininfeas(g)) {
    *infeasible = true;
    return 0;
  }
  // The bounds are fetched again because the propagation above may have tightened them, and the
  // redundancy test should see the new ones.
  lb = getgloballb(mip);
  ub = getglobalub(mip);
  if (allowdelete) {
    double w = 0;
    double mx = -minactivity(len, ind, cf, lb, ub, &w, -1.0), mn = minactivity(len, ind, cf, lb, ub, &w, 1.0);
    // A single column has just had its bound propagated, and a relation that the whole box
    // satisfies adds nothing. Equations in two or more columns stay.
    if (len == 1 || (sense == '<' && mx <= r + tol) || (sense == '>' && mn >= r - tol)) *redundant = true;
  }
  if (sense == '=' && len == 2 && std::fabs(cf[0]) > 1e-6 && std::fabs(cf[1]) > 1e-6) {
    bool c0 = contcol(B, ind[0]), c1 = contcol(B, ind[1]);
    int a;
    // The continuous column is the one replaced; if both or neither are continuous, it is the one
    // with the larger coefficient. For 2 x + 4 y = 8 with both continuous, y is replaced by -0.5 x
    // + 2.
    if (c0 != c1) a = c0 ? 0 : 1;
    else a = std::fabs(cf[0]) > std::fabs(cf[1]) ? 0 : 1;
    double w = -cf[1 - a] / cf[a], lim = B.env->TORV_PAR_AGGMULTLIMIT;
    // A multiplier outside [1 / lim, lim] would scale the other column too strongly, so no
    // substitution is recorded.
    if (std::fabs(w) >= 1.0 / lim && std::fabs(w) <= lim)
      if (int rc = addvarsubst(mip, ind[a], w, ind[1 - a], r / cf[a])) return rc;
  }
  return 0;
}

// Both entries describe the same product, so with factors of 1 subtracting F from E removes it and
// leaves a linear relation between the columns k of E and F and the shared i and j. The constants
// move to the right-hand side, hence c0[F] - c0[E].
int pairrow(Build &B, int E, double fE, int F, double fF, char sense, bool allowdelete, bool *redundant,
            bool *infeasible) {
  const ProductSet *s = B.set;
  int32_t col[4] = {s->k[E], s->k[F], s->i[E], s->j[E]};
  double val[4] = {fE * s->ck[E], -fF * s->ck[F], s->ci[E] - s->ci[F], s->cj[E] - s->cj[F]};
  return applyproductpair(B, col, val, sense, s->c0[F] - s->c0[E], allowdelete, redundant, infeasible);
}

// Works on one run of equal (i, j) at a time, which needs the order made by sortentries. A limit
// or a spent budget ends the loop early, yet the entries already marked are still squeezed out
// below.
int relateentries(Build &B, bool *infeasible) {
  ProductSet *s = B.set;
  WorkTimer timer;
  if (B.counter) {
    worktimerinitstart(&timer, B.counter, 0);
    worktimersetbudget(&timer, 1e8 + 0.1 * B.mip->totalwork);
  }
  char *deleted = envzalloc<char>(B.env, static_cast<size_t>(s->count) + 1);
  if (!deleted) return OOM;
  int rc = 0;
  for (int g0 = 0; g0 < s->count && !rc && !*infeasible;) {
    int g1 = g0;
    while (g1 < s->count && s->i[g1] == s->i[g0] && s->j[g1] == s->j[g0]) g1++;
    if (checkmiplimits(B.mip, B.counter) != 1 || (B.counter && worktimerbudgetspent(&timer, B.counter))) break;
    workcounteradd(B.counter, 3.0 * (g1 - g0));
    // Within a group the equations come first, then '<' and then '>', so two scans find the
    // borders lt0 and gt0.
    int eq1 = g0, lt0 = g0;
    while (lt0 < g1 && s->sense[lt0] == '=') lt0++;
    int gt0 = lt0;
    while (gt0 < g1 && s->sense[gt0] == '<') gt0++;
    if (lt0 - eq1 >= 2)
      for (int E = g0; E + 1 < g1 && s->sense[E] == '=' && !rc && !*infeasible; E++) {
        if (deleted[E]) continue;
        int paired = 0;
        // An equation is compared with at most 999 later entries that are still alive, of whatever
        // sense. The relation takes the sense of F, and F is deleted when it adds nothing to the
        // equation.
        for (int F = E + 1; F < g1 && paired < 999 && !rc && !*infeasible; F++) {
          if (deleted[F]) continue;
          paired++;
          workcounteradd(B.counter, 10);
          bool red;
          rc = pairrow(B, E, 1, F, 1, s->sense[F], true, &red, infeasible);
          if (red) deleted[F] = 1;
        }
      }
    for (int U = lt0; U < gt0 && !rc && !*infeasible; U++) {
      if (deleted[U]) continue;
      for (int L = gt0; L < g1 && L < gt0 + 1000 && !rc && !*infeasible; L++) {
        if (deleted[L]) continue;
        workcounteradd(B.counter, 11);
        // The same expression as upper and as lower bound is an equation, so U becomes '=' and L
        // goes. The order by sense may then no longer hold inside the group; the order by (i, j)
        // does, and the index and the lookup need only that.
        if (s->k[U] == s->k[L] && std::fabs(s->ck[U] - s->ck[L]) <= 1e-10 && std::fabs(s->ci[U] - s->ci[L]) <= 1e-10 &&
            std::fabs(s->cj[U] - s->cj[L]) <= 1e-10 && std::fabs(s->c0[U] - s->c0[L]) <= 1e-10) {
          s->sense[U] = '=';
          deleted[L] = 1;
          break;
        }
        bool red;
        // An upper expression cannot lie below a lower one, hence '>'. Neither entry may be
        // deleted here, because the relation between them does not replace either bound.
        rc = pairrow(B, U, 1, L, 1, '>', false, &red, infeasible);
      }
    }
    g0 = g1;
  }
  // Squeeze out the deleted entries, keeping the order.
  int old = s->count, w = 0;
  // w never passes e, so copying within the same arrays overwrites no entry that is still to be
  // read.
  for (int e = 0; e < old; e++) {
    if (deleted[e]) continue;
    s->i[w] = s->i[e], s->j[w] = s->j[e], s->k[w] = s->k[e], s->sense[w] = s->sense[e];
    s->ck[w] = s->ck[e], s->ci[w] = s->ci[e], s->cj[w] = s->cj[e], s->c0[w] = s->c0[e];
    w++;
  }
  workcounteradd(B.counter, 2.0 * old + 15.0 * w + std::max(1, old));
  s->count = w;
  envfree(B.env, deleted);
  return rc;
}

// Entries with smaller column c lie in start[c] up to start[c + 1]: smaller columns 0, 0, 2 among
// three columns give start 0, 2, 2, 3. Entries with larger column c are chained through head and
// next, the last one first. It must run after the squeeze, which renumbers the entries.
int buildindex(Build &B) {
  ProductSet *s = B.set;
  s->start = envzalloc<int32_t>(B.env, static_cast<size_t>(B.n) + 1);
  s->head = envalloc<int32_t>(B.env, static_cast<size_t>(B.n) + 1);
  s->next = envalloc<int32_t>(B.env, static_cast<size_t>(s->count) + 1);
  if (!s->start || !s->head || !s->next) return OOM;
  std::fill(s->head, s->head + B.n, -1);
  for (int e = 0; e < s->count; e++) {
    s->start[s->i[e] + 1]++;
    s->next[e] = s->head[s->j[e]];
    s->head[s->j[e]] = e;
  }
  for (int c = 0; c < B.n; c++) s->start[c + 1] += s->start[c];
  workcounteradd(B.counter, 6.0 * s->count + B.n + 1);
  return 0;
}

void freebuild(Build &B) {
  envfree(B.env, B.cb);
  envfree(B.env, B.cbstart);
  envfree(B.env, B.ttstart);
  envfree(B.env, B.tt);
  envfree(B.env, B.cliqueuses);
}

int runbuild(Build &B, bool *infeasible) {
  if (int rc = collectcondbounds(B)) return rc;
  if (int rc = buildtwoterm(B)) return rc;
  if (int rc = seedproducts(B)) return rc;
  if (B.set->count == 0) return 0;
  if (int rc = sortentries(B)) return rc;
  if (int rc = relateentries(B, infeasible)) return rc;
  // The index is skipped when the set is about to be thrown away; buildproductset tests the same
  // conditions and frees it.
  if (*infeasible || mipstatus(B.mip->top) != 1) return 0;
  return buildindex(B);
}

}  // namespace

// A return of 0 with a null set means that there are no products to use, not that something
// failed. Callers must test the pointer as well as the code.
int buildproductset(ProductSet **out, MipWork *mip, WorkCounter *counter) {
  *out = nullptr;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  if (!mip->bounds || !mip->bounds->rows || pd->numvars <= 0) return 0;
  Build B{};
  B.mip = mip;
  B.env = env;
  B.counter = counter;
  B.n = pd->numvars;
  B.m = pd->numconstrs;
  B.lb = getgloballb(mip);
  B.ub = getglobalub(mip);
  B.types = mip->vtype;
  int rc = newset(env, B.n, B.m, &B.set);
  bool infeasible = false;
  if (!rc) rc = runbuild(B, &infeasible);
  freebuild(B);
  if (!rc && infeasible) setmipstatus(mip->top, 3);
  // rc is tested first because B.set may still be null when newset failed.
  if (rc || infeasible || B.set->count == 0 || mipstatus(mip->top) != 1) {
    freeproductset(env, &B.set);
    return rc;
  }
  *out = B.set;
  return 0;
}

// The caller's pointer is cleared, so a second call does nothing.
void freeproductset(Env *env, ProductSet **set) {
  ProductSet *s = *set;
  if (!s) return;
  for (void *p : {static_cast<void *>(s->i), static_cast<void *>(s->j), static_cast<void *>(s->k),
                  static_cast<void *>(s->sense), static_cast<void *>(s->ck), static_cast<void *>(s->ci),
                  static_cast<void *>(s->cj), static_cast<void *>(s->c0), static_cast<void *>(s->start),
                  static_cast<void *>(s->head), static_cast<void *>(s->next)})
    envfree(env, p);
  hashtablefree(env, &s->hash);
  envfree(env, s);
  *set = nullptr;
}

ProductSet *getmipproductset(MipWork *mip) { return mip ? static_cast<ProductSet *>(mip->products) : nullptr; }

int getproductcount(const ProductSet *set) { return set ? set->count : 0; }

void getproductinfo(const ProductSet *s, int e, int *i, int *j, int *k, char *sense, double *ck, double *ci,
                    double *cj, double *c0) {
  if (i) *i = s->i[e];
  if (j) *j = s->j[e];
  if (k) *k = s->k[e];
  if (sense) *sense = s->sense[e];
  if (ck) *ck = s->ck[e];
  if (ci) *ci = s->ci[e];
  if (cj) *cj = s->cj[e];
  if (c0) *c0 = s->c0[e];
}

// Covers only entries whose smaller column is c; those whose larger column is c are reached
// through getproductlisthead. A null set gives an empty range.
void getproductrange(const ProductSet *s, int c, int *first, int *end) {
  *first = s ? s->start[c] : 0;
  *end = s ? s->start[c + 1] : 0;
}

int getproductlisthead(const ProductSet *s, int c) { return s ? s->head[c] : -1; }
int getproductlistnext(const ProductSet *s, int e) { return s->next[e]; }

// For '<' this looks for the smallest upper bound on x_a * x_b at the point x, for '>' the largest
// lower bound; equations serve both. The columns may come in either order. With no match it
// returns -1 and leaves *value at 1e100 or -1e100.
int findbestproduct(const ProductSet *s, const double *x, int a, int b, char sense, double *value,
                    WorkCounter *counter) {
  double best = sense == '<' ? NONE : -NONE;
  *value = best;
  if (!s) return -1;
  int i = std::min(a, b), j = std::max(a, b);
  // Within the range of i the entries are sorted by j, so this finds the first one that is not
  // below j.
  int lo = s->start[i], hi = s->start[i + 1];
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    workcounteradd(counter, 1);
    if (s->j[mid] < j) lo = mid + 1;
    else hi = mid;
  }
  int found = -1;
  for (int e = lo; e < s->start[i + 1] && s->j[e] == j; e++) {
    workcounteradd(counter, 6);
    if (s->sense[e] != '=' && s->sense[e] != sense) continue;
    double v = s->ck[e] * x[s->k[e]] + s->ci[e] * x[i] + s->cj[e] * x[j] + s->c0[e];
    // The comparison is strict, so among equal values the earlier entry wins.
    if (sense == '<' ? v < best : v > best) best = v, found = e;
  }
  *value = best;
  return found;
}

}  // namespace tvk
