// The piecewise-linear working record of an LP, the moves of columns
// between pieces, the warm start of such models and the entry of the
// primal method.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/errors.h"
#include "factor/factor.h"
#include "factor/lufactor.h"
#include "lp/lpservices.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/pdata.h"
#include "lp/pwapi.h"
#include "runtime/malloc.h"
#include "simplex/primalkit.h"
#include "variants/pwl.h"

namespace tvk {

namespace {

// Keeps each piecewise-linear column on one current piece, whose bounds, slope and intercept go
// into wlb, wub, wcost and objcon. Once pwlsetupwork has built the record, lp->lb, lp->ub and
// lp->obj point at its arrays, so a move of a column changes the LP itself; pwlrelink restores
// this after other arrays were linked. The field piecemode steers pwlapplypieces: 0 loads the full
// ranges, a negative value installs the pieces noted in piece, a positive one means they are in
// place. The warm start notes pieces from a solution and then applies them, and pwlsimplex links
// the record before it runs the primal method.
constexpr double PWL_INF = 1e30;

const ProblemData *piecedata(LpWork *lp) { return lp->model ? currentpdata(lp->model) : nullptr; }

// The views of the problem data's pieces; counts 0 without pieces.
void takeviews(LpWork *lp, PwlWork *pw) {
  const ProblemData *pd = piecedata(lp);
  bool pieces = pd && pd->pwlstate > 0 && pd->pwlwork[PWL_PIECECNT];
  pw->piecebeg = pieces ? pd->pwlwork[PWL_PIECEBEG] : nullptr;
  pw->pieceslope = pieces ? pd->pieceslope : nullptr;
  pw->pieceicpt = pieces ? pd->pieceicpt : nullptr;
  pw->pieceend = pieces ? pd->pieceend : nullptr;
  pw->origlb = pd ? pd->lb : nullptr;
  pw->origub = pd ? pd->ub : nullptr;
  pw->origobj = pd ? pd->obj : nullptr;
  pw->npieced = 0;
  for (int j = 0; j < lp->n; j++) {
    int k = pieces ? pd->pwlwork[PWL_PIECECNT][j] : 0;
    // A column with a single piece counts as plain: it gets 0 here and takes its cost from
    // origobj.
    pw->npieces[j] = k >= 2 ? k : 0;
    if (k >= 2) pw->npieced++;
  }
}

// The working lower end of a range [lo, hi]: finite below a finite hi.
double worklow(double lo, double hi) {
  // For example, a range open below with hi = 4 gets the lower end 4 - 5 * PWL_ARTIFICIAL. If hi
  // is infinite too, there is nothing to measure from and lo stays infinite.
  if (lo > -PWL_INF || hi >= PWL_INF) return lo;
  return hi - PWL_ARTIFICIAL * (1.0 + std::fabs(hi));
}

// Column j gets the problem data's bounds and cost, and no piece.
void original(PwlWork *pw, int j) {
  pw->wlb[j] = worklow(pw->origlb[j], pw->origub[j]);
  pw->wub[j] = pw->origub[j];
  pw->wcost[j] = pw->origobj[j];
  // objcon is not corrected here; pwlapplypieces resets it before it calls this.
  pw->piece[j] = -1;
}

double icpt(const PwlWork *pw, int j, int k) { return pw->pieceicpt[pw->piecebeg[j] + k]; }

}  // namespace

// The first piece starts at the column's lower bound; the ends are taken
// inside the bounds (pieces that presolve hands over may lie partly
// outside bounds it changed, and then the pieces bound the column).
double pwlpiecelow(const PwlWork *pw, int j, int k) {
  double lo = pw->origlb[j];
  if (k == 0) return lo;
  // With bounds [0, 5] and piece ends 3, 8, 12 the pieces become [0, 3], [3, 5] and [5, 5]: a
  // piece outside the bounds shrinks to width zero but keeps its index.
  return std::min(std::max(pw->pieceend[pw->piecebeg[j] + k - 1], lo), pw->origub[j]);
}
double pwlpiecehigh(const PwlWork *pw, int j, int k) {
  return std::min(std::max(pw->pieceend[pw->piecebeg[j] + k], pw->origlb[j]), pw->origub[j]);
}
bool pwlfinitepiece(const PwlWork *pw, int j, int k) { return pw->pieceslope[pw->piecebeg[j] + k] < PWL_INF; }

// The strict comparison gives a breakpoint to the piece on its left: with ends 3 and 7, v = 3 lies
// on piece 0 and v = 3.5 on piece 1. Values beyond the last end stay on the last piece, so passing
// minus or plus infinity asks for the first or last piece with a finite slope.
template <class T> int pwlpieceof(const PwlWork *pw, int j, T v) {
  int cnt = pw->npieces[j];
  int k = 0;
  while (k < cnt - 1 && Scalar<T>::fromdouble(pwlpiecehigh(pw, j, k)) < v) k++;
  // A value on an infinite piece is on the wall: the nearest finite piece.
  for (int d = 1; !pwlfinitepiece(pw, j, k) && d < cnt; d++) {
    // At equal distance the right neighbour wins. If no piece is finite, the loop runs out and k
    // is returned as found.
    if (k + d < cnt && pwlfinitepiece(pw, j, k + d)) return k + d;
    if (k - d >= 0 && pwlfinitepiece(pw, j, k - d)) return k - d;
  }
  return k;
}

int pwlsetupwork(Model *model) {
  LpWork *lp = model->lpwork;
  Env *env = model->env;
  if (!lp) return TVK_ERROR_DATA_NOT_AVAILABLE;
  size_t n = static_cast<size_t>(lp->n), nm = n + static_cast<size_t>(lp->m);
  if (!lp->pwlwork) {
    lp->pwlwork = envzalloc<PwlWork>(env, 1);
    if (!lp->pwlwork) return TVK_ERROR_OUT_OF_MEMORY;
  }
  PwlWork *pw = lp->pwlwork;
  // Arrays that exist are kept, not resized, so a call after a failed allocation only fetches what
  // is absent. They have to fit the present lp->n and lp->m.
  if (!pw->npieces) pw->npieces = envzalloc<int32_t>(env, n + 1);
  if (!pw->piece) pw->piece = envzalloc<int32_t>(env, n + 1);
  if (!pw->savedpiece) pw->savedpiece = envzalloc<int32_t>(env, n + 1);
  if (!pw->wlb) pw->wlb = envzalloc<double>(env, nm + 1);
  if (!pw->wub) pw->wub = envzalloc<double>(env, nm + 1);
  if (!pw->wcost) pw->wcost = envzalloc<double>(env, nm + 1);
  if (!pw->npieces || !pw->piece || !pw->savedpiece || !pw->wlb || !pw->wub || !pw->wcost)
    return TVK_ERROR_OUT_OF_MEMORY;
  takeviews(lp, pw);
  for (size_t j = 0; j < n; j++) pw->piece[j] = pw->savedpiece[j] = -1;
  pw->piecemode = 0;
  pw->objcon = 0.0;
  pw->steppiece = -2;
  // Every entry starts as the linked data (the slacks keep theirs).
  std::memcpy(pw->wlb, lp->lb, sizeof(double) * nm);
  std::memcpy(pw->wub, lp->ub, sizeof(double) * nm);
  std::memcpy(pw->wcost, lp->obj, sizeof(double) * nm);
  // The pointers may change only after the copies above, which read the linked data through them.
  lp->lb = pw->wlb;
  lp->ub = pw->wub;
  lp->obj = pw->wcost;
  return 0;
}

void pwlrelink(LpWork *lp) {
  PwlWork *pw = lp ? lp->pwlwork : nullptr;
  // The three arrays are switched together, so comparing lb alone tells whether the record is
  // linked.
  if (!pw || lp->lb == pw->wlb) return;
  size_t nm = static_cast<size_t>(lp->n) + static_cast<size_t>(lp->m);
  std::memcpy(pw->wlb, lp->lb, sizeof(double) * nm);
  std::memcpy(pw->wub, lp->ub, sizeof(double) * nm);
  std::memcpy(pw->wcost, lp->obj, sizeof(double) * nm);
  lp->lb = pw->wlb;
  lp->ub = pw->wub;
  lp->obj = pw->wcost;
  takeviews(lp, pw);
  // The record was set up anew: its pieces go back where they were.
  if (pw->piecemode > 0) pw->piecemode = -1;
  // A mode of 0 stays as it is: the fresh copy then stands until someone applies pieces.
  if (pw->piecemode < 0) pwlapplypieces(lp);
}

void pwlapplypieces(LpWork *lp) {
  PwlWork *pw = lp->pwlwork;
  // Mode 0 loads the full ranges and leaves -1, so the next call installs pieces. Since original()
  // cleared every piece, that call starts a column on piece 0 unless one was noted in between.
  if (pw->piecemode == 0) {
    for (int j = 0; j < lp->n; j++) original(pw, j);
    pw->objcon = 0.0;
    pw->piecemode = -1;
    return;
  }
  if (pw->piecemode > 0) return;
  pw->objcon = 0.0;
  for (int j = 0; j < lp->n; j++) {
    int cnt = pw->npieces[j];
    if (cnt <= 0) {
      original(pw, j);
      continue;
    }
    int k = pw->piece[j];
    if (k < 0) k = 0;
    if (k >= cnt) k = cnt - 1;
    // objcon was just zeroed and holds no intercept for this column. Without the -1, pwlputonpiece
    // would subtract the old one again.
    pw->piece[j] = -1;
    pwlputonpiece(lp, j, k);
  }
  pw->piecemode = 1;
}

double pwlputonpiece(LpWork *lp, int var, int k) {
  PwlWork *pw = lp->pwlwork;
  int b = pw->piecebeg[var];
  pw->wub[var] = pwlpiecehigh(pw, var, k);
  // The upper end has to be known first, since an infinite lower end is replaced by one measured
  // from it.
  pw->wlb[var] = worklow(pwlpiecelow(pw, var, k), pw->wub[var]);
  double slope = pw->pieceslope[b + k];
  // The infinite slope of a wall piece must not enter the cost row, so it is priced at zero.
  pw->wcost[var] = slope < PWL_INF ? slope : 0.0;
  // objcon is the sum of the intercepts of the current pieces: a move from intercept 2 to 5 raises
  // it by 3. A column without a piece has nothing to take out.
  if (pw->piece[var] >= 0) pw->objcon -= icpt(pw, var, pw->piece[var]);
  pw->objcon += icpt(pw, var, k);
  pw->piece[var] = k;
  return pw->wcost[var];
}

// Same move as pwlputonpiece, but the caller names the present piece. cur must match piece[var],
// or objcon loses the wrong intercept, and cur + delta must be a valid index, since nothing checks
// it.
void shiftpwlpiece(PwlWork *pw, int var, int cur, int delta) {
  int k = cur + delta, b = pw->piecebeg[var];
  pw->wub[var] = pwlpiecehigh(pw, var, k);
  pw->wlb[var] = worklow(pwlpiecelow(pw, var, k), pw->wub[var]);
  double slope = pw->pieceslope[b + k];
  pw->wcost[var] = slope < PWL_INF ? slope : 0.0;
  if (cur >= 0) pw->objcon -= icpt(pw, var, cur);
  pw->objcon += icpt(pw, var, k);
  pw->piece[var] = k;
}

void setpwlpiece(LpWork *lp, int column, int piece) {
  if (!lp || !lp->pwlwork || column < 0 || column >= lp->n || lp->pwlwork->npieces[column] <= 0) return;
  pwlputonpiece(lp, column, piece);
}

void pwlplacenonbasics(LpWork *lp, bool bystatus) {
  PwlWork *pw = lp->pwlwork;
  double inf = lp->infbound;
  for (int j = 0; j < lp->n; j++) {
    int cnt = pw->npieces[j];
    if (cnt <= 0) continue;
    // Without bystatus each column with pieces is handled like a basic one and placed by its
    // bounds alone.
    int s = bystatus ? lp->vstat[j] : 0;
    bool lower = pw->origlb[j] > -inf, upper = pw->origub[j] < inf;
    // A basic column that already has a piece keeps it.
    if (bystatus && s >= 0 && pw->piece[j] >= 0) continue;
    // A basic column without a value yet starts where a slack basis would
    // put it: at its lower bound, else its upper bound, else free.
    bool basic = s >= 0;
    if (basic) s = lower ? -1 : (upper ? -2 : -3);
    if (s == -1 || s == -4) {
      if (lower) {
        pwlputonpiece(lp, j, pwlpieceof(pw, j, -inf));
        continue;
      }
      // A column said to be at a lower bound it does not have goes to its upper bound, or counts
      // as free.
      s = upper ? -2 : -3;
    }
    if (s == -2 || s == -5) {
      pwlputonpiece(lp, j, pwlpieceof(pw, j, inf));
      continue;
    }
    // Free: the lower end of the piece right of the breakpoint of least
    // magnitude.
    int best = 1;
    // Breakpoint k is the lower end of piece k, so the search starts at piece 1, which exists
    // because cnt is at least 2. With lower ends -5 and 2 for pieces 1 and 2, piece 2 wins; a tie
    // keeps the smaller index.
    for (int k = 2; k < cnt; k++)
      if (std::fabs(pwlpiecelow(pw, j, k)) < std::fabs(pwlpiecelow(pw, j, best))) best = k;
    pwlputonpiece(lp, j, best);
    if (bystatus && !basic) lp->vstat[j] = -1;
  }
  // Negative, so a later pwlapplypieces installs the same pieces again and sums objcon afresh.
  pw->piecemode = -2;
}

int pwlwarmstart(Model *model, const int *vbasis, const int *cbasis, const double *x, const double *pi) {
  LpWork *lp = model->lpwork;
  if (!lp->pwlwork || lp->lb != lp->pwlwork->wlb) {
    if (int rc = lp->pwlwork ? (pwlrelink(lp), 0) : pwlsetupwork(model)) return rc;
  }
  PwlWork *pw = lp->pwlwork;
  // Statuses first, against the full ranges of the columns.
  pw->piecemode = 0;
  pwlapplypieces(lp);
  if (vbasis && cbasis) {
    if (int rc = installstart(lp, vbasis, cbasis, nullptr, nullptr)) return rc;
  }
  int n = lp->n;
  double inf = lp->infbound, tol = lp->feastol;
  // A column marked free although it has a finite bound is moved to that bound, the lower one
  // first.
  for (int j = 0; j < n; j++) {
    if (lp->vstat[j] != -3) continue;
    if (pw->origlb[j] > -inf) lp->vstat[j] = -1;
    else if (pw->origub[j] < inf) lp->vstat[j] = -2;
  }
  for (int j = 0; j < n && x; j++) {
    int cnt = pw->npieces[j];
    if (cnt <= 0) continue;
    int b = pw->piecebeg[j];
    const double *end = pw->pieceend + b;
    // x comes in the user's units, while piece ends and bounds are those of the scaled columns.
    double xv = lp->colscale ? x[j] / lp->colscale[j] : x[j];
    int s = lp->vstat[j];
    bool basic = s >= 0;
    int a = 0;
    while (a < cnt && end[a] < xv) a++;
    int r;
    if (a == cnt) {
      r = cnt;
    } else if (a == 0) {
      // Nearer to the lower bound than to the first end. With bounds from 0 and a first end of 4,
      // x = 1.5 stays on piece 0 and x = 3 goes to breakpoint 1. An infinite lower bound has no
      // midpoint, so piece 0 is taken at once.
      if (2 * xv <= end[0] + pw->origlb[j] || pw->origlb[j] <= -inf) {
        pw->piece[j] = 0;
        if (!basic) lp->vstat[j] = -1;
        continue;
      }
      r = 1;
    } else {
      // r - 1 indexes the nearer end: with ends 4 and 10, x = 7.5 gives 15 > 14 and r = 2, while x
      // = 7 ties and stays at r = 1.
      r = a + (2 * xv > end[a] + end[a - 1] ? 1 : 0);
    }
    if (r == cnt) {
      pw->piece[j] = cnt - 1;
      if (!basic) lp->vstat[j] = -2;
      continue;
    }
    double e = end[r - 1];
    if (!basic) {
      // Both choices sit at the same value e: as the upper end of the piece on its left, or as the
      // lower end of the one on its right.
      if (s == -2) {
        pw->piece[j] = r - 1;
      } else {
        pw->piece[j] = r;
        lp->vstat[j] = -1;
      }
      continue;
    }
    if (xv < e - tol) {
      pw->piece[j] = r - 1;
    } else if (xv > e + tol) {
      pw->piece[j] = r;
    } else if (pi) {
      // On the breakpoint x cannot tell the side, so the duals do: d is the column's product with
      // them, and the piece with the smaller absolute reduced cost wins. With slopes 1 and 4 and d
      // = 3 the distances are 2 and 1, so piece r is taken, as it is on a tie.
      double d = 0.0;
      for (int64_t k = lp->colbeg[j]; k < lp->colbeg[j] + lp->collen[j]; k++) {
        int i = lp->rowind[k];
        double y = pi[i];
        if (lp->rowscale) y /= lp->rowscale[i];
        if (lp->objscale != 0) y *= lp->objscale;
        if (lp->sense[i] == '>') y = -y;
        d += lp->val[k] * y;
      }
      const double *slope = pw->pieceslope + b;
      pw->piece[j] = std::fabs(slope[r - 1] - d) < std::fabs(slope[r] - d) ? r - 1 : r;
    }
  }
  // Only a negative mode makes pwlapplypieces install the pieces noted above.
  pw->piecemode = -1;
  pwlapplypieces(lp);
  return 0;
}

int installpwlstart(Model *model, const int *cstat, const int *rstat, double *x, const double *pi) {
  return pwlwarmstart(model, cstat, rstat, x, pi);
}

bool pwlartificial(const LpWork *lp, int j) {
  const PwlWork *pw = lp->pwlwork;
  if (!pw || j >= lp->n) return false;
  // The true lower end is that of the current piece, or the column's bound if it has none. It is
  // artificial when that end is infinite but the working one is finite.
  double lo = pw->npieces[j] > 0 && pw->piece[j] >= 0 ? pwlpiecelow(pw, j, pw->piece[j]) : pw->origlb[j];
  return lo <= -PWL_INF && lp->lb[j] > -PWL_INF;
}

template <class T> void pwlcheckartificial(LpWork *lp, const T *dj) {
  const T t = Scalar<T>::fromdouble(lp->opttol);
  for (int j = 0; j < lp->n; j++) {
    int s = lp->vstat[j];
    // A positive reduced cost says the objective still falls as the column goes below an end that
    // exists only in the working bounds. The first such column is reported in entercol.
    if ((s == -1 || s == -4) && pwlartificial(lp, j) && dj[j] > t) {
      lp->status = 5;
      lp->entercol = j;
      return;
    }
  }
}

template <class T> double pwlobjective(LpWork *lp) {
  const PwlWork *pw = lp->pwlwork;
  const T *xb = lpvecs<T>(lp).xbasic;
  T obj = 0;
  for (int j = 0; j < lp->n; j++) {
    int s = lp->vstat[j];
    double c = lp->obj[j];
    // Skipping zero costs also keeps infinite bounds out of the products.
    if (c == 0) continue;
    if (s == -1 || s == -4) obj += Scalar<T>::fromdouble(c * lp->lb[j]);
    else if (s == -2 || s == -5) obj += Scalar<T>::fromdouble(c * lp->ub[j]);
    else if (s >= 0) obj += Scalar<T>::fromdouble(c) * xb[s];
  }
  // The intercepts are in the same scaled units as the costs, so they join before the division by
  // objscale; objconst is added after it.
  obj += Scalar<T>::fromdouble(pw ? pw->objcon : 0.0);
  if (lp->objscale != 0) obj /= Scalar<T>::fromdouble(lp->objscale);
  return Scalar<T>::todouble(obj) + lp->objconst;
}

template <class T> int pwlsimplex(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (!lp) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!lp->pwlwork) {
    if (int rc = pwlsetupwork(model)) return rc;
  } else {
    pwlrelink(lp);
  }
  return pwlprimalrun<T>(model, work);
}

template int pwlsimplex<double>(Model *, WorkCounter *);
template int pwlsimplex<quad>(Model *, WorkCounter *);

#define TVK_INSTANTIATE(T)                                                     \
  template int pwlpieceof<T>(const PwlWork *, int, T);                         \
  template double pwlobjective<T>(LpWork *);                                   \
  template void pwlcheckartificial<T>(LpWork *, const T *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
