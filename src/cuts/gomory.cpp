// Gomory mixed-integer cuts from rows of the optimal tableau of the
// relaxation. The tableau rows are formed in the model's own terms: the
// tableau row rho [A I] of the basis in the model's terms (computebinvarow),
// with the rows taken from the MIP record, so that neither scaling nor the
// working orientation of the LP record shows in the cuts.
#include "cuts/gomory.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/lp.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowbds.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double EPS52 = 2.220446049250313e-16;
constexpr double NOENTRY = 1e-200;

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

}  // namespace

double gmiintcoef(double a, double f0) {
  double f = a - std::floor(a);
  return f < f0 ? f / f0 : (1.0 - f) / (1.0 - f0);
}

double gmistrongcoef(double a, double f0) {
  double f = a - std::floor(a + EPS52);
  if (f <= f0 + EPS52) return f / f0;
  int c = static_cast<int>(1.0 / f0);
  int p = static_cast<int>(c * (f - f0) / (1.0 - f0));
  int q = static_cast<int>((c + 1) * (f - f0) / (1.0 - f0));
  double H = 1.0 / ((c + 1) * 1e-4) - 1.0;
  double G = (f - (p + 1.0) / (c + 1)) / f0;
  if (p == q) return std::max(G, ((1.0 - f0) * p / c + f0 - f) * H / f0 + 1.0 - static_cast<double>(p) / c);
  return std::min(G, ((1.0 - f0) * (p + 1) / c + f0 - f) * H / f0 + static_cast<double>(c - p - 1) / c);
}

