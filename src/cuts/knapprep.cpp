// Bound expressions of non-binary columns derived from single model rows,
// and the relaxation of a row to a binary knapsack.
//
// A row side (the row as stored, s = +1, or an equality row negated,
// s = -1) reads sum t_j x_j <= s * b with t = s * a. When every other term
// is bounded below by constants or by binaries, the row bounds x_j:
//   t_j > 0:  x_j <= (s b - sum_{binaries} t x - R + t_j l_j) / t_j,
//   t_j < 0:  x_j >= the same expression,
// where R is the minimum activity of the remaining terms over their global
// bounds (including j's own t_j l_j, taken back out). Such an expression
// replaces the column in the knapsack of a later row when it is the
// tightest bound of the column at the LP point.
#include "cuts/knapprep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cuts/cuts.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double INF = 1e30;
constexpr double EMPTYMARK = 1e-100;

inline void charge(WorkCounter *c, double k) {
  if (c) c->work += k;
}

inline bool isfixed(const double *lb, const double *ub, int j) { return ub[j] - lb[j] <= 1e-10; }

// Statistics of one row side over its non-fixed entries, by the class of
// each entry's relaxing bound (the lower bound for t > 0, else the upper).
struct SideStats {
  double minact[3];   // sum t * global relaxing bound (finite part)
  int32_t ninf[3];    // relaxing bounds at or beyond 1e30
  double xact[3];     // sum t * x
  int64_t size[3];    // sum of the size estimates of the relaxing bounds
};

struct Prep {
  MipWork *mip;
  Env *env;
  int n = 0, m = 0, mode = 1;
  const double *x = nullptr, *glb = nullptr, *gub = nullptr;
  const char *vtype = nullptr;
  const RowMatrix *rm = nullptr;
  const double *rhs = nullptr;
  const char *sense = nullptr;
  // Per column and side (0 lower, 1 upper).
  MipBuf<double> best0, best1;
  MipBuf<int64_t> size0, size1;
  MipBuf<signed char> cls0, cls1;
  MipBuf<int32_t> expr0, expr1, src0, src1;
  // Per row: rhs less the fixed columns, largest and smallest |a|, and the
  // statistics of both sides.
  MipBuf<double> rhsfix, amax, amin;
  MipBuf<SideStats> st0, st1;
  MipBuf<char> hasnonbin;
  // The store.
  int32_t *scol = nullptr;
  double *sval = nullptr;
  int64_t slen = 0, scap = 0;
  // Work vectors of the storage step.
  MipBuf<double> dense1, dense2;
  MipBuf<int32_t> touch1, touch2;
  MipBuf<char> rowmark;  // bit 0: side +1 used, bit 1: side -1 used
  MipBuf<int32_t> rowlist;
  explicit Prep(Env *e)
      : env(e), best0(e), best1(e), size0(e), size1(e), cls0(e), cls1(e), expr0(e), expr1(e), src0(e), src1(e),
        rhsfix(e), amax(e), amin(e), st0(e), st1(e), hasnonbin(e), dense1(e), dense2(e), touch1(e), touch2(e),
        rowmark(e), rowlist(e) {}
  ~Prep() {
    envfreearray(env, scol);
    envfreearray(env, sval);
  }
  double *best(int side) { return side ? best1.p : best0.p; }
  int64_t *size(int side) { return side ? size1.p : size0.p; }
  signed char *cls(int side) { return side ? cls1.p : cls0.p; }
  int32_t *expr(int side) { return side ? expr1.p : expr0.p; }
  int32_t *src(int side) { return side ? src1.p : src0.p; }
  int classof(int side, int j) {
    signed char c = cls(side)[j];
    if (c >= 0) return c;
    return vtype[j] == 'C' ? 0 : vtype[j] == 'I' ? 1 : 2;
  }
  bool isbin(int j) const { return vtype[j] == 'B'; }
};

int64_t rowbeg(const Prep &P, int i) { return P.rm->rowbeg[i]; }
int64_t rowend(const Prep &P, int i) { return P.rm->rowend[i]; }

// Simple bounds, then variable bounds at x.
void startbounds(Prep &P, const VbChoice *vb) {
  for (int j = 0; j < P.n; j++) {
    P.best0[j] = P.glb[j];
    P.best1[j] = P.gub[j];
    P.size0[j] = P.size1[j] = 1;
    P.cls0[j] = P.cls1[j] = -1;
    P.expr0[j] = P.expr1[j] = P.src0[j] = P.src1[j] = -1;
    if (!vb) continue;
    for (int side = 0; side < 2; side++) {
      const int32_t *ch = side ? vb->ub : vb->lb;
      if (!ch || ch[j] < 0) continue;
      int z = -1;
      double slope = 0, icpt = 0;
      getvbdfromimpl(P.mip, ch[j], &z, &slope, &icpt);
      if (z < 0) continue;
      double v = icpt + slope * P.x[z];
      if (side) P.best1[j] = std::min(P.best1[j], v);
      else P.best0[j] = std::max(P.best0[j], v);
    }
  }
}

