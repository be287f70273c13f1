// Pieces of piecewise-linear objectives: validation of the stored points,
// their conversion into pieces over the variable bounds, the convexity
// tests, pieces handed in by presolve, and points rebuilt from pieces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/pwapi.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Values and slopes at or above this count as infinite. A piece with this slope is a vertical wall
// whose intercept field holds a value, not a line's intercept.
constexpr double INF = 1e30;
constexpr double XTOL = 1e-6;  // x values closer than this form one group
constexpr double YTOL = 1e-6;  // a group minimum this far below its ends counts
// Two y values in one x group that differ by more than this raise the jump flag, which later
// selects the strict convexity test.
constexpr double JUMPTOL = 1e-10;

// Receives pieces; writes at most room of them when arrays are given but
// counts every one, so that one walk serves for counting and for writing.
struct PieceSink {
  // A null slope turns the sink into a pure counter, whatever room says.
  int room;
  double *slope;
  double *icpt;
  double *end;
  int count = 0;
  // The count runs on past room, so a caller can see that pieces were dropped by comparing the
  // two.
  void put(double s, double c, double e) {
    if (slope && count < room) {
      slope[count] = s;
      icpt[count] = c;
      end[count] = e;
    }
    count++;
  }
};

// Both ends are included, and from must not exceed to, since y[from] is read unconditionally.
double minof(const double *y, int from, int to) {
  double m = y[from];
  for (int k = from + 1; k <= to; k++) m = std::min(m, y[k]);
  return m;
}

// The piece from the group starting at a to the point j. A segment that
// starts at an infinite value is an infinite piece whose value at its left
// end is the group's minimum.
void segment(PieceSink &out, const double *x, const double *y, int a, int j, double gmin) {
  // The left value comes from the last point of the group, because that is the value the function
  // leaves with, while the left x is the group's first. For points (0,5), (0,1), (2,3) with a = 0
  // and j = 2, the slope is (3 - 1) / 2 = 1, the intercept 3 - 1 * 2 = 1 and the end 2.
  double y0 = y[j - 1], y1 = y[j];
  if (y0 < INF && y1 < INF) {
    double s = (y1 - y0) / (x[j] - x[a]);
    out.put(s, y1 - s * x[j], x[j]);
  } else if (y0 < INF) {
    out.put(INF, y0, x[j]);
  } else {
    out.put(INF, gmin, x[j]);
  }
}

// Walks the points L to R, both included, and emits one piece per gap between groups. A point
// joins a group by its distance from the group's first point, not from its neighbour, so a chain
// of tiny steps cannot grow without limit. It also keeps the divisor in segment at XTOL or more.
// The group that R falls in gets no piece of its own here; pwlpointstopieces deals with a minimum
// at the upper bound.
void walk(PieceSink &out, const double *x, const double *y, int L, int R, int *jumped) {
  int a = L;
  for (int j = L + 1; j <= R; j++) {
    if (x[j] < x[a] + XTOL) {
      if (std::fabs(y[j] - y[a]) > JUMPTOL) *jumped = 1;
      continue;
    }
    double gmin = minof(y, a, j - 1);
    // A group of three or more points can hold a value lower than both of its ends, reached only
    // at that x. It becomes a flat piece of zero length: (1,4), (1,0), (1,3), (2,5) gives slope 0,
    // value 0, end 1, then the segment with slope 2 and intercept 1. If the last point of the
    // group and the next point are both infinite, the infinite piece from segment already carries
    // the minimum.
    if (j - a >= 3 && gmin + YTOL < y[a] && gmin + YTOL < y[j - 1] && (y[j - 1] < INF || y[j] < INF))
      out.put(0.0, gmin, x[a]);
    segment(out, x, y, a, j, gmin);
    a = j;
  }
}

// Value of a piece at x: at its left end an infinite piece has its
// intercept, anywhere else it is infinite (1e100).
double pieceval(double slope, double icpt, double x, bool leftend) {
  if (slope >= INF) return leftend ? icpt : 1e100;
  return slope * x + icpt;
}

// Compares the two pieces at the end they share, so i must be at least 1. The tolerance is
// relative: at a left value of 3 it is 4e-8 when strict and 4e-4 otherwise. A finite piece after
// an infinite one fails, as 1e100 is far from its value.
bool gapok(const double *slope, const double *icpt, const double *end, int i, int strict) {
  double l = pieceval(slope[i - 1], icpt[i - 1], end[i - 1], false);
  double r = pieceval(slope[i], icpt[i], end[i - 1], true);
  double tol = strict ? 1e-8 : 1e-4;
  return std::fabs(l - r) <= tol * (1.0 + std::fabs(l));
}

