// The adjustment sweeps of crossover from an interior solution: they
// reshape the pair so that more variables sit at bounds before the start
// basis is chosen. The primal sweep moves interior columns along their
// rows as far as the rows' slacks and duals allow; the dual sweep moves
// the duals of rows that no zero reduced cost covers, then moves pairs of
// rows that one zero reduced cost alone covers together along that column,
// so that the column keeps its zero and another reduced cost reaches one.
#include <algorithm>
#include <cmath>

#include "crossover/xcommon.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double EPS = 1e-6;

// One primal sweep over the columns strictly inside their bounds.
void primalsweep(LpWork *lp, double *X, const double *D, WorkCounter *work) {
  int n = lp->n;
  double inf = lp->infbound, ops = 0;
  for (int j = 0; j < n; j++) {
    double l = lp->lb[j], u = lp->ub[j], x = X[j];
    if (!(x > l + EPS && x < u - EPS)) continue;
    double down = l > -inf ? x - l : 1e300, up = u < inf ? u - x : 1e300;
    double dl = down, du = up;  // distances to the bounds
    if (D[j] > EPS) up = 0;
    if (D[j] < -EPS) down = 0;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j] && (up > 0 || down > 0); e++) {
      int i = lp->rowind[e], s = n + i;
      double a = lp->val[e];
      double y = -D[s];
      if (lp->ub[s] - lp->lb[s] <= 0 || std::fabs(y) > EPS) {
        up = down = 0;
        break;
      }
      double below = std::max(0.0, X[s] - lp->lb[s]);
      double above = lp->ub[s] < inf ? std::max(0.0, lp->ub[s] - X[s]) : 1e300;
      // x up by t moves the slack by -a t; down by t moves it by +a t.
      if (a > 0) {
        up = std::min(up, below / a);
        down = std::min(down, above / a);
      } else if (a < 0) {
        up = std::min(up, above / -a);
        down = std::min(down, below / -a);
      }
    }
    ops += lp->collen[j];
    bool reachl = l > -inf && dl <= down + 1e-10, reachu = u < inf && du <= up + 1e-10;
    double delta = 0;
    if (reachl && (!reachu || dl <= du)) delta = -dl;
    else if (reachu) delta = du;
    else if (down > EPS && (up <= EPS || down <= up)) delta = -down;
    else if (up > EPS) delta = up;
    if (delta == 0) continue;
    X[j] = delta == -dl ? l : (delta == du ? u : x + delta);
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) X[n + lp->rowind[e]] -= lp->val[e] * delta;
  }
  if (work) work->work += 2 * ops * lp->workfactor;
}

constexpr double ZERO = 1e-8;  // a reduced cost or dual this small counts as zero
constexpr double TINY = 1e-9;  // a reduced cost this small blocks every move of its row

// The pair step of the dual sweep. Every column j with a zero reduced cost
// that alone covers several rows pairs them up: walking its rows, a row it
// alone covers is paired with the previous such row when their
// coefficients are within a factor 10 of each other; otherwise the row with
// the larger coefficient stays the previous row. A pair (r1, r2) with
// coefficients a1, a2 moves along rho = row r1 - (a1/a2) row r2, in which
// column j has coefficient 0: y_r1 -= theta, y_r2 += theta a1/a2 and
// d_k -= theta rho_k, theta chosen as for one row. The step runs when it
// was asked for explicitly or the rows covered alone are more than m/1.2.
struct PairStep {
  LpWork *lp;
  double *D;
  bool explicitly;
  int n = 0, m = 0;
  double inf = 0, ops = 0;
  int32_t *cover = nullptr;  // per row: zero reduced costs covering it
  char *own = nullptr;       // per row: covered by its own slack
  double *rho = nullptr;     // n + m, dense combined row
  int32_t *nz = nullptr;     // n + m, its pattern
  char *in = nullptr;        // n + m

  bool alone(int i) const { return cover[i] == 1 && !own[i]; }
  bool lessrow(int i) const { return lp->ub[n + i] - lp->lb[n + i] > 0; }
  void add(int v, double a, int *k) {
    if (!in[v]) {
      in[v] = 1;
      nz[(*k)++] = v;
    }
    rho[v] += a;
  }
  void pair(int r1, int r2, double a1, double a2);
  int run();
};