namespace {

enum PosStat : signed char { AT_LOWER = 0, AT_UPPER = 1, IS_FREE = 2, IS_BASIC = 3 };

using CoefFn = double (*)(double, double);
constexpr CoefFn COEFFNS[2] = {gmiintcoef, gmistrongcoef};

// The working copies of one call: the extended row-wise matrix [A I] in
// the model's terms, sides, bounds, types, statuses and basis positions
// over the n + m positions, and the scratch of the tableau rows.
struct GomoryWork {
  Env *env;
  int n = 0, m = 0, R = 0;
  MipBuf<int64_t> rbeg;
  MipBuf<int> rlen, rind, rcount;
  MipBuf<double> rval, b, lo, up;
  MipBuf<char> type;
  MipBuf<signed char> stat;
  MipBuf<int> pos;  // basis position of each position, -1 nonbasic
  MipBuf<int> vb, cb;
  MipBuf<int> rank;
  // Tableau row: dense values (NOENTRY marks an empty slot) and the list
  // of touched positions.
  MipBuf<double> alpha;
  MipBuf<int> touched;
  int ntouched = 0;
  // The basis-inverse row.
  MipBuf<int> rhoind;
  MipBuf<double> rhoval;
  // Recorded entries of the source row and the cut.
  MipBuf<int> ent;
  MipBuf<double> abar, beta;
  MipBuf<int> cutind;
  MipBuf<double> cutval;
  explicit GomoryWork(Env *e)
      : env(e), rbeg(e), rlen(e), rind(e), rcount(e), rval(e), b(e), lo(e), up(e), type(e), stat(e), pos(e), vb(e),
        cb(e), rank(e), alpha(e), touched(e), rhoind(e), rhoval(e), ent(e), abar(e), beta(e), cutind(e),
        cutval(e) {}
};

// 0 and *ok 0 when the relaxation offers no usable optimal basis; fresh:
// the factor must have had no update since its refactorisation.
int setupwork(const GomoryInput *in, GomoryWork &W, bool fresh, int *ok, double *work) {
  *ok = 0;
  Model *lp = in->lp;
  LpWork *lw = lp ? lp->lpwork : nullptr;
  if (!lw || lp->status != 2 || !lw->lufactor || (fresh && getfactorupdates(lw) != 0)) return 0;
  const ProblemData *pd = lp->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  // The model's own terms are needed: no quadratic objective, rows stored
  // as given, columns not held negated, and the record's columns.
  if (m < 1 || n < 3 || lw->n != n || lw->m != m || isqp(lp) || pd->gtmarker == 1 || pd->colflipped == 1)
    return 0;
  MipWork *mip = in->mip;
  int R = std::min(m, mip->model->pdata->numconstrs);
  if (mip->model->pdata->numvars != n) return 0;
  const int32_t *head = getbasishead(lw);
  if (!head) return 0;
  W.n = n;
  W.m = m;
  W.R = R;
  size_t N = static_cast<size_t>(n + m);
  size_t L = static_cast<size_t>(pd->numnz) + static_cast<size_t>(m) + 1;
  if (!W.rbeg.alloc(static_cast<size_t>(m) + 1, 0) || !W.rlen.alloc(m, 0) || !W.rcount.alloc(m, 0) ||
      !W.rind.alloc(L, 0) || !W.rval.alloc(L, 0.0) || !W.b.alloc(m, 0.0) || !W.lo.alloc(N, 0.0) ||
      !W.up.alloc(N, 0.0) || !W.type.alloc(N, 'C') || !W.stat.alloc(N, AT_LOWER) || !W.pos.alloc(N, -1) ||
      !W.vb.alloc(n, 0) || !W.cb.alloc(m, 0) || !W.rank.alloc(m, 0) || !W.alpha.alloc(N, NOENTRY) ||
      !W.touched.alloc(N, 0) || !W.rhoind.alloc(N, 0) || !W.rhoval.alloc(N, 0.0) || !W.ent.alloc(N, 0) ||
      !W.abar.alloc(N, 0.0) || !W.beta.alloc(N, NOENTRY) || !W.cutind.alloc(N, 0) || !W.cutval.alloc(N, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Row-wise copy of the rows in the record's own terms (the model rows,
  // then the cuts of the relaxation list), with the slack entry (position
  // n + i, value 1) at the end of every <= row. The relaxation's own
  // problem data is not read: it may hold the solver's scaled values.
  int64_t at = 0;
  for (int i = 0; i < m; i++) {
    char sense = pd->sense[i];
    if (sense != '<' && sense != '=') return 0;
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    double rhs = 0.0;
    char rs = 0;
    int origin = 0;
    getrelaxrow(mip, i, &len, &ind, &val, &rhs, &rs, &origin);
    // A cut keeps its rank as its origin.
    if (i >= R) W.rank[i] = in->cutranks ? in->cutranks[i - R] : origin;
    if (len > 0 && (!ind || !val)) return 0;
    if (at + len + 1 > static_cast<int64_t>(L)) return 0;
    W.rbeg[i] = at;
    for (int t = 0; t < len; t++) {
      W.rind[at] = ind[t];
      W.rval[at++] = val[t];
    }
    if (sense == '<') {
      W.rind[at] = n + i;
      W.rval[at++] = 1.0;
    }
    W.rlen[i] = static_cast<int>(at - W.rbeg[i]);
    W.b[i] = rhs;
  }
  W.rbeg[m] = at;
  if (work) *work += 4.0 * static_cast<double>(L) + 4.0 * m;
  // At the root the relaxation holds the global bounds; a nonbasic
  // position found off its bound abandons its source row.
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int j = 0; j < n; j++) {
    W.lo[j] = glb[j];
    W.up[j] = gub[j];
    W.type[j] = mip->vtype[j] == 'C' ? 'C' : 'I';
  }
  for (int i = 0; i < m; i++) {
    W.lo[n + i] = 0.0;
    W.up[n + i] = pd->sense[i] == '=' ? 0.0 : 1e30;
    if (i < R) {
      W.type[n + i] = mip->vtype[n + i] == 'C' ? 'C' : 'I';
      continue;
    }
    // A cut row has an integer slack when all its data is integral.
    bool introw = integral(W.b[i]);
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i] && introw; e++) {
      int k = W.rind[e];
      if (k < n && (W.type[k] == 'C' || !integral(W.rval[e]))) introw = false;
    }
    W.type[n + i] = introw ? 'I' : 'C';
  }
  if (work) *work += 6.0 * n + 3.0 * m;
  if (int rc = getlpbasis(lp, W.vb.p, W.cb.p)) return rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc;
  const double *x = in->x;
  for (size_t k = 0; k < N; k++) {
    int code = k < static_cast<size_t>(n) ? W.vb[k] : (W.cb[k - n] == 0 ? 0 : -1);
    signed char s;
    if (code == -1) s = AT_LOWER;
    else if (code == -2) s = AT_UPPER;
    else if (code == -3) s = IS_FREE;
    else if (x[k] - W.lo[k] < 1e-10) s = AT_LOWER;
    else if (W.up[k] - x[k] < 1e-10) s = AT_UPPER;
    else s = IS_BASIC;
    W.stat[k] = s;
  }
  for (int p = 0; p < m; p++)
    if (head[p] >= 0 && head[p] < n + m) W.pos[head[p]] = p;
  if (work) *work += 4.0 * static_cast<double>(N);
  // Ranks: ill-scaled model rows, rows over huge values and rows with the
  // shared auxiliary column may serve no source.
  for (int i = 0; i < m; i++) {
    if (i < R) W.rank[i] = mip->rowmaxabs && mip->rowmaxabs[i] >= 1e8 ? INT32_MAX / 2 : 0;
    bool bad = std::fabs(x[n + i]) >= 1e8;
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i] && !bad; e++) {
      int k = W.rind[e];
      if (k < n && (std::fabs(x[k]) >= 1e8 || k == pd->auxcol)) bad = true;
    }
    if (bad) W.rank[i] = INT32_MAX / 2;
  }
  *ok = 1;
  return 0;
}