// The statistics of every row with a non-binary entry.
void rowstats(Prep &P) {
  for (int i = 0; i < P.m; i++) {
    int64_t b = rowbeg(P, i), e = rowend(P, i);
    bool nonbin = false;
    for (int64_t p = b; p < e && !nonbin; p++) nonbin = !P.isbin(P.rm->rowind[p]);
    P.hasnonbin[i] = nonbin;
    if (!nonbin) continue;
    bool eq = P.sense[i] == '=';
    SideStats *S[2] = {&P.st0[i], &P.st1[i]};
    for (SideStats *s : S) *s = SideStats{};
    double r = P.rhs[i], hi = 0, lo = 1e100;
    for (int64_t p = b; p < e; p++) {
      int j = P.rm->rowind[p];
      double a = P.rm->rowval[p];
      if (isfixed(P.glb, P.gub, j)) {
        r -= a * P.glb[j];
        continue;
      }
      hi = std::max(hi, std::fabs(a));
      lo = std::min(lo, std::fabs(a));
      for (int k = 0; k < (eq ? 2 : 1); k++) {
        double t = k ? -a : a;
        int side = t > 0 ? 0 : 1;
        int c = P.classof(side, j);
        double bd = side ? P.gub[j] : P.glb[j];
        SideStats &s = *S[k];
        if (std::fabs(bd) >= INF) s.ninf[c]++;
        else s.minact[c] += t * bd;
        s.xact[c] += t * P.x[j];
        s.size[c] += P.size(side)[j];
      }
    }
    P.rhsfix[i] = r;
    P.amax[i] = hi;
    P.amin[i] = lo;
  }
}

// A candidate bound g of column j on side (0 lower, 1 upper) from row side
// id with size estimate sz and class c.
bool offer(Prep &P, int j, int side, double g, int64_t sz, int c, int id) {
  double *best = P.best(side);
  int64_t *size = P.size(side);
  bool take = side ? g < best[j] + 1e-6 && (g < best[j] - 1e-6 || sz < size[j])
                   : g > best[j] - 1e-6 && (g > best[j] + 1e-6 || sz < size[j]);
  if (!take) return false;
  best[j] = g;
  size[j] = sz;
  P.cls(side)[j] = static_cast<signed char>(c);
  P.src(side)[j] = id;
  return true;
}

// Candidate bounds from every row side; *found set when some
// bound took a row side as its source.
void derive(Prep &P, bool *found) {
  for (int i = 0; i < P.m; i++) {
    if (!P.hasnonbin[i] || !(P.amin[i] > 1e-9)) continue;
    bool eq = P.sense[i] == '=';
    for (int k = 0; k < (eq ? 2 : 1); k++) {
      double s = k ? -1.0 : 1.0;
      const SideStats &S = k ? P.st1[i] : P.st0[i];
      int64_t L0 = S.size[0], L1 = S.size[1], L2 = S.size[2], size = L0 + L1 + L2;
      if ((P.mode == 1 && L2 == 0) || L1 + L2 == 0) continue;
      int id = k ? P.m + i : i;
      for (int64_t p = rowbeg(P, i); p < rowend(P, i); p++) {
        int j = P.rm->rowind[p];
        double a = P.rm->rowval[p];
        if (P.isbin(j) || isfixed(P.glb, P.gub, j)) continue;
        double Z = s * a;
        if (std::fabs(Z) < 1e-4 || 1000.0 * std::fabs(Z) < P.amax[i]) continue;
        if (P.expr0[j] >= 0 || P.expr1[j] >= 0) continue;
        bool cont = P.vtype[j] == 'C';
        if (!cont && !(P.mode == 1 || L1 == 1)) continue;
        // Z > 0 bounds j above (its own term sits at its lower bound in
        // the minimum activity), Z < 0 below.
        int side = Z > 0 ? 1 : 0;
        double own = Z > 0 ? P.glb[j] : P.gub[j];
        if (Z > 0 ? !(own > -1e10) : !(own < 1e10)) continue;
        if (L2 >= 1) {
          // Class 0 and 1 terms at their bounds, class 2 terms at x.
          if (S.ninf[0] + S.ninf[1] == 0) {
            double base = s * P.rhsfix[i] - S.xact[2];
            double rest = S.minact[0] + S.minact[1];
            double g = (base - (rest - Z * own)) / Z;
            if (offer(P, j, side, g, size, 2, id)) *found = true;
          }
        }
        if (P.mode == 0 && cont && L1 > 0) {
          if (S.ninf[0] == 0) {
            double base = s * P.rhsfix[i] - S.xact[2] - S.xact[1];
            double rest = S.minact[0];
            double g = (base - (rest - Z * own)) / Z;
            if (offer(P, j, side, g, size, 1, id)) *found = true;
          }
        }
      }
    }
  }
}