void PairStep::pair(int r1, int r2, double a1, double a2) {
  double f = a1 / a2;
  int k = 0;
  for (int64_t e = lp->rowbeg[r1]; e < lp->rowbeg[r1] + lp->rowlen[r1]; e++) add(lp->rowcol[e], lp->rowval[e], &k);
  for (int64_t e = lp->rowbeg[r2]; e < lp->rowbeg[r2] + lp->rowlen[r2]; e++)
    add(lp->rowcol[e], -f * lp->rowval[e], &k);
  // The slacks of rows with a range keep the sign of their duals too.
  if (lessrow(r1)) add(n + r1, 1.0, &k);
  if (lessrow(r2)) add(n + r2, -f, &k);
  ops += lp->rowlen[r1] + lp->rowlen[r2];
  double r = lp->rhs[r1] - f * lp->rhs[r2], up = 1e100, down = -1e100;
  bool skip = false;
  for (int t = 0; t < k && !skip; t++) {
    int v = nz[t];
    double a = rho[v];
    if (std::fabs(a) <= 1e-12) continue;  // the covering column, and cancellations
    double d = D[v];
    if (std::fabs(d) < TINY) {
      skip = true;
      break;
    }
    double ratio = d / a;
    if (ratio >= 0) up = std::min(up, ratio);
    else down = std::max(down, ratio);
    if (v >= n) continue;
    double b = d > 0 ? lp->lb[v] : lp->ub[v];
    if (std::fabs(b) >= inf) skip = true;
    else r -= a * b;
  }
  if (!skip) {
    double theta;
    if (r > 1e-10) theta = up;
    else if (r < -1e-10) theta = down;
    else theta = std::fabs(up) <= std::fabs(down) ? up : down;
    if (std::fabs(theta) < 1e100 && theta != 0) {
      for (int t = 0; t < k; t++) {
        int v = nz[t];
        if (std::fabs(rho[v]) > 1e-12 || v >= n) D[v] -= theta * rho[v];
      }
      // A slack of an equality row is not in rho; its dual moves all the same.
      if (!lessrow(r1)) D[n + r1] -= theta;
      if (!lessrow(r2)) D[n + r2] += theta * f;
    }
  }
  for (int t = 0; t < k; t++) {
    rho[nz[t]] = 0;
    in[nz[t]] = 0;
  }
}

int PairStep::run() {
  n = lp->n;
  m = lp->m;
  inf = lp->infbound;
  Env *env = lpenv(lp);
  size_t N = static_cast<size_t>(n) + m + 1;
  cover = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  own = envzalloc<char>(env, static_cast<size_t>(m) + 1);
  rho = envzalloc<double>(env, N);
  nz = envalloc<int32_t>(env, N);
  in = envzalloc<char>(env, N);
  EnvArrayGuard<int32_t> g1(env, cover), g2(env, nz);
  EnvArrayGuard<char> g3(env, own), g4(env, in);
  EnvArrayGuard<double> g5(env, rho);
  if (!cover || !own || !rho || !nz || !in) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    if (std::fabs(D[j]) > ZERO) continue;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) cover[lp->rowind[e]]++;
  }
  for (int i = 0; i < m; i++) own[i] = lessrow(i) && std::fabs(D[n + i]) <= ZERO;
  double total = 0;
  for (int j = 0; j < n; j++) {
    if (std::fabs(D[j]) > ZERO) continue;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) total += alone(lp->rowind[e]);
  }
  if (!explicitly && total <= m / 1.2) return 0;
  for (int j = 0; j < n; j++) {
    if (std::fabs(D[j]) > ZERO) continue;
    int count = 0;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) count += alone(lp->rowind[e]);
    if (count < 2) continue;
    int prev = -1;
    double preva = 0;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) {
      int i = lp->rowind[e];
      double a = lp->val[e];
      if (!alone(i) || a == 0) continue;
      if (prev < 0) {
        prev = i;
        preva = a;
        continue;
      }
      double ratio = std::fabs(preva / a);
      if (ratio >= 0.1 && ratio <= 10) {
        pair(prev, i, preva, a);
        prev = -1;
      } else if (std::fabs(a) > std::fabs(preva)) {
        prev = i;
        preva = a;
      }
    }
  }
  return 0;
}