// The tableau row of basis position p, rho [A I], over all positions into
// the dense array with its touched list; *len -1 when there is none. Its
// slack part is the row rho of the basis inverse: the rows it rests on.
int tableaurow(const GomoryInput *in, GomoryWork &W, int p, int *len, WorkCounter *wc) {
  SparseVec v{0, W.rhoind.p, W.rhoval.p};
  if (int rc = computebinvarow(in->lp, p, &v, wc)) return rc;
  W.ntouched = 0;
  for (int t = 0; t < v.count; t++) {
    int k = W.rhoind[t];
    if (W.alpha[k] == NOENTRY) W.touched[W.ntouched++] = k;
    W.alpha[k] = W.rhoval[t];
  }
  std::sort(W.touched.p, W.touched.p + W.ntouched);
  *len = v.count;
  return 0;
}

// The rank of a tableau row and the largest and smallest |rho_i|.
int rowrank(const GomoryWork &W, double *rhomax, double *rhomin) {
  *rhomax = 0.0;
  *rhomin = 1e100;
  int rk = 0;
  for (int t = 0; t < W.ntouched; t++) {
    int k = W.touched[t];
    if (k < W.n) continue;
    double r = std::fabs(W.alpha[k]);
    if (!(r > 1e-13)) continue;
    *rhomax = std::max(*rhomax, r);
    *rhomin = std::min(*rhomin, r);
    rk = std::max(rk, W.rank[k - W.n]);
  }
  return rk + 1;
}

void cleartableau(GomoryWork &W) {
  for (int t = 0; t < W.ntouched; t++) W.alpha[W.touched[t]] = NOENTRY;
  W.ntouched = 0;
}

// The source row x_j + sum alpha_k x_k = h over the nonbasic entries
// (recorded in ent, the source last); false when the row cannot serve.
bool assemblerow(GomoryWork &W, const double *x, int j, int *nent, double *h) {
  int c = 0;
  *h = x[j];
  bool sawsource = false;
  for (int t = 0; t < W.ntouched; t++) {
    int k = W.touched[t];
    double a = W.alpha[k];
    if (W.up[k] - W.lo[k] < 1e-10 || std::fabs(a) < 1e-10) continue;
    if (k == j) {
      if (std::fabs(a - 1.0) > 1e-10) return false;
      sawsource = true;
      continue;
    }
    switch (W.stat[k]) {
      case AT_LOWER:
        if (std::fabs(x[k] - W.lo[k]) > 1e-9 * (1.0 + std::fabs(W.lo[k]))) return false;
        *h += a * W.lo[k];
        break;
      case AT_UPPER:
        if (std::fabs(x[k] - W.up[k]) > 1e-9 * (1.0 + std::fabs(W.up[k]))) return false;
        *h += a * W.up[k];
        break;
      default: return false;
    }
    W.ent[c++] = k;
  }
  if (!sawsource) return false;
  W.ent[c++] = j;
  *nent = c;
  return true;
}