// Adds v at column c of the work vector (touched list kept).
inline void addat(MipBuf<double> &d, MipBuf<int32_t> &touch, int *nt, int c, double v) {
  if (d[c] == 0.0) {
    touch[(*nt)++] = c;
    d[c] = v;
  } else {
    d[c] += v;
  }
  if (d[c] == 0.0) d[c] = EMPTYMARK;
}

// The bound expressions of one row side; e1 is the store length at the end of
// sweep 1 (expressions before it were built there).
void buildside(Prep &P, int i, int k, int sweep, int64_t e1, WorkCounter *counter) {
  double s = k ? -1.0 : 1.0;
  int id = k ? P.m + i : i;
  const SideStats &S = k ? P.st1[i] : P.st0[i];
  // r less the constants of the expressions expanded into group 1 (r1)
  // and into group 2 (r2).
  double r = s * P.rhsfix[i], r1 = 0.0, r2 = 0.0;
  int n1 = 0, n2 = 0;
  int64_t b = rowbeg(P, i), e = rowend(P, i);
  for (int64_t p = b; p < e; p++) {
    int j = P.rm->rowind[p];
    double a = P.rm->rowval[p];
    if (isfixed(P.glb, P.gub, j)) continue;
    double t = s * a;
    if (P.isbin(j)) {
      addat(P.dense1, P.touch1, &n1, j, -t);
      continue;
    }
    int side = t > 0 ? 0 : 1;
    int32_t x = P.expr(side)[j];
    if (x >= 0 && x < e1) {
      int c = P.cls(side)[j];
      if (sweep == 2 && c == 2) {
        r1 += t * P.sval[x];
        for (int q = 1; q <= P.scol[x]; q++) addat(P.dense1, P.touch1, &n1, P.scol[x + q], -t * P.sval[x + q]);
        continue;
      }
      if (P.mode == 0 && c == 1) {
        r2 += t * P.sval[x];
        for (int q = 1; q <= P.scol[x]; q++) addat(P.dense2, P.touch2, &n2, P.scol[x + q], -t * P.sval[x + q]);
        continue;
      }
    }
    if (P.mode == 0 && P.vtype[j] == 'I') addat(P.dense2, P.touch2, &n2, j, -t);
  }
  charge(counter, 4.0 * static_cast<double>(e - b));
  for (int64_t p = b; p < e; p++) {
    int j = P.rm->rowind[p];
    double a = P.rm->rowval[p];
    if (P.isbin(j) || isfixed(P.glb, P.gub, j)) continue;
    double t = s * a;
    int side = t > 0 ? 1 : 0;
    if (P.expr(side)[j] >= 0 || P.src(side)[j] != id) continue;
    int c = P.cls(side)[j];
    double own = t > 0 ? P.glb[j] : P.gub[j];
    double R = c == 2 ? S.minact[0] + S.minact[1] : S.minact[0];
    int64_t at = P.slen;
    int nt = 0;
    // Group 1 alone for a class-2 bound; both groups, merged, for class 1.
    for (int q = 0; q < n1; q++) {
      int col = P.touch1[q];
      double v = P.dense1[col] + (c == 1 ? P.dense2[col] : 0.0);
      if (std::fabs(v) > 1e-10) {
        nt++;
        P.scol[at + nt] = col;
        P.sval[at + nt] = v / t;
      }
    }
    if (c == 1)
      for (int q = 0; q < n2; q++) {
        int col = P.touch2[q];
        double v = P.dense2[col];
        if (P.dense1[col] == 0.0 && std::fabs(v) > 1e-10) {
          nt++;
          P.scol[at + nt] = col;
          P.sval[at + nt] = v / t;
        }
      }
    P.scol[at] = nt;
    double rc = c == 2 ? r - r1 : r - r1 - r2;
    P.sval[at] = (rc - (R - t * own)) / t;
    P.expr(side)[j] = static_cast<int32_t>(at);
    P.size(side)[j] = nt;
    P.slen = at + nt + 1;
    charge(counter, 2.0 * (n1 + n2) + 3.0);
  }
  for (int q = 0; q < n1; q++) P.dense1[P.touch1[q]] = 0.0;
  for (int q = 0; q < n2; q++) P.dense2[P.touch2[q]] = 0.0;
}