int convexmark(Env *env, int n, double *slope, const double *icpt, const double *end, int strict) {
  // Methods -1 and 2, and a missing environment, go through pwlmakeconvex, which may raise the
  // stored slopes. The other methods only test them.
  int method = env ? env->TORV_PAR_PWLMETHOD : -1;
  bool convex = method == -1 || method == 2 ? pwlmakeconvex(n, slope, icpt, end, strict)
                                            : pwlisconvex(n, slope, icpt, end, strict);
  return convex ? PWL_ISCONVEX : PWL_NONCONVEX;
}

// Resets the state and the counters along with the arrays, so haspieces answers no for each column
// afterwards.
void freepieces(Env *env, ProblemData *pd) {
  for (int32_t *&w : pd->pwlwork) envfreep(env, &w);
  envfreep(env, &pd->pieceslope);
  envfreep(env, &pd->pieceicpt);
  envfreep(env, &pd->pieceend);
  pd->pwlstate = 0;
  pd->pwlnpieced = 0;
  pd->pwlnnonconvex = 0;
}

// The per-variable piece arrays (columns and rows), zeroed.
int allocpieceindex(Env *env, ProblemData *pd) {
  // The sum is formed in size_t so that two large int counts cannot overflow. An empty model still
  // asks for one entry.
  size_t nm = static_cast<size_t>(pd->numvars) + static_cast<size_t>(pd->numconstrs);
  if (nm == 0) nm = 1;
  for (int32_t *&w : pd->pwlwork)
    if (!(w = envzalloc<int32_t>(env, nm))) return TVK_ERROR_OUT_OF_MEMORY;
  // Set only once each index array exists; haspieces looks at the state before it touches them.
  pd->pwlstate = 1;
  return 0;
}

