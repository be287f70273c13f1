// The elementary operations every presolve reduction edits the working model
// through: fixing columns, moving bounds with the row activities kept
// current, bounds implied by rows and by the objective, removing rows and
// substituting columns; the row-level building blocks of the linked form
// (activities, redundancy, empty, free and singleton rows, row clean-up,
// bound tightening, implied-bound tests, compaction); and the progress,
// stop and score services the drivers and long reductions call between
// their steps.
//
// Operations named ...arr work on the compressed form, the others on the
// linked form. Statuses: 0 done or nothing to do, 3 infeasible and 5
// unbounded (the offending column or row stored in the verdict markers),
// 10001 out of memory, a limit code of checklimits or a nonzero result of
// the user callback. Activities: maxrel and minrel are the row's maximum and
// minimum activity minus its side over the finite contributions, maxinf and
// mininf count the infinite ones; sums are rounded outward.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>

#include "presolve/prepmodel.h"

namespace tvk {

struct Env;
struct PresolveModel;
struct PresolveNz;
struct WorkCounter;

// ---- Fixing columns -------------------------------------------------------

// Fixes column j at v. With record set (and the column carrying no flag but
// PCF_QOBJ and PCF_PWL) the fixing is logged and the column removed (count
// -2); otherwise it stays as an empty column fixed at v. Row activities stay
// current. 0, 3 (a piecewise-linear cost undefined at v, MIP build) or 10001.
int prepfixcol(Env *env, PresolveModel *pm, int j, int record, double v, double inf);
int prepfixcolarr(Env *env, PresolveModel *pm, int j, int record, double v, double inf);
// Fixes column j when its bound range is negligible against tol and its
// coefficients; 0 both when it did and when it declined, 3 when its bounds
// cross by more than 2 tol, 10001. Row activities are left as they were.
int preptryfixcol(Env *env, PresolveModel *pm, int j, double tol);
int preptryfixcolarr(Env *env, PresolveModel *pm, int j, double tol);

// ---- Bounds and activities ------------------------------------------------

// Brings the activities of column j's rows from bounds [oldlb, oldub] to
// [newlb, newub]; nothing is done (or charged) when neither bound moves.
void prepupdateactivity(PresolveModel *pm, int j, double oldlb, double oldub, double newlb, double newub,
                        double inf);
void prepupdateactivityarr(PresolveModel *pm, int j, double oldlb, double oldub, double newlb, double newub,
                           double inf);
// Recomputes the activities of the n listed rows (every row when rows is
// null) from scratch, compressed form.
void prepcomputeactivityarr(PresolveModel *pm, Env *env, int n, const int32_t *rows);
// Adds the term a x_j, for x_j in [l, u], to a maximum and a minimum
// activity: the bound that gives the term's largest (smallest) value when
// it is finite (below inf, above -inf), else one more infinite
// contribution. Outward rounds each sum away from the exact value.
template <bool Outward> inline void prepaddbounds(double a, double l, double u, double inf, double &mx, int32_t &cx,
                                                  double &mn, int32_t &cn) {
  double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
  bool hifin = a > 0 ? u < inf : l > -inf;
  bool lofin = a > 0 ? l > -inf : u < inf;
  if (hifin)
    mx = Outward ? prepsumup(mx, a * hi) : mx + a * hi;
  else
    cx++;
  if (lofin)
    mn = Outward ? prepsumdown(mn, a * lo) : mn + a * lo;
  else
    cn++;
}
// Visits the live entries of one line, a row or a column, of the
// compressed form: the stored entries [b, end) with indices ind and values
// val, an entry live when its index is not -1 and the count cnt of the
// line it names is not negative. A line's own count is that of its live
// entries: when it equals the stored length (alllive), every stored entry
// is live and none needs the test (most lines, most of the time). A visit
// that returns a value ends the walk at its first nonzero one, which the
// walk returns (0 when none); a visit without one sees every entry. The
// arrays come in as locals: the callers' stores cannot then force them to
// be read again for every entry.
template <class F>
inline auto prepeachliveline(bool alllive, int64_t b, int64_t end, const int32_t *ind, const double *val,
                             const int32_t *cnt, F visit) {
  constexpr bool STOPS = !std::is_void_v<decltype(visit(0, 0.0))>;
  auto step = [&](int k, double a) {
    if constexpr (STOPS) return visit(k, a);
    else return visit(k, a), 0;
  };
  if (alllive) {
    for (int64_t e = b; e < end; e++) {
      assert(ind[e] != -1 && cnt[ind[e]] >= 0);
      if (int rc = step(ind[e], val[e]); STOPS && rc) return rc;
    }
  } else {
    for (int64_t e = b; e < end; e++) {
      int k = ind[e];
      if (k == -1 || cnt[k] < 0) continue;
      if (int rc = step(k, val[e]); STOPS && rc) return rc;
    }
  }
  return 0;
}
// The live entries (column j, coefficient a) of compressed row r.
template <class F> inline auto prepeachlivearr(const PresolveModel *pm, int r, F visit) {
  const int64_t b = pm->rowbeg[r];
  return prepeachliveline(pm->rowcnt[r] == pm->rowlen[r], b, b + pm->rowlen[r], pm->rowind, pm->rowval,
                          pm->colcnt, visit);
}
// The live entries (row i, coefficient a) of compressed column j.
template <class F> inline auto prepeachlivecolarr(const PresolveModel *pm, int j, F visit) {
  const int64_t b = pm->colbeg[j];
  return prepeachliveline(pm->colcnt[j] == pm->collen[j], b, b + pm->collen[j], pm->colind, pm->colval,
                          pm->rowcnt, visit);
}
// The activity record of row r over the given bounds, start being the
// row's side (max and min come out as activity minus start); compressed
// form, no outward rounding. Inline: the propagation calls it once per row.
inline void preprowactivityarr(PresolveModel *pm, int r, const double *lb, const double *ub, double start,
                               double inf, int *maxinf, int *mininf, double *maxact, double *minact) {
  double mx = -start, mn = -start;
  int32_t cx = 0, cn = 0;
  prepeachlivearr(pm, r, [&](int j, double a) { prepaddbounds<false>(a, lb[j], ub[j], inf, mx, cx, mn, cn); });
  prepchargeraw(pm, 5.0 * pm->rowlen[r]);
  *maxinf = cx;
  *mininf = cn;
  *maxact = mx;
  *minact = mn;
}
// The row's activity record over the model's bounds as
// prepcomputeactivityarr stores it.
struct PrepRowActivity {
  double maxrel, minrel;
  int32_t maxinf, mininf;
};
// preprowactivityarr over lb, ub (start the row's side) and, in the same
// walk, the record prepcomputeactivityarr would compute for row r, into
// *own; charged as preprowactivityarr.
void preprowactivitybotharr(PresolveModel *pm, int r, const double *lb, const double *ub, double inf, int *maxinf,
                            int *mininf, double *maxact, double *minact, PrepRowActivity *own);
// Stores a record made by preprowactivitybotharr as row r's activities,
// charged as prepcomputeactivityarr on that row.
void prepsetrowactivityarr(PresolveModel *pm, int r, const PrepRowActivity &own);
// Narrows the running implied bounds [*lo, *hi] of a column with
// coefficient a in row r and bounds [lb, ub] by what r's activities give.
void prepimpliedrowbound(const PresolveModel *pm, int r, double a, double lb, double ub, double inf, double *lo,
                         double *hi);
// Bounds implied for column j: mode bit 1 from its rows (only row r, with
// coefficient a, when single is set), bit 2 from its cost and the rows (a
// dual argument). *hi is never below *lo.
void prepimpliedbounds(PresolveModel *pm, int j, int mode, int single, int r, double a, double inf, double *lo,
                       double *hi);
void prepimpliedboundsarr(PresolveModel *pm, int j, double inf, double *lo, double *hi);
// 1 when lowering column j can never raise the quadratic objective.
int prepqobjallowsdown(PresolveModel *pm, int j);

// ---- Rows and substitution ------------------------------------------------

// Removes row r (count -2), its columns pushed; compressed form.
void prepremoverowarr(PresolveModel *pm, int r);
// Replaces column j by a x_k + b everywhere (count -3, a type-2 record);
// scratch holds one node slot per row. With rowmarks the touched rows are
// marked instead of having their activities recomputed; counter and fill
// (when given) count the substitution and the fill-in. 0 or 10001.
int prepsubstcol(PresolveModel *pm, Env *env, int k, int j, PresolveNz **scratch, int32_t *rowmarks, int *counter,
                 int *fill, double a, double b);
// prepsubstcol when the multiplier range of the kept column k stays within
// TORV_PAR_AGGMULTLIMIT; *allowed tells whether it does. With testonly
// nothing is changed. 0 or the error of the substitution.
int preptrysubstcol(Env *env, PresolveModel *pm, int j, int k, PresolveNz **scratch, int32_t *rowmarks, int *counter,
                    int *fill, double a, double b, int testonly, int *allowed);

// ---- Row activities and row clean-up, linked form -------------------------

// Minimum and maximum activity of row r over the column bounds, with the
// counts of infinite contributions; charges counter (scaled).
void preprowactivity(PresolveModel *pm, int r, int *mininf, double *minact, int *maxinf, double *maxact,
                     WorkCounter *counter, double inf);
// Activities (minus the side) of the n listed rows, or of every row.
void prepcomputeactivity(PresolveModel *pm, Env *env, int n, const int32_t *rows);
int preprowisredundant(Env *env, PresolveModel *pm, int r);
// Removes empty rows (3 when one's side cannot hold) and free rows.
int prepremoveemptyrows(PresolveModel *pm, Env *env);
// Turns singleton rows into bounds: the n listed rows, or with n = -1 the
// active part of the current row stack. *changes counts what changed.
int prepsingletonrows(PresolveModel *pm, Env *env, int n, const int32_t *rows, int *changes);
// Rounds derived bounds of an integer column met with coefficient a.
void preproundintbounds(Env *env, double *lb, double *ub, double a);
// Drops redundant dirty rows and negligible coefficients. 0 or 3.
int prepcleanrows(PresolveModel *pm, Env *env);
// Tightens column bounds from the activities of the dirty rows. 0 or 3.
int preptightenbounds(PresolveModel *pm, Env *env);
// 1 when the lower (upper) bound of column j is implied by one of its rows.
int preplowerimplied(PresolveModel *pm, Env *env, int j, WorkCounter *counter);
int prepupperimplied(PresolveModel *pm, Env *env, int j, WorkCounter *counter);
// Unlinks dead nodes: of every list (all set), or of the stacked rows and
// columns.
void prepcompactnzlists(PresolveModel *pm, int all);
// Frees the compressed arrays, first rebuilding the node storage from them
// when it has become wasteful. 0 or an error of the rebuild.
int prepleavecompressedform(Env *env, PresolveModel *pm);
// Activity of the n entries at x (entries of removed columns skipped;
// +-1e100 when an infinite value meets a nonzero coefficient). With marks,
// each column met is collected once into collect.
double prepactivityatpoint(int n, const int32_t *cols, const double *coefs, const int32_t *colcnt, const double *x,
                           int32_t *marks, int32_t *collect, int *ncollect, WorkCounter *counter);

// ---- Progress, limits and statistics ---------------------------------------

// Sizes and the reduction counters of a working model, in a fixed order.
struct PresolveSnapshot {
  int32_t cols, rows, sos, qcs;
  int32_t colsdel, rowsdel, madeeq, coefmod, bndtight, typechg;
  int32_t sosdel, sossimpl, qcdel, qobjdel, pwldel, gencondel, nlconstrdel;
};

// The periodic progress line and the presolve call of the user callback;
// 0 or the callback's code.
int presolveprogress(Env *env, PresolveModel *pm);
// The stop test: 0 or a limit status of checklimits; a passed presolve work
// limit only sets the step limit to -1. *hint (when given) is 1 when enough
// was removed for a restart to pay.
int presolvecheck(Env *env, PresolveModel *pm, int *hint);
void presolvesnapshot(const PresolveModel *pm, PresolveSnapshot *s);
// The score of what changed since the snapshot: removing every live column,
// or every live constraint, scores 1 each.
double presolvescore(const PresolveModel *pm, const PresolveSnapshot *s);

}  // namespace tvk