// The expressions of the bounds whose source is recorded and that
// have none yet. false when the budget does not allow them (nothing
// stored in this sweep); 10001 in *rc when memory runs out.
bool storeexprs(Prep &P, int sweep, int *rc) {
  *rc = 0;
  int64_t B = std::min<int64_t>(2 * (P.mip->model->pdata->numnz + 500000), 100000000);
  int64_t est = 0;
  int nrows = 0;
  for (int j = 0; j < P.n; j++)
    for (int side = 0; side < 2; side++) {
      int id = P.src(side)[j];
      if (id < 0 || P.expr(side)[j] >= 0) continue;
      int i = id >= P.m ? id - P.m : id;
      const SideStats &S = id >= P.m ? P.st1[i] : P.st0[i];
      est += S.size[2] + 1 + (P.cls(side)[j] == 1 ? S.size[1] : 0);
      if (est + P.slen > B) {
        for (int q = 0; q < nrows; q++) P.rowmark[P.rowlist[q]] = 0;
        return false;
      }
      if (!P.rowmark[i]) P.rowlist[nrows++] = i;
      P.rowmark[i] |= static_cast<char>(id >= P.m ? 2 : 1);
    }
  if (nrows == 0) return true;
  // The estimate bounds the terms: a row side yields at most its class-2
  // (and for class 1 its class-1) size in terms, plus the constant.
  int64_t need = P.slen + est;
  if (need > P.scap) {
    if (!envresize(P.env, &P.scol, static_cast<size_t>(need)) || !envresize(P.env, &P.sval, static_cast<size_t>(need))) {
      *rc = 10001;
      return false;
    }
    P.scap = need;
  }
  int64_t e1 = sweep == 1 ? 0 : P.slen;
  for (int q = 0; q < nrows; q++) {
    int i = P.rowlist[q];
    if (P.rowmark[i] & 2) buildside(P, i, 1, sweep, e1, nullptr);
    if (P.rowmark[i] & 1) buildside(P, i, 0, sweep, e1, nullptr);
    P.rowmark[i] = 0;
  }
  return true;
}

}  // namespace

void freeknapsackprep(Env *env, KnapsackPrep **prep) {
  if (!prep || !*prep) return;
  KnapsackPrep *k = *prep;
  envfreearray(env, k->lowexpr);
  envfreearray(env, k->upexpr);
  envfreearray(env, k->lowsrc);
  envfreearray(env, k->upsrc);
  envfreearray(env, k->exprcol);
  envfreearray(env, k->exprval);
  envfree(env, k);
  *prep = nullptr;
}