int allocpieces(Env *env, ProblemData *pd, int64_t total) {
  size_t t = total > 0 ? static_cast<size_t>(total) : 1;
  pd->pieceslope = envalloc<double>(env, t);
  pd->pieceicpt = envalloc<double>(env, t);
  pd->pieceend = envalloc<double>(env, t);
  return pd->pieceslope && pd->pieceicpt && pd->pieceend ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// ---------------------------------------------------------------------------
// Validation of one column's points.

struct ColumnPoints {
  int j;
  int n;
  const double *x;
  // Values keep the user's signs; workpoints applies the sense factor.
  const double *y;
  double lb;
  double ub;
};

// With a value given, fmt must take the value first and the name second; otherwise it takes the
// name alone. The column index stands in when the name lookup fails. The finished text goes on
// through "%s", so a percent sign in a variable's name is not read as a format.
int pwlerror(Model *model, const char *fmt, int j, const char *value) {
  char name[VARNAME_MAX + 1];
  if (getvarname(model, j, name)) std::snprintf(name, sizeof name, "%d", j);
  char msg[512];
  if (value)
    std::snprintf(msg, sizeof msg, fmt, value, name);
  else
    std::snprintf(msg, sizeof msg, fmt, name);
  logprintf(model->env, "Error: %s\n", msg);
  seterror(model->env, TVK_ERROR_INVALID_PIECEWISE_OBJ, 1, "%s", msg);
  return TVK_ERROR_INVALID_PIECEWISE_OBJ;
}

int validatepoints(Model *model, const ColumnPoints &c, double s, bool *warn) {
  const double *x = c.x, *y = c.y;
  int n = c.n;
  // This also turns away a single point, whose spread is 0, so the reads of x[1] and x[n - 2]
  // below stay in range. The caller must pass n of at least 1.
  if (x[n - 1] - x[0] < XTOL)
    return pwlerror(model, "all x values for PWL objective of variable %s differ less than 1E-6", c.j, nullptr);
  for (int i = 0; i + 1 < n; i++)
    if (x[i + 1] < x[i] - 1e-10)
      return pwlerror(model, "x values for PWL objective of variable %s aren't sorted", c.j, nullptr);
  // Four points within XTOL only earn a warning: the walk uses the first, the last and the
  // smallest value of a group, so further points add nothing.
  for (int i = 0; i + 3 < n; i++)
    if (x[i + 3] < x[i] + XTOL) *warn = true;
  // Beyond the outermost point the function continues along its outermost segment. A segment
  // shorter than XTOL has no usable slope, which matters only if the bound really lies outside the
  // points.
  if (x[1] - x[0] < XTOL && c.lb < x[0] - XTOL)
    return pwlerror(model, "length of the first piece of PWL obj. of variable %s < 1e-6, cannot be extended to lb", c.j,
                    nullptr);
  if (x[n - 1] - x[n - 2] < XTOL && c.ub > x[n - 1] + XTOL)
    return pwlerror(model, "length of the last piece of PWL obj. of variable %s < 1e-6, cannot be extended to ub", c.j,
                    nullptr);
  // The test is made in minimisation form, so for a maximisation it catches large positive values
  // and the message names that side. Infinite values of the other sign are allowed and mark
  // stretches the variable cannot use.
  for (int i = 0; i < n; i++)
    if (s * y[i] <= -1e20)
      return pwlerror(model, "PWL obj. value %s for variable %s", c.j, s > 0 ? "< -1e+20" : "> 1e+20");
  return 0;
}

// An infinite stretch ends at a new x: the working points get a jump there.
bool needsjumps(const ColumnPoints &c, double s) {
  for (int i = 0; i + 1 < c.n; i++)
    if (s * c.y[i] >= INF && s * c.y[i + 1] < INF && c.x[i + 1] >= c.x[i] + XTOL) return true;
  return false;
}

// Working points in minimisation form into wx/wy (room 2n + 1).
int workpoints(const ColumnPoints &c, double s, bool jumps, double *wx, double *wy) {
  // Both sweeps must pass the same jumps flag for a column, or the second would see other points
  // than the ones whose pieces were counted.
  if (jumps) return pwlinsertjumps(c.n, c.x, c.y, s, wx, wy);
  for (int i = 0; i < c.n; i++) {
    wx[i] = c.x[i];
    wy[i] = s * c.y[i];
  }
  return c.n;
}

// A fixed variable needs only its value at the bound, so the count sweep gives it one piece and
// the second sweep folds that into the linear objective.
bool isfixed(const ColumnPoints &c) { return c.ub <= c.lb + 1e-10; }

struct Scratch {
  double *x = nullptr;
  double *y = nullptr;
  bool *jumps = nullptr;  // per column: working points need inserted jumps
};

// The result points into the problem data and owns nothing; it goes stale when the point arrays
// are replaced.
ColumnPoints columnof(const ProblemData *pd, int j) {
  int b = pd->pwlbeg[j];
  return {j, pd->pwlcount[j], pd->pwlx + b, pd->pwly + b, pd->lb[j], pd->ub[j]};
}

// First sweep: checks every column and counts its pieces into the count
// array (1 for a function that reduces to one piece); the total of pieces
// of multi-piece columns and the jump flag over all columns.
int countsweep(Model *model, Scratch &w, int64_t *total, int *jumpflag, bool *warn) {
  ProblemData *pd = model->pdata;
  // The factor -1 for a maximisation puts the points into minimisation form, in which the pieces
  // are stored and tested for convexity.
  double s = pd->modelsense == -1 ? -1.0 : 1.0;
  int32_t *cnt = pd->pwlwork[PWL_PIECECNT];
  for (int j = 0; j < pd->numvars; j++) {
    if (pd->pwlcount[j] <= 0) continue;
    ColumnPoints c = columnof(pd, j);
    int rc = validatepoints(model, c, s, warn);
    if (rc) return rc;
    // Kept per column so that the second sweep builds the same working points.
    w.jumps[j] = needsjumps(c, s);
    int n = workpoints(c, s, w.jumps[j], w.x, w.y);
    int jumped = 0;
    int k = isfixed(c) ? 1 : pwlpointstopieces(n, w.x, w.y, c.lb, c.ub, 0, nullptr, nullptr, nullptr, &jumped);
    cnt[j] = k;
    if (k > 1) {
      *total += k;
      // One jump in a multi-piece column switches the strict convexity test on for the columns of
      // the whole model, which is why marking waits for the second sweep.
      if (jumped) *jumpflag = 1;
    }
  }
  return 0;
}

// Second sweep: writes the pieces, folds one-piece functions into the
// linear objective and the offset, and marks convexity.
void piecesweep(Model *model, Scratch &w, int jumpflag) {
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  double s = pd->modelsense == -1 ? -1.0 : 1.0;
  int32_t *beg = pd->pwlwork[PWL_PIECEBEG], *cnt = pd->pwlwork[PWL_PIECECNT], *cvx = pd->pwlwork[PWL_CONVEX];
  int32_t run = 0;
  for (int j = 0; j < pd->numvars; j++) {
    // Columns without pieces also get a start, equal to that of the next column with pieces.
    beg[j] = run;
    if (pd->pwlcount[j] <= 0) continue;
    pd->numpwl++;
    ColumnPoints c = columnof(pd, j);
    int n = workpoints(c, s, w.jumps[j], w.x, w.y);
    int k = cnt[j];
    // A one-piece function is linear. Points (0,1) and (2,5) with bounds 0 and 2 give slope 2 and
    // intercept 1: the objective coefficient becomes 2 and the offset grows by 1. Room 1 makes the
    // call keep just the first piece.
    if (k == 1) {
      double sl = 0.0, ic = 0.0, en = 0.0;
      pwlpointstopieces(n, w.x, w.y, c.lb, c.ub, 1, &sl, &ic, &en, nullptr);
      if (pd->obj) pd->obj[j] = sl;
      pd->objoffset += ic;
      // The count of 1 was a note from the first sweep. Back at 0, the column reads as one without
      // pieces.
      cnt[j] = 0;
      continue;
    }
    double *sl = pd->pieceslope + run, *ic = pd->pieceicpt + run, *en = pd->pieceend + run;
    pwlpointstopieces(n, w.x, w.y, c.lb, c.ub, k, sl, ic, en, nullptr);
    cvx[j] = convexmark(env, k, sl, ic, en, jumpflag);
    if (cvx[j] == PWL_NONCONVEX) pd->pwlnnonconvex++;
    pd->pwlnpieced++;
    // The pieces now carry the whole cost, so a linear coefficient left here would count on top of
    // them.
    if (pd->obj) pd->obj[j] = 0.0;
    run += k;
  }
}

int hasanypoints(const ProblemData *pd, int *maxpts) {
  *maxpts = 0;
  // The largest count also sizes the scratch arrays of checkpwlobj.
  if (!pd->pwlcount) return 0;
  for (int j = 0; j < pd->numvars; j++) *maxpts = std::max(*maxpts, static_cast<int>(pd->pwlcount[j]));
  return *maxpts > 0;
}

// ---------------------------------------------------------------------------
// Points from pieces.

// Points of one variable's pieces (into x/y when given); their count.
int piecepoints(const ProblemData *pd, int j, double *x, double *y) {
  // The column must have pieces: the first and the last end are read without a test. Calls with
  // and without arrays take the same path, so the count from the first fits the points of the
  // second.
  int b = pd->pwlwork[PWL_PIECEBEG][j], k = pd->pwlwork[PWL_PIECECNT][j];
  const double *sl = pd->pieceslope + b, *ic = pd->pieceicpt + b, *en = pd->pieceend + b;
  double lb = pd->lb[j];
  int m = 0;
  auto put = [&](double px, double py) {
    if (x) {
      x[m] = px;
      y[m] = py;
    }
    m++;
  };
  // The first point sits at the lower bound if that is finite and left of the first end; otherwise
  // one unit left of that end, to give the piece some length.
  double x0 = lb > -INF && lb < en[0] ? lb : en[0] - 1.0;
  put(x0, pieceval(sl[0], ic[0], x0, true));
  for (int p = 0; p + 1 < k; p++) {
    double left = pieceval(sl[p], ic[p], en[p], false);
    double right = pieceval(sl[p + 1], ic[p + 1], en[p], true);
    put(en[p], left);
    // A second point at the same x keeps a jump; where the pieces meet, one point is enough.
    if (std::fabs(right - left) > 1e-8 * (1.0 + std::fabs(left))) put(en[p], right);
  }
  double xl = en[k - 1];
  // An infinite last end is replaced by a point one unit further on. With lower bound 0 and pieces
  // (slope 1, intercept 0, end 2) and (slope 3, intercept -4, end 1e30), the points are (0,0),
  // (2,2) and (3,5).
  if (xl >= INF) xl = (k >= 2 ? en[k - 2] : x0) + 1.0;
  put(xl, pieceval(sl[k - 1], ic[k - 1], xl, false));
  return m;
}

bool haspieces(const ProblemData *pd, int j) {
  return pd->pwlstate > 0 && pd->pwlwork[PWL_PIECECNT] && pd->pwlwork[PWL_PIECECNT][j] > 0;
}

// ---------------------------------------------------------------------------
// Pieces handed in.

int checkloaded(const ProblemData *pd, const int *beg, const int *cnt, const double *end, int64_t *total) {
  *total = 0;
  for (int j = 0; j < pd->numvars; j++) {
    // A count of 1 is refused, since a single piece belongs in the linear objective, where
    // checkpwlobj puts it too.
    if (beg[j] < 0 || cnt[j] < 0 || cnt[j] == 1) return TVK_ERROR_INVALID_PIECEWISE_OBJ;
    if (cnt[j] == 0) continue;
    const double *e = end + beg[j];
    double last = e[cnt[j] - 1];
    if (std::fabs(last - pd->ub[j]) > 1e-10 * (1.0 + std::fabs(last))) return TVK_ERROR_INVALID_PIECEWISE_OBJ;
    if (e[0] < pd->lb[j]) return TVK_ERROR_INVALID_PIECEWISE_OBJ;
    // Equal ends are accepted, as a piece of zero length is how a lone lower value is stored.
    for (int k = 1; k < cnt[j]; k++)
      if (e[k] < e[k - 1]) return TVK_ERROR_INVALID_PIECEWISE_OBJ;
    *total += cnt[j];
  }
  return 0;
}

}  // namespace