struct Choice {
  int k = 0;
  double f = 0;
  int fn = -1;
};

// The multiplier and coefficient function of the best-scored variant.
Choice choosevariant(const GomoryWork &W, int nint, int nent, double xj) {
  double P2 = 0, N2 = 0;
  for (int t = nint; t < nent; t++) {
    double a = W.abar[t];
    if (a > 0) P2 += a * a;
    else N2 += a * a;
  }
  double P = std::sqrt(P2), N = std::sqrt(N2);
  if (P < 1e-10) P = 0;
  if (N < 1e-10) N = 0;
  Choice ch;
  double best = 0.0;
  for (int k = 1; k <= 7; k++) {
    double kx = k * xj, f0 = kx - std::floor(kx);
    if (f0 < 1e-4 || 1.0 - f0 < 1e-4) continue;
    double F = (k * N / (1.0 - f0)) * (k * N / (1.0 - f0)) + (k * P / f0) * (k * P / f0);
    if (F > 1e12 || std::sqrt(F) * best > 0.9090909090909091) continue;
    for (int v = 0; v < 3; v++) {
      double S = F, f = f0;
      int mult = k, fn = v == 0 ? 0 : 1;
      if (v == 0) {
        for (int t = 0; t < nint; t++) {
          double g = gmiintcoef(k * W.abar[t], f0);
          S += g * g;
        }
      } else if (v == 1) {
        if (N != 0) continue;
        if (0.0003 < f0 && f0 < 0.9997) {
          for (int t = 0; t < nint; t++) {
            double g = gmistrongcoef(k * W.abar[t], f0);
            S += g * g;
          }
        } else {
          S = 1e100;
        }
      } else {
        if (P != 0) continue;
        f = 1.0 - f0;
        mult = -k;
        if (0.0003 < f && f < 0.9997) {
          for (int t = 0; t < nint; t++) {
            double g = gmistrongcoef(-k * W.abar[t], f);
            S += g * g;
          }
        } else {
          S = 1e100;
        }
      }
      double score = 1.0 / std::sqrt(S + 1e-10);
      if (score > 1.1 * best && score > 1e-6) {
        best = score;
        ch.k = mult;
        ch.f = f;
        ch.fn = fn;
        if (score > 1e9) return ch;
      }
    }
  }
  return ch;
}

// Builds the cut from the recorded row and the choice; *len 0 when none.
// The cut is stated as a <= row over columns in cutind/cutval.
void buildcut(GomoryWork &W, int nint, int nent, const Choice &ch, double spread, int *len, double *rhs) {
  *len = 0;
  int n = W.n;
  // beta over positions, the cut reading sum beta x >= psi.
  int nb = 0;
  double psi = 1.0;
  bool oncut = false;
  for (int t = 0; t < nent; t++) {
    int k = W.ent[t];
    double a = ch.k * W.abar[t];
    double pi;
    if (t >= nint) pi = a > 0 ? a / ch.f : -a / (1.0 - ch.f);
    else pi = COEFFNS[ch.fn](a, ch.f);
    if (std::fabs(pi) < 1e-10) continue;
    double bk = W.stat[k] == AT_UPPER ? -pi : pi;
    psi += bk * (W.stat[k] == AT_UPPER ? W.up[k] : W.lo[k]);
    if (W.beta[k] == NOENTRY) {
      W.beta[k] = 0.0;
      W.touched[nb++] = k;
    }
    W.beta[k] += bk;
  }
  // Slacks are replaced by their rows: s_i = b_i - a_i x.
  int nslack = nb;
  for (int t = 0; t < nslack; t++) {
    int k = W.touched[t];
    if (k < n) continue;
    double bk = W.beta[k];
    if (!(std::fabs(bk) > 1e-13)) continue;
    int i = k - n;
    if (i >= W.R) oncut = true;
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i]; e++) {
      int c = W.rind[e];
      if (W.beta[c] == NOENTRY) {
        W.beta[c] = 0.0;
        W.touched[nb++] = c;
      }
      W.beta[c] -= bk * W.rval[e];
    }
    psi -= bk * W.b[i];
  }
  int c = 0;
  double bmax = 0.0, bmin = 1e100;
  for (int t = 0; t < nb; t++) {
    int k = W.touched[t];
    double v = W.beta[k];
    W.beta[k] = NOENTRY;
    if (k >= n || !(std::fabs(v) > 1e-10)) continue;
    W.cutind[c] = k;
    W.cutval[c++] = -v;
    bmax = std::max(bmax, std::fabs(v));
    bmin = std::min(bmin, std::fabs(v));
  }
  if (c == 0 || bmax > bmin * (oncut ? 1e4 : 1e7)) return;
  sortintdbl(c, W.cutind.p, W.cutval.p);
  *rhs = -psi + (spread > 1e6 ? 1e-6 : 0.0);
  *len = c;
}