int prepknapsackrows(MipWork *mip, const double *x, int mode, const VbChoice *vb, KnapsackPrep **out) {
  *out = nullptr;
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  Prep P(env);
  P.mip = mip;
  P.n = pd->numvars;
  P.m = pd->numconstrs;
  P.mode = mode == 0 ? 0 : 1;
  P.x = x;
  P.glb = getgloballb(mip);
  P.gub = getglobalub(mip);
  P.vtype = mip->vtype;
  P.rhs = pd->rhs;
  P.sense = pd->sense;
  if (P.n <= 0 || P.m <= 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  P.rm = rm;
  size_t n = static_cast<size_t>(P.n), m = static_cast<size_t>(P.m);
  if (!P.best0.alloc(n, 0.0) || !P.best1.alloc(n, 0.0) || !P.size0.alloc(n, 1) || !P.size1.alloc(n, 1) ||
      !P.cls0.alloc(n, -1) || !P.cls1.alloc(n, -1) || !P.expr0.alloc(n, -1) || !P.expr1.alloc(n, -1) ||
      !P.src0.alloc(n, -1) || !P.src1.alloc(n, -1) || !P.rhsfix.alloc(m, 0.0) || !P.amax.alloc(m, 0.0) ||
      !P.amin.alloc(m, 0.0) || !P.st0.alloc(m, SideStats{}) || !P.st1.alloc(m, SideStats{}) ||
      !P.hasnonbin.alloc(m, 0) || !P.dense1.alloc(n, 0.0) || !P.dense2.alloc(n, 0.0) || !P.touch1.alloc(n, 0) ||
      !P.touch2.alloc(n, 0) || !P.rowmark.alloc(m, 0) || !P.rowlist.alloc(m, 0))
    return 10001;
  startbounds(P, vb);
  for (int sweep = 1; sweep <= 2; sweep++) {
    rowstats(P);
    bool found = false;
    derive(P, &found);
    if (!found) break;
    int rc = 0;
    bool stored = storeexprs(P, sweep, &rc);
    if (rc) return rc;
    if (!stored) break;
  }
  if (P.slen == 0) return 0;
  // Sources without an expression (left by a sweep over the budget) mean
  // nothing to the readers.
  for (int j = 0; j < P.n; j++) {
    if (P.expr0[j] < 0) P.src0[j] = -1;
    if (P.expr1[j] < 0) P.src1[j] = -1;
  }
  KnapsackPrep *k = envalloc<KnapsackPrep>(env, 1);
  if (!k) return 10001;
  *k = KnapsackPrep{};
  k->n = P.n;
  k->exprlen = P.slen;
  k->lowexpr = P.expr0.p;
  k->upexpr = P.expr1.p;
  k->lowsrc = P.src0.p;
  k->upsrc = P.src1.p;
  P.expr0.p = P.expr1.p = P.src0.p = P.src1.p = nullptr;
  // Shrink the store to its used length.
  k->exprcol = P.scol;
  k->exprval = P.sval;
  P.scol = nullptr;
  P.sval = nullptr;
  size_t len = static_cast<size_t>(k->exprlen);
  envresize(env, &k->exprcol, len);
  envresize(env, &k->exprval, len);
  *out = k;
  return 0;
}

void buildknapsackrow(MipWork *mip, const char *ctype, const double *x, const double *lb, const double *ub,
                      const VbChoice *vb, const int32_t *lowexpr, const int32_t *upexpr, const int32_t *lowsrc,
                      const int32_t *upsrc, double rhs, int sign, const int32_t *exprcol, const double *exprval,
                      int rowid, int len, const int32_t *ind, const double *val, int *outlen, int32_t *outind,
                      double *outval, double *outrhs, int32_t *pos, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  double s = sign < 0 ? -1.0 : 1.0;
  double r = s * rhs;
  bool infinite = false;
  int cnt = 0;
  auto add = [&](int c, double v) {
    int p = pos[c];
    if (p >= 0 && p < cnt && outind[p] == c) {
      outval[p] += v;
    } else {
      pos[c] = cnt;
      outind[cnt] = c;
      outval[cnt++] = v;
    }
  };
  for (int q = 0; q < len; q++) {
    int j = ind[q];
    double t = s * val[q];
    if (t == 0.0) continue;
    if (j < n && ctype[j] == 'B') {
      add(j, t);
      continue;
    }
    if (j >= n + m) {
      infinite = true;
      continue;
    }
    bool lower = t > 0;
    double bd = lower ? lb[j] : ub[j];
    if (x && (lower ? x[j] < lb[j] + 1e-6 : x[j] > ub[j] - 1e-6)) {
      if (std::fabs(bd) >= INF) infinite = true;
      else r -= t * bd;
      continue;
    }
    if (lowexpr && j < n) {
      int32_t e = lower ? lowexpr[j] : upexpr[j];
      const int32_t *src = lower ? lowsrc : upsrc;
      // A bound from either side of the row being relaxed would only hand
      // the row back to itself.
      bool samerow = rowid >= 0 && src && src[j] >= 0 && src[j] % m == rowid % m;
      if (e >= 0 && !samerow) {
        r -= t * exprval[e];
        int nt = exprcol[e];
        for (int u = 1; u <= nt; u++) add(exprcol[e + u], t * exprval[e + u]);
        charge(counter, 6.0 * nt);
        continue;
      }
    }
    if (vb) {
      const int32_t *ch = lower ? vb->lb : vb->ub;
      if (ch && ch[j] >= 0) {
        int z = -1;
        double slope = 0, icpt = 0;
        getvbdfromimpl(mip, ch[j], &z, &slope, &icpt);
        if (z >= 0 && z < n) {
          add(z, t * slope);
          r -= t * icpt;
          continue;
        }
      }
    }
    if (std::fabs(bd) >= INF) infinite = true;
    else r -= t * bd;
  }
  charge(counter, 12.0 * len);
  int k = 0;
  for (int q = 0; q < cnt; q++) {
    int c = outind[q];
    double v = outval[q];
    if (std::fabs(v) < 1e-13) continue;
    if (isfixed(lb, ub, c)) {
      r -= v * lb[c];
      continue;
    }
    outind[k] = c;
    outval[k] = v;
    pos[c] = k++;
  }
  charge(counter, 6.0 * cnt);
  *outlen = k;
  *outrhs = infinite ? std::max(1e100, r) : r;
}

}  // namespace tvk