// Each point can bring one extra, so the output needs up to 2n - 1 entries and must not share
// memory with the input. The points (1,1e30), (2,4) become (1,1e30), (2,1e30), (2,4): the function
// stays infinite up to x = 2 and drops there.
int pwlinsertjumps(int n, const double *x, const double *y, double s, double *ox, double *oy) {
  if (n <= 0) return 0;
  int m = 0;
  ox[m] = x[0];
  oy[m++] = s * y[0];
  for (int i = 1; i < n; i++) {
    if (s * y[i - 1] >= INF && s * y[i] < INF && x[i] >= x[i - 1] + XTOL) {
      ox[m] = x[i];
      oy[m++] = INF;
    }
    ox[m] = x[i];
    oy[m++] = s * y[i];
  }
  return m;
}

// Expects x in ascending order and y in minimisation form. Returns the number of pieces found,
// even when room is smaller, so callers count with room 0 and then call again with the exact
// number.
int pwlpointstopieces(int n, const double *x, const double *y, double lb, double ub, int room, double *slope,
                      double *icpt, double *end, int *jump) {
  if (jump) *jump = 0;
  if (n <= 0) return 0;
  PieceSink out{room, slope, icpt, end};
  if (n == 1) {
    out.put(0.0, y[0], ub);
    return out.count;
  }
  int jumped = 0;
  // Left end: a group of points at lb, else the segment that reaches lb.
  int i = 0;
  while (i < n && x[i] < lb - 1e-10) i++;
  // L becomes the point the walk starts from. If the points all lie left of lb, it is the last
  // one, and the R == L step below moves it back so that the last segment is extended.
  int L;
  if (i == n) {
    L = n - 1;
  } else if (x[i] < lb + XTOL) {
    L = i;
    while (L + 1 < n && x[L + 1] < x[i] + XTOL) L++;
    // With lb = 0 and points (0,5), (0,1), (0,3), (2,7), L ends at the third point and the minimum
    // is 1. That gives a flat piece of value 1 ending at 0, then the segment from 3 to 7 with
    // slope 2.
    double m = minof(y, i, L);
    // A zero-length piece lets the variable sit at lb with the group minimum.
    if (y[L] > m + YTOL) out.put(0.0, m, lb);
  } else {
    L = i > 0 ? i - 1 : 0;
  }
  // Right end, likewise.
  int k = n - 1;
  while (k >= 0 && x[k] > ub + 1e-10) k--;
  int R;
  // The piece at ub is only noted here and put after the walk, because pieces must come out in
  // order of x.
  bool ubpiece = false;
  double ubmin = 0.0;
  if (k < 0) {
    R = 0;
  } else if (x[k] > ub - XTOL) {
    // R goes back to the first point of the group, the value the function arrives with from the
    // left.
    R = k;
    while (R > 0 && x[R - 1] > x[k] - XTOL) R--;
    ubmin = minof(y, R, k);
    ubpiece = y[R] > ubmin + YTOL;
  } else {
    // One point past ub is taken, so that the segment containing ub is included; the end is cut
    // back later.
    R = std::min(k + 1, n - 1);
  }
  // Happens when both bounds fall in one group, and then only a value is left. For (0,2), (1,4),
  // (1,3), (2,6) with both bounds at 1, L is 2 and R is 1, and the piece at ub supplies the value
  // 3.
  if (R < L) {
    if (out.count == 0 && !ubpiece) out.put(0.0, y[R], lb);
  } else {
    // A single point gives no slope, so a neighbour is added. There are at least two points here,
    // since n == 1 has returned.
    if (R == L) {
      if (L == 0)
        R = 1;
      else
        L--;
    }
    walk(out, x, y, L, R, &jumped);
  }
  if (ubpiece) out.put(0.0, ubmin, ub);
  // Points that all fall into one group still give the variable a value.
  if (out.count == 0) out.put(0.0, y[R], ub);
  // The last segment may stop short of ub or run past it, so its end is set to ub. This relies on
  // room being the exact count, or a piece in the middle would be stretched.
  if (slope && room > 1 && out.count >= room) end[room - 1] = ub;
  if (jump) *jump = jumped;
  return out.count;
}