// The candidates that pass the filter, ordered and screened against the
// cutoff; *stop 1 when a limit ended the call.
int ordercands(const GomoryInput *in, GomoryWork &W, int ncand, const int *cand, int usecutoff, MipBuf<int> &list,
               int *count, int *stop, WorkCounter *wc) {
  *stop = 0;
  MipWork *mip = in->mip;
  Env *env = W.env;
  const double *x = in->x;
  int c = 0;
  MipBuf<double> score(env);
  if (!list.alloc(static_cast<size_t>(ncand), 0) || !score.alloc(static_cast<size_t>(ncand), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < ncand; t++) {
    int j = cand[t];
    if (j < 0 || j >= W.n || W.stat[j] != IS_BASIC || W.pos[j] < 0) continue;
    double v = x[j], f = v - std::floor(v);
    if (v < W.lo[j] + 1e-4 || v > W.up[j] - 1e-4 || std::fabs(v) > 1e6 || f < 1e-4 || f > 1.0 - 1e-4) continue;
    list[c++] = j;
  }
  *count = c;
  double cutoff = 5e99;
  if (usecutoff) {
    double co = getcutoff(mip);
    if (co < 5e99) cutoff = co;
  }
  bool noobj = mip->objgran == -1e100;
  int ntest = c;
  if (c > 2000 || noobj) {
    double *cache = nullptr;
    for (int t = 0; t < c; t++) {
      int j = list[t];
      double f = x[j] - std::floor(x[j]), d = 0, u = 0;
      if (in->node)
        if (int rc = estimatebranchcost(in->node, in->lp, noobj ? 1 : 0, j, &cache, &d, &u, wc, f, 1.0 - f)) {
          envfreep(env, &cache);
          return rc;
        }
      score[t] = (d + 1e-6) * (u + 1e-6);
    }
    envfreep(env, &cache);
    sortdblintdesc(c, score.p, list.p);
    if (noobj) return 0;
    ntest = std::min(c, 2000);
  }
  double z = in->nodebound;
  int kept = 0, changes = 0;
  for (int t = 0; t < ntest; t++) {
    if (t % 100 == 0 && checklimits(env, wc)) {
      *stop = 1;
      return 0;
    }
    int j = list[t];
    double fl = std::floor(x[j]), d = 0, u = 0;
    pivotobjdelta(in->lp, j, &d, &u, wc, x[j], fl, fl + 1.0);
    bool fixed = false;
    if (z + d > cutoff) {
      if (int rc = addglobalbdchg(mip, j, '>', wc, fl + 1.0)) return rc;
      if (z + u > cutoff)
        if (int rc = addglobalbdchg(mip, j, '<', wc, fl)) return rc;
      fixed = true;
    } else if (z + u > cutoff) {
      if (int rc = addglobalbdchg(mip, j, '<', wc, fl)) return rc;
      fixed = true;
    }
    if (fixed) {
      changes++;
      continue;
    }
    score[kept] = (d + 1e-6) * (u + 1e-6);
    list[kept++] = j;
  }
  // Candidates beyond the tested ones keep their order behind them.
  for (int t = ntest; t < c; t++) list[kept++] = list[t];
  if (changes)
    if (int rc = flushglobalbdchgs(mip, wc)) return rc;
  sortdblintdesc(std::min(kept, ntest - changes), score.p, list.p);
  *count = kept;
  return 0;
}

bool numericscreen(Env *env, double big, double small) {
  if (env->TORV_PAR_ZERO >= big) return false;
  int nf = env->NumericFocus;
  if (nf >= 1 && big * 1e-13 > small) return false;
  if (nf >= 2 && big * 1e-10 > small) return false;
  if (nf >= 3 && big * 1e-7 > small) return false;
  return true;
}

// Bounds from the source row when it rests on model rows only.
int propagatesource(const GomoryInput *in, GomoryWork &W, int nent, double h, WorkCounter *wc) {
  MipWork *mip = in->mip;
  if (!mip->bounds || mip->adaptcons) return 0;
  MipBuf<int32_t> ind(W.env);
  MipBuf<double> val(W.env);
  if (!ind.alloc(static_cast<size_t>(nent), 0) || !val.alloc(static_cast<size_t>(nent), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < nent; t++) {
    ind[t] = W.ent[t];
    val[t] = t == nent - 1 ? 1.0 : W.alpha[W.ent[t]];
  }
  if (int rc = propagaterowbds(mip, nullptr, nent, ind.p, val.p, nullptr, wc, h, 1)) return rc;
  return propagaterowbds(mip, nullptr, nent, ind.p, val.p, nullptr, wc, h, -1);
}

// Reorders the recorded entries integer first and complements them; the
// number of integer entries.
int complement(GomoryWork &W, int nent) {
  std::stable_partition(W.ent.p, W.ent.p + nent, [&](int k) { return W.type[k] != 'C'; });
  int nint = 0;
  for (int t = 0; t < nent; t++) {
    int k = W.ent[t];
    if (W.type[k] != 'C') nint++;
  }
  return nint;
}

}  // namespace

int gomorycuts(const GomoryInput *in, int ncand, const int *cand, int maxrank, int usecutoff, int *leftcount,
               int *leftlist, int *ncuts, double *work) {
  if (leftcount) *leftcount = 0;
  if (!in->lp || !in->mip) return 0;
  Env *env = mipenv(in->mip);
  GomoryWork W(env);
  int ok = 0;
  if (int rc = setupwork(in, W, true, &ok, work)) return rc;
  if (!ok) return 0;
  WorkCounter wc;
  workcounterinit(&wc, 0);
  int count = 0, stop = 0;
  MipBuf<int> list(env);
  int rc = ordercands(in, W, ncand, cand, usecutoff, list, &count, &stop, &wc);
  if (rc || stop) {
    if (work) *work += wc.work;
    return rc;
  }
  const double *x = in->x;
  const double *glb = getgloballb(in->mip), *gub = getglobalub(in->mip);
  int nsrc = std::min(count, 200);
  for (int s = 0; s < nsrc && !rc; s++) {
    int j = list[s];
    bool listed = false;
    if (leftlist && leftcount) {
      leftlist[(*leftcount)++] = j;
      listed = true;
    }
    int len = 0;
    if ((rc = tableaurow(in, W, W.pos[j], &len, &wc))) break;
    if (len <= 0) {
      cleartableau(W);
      continue;
    }
    double rhomax, rhomin;
    int rk = rowrank(W, &rhomax, &rhomin);
    if (rk > maxrank) {
      cleartableau(W);
      continue;
    }
    if (rk == 1 && listed) {
      (*leftcount)--;
      listed = false;
    }
    if (!numericscreen(env, rhomax, rhomin)) {
      cleartableau(W);
      continue;
    }
    int nent = 0;
    double h = 0.0;
    if (!assemblerow(W, x, j, &nent, &h)) {
      cleartableau(W);
      continue;
    }
    if (rk == 1) rc = propagatesource(in, W, nent, h, &wc);
    if (rc) {
      cleartableau(W);
      break;
    }
    int nint = complement(W, nent);
    for (int t = 0; t < nent; t++) {
      int k = W.ent[t];
      double a = k == j ? 1.0 : W.alpha[k];
      W.abar[t] = W.stat[k] == AT_UPPER ? -a : a;
    }
    cleartableau(W);
    {
      Choice ch = choosevariant(W, nint, nent, x[j]);
      if (ch.fn < 0) continue;
      int clen = 0;
      double crhs = 0.0;
      buildcut(W, nint, nent, ch, rhomax / std::max(rhomin, 1e-300), &clen, &crhs);
      if (clen == 0) continue;
      if (!iscutviolated(clen, W.cutind.p, W.cutval.p, '<', glb, gub, x, crhs, 0.0, 1e-4)) continue;
      if ((rc = in->sink(in->sinkdata, clen, W.cutind.p, W.cutval.p, crhs, rk))) break;
      if (ncuts) (*ncuts)++;
      if (listed) (*leftcount)--;
      if ((rc = pollcallback(mipenv(in->mip), nullptr))) break;
    }
  }
  if (work) *work += wc.work;
  return rc;
}

int gomoryrowscores(const GomoryInput *in, int ncand, const int *cand, double *scores, int *done, double *work) {
  if (!in->lp || !in->mip) return 0;
  const double nzlimit = 1333333333.3333333;
  if (static_cast<double>(in->lp->pdata->numnz) > nzlimit ||
      static_cast<double>(in->mip->model->pdata->numnz) > nzlimit)
    return 0;
  Env *env = mipenv(in->mip);
  GomoryWork W(env);
  int ok = 0;
  if (int rc = setupwork(in, W, false, &ok, work)) return rc;
  if (!ok) return 0;
  WorkCounter wc;
  workcounterinit(&wc, 0);
  const double *x = in->x;
  int rc = 0;
  for (int l = 0; l < ncand && !rc; l++) {
    scores[l] = 0.0;
    int j = cand[l];
    if (j < 0 || j >= W.n) continue;
    double f0 = x[j] - std::floor(x[j]);
    if (f0 < 1e-4 || f0 > 1.0 - 1e-4 || W.pos[j] < 0) continue;
    int len = 0;
    if ((rc = tableaurow(in, W, W.pos[j], &len, &wc))) break;
    int nent = 0;
    double h = 0.0;
    bool usable = assemblerow(W, x, j, &nent, &h);
    if (usable) {
      double S = 1e-13;
      for (int t = 0; t + 1 < nent; t++) {
        int k = W.ent[t];
        double a = W.stat[k] == AT_UPPER ? -W.alpha[k] : W.alpha[k];
        // Slacks of cut rows count as continuous here.
        bool isint = k < W.n + W.R && W.type[k] != 'C';
        double pi = isint ? gmiintcoef(a, f0) : (a > 0 ? a / f0 : a / (1.0 - f0));
        S += pi * pi;
      }
      scores[l] = 1.0 / std::sqrt(S);
    }
    cleartableau(W);
  }
  if (!rc) *done = 1;
  if (work) *work += wc.work + 4.0 * ncand;
  return rc;
}

namespace {

int queuecut(void *data, int n, const int32_t *ind, const double *val, double rhs, int rank) {
  return addsepcut(static_cast<NodeHandle *>(data), n, ind, val, '<', 2, rank, 0, rhs, 1.0, 0, nullptr);
}

GomoryInput relaxinput(NodeHandle *node, MipRelax *relax, const double *x) {
  GomoryInput in{};
  in.mip = relax->mip;
  in.lp = relax->lpmodel;
  in.node = node;
  in.nodebound = node && node->data ? node->data->bound : -1e100;
  in.x = x;
  in.cutranks = nullptr;
  in.sink = queuecut;
  in.sinkdata = node;
  return in;
}

}  // namespace

int sepgomorydbl(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
                 int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work) {
  GomoryInput in = relaxinput(node, relax, x);
  return gomorycuts(&in, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

int gomoryscoresdbl(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                    int *done, double *work) {
  GomoryInput in = relaxinput(node, relax, x);
  return gomoryrowscores(&in, ncand, cand, scores, done, work);
}

}  // namespace tvk