// One dual sweep: rows that no column with a zero reduced cost covers
// get their dual moved, shortest rows first, until a reduced cost of the
// row reaches zero, keeping the sign of every reduced cost of the row.
// D[n + i] is the stored row dual s_i (the slack's reduced cost), so that
// d = c + A^T s.
int dualsweep(LpWork *lp, double *X, double *D, bool explicitly, WorkCounter *work) {
  (void)X;
  Env *env = lpenv(lp);
  int n = lp->n, m = lp->m;
  double inf = lp->infbound, ops = 0;
  int32_t *cover = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  int32_t *rows = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  double *key = envalloc<double>(env, static_cast<size_t>(m) + 1);
  EnvArrayGuard<int32_t> g1(env, cover), g2(env, rows);
  EnvArrayGuard<double> g3(env, key);
  if (!cover || !rows || !key) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    if (std::fabs(D[j]) > 1e-8) continue;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) cover[lp->rowind[e]]++;
  }
  int count = 0;
  for (int i = 0; i < m; i++) {
    bool equality = lp->ub[n + i] - lp->lb[n + i] <= 0;
    if (cover[i] > 0 || (!equality && std::fabs(D[n + i]) <= 1e-8)) continue;
    rows[count] = i;
    key[count] = lp->rowlen[i];
    count++;
  }
  if (count < std::max(100.0, std::sqrt(static_cast<double>(m)))) return 0;
  sortdblint(count, key, rows);
  for (int t = 0; t < count; t++) {
    int i = rows[t], s = n + i;
    bool less = lp->ub[s] - lp->lb[s] > 0;  // a row with a slack of positive range
    if (less && std::fabs(D[s]) < 1e-9) continue;
    double r = lp->rhs[i], up = 1e100, down = -1e100;
    bool skip = false;
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + lp->rowlen[i]; e++) {
      int j = lp->rowcol[e];
      double a = lp->rowval[e], d = D[j];
      if (std::fabs(d) < 1e-9) {
        skip = true;
        break;
      }
      double b = d > 0 ? lp->lb[j] : lp->ub[j];
      if (std::fabs(b) >= inf) {
        skip = true;
        break;
      }
      r -= a * b;
      double ratio = d / a;
      if (ratio >= 0) up = std::min(up, ratio);
      else down = std::max(down, ratio);
    }
    ops += lp->rowlen[i];
    if (skip) continue;
    // The slack's own reduced cost keeps its sign too.
    if (less) {
      if (D[s] > 0) up = std::min(up, D[s]);
      else down = std::max(down, D[s]);
    }
    double theta;
    if (r > 1e-10) theta = up;
    else if (r < -1e-10) theta = down;
    else theta = std::fabs(up) <= std::fabs(down) ? up : down;
    if (std::fabs(theta) >= 1e100 || theta == 0) continue;
    D[s] -= theta;
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + lp->rowlen[i]; e++) D[lp->rowcol[e]] -= theta * lp->rowval[e];
  }
  PairStep step{lp, D, explicitly};
  int rc = step.run();
  ops += step.ops;
  if (work) work->work += 2 * ops * lp->workfactor;
  return rc;
}

}  // namespace

int crossoveradjust(LpWork *lp, double *X, double *D, int param, int symmetric, WorkCounter *work) {
  if (param == 0) return 0;
  const ProblemData *pd = lp->model ? lp->model->pdata : nullptr;
  bool kind10 = pd && pd->scaleword == 10;
  bool dual = param == 2 || param == 3 || (param == -1 && ((lp->m > 1499999 && !symmetric) || kind10));
  if (param != 2) primalsweep(lp, X, D, work);
  if (dual) {
    if (int rc = dualsweep(lp, X, D, param == 2 || param == 3 || kind10, work)) return rc;
  }
  if (param != 2) primalsweep(lp, X, D, work);
  return 0;
}

}  // namespace tvk