// Zero or one piece is convex. Slopes may fall by less than 1e-10, and the negated comparison
// makes a NaN slope fail.
int pwlisconvex(int n, const double *slope, const double *icpt, const double *end, int strict) {
  for (int i = 1; i < n; i++) {
    if (!(slope[i] > slope[i - 1] - 1e-10)) return 0;
    if (!gapok(slope, icpt, end, i, strict)) return 0;
  }
  return 1;
}

// Works from left to right, so each slope is compared with its already raised neighbour. Slopes
// raised before a failure stay raised.
int pwlmakeconvex(int n, double *slope, const double *icpt, const double *end, int strict) {
  for (int i = 1; i < n; i++) {
    if (!(slope[i] > slope[i - 1] - 1e-10)) return 0;
    // One unit in the last place above the previous slope.
    double prev = slope[i - 1];
    // Equal slopes of 1 become 1 and 1 + 2^-52. A negative slope moves towards zero, and a zero
    // slope stays 0.
    double up = prev > 0 ? prev * (1.0 + 0x1p-52) : prev * (1.0 - 0x1p-52);
    if (up > slope[i]) slope[i] = up;
    if (!gapok(slope, icpt, end, i, strict)) return 0;
  }
  return 1;
}

int checkpwlobj(Model *model) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (!pd) return 0;
  freepieces(env, pd);
  // Takes out the offset of the previous run before a new one is added. With objcon 10 holding an
  // offset of 3, it drops to 7, and a new offset of 5 makes it 12; without this step repeated
  // calls would pile up.
  pd->objcon -= pd->objoffset;
  pd->objoffset = 0.0;
  pd->numpwl = 0;
  int maxpts = 0;
  if (!hasanypoints(pd, &maxpts)) return 0;
  int rc = allocpieceindex(env, pd);
  if (rc) return rc;
  Scratch w;
  size_t room = 2 * static_cast<size_t>(maxpts) + 1;
  w.x = envalloc<double>(env, room);
  w.y = envalloc<double>(env, room);
  w.jumps = envzalloc<bool>(env, static_cast<size_t>(pd->numvars));
  int64_t total = 0;
  int jumpflag = 0;
  bool warn = false;
  if (!w.x || !w.y || !w.jumps) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) rc = countsweep(model, w, &total, &jumpflag, &warn);
  // Piece starts are stored as int32_t, so a larger total cannot be indexed.
  if (!rc && total > INT32_MAX) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) rc = allocpieces(env, pd, total);
  if (!rc) {
    // The second sweep has no failure path, so the objective is changed only after each check and
    // allocation has succeeded.
    piecesweep(model, w, jumpflag);
    pd->objcon += pd->objoffset;
  } else {
    // No reader may meet piece counts without the pieces behind them.
    freepieces(env, pd);
  }
  if (warn) logprintf(env, "Warning: more than three points for PWL objective have (almost) the same x values\n");
  envfree(env, w.x);
  envfree(env, w.y);
  envfree(env, w.jumps);
  return rc;
}

// Replaces the stored pieces by copies of the given ones. A null array just drops the old pieces.
// The input must not be the problem data's own piece arrays, which are freed before it is read.
int loadpwlobj(Model *model, const int *beg, const int *cnt, const double *slope, const double *icpt, const double *end,
               int jumpflag) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  freepieces(env, pd);
  if (!beg || !cnt || !slope || !icpt || !end) return 0;
  int64_t total = 0;
  int rc = checkloaded(pd, beg, cnt, end, &total);
  if (!rc && total > INT32_MAX) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) rc = allocpieceindex(env, pd);
  if (!rc) rc = allocpieces(env, pd, total);
  if (rc) return rc;
  int32_t *pb = pd->pwlwork[PWL_PIECEBEG], *pc = pd->pwlwork[PWL_PIECECNT], *cvx = pd->pwlwork[PWL_CONVEX];
  int32_t run = 0;
  for (int j = 0; j < pd->numvars; j++) {
    // The given starts may leave gaps or come in another order; the copies are packed in column
    // order.
    pb[j] = run;
    int k = cnt[j];
    if (k == 0) continue;
    size_t bytes = sizeof(double) * static_cast<size_t>(k);
    std::memcpy(pd->pieceslope + run, slope + beg[j], bytes);
    std::memcpy(pd->pieceicpt + run, icpt + beg[j], bytes);
    std::memcpy(pd->pieceend + run, end + beg[j], bytes);
    // checkloaded lets the last end differ from the bound by a relative 1e-10; taking it over
    // makes the two exactly equal.
    pd->ub[j] = end[beg[j] + k - 1];
    pc[j] = k;
    cvx[j] = convexmark(env, k, pd->pieceslope + run, pd->pieceicpt + run, pd->pieceend + run, jumpflag);
    if (cvx[j] == PWL_NONCONVEX) pd->pwlnnonconvex++;
    pd->pwlnpieced++;
    run += k;
  }
  return 0;
}

int buildpwlpoints(Model *model) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (!pd || pd->pwlstate <= 0 || !pd->pwlwork[PWL_PIECECNT]) return 0;
  int n = pd->numvars;
  int64_t total = 0;
  for (int j = 0; j < n; j++)
    if (haspieces(pd, j)) total += piecepoints(pd, j, nullptr, nullptr);
  // At least one entry beyond the columns, and enough for the reserved column capacity.
  size_t cap = static_cast<size_t>(pd->colcap > n ? pd->colcap : n) + 1;
  int32_t *beg = envzalloc<int32_t>(env, cap), *cnt = envzalloc<int32_t>(env, cap);
  double *x = envalloc<double>(env, total > 0 ? static_cast<size_t>(total) : 1);
  double *y = envalloc<double>(env, total > 0 ? static_cast<size_t>(total) : 1);
  // Tested before the old arrays are released, so a failure leaves the old points in place.
  if (!beg || !cnt || !x || !y || total > INT32_MAX) {
    envfree(env, beg);
    envfree(env, cnt);
    envfree(env, x);
    envfree(env, y);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Pieces are in minimisation form; points keep the user's signs.
  double s = pd->modelsense == -1 ? -1.0 : 1.0;
  int32_t pos = 0;
  int vars = 0;
  for (int j = 0; j < n; j++) {
    beg[j] = pos;
    if (!haspieces(pd, j)) continue;
    int m = piecepoints(pd, j, x + pos, y + pos);
    // An infinite piece evaluates to 1e100. The clamp brings it to 1e30, or -1e30 for a
    // maximisation.
    for (int i = 0; i < m; i++) y[pos + i] = std::clamp(s * y[pos + i], -INF, INF);
    cnt[j] = m;
    pos += m;
    vars++;
  }
  // Entries past the last column hold the total number of points.
  for (size_t j = static_cast<size_t>(n); j < cap; j++) beg[j] = pos;
  envfreep(env, &pd->pwlbeg);
  envfreep(env, &pd->pwlcount);
  envfreep(env, &pd->pwlx);
  envfreep(env, &pd->pwly);
  pd->pwlbeg = beg;
  pd->pwlcount = cnt;
  pd->pwlx = x;
  pd->pwly = y;
  // Counts columns with pieces only, whereas checkpwlobj also counts those it folds into the
  // linear objective.
  pd->numpwl = vars;
  return 0;
}

}  // namespace tvk
