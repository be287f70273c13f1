/*
 * Tightens global column bounds by solving one LP per candidate column and direction. The
 * objective is set to the column, binaries that would push it to the opposite bound are held at
 * their other value, and after the solve the duals, not the objective value, are combined into one
 * inequality from which a bound is computed with a rounding margin. Bounds are submitted at the
 * root and useful inequalities are stored. The helpers share the work record's accumulator, which
 * must be reset after each aggregation, and its vectors, which are reused as scratch. The loop
 * ends when candidates, budget or progress run out.
 */
#include "mip/obbtcols.h"

#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "mip/mipwork.h"
#include "mip/obbt.h"
#include "mip/obbtrows.h"
#include "mipsets/mipsets.h"
#include "runtime/malloc.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Marks an accumulator slot no row has contributed to. The whole accumulator must hold this value
// before obbtaggregate starts, as that is how it finds columns to add to the touched list.
constexpr double UNTOUCHED = 1e-200;
// Relative size of the rounding error allowed for in a sum of products of
// doubles when it is turned into a bound.
constexpr double RELMARGIN = 1e-9;

double clampto(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

TVKmodel *api(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// A binary's bounds as the LP holds them while it is held.
void heldbounds(const ObbtHeld *held, int nheld, int j, double *lo, double *hi) {
  for (int k = 0; k < nheld; k++)
    if (held[k].col == j) {
      if (held[k].atzero) *hi = 0.0;
      else *lo = 1.0;
    }
}

// The smallest value of sum H_j x_j over j != skip within the bounds, and
// the sum of the magnitudes of its terms; false when a needed bound is
// infinite or at least 1e8 in magnitude.
bool minactivity(const ObbtWork *w, int skip, const double *lb, const double *ub, const ObbtHeld *held, int nheld,
                 double *act, double *mag, double *work) {
  double a = 0.0, m = 0.0;
  for (int k = 0; k < w->ntouched; k++) {
    int j = w->touched[k];
    *work += 3.0;
    if (j == skip) continue;
    double h = w->acc[j];
    if (h == UNTOUCHED || h == 0.0) continue;
    // Columns of the LP beyond the model's have no global bounds.
    if (j >= w->ncols) return false;
    double lo = lb[j], hi = ub[j];
    heldbounds(held, nheld, j, &lo, &hi);
    // A positive coefficient is smallest at the lower bound, a negative one at the upper: 2 on [1,
    // 5] and -3 on [0, 4] give 2 - 12 = -10, with magnitude 14. The magnitude later scales the
    // rounding margin.
    double b = h < 0 ? hi : lo;
    if (!(std::fabs(b) < 1e8)) return false;
    a += h * b;
    m += std::fabs(h * b);
  }
  *act = a;
  *mag = m;
  return true;
}

}  // namespace

// Picks the next column and direction, 1 for its lower and -1 for its upper bound. Without a point
// x it takes the first open entry, lower list first. With x it also thins both lists for good. A
// taken entry becomes -1 and later calls pass over it; with nothing left, picked is -1.
void obbtfiltercands(int32_t *lower, int32_t *upper, const double *lb, const double *ub, const double *x,
                     int *nlower, int *nupper, int *picked, double f, int *dir, WorkCounter *counter) {
  double work = 0.0;
  if (!x) {
    int *counts[2] = {nlower, nupper};
    int32_t *lists[2] = {lower, upper};
    int got = -1, d = 0;
    for (int side = 0; side < 2 && got < 0; side++) {
      int32_t *l = lists[side];
      int k = 0;
      for (; k < *counts[side] && l[k] < 0; k++) work += 2.0;
      if (k == *counts[side]) {
        *counts[side] = 0;
        continue;
      }
      got = l[k];
      d = side == 0 ? 1 : -1;
      if (picked) l[k] = -1;
    }
    if (picked) *picked = got;
    if (dir) *dir = d;
    workcounteradd(counter, work);
    return;
  }
  int best = -1, bestdir = 0, bestpos = -1;
  int32_t *bestlist = nullptr;
  double bestscore = 1.1;
  int32_t *lists[2] = {lower, upper};
  int *counts[2] = {nlower, nupper};
  for (int side = 0; side < 2; side++) {
    int32_t *l = lists[side];
    int kept = 0;
    for (int k = 0; k < *counts[side]; k++) {
      work += 4.0;
      int c = l[k];
      if (c < 0) continue;
      double width = ub[c] - lb[c];
      double v = clampto(x[c], lb[c], ub[c]);
      bool infinite = side == 0 ? lb[c] <= -1e100 : ub[c] >= 1e100;
      // A feasible point close to a bound shows that little can be gained there. On [0, 10] with f
      // = 0.1 and x = 4, the lower entry stays because 4 >= 1; with x = 0.5 it would be dropped.
      // An infinite bound on the side in question is kept in any case.
      bool keep = infinite || (width >= 1e-6 && (side == 0 ? v - lb[c] : ub[c] - v) >= f * width);
      if (!keep) continue;
      work += 1.0;
      l[kept] = c;
      double score = infinite ? 0.0 : std::fabs(v - 0.5 * (lb[c] + ub[c])) / width;
      // The finite winner is the column whose point lies nearest the middle of its range. An
      // infinite one sets the best score to 0, which no finite score can undercut, so the last
      // infinite entry wins.
      if (infinite || score < bestscore) {
        bestscore = score;
        best = c;
        bestdir = side == 0 ? 1 : -1;
        bestlist = l;
        bestpos = kept;
      }
      kept++;
    }
    *counts[side] = kept;
  }
  if (picked) {
    *picked = best;
    // bestpos refers to the compacted list, which is the one the next call reads.
    if (best >= 0) bestlist[bestpos] = -1;
  }
  if (dir) *dir = bestdir;
  workcounteradd(counter, work);
}

// Returns 1 when the rounded value is a real improvement, though it is written either way. With
// eps 1e-5 an integer upper bound of 3.999999 rounds to 4, not 3, and 4.7 also gives 4, which
// counts against a bound of 5. Continuous bounds must move by more than 1e-6.
int obbtroundbound(char sense, char type, double eps, double lb, double ub, double x, double *rounded) {
  bool integral = type != 'C';
  if (sense == '<') {
    double v = integral ? std::floor(x + eps) : x;
    *rounded = v;
    return integral ? v < ub - eps : v < ub - 1e-6;
  }
  double v = integral ? std::ceil(x - eps) : x;
  *rounded = v;
  return integral ? v > lb + eps : v > lb + 1e-6;
}

int obbtsetbound(NodeHandle *node, int column, char sense, char type, int *success, double *share,
                 WorkCounter *counter, double value) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  workcounteradd(counter, 3.0);
  *share = 0.0;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  double l = lb[column], u = ub[column], v = 0.0;
  if (!obbtroundbound(sense, type, env->IntFeasTol, l, u, value, &v)) return 0;
  double far = sense == '<' ? l : u, near = sense == '<' ? u : l;
  double span = std::fabs(far - near);
  // The share is the part of the range cut away: for [0, 10] and a new upper bound of 7 it is 1 -
  // 7 / 10 = 0.3. Gaining a bound where the range was infinite counts as 1.
  double s = span > 0 && span < 1e100 ? 1.0 - std::fabs(far - v) / span : 1.0;
  // Written this way round, the test also turns away a NaN, besides values beyond 1e8.
  if (!(std::fabs(v) <= 1e8)) return 0;
  if (int rc = submitglobalbdchg(node, column, sense, counter, v)) return rc;
  // The bounds are read again after the submission; success and share are reported only if the new
  // bound is now in force exactly as asked.
  lb = getgloballb(mip);
  ub = getglobalub(mip);
  double now = sense == '<' ? ub[column] : lb[column];
  if (now == v) {
    (*success)++;
    *share = s;
  }
  return 0;
}

// Resets just the touched slots, so the cost follows the size of the last aggregation and not the
// number of columns. It has to run before the next obbtaggregate, which forgets the touched list
// without restoring the slots.
void obbtclearagg(ObbtWork *w, WorkCounter *counter) {
  for (int k = 0; k < w->ntouched; k++) w->acc[w->touched[k]] = UNTOUCHED;
  workcounteradd(counter, 2.0 * w->ntouched);
  w->ntouched = 0;
  w->aggs = 0.0;
  w->aggu = 0.0;
}

// Forms H x <= s from the rows with multipliers -y. Minimising x under x + z >= 2 has dual 1, so
// lam = -1 and the result is -x - z <= -2. Rows whose dual has the wrong sign are left out, which
// may weaken the inequality but keeps it valid.
void obbtaggregate(ObbtWork *w, const double *y, WorkCounter *counter) {
  double work = 0.0;
  w->ntouched = 0;
  w->aggs = 0.0;
  w->aggu = 0.0;
  for (int i = 0; i < w->lprows; i++) {
    work += 2.0;
    double lam = -y[i];
    char s = w->sense[i];
    // A row a x <= b may enter with lam >= 0, a x >= b with lam <= 0, an
    // equation with either sign; others would not give a valid inequality.
    bool ok = (s == '<' && lam > 1e-13) || (s == '>' && lam < -1e-13) || (s == '=' && std::fabs(lam) > 1e-13);
    if (!ok) continue;
    // A nonzero multiplier here records that the inequality depends on the cutoff value, not just
    // on the model's rows.
    if (i == w->cutrow) w->aggu = lam;
    for (int64_t p = w->rowbeg[i]; p < w->rowend[i]; p++) {
      int j = w->rowind[p];
      if (w->acc[j] == UNTOUCHED) {
        w->acc[j] = 0.0;
        w->touched[w->ntouched++] = j;
      }
      w->acc[j] += lam * w->rowval[p];
      // A sum that cancels stays distinct from the untouched mark and is small enough to fall to
      // the 1e-13 filter when the row is compressed.
      if (w->acc[j] == 0.0) w->acc[j] = 1e-100;
    }
    work += 4.0 * static_cast<double>(w->rowend[i] - w->rowbeg[i]);
    w->aggs += lam * w->rhs[i];
  }
  work += 5.0 * w->ntouched;
  workcounteradd(counter, work);
}

void obbtaggbound(const ObbtWork *w, int o, int d, const double *lb, const double *ub, const ObbtHeld *held,
                  int nheld, double *bound, int *ok, WorkCounter *counter) {
  *ok = 0;
  double ho = w->acc[o];
  // Dividing by the coefficient yields a lower bound if it is negative and an upper bound if
  // positive, so its sign must fit d. A magnitude below 0.1 is refused, since the division would
  // blow up the error.
  if (ho == UNTOUCHED || d * ho > -0.1) return;
  double work = 0.0, act = 0.0, mag = 0.0;
  bool fine = minactivity(w, o, lb, ub, held, nheld, &act, &mag, &work);
  workcounteradd(counter, work + 4.0 * nheld);
  if (!fine) return;
  // H_o x_o <= s - (sum of the rest at its minimum); the right side is a
  // sum of rounded products, so it is widened by a margin relative to
  // their magnitudes before the division.
  double rhs = w->aggs - act;
  // For -x - z <= -2 with z in [0, 1.5], act is -1.5, the right side is -0.5 and x >= 0.5 follows.
  // Adding the margin before dividing by ho loosens the bound for either sign of ho: here it lands
  // just below 0.5.
  double margin = RELMARGIN * (std::fabs(w->aggs) + mag) + 1e-12;
  *bound = (rhs + margin) / ho;
  *ok = std::isfinite(*bound) ? 1 : 0;
}

void obbtfarkasproof(ObbtWork *w, const double *y, const double *lb, const double *ub, const ObbtHeld *held,
                     int nheld, int *proved, WorkCounter *counter) {
  *proved = 0;
  // The pi vector serves as scratch, so duals stored there are lost. Both signs of the ray are
  // tried, so the proof doesn't hang on the sign convention of the solver; a wrong sign merely
  // fails to prove anything.
  double *neg = w->pi;
  for (int sign = 1; sign >= -1 && !*proved; sign -= 2) {
    for (int i = 0; i < w->lprows; i++) neg[i] = sign * y[i];
    obbtaggregate(w, neg, counter);
    double act = 0.0, mag = 0.0, work = 0.0;
    bool fine = minactivity(w, -1, lb, ub, held, nheld, &act, &mag, &work);
    workcounteradd(counter, work);
    // No point within the bounds meets H x <= s when even the smallest
    // activity exceeds s by more than the rounding of the sums.
    if (fine && w->ntouched > 0) {
      double margin = RELMARGIN * (std::fabs(w->aggs) + mag) + 1e-9;
      // Rows x <= 1 and x >= 2 with multipliers 1 and -1 cancel to 0 <= -1: the smallest activity
      // 0 exceeds -1, which is the proof.
      if (act > w->aggs + margin) *proved = 1;
    }
    obbtclearagg(w, counter);
  }
}

namespace {

// Attempts of a column in a direction.
void countattempt(MipWork *mip, int ncols, int o, int d) {
  if (mip->obbttries) mip->obbttries[(d == 1 ? 0 : ncols) + o]++;
}

// The binaries that would force o to the bound it is moved away from.
int findforcingbins(ObbtWork *w, int o, int d, ObbtHeld *held, int32_t *scratch, int *nheld, WorkCounter *counter) {
  MipWork *mip = w->mip;
  *nheld = 0;
  if (!mip->bounds) return 0;
  int count = 0;
  findboundforcers(mip, scratch, o, d == 1 ? 1 : 0, w->ncols, &count);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  // If a binary value puts o at this far bound, that case satisfies any bound the LP can prove for
  // the other value. Holding the binary at the other value therefore gives a stronger LP whose
  // bound on o is still valid for both cases.
  double target = d == 1 ? ub[o] : lb[o];
  TVKmodel *L = api(w->lp);
  for (int k = 0; k < count; k++) {
    const Implication &im = mip->bounds->impls[scratch[k]];
    workcounteradd(counter, 3.0);
    if (std::fabs(im.bound - target) > 1e-10) continue;
    int b = im.bin;
    bool dup = false;
    // One binary can appear in several implications; it is held once, by the first match, which
    // also keeps the list within its n + 1 slots.
    for (int q = 0; q < *nheld; q++) dup = dup || held[q].col == b;
    if (dup || b == o) continue;
    // With b = 1 implying x at its upper bound 10, minimising x holds b at 0 by setting its upper
    // bound to 0.
    int atzero = im.value == 1;
    if (int rc = TVKsetdblattrelement(L, atzero ? "UB" : "LB", b, atzero ? 0.0 : 1.0)) return rc;
    held[(*nheld)++] = ObbtHeld{b, atzero};
  }
  return 0;
}

int releaseheld(ObbtWork *w, const ObbtHeld *held, int nheld, WorkCounter *counter) {
  const double *lb = getgloballb(w->mip), *ub = getglobalub(w->mip);
  TVKmodel *L = api(w->lp);
  for (int k = 0; k < nheld; k++) {
    int b = held[k].col;
    workcounteradd(counter, 3.0);
    // Both bounds are restored from the current global ones rather than from remembered values,
    // because the step just done may have fixed the binary.
    if (int rc = TVKsetdblattrelement(L, "LB", b, lb[b])) return rc;
    if (int rc = TVKsetdblattrelement(L, "UB", b, ub[b])) return rc;
  }
  return 0;
}

double ringmean(const ObbtWork *w) {
  if (w->colfill == 0) return 0.0;
  double s = 0;
  for (int k = 0; k < w->colfill; k++) s += w->colring[k];
  return s / w->colfill;
}

// The bound the duals of an optimal solve prove, submitted; the derived
// row goes to the store of such rows. *infeasible 1 when it proves the
// root infeasible.
int deriveoptimal(ObbtWork *w, int o, int d, const ObbtHeld *held, int nheld, int *tightened, double *share,
                  int *infeasible, WorkCounter *counter) {
  MipWork *mip = w->mip;
  TVKmodel *L = api(w->lp);
  // The aggregation must follow the solve directly, while the duals belong to this objective and
  // these held bounds.
  if (int rc = TVKgetdblattrarray(L, "Pi", 0, w->lprows, w->pi)) return rc;
  obbtaggregate(w, w->pi, counter);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  double P = 0.0;
  int ok = 0;
  obbtaggbound(w, o, d, lb, ub, held, nheld, &P, &ok, counter);
  if (!ok) {
    obbtclearagg(w, counter);
    return 0;
  }
  // A proven bound past the opposite one shows an empty root only when nothing is held. With held
  // binaries it merely rules out the held case, and the clamp below then moves the bound to the
  // far end, which is where the forcing binaries put the column.
  if (d == 1 && P > ub[o] + 1e-4 && nheld == 0) {
    *infeasible = 1;
    obbtclearagg(w, counter);
    return 0;
  }
  if (d == -1 && P < lb[o] - 1e-4 && nheld == 0) {
    *infeasible = 1;
    obbtclearagg(w, counter);
    return 0;
  }
  double v = d == 1 ? std::fmin(P, ub[o]) : std::fmax(P, lb[o]);
  if (int rc = obbtsetbound(w->root, o, d == 1 ? '>' : '<', mip->vtype[o], tightened, share, counter, v)) return rc;

  // The aggregated row, compressed.
  int k = 0;
  double hmax = 0.0;
  for (int q = 0; q < w->ntouched; q++) {
    int j = w->touched[q];
    double h = w->acc[j];
    // Compression resets the slots itself in place of obbtclearagg, which would also wipe the
    // right side and the cutoff multiplier still needed below.
    w->acc[j] = UNTOUCHED;
    if (std::fabs(h) <= 1e-13) continue;
    w->cmpind[k] = j;
    w->cmpval[k++] = h;
    hmax = std::fmax(hmax, std::fabs(h));
  }
  workcounteradd(counter, 3.0 * w->ntouched);
  w->ntouched = 0;
  Env *env = mipenv(mip);
  // The row combines LP rows alone; held bounds entered only into the bound derived from it, so it
  // can be kept with the binaries free. Rows that brought no gain, have a single entry, are too
  // dense or badly scaled are not worth storing.
  bool keep = w->cutflag && k > 1 && *share > 1e-10 && (k <= 0.25 * w->ncols || env->OBBT > 2) && hmax <= 1e8 &&
              hmax > 0.001;
  if (keep) {
    int code = w->aggu != 0.0 ? 1 : 0;
    // A row that leans on the cutoff keeps its cutoff-free part too, so that
    // a better cutoff can rewrite it later.
    if (code)
      if (int rc = obbtaddcutoffrow(env, mip, k, w->cmpind, w->cmpval, o, w->aggs, w->aggu, w->cutoff, counter))
        return rc;
    if (int rc = obbtaddrow(env, mip, k, w->cmpind, w->cmpval, code, 0, o, w->aggs, w->x, counter)) return rc;
  }
  return 0;
}

// An infeasible solve counts only with a Farkas ray that proves it; the
// status then tells whether the held binaries or the root are to blame.
int provedinfeasible(ObbtWork *w, const ObbtHeld *held, int nheld, int *proved, WorkCounter *counter) {
  *proved = 0;
  TVKmodel *L = api(w->lp);
  // If no ray can be had, the result is simply unproven and not an error. The x vector receives
  // one entry per row here, so it must be long enough for rows as well as columns.
  if (TVKgetdblattrarray(L, "FarkasDual", 0, w->lprows, w->x)) return 0;
  obbtfarkasproof(w, w->x, getgloballb(w->mip), getglobalub(w->mip), held, nheld, proved, counter);
  return 0;
}

// The warm-start request is good for one solve: the flag is cleared and the parameter put back
// even when the solve fails. Pending objective and bound changes take effect through the update
// before solving.
int solveonce(ObbtWork *w, int *lpstatus, WorkCounter *counter) {
  Env *lpenv = w->lp->env;
  int saved = lpenv->TORV_PAR_WARMBASIS;
  if (w->warm) lpenv->TORV_PAR_WARMBASIS = 3;
  w->warm = 0;
  int rc = TVKupdatemodel(api(w->lp));
  if (!rc) rc = solvemodel(w->lp, counter);
  lpenv->TORV_PAR_WARMBASIS = saved;
  if (rc) return rc;
  return TVKgetintattr(api(w->lp), "Status", lpstatus);
}

}  // namespace

int obbtcolumns(ObbtWork *w, int *nlower, int32_t *lower, int *lowertight, int *nupper, int32_t *upper,
                int *uppertight, int *solves, int *status, WorkCounter *counter) {
  MipWork *mip = w->mip;
  Env *env = mipenv(mip);
  TVKmodel *L = api(w->lp);
  const int n = w->ncols;
  int lt = 0, ut = 0, nsolves = 0, zeros = 0, optimal = 0;
  *status = OBBTCOL_DONE;
  ObbtHeld *held = envalloc<ObbtHeld>(env, static_cast<size_t>(n) + 1);
  int32_t *scratch = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!held || !scratch) {
    envfree(env, held);
    envfree(env, scratch);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0, st = OBBTCOL_DONE;
  // Without an incumbent this is null, and the filter then takes candidates in list order.
  const double *ref = getincumbentx(mip);
  int o = -1, d = 0;
  obbtfiltercands(lower, upper, getgloballb(mip), getglobalub(mip), ref, nlower, nupper, &o, w->f, &d, counter);
  while (o >= 0) {
    int nheld = 0;
    // Coefficient 1 minimises the column for its lower bound, -1 maximises it for its upper bound.
    if ((rc = TVKsetdblattrelement(L, "Obj", o, static_cast<double>(d)))) break;
    if ((rc = findforcingbins(w, o, d, held, scratch, &nheld, counter))) break;
    int lpstatus = 0;
    if ((rc = solveonce(w, &lpstatus, counter))) break;
    nsolves++;
    if (lpstatus != TVK_TIME_LIMIT) countattempt(mip, n, o, d);
    double share = 0.0;
    int infeasible = 0, *tight = d == 1 ? &lt : &ut;
    // The run stops after this solve unless a branch below clears next; an unproven infeasibility
    // or an unexpected status thus ends it without changing bounds.
    int next = OBBTCOL_STOP;
    const double *refnext = nullptr;
    if (lpstatus == TVK_OPTIMAL) {
      next = 0;
      int vb = -1;
      if ((rc = TVKgetintattrelement(L, "VBasis", o, &vb))) break;
      if ((rc = TVKgetdblattrarray(L, "X", 0, w->lpcols, w->x))) break;
      // Only a basic column can end strictly inside its bounds; the bound
      // itself comes from the duals, not from the objective value.
      if (vb == 0 && (rc = deriveoptimal(w, o, d, held, nheld, tight, &share, &infeasible, counter))) break;
      refnext = w->x;
    } else if (lpstatus == TVK_INFEASIBLE) {
      int proved = 0;
      if ((rc = provedinfeasible(w, held, nheld, &proved, counter))) break;
      if (proved && nheld == 0) infeasible = 1;
      else if (proved) {
        next = 0;
        const double *lb = getgloballb(mip), *ub = getglobalub(mip);
        // With the held values proved impossible, at least one binary takes its forcing value, so
        // o sits at the far bound. Which binary it is can be told only if a single one was held,
        // and then that one is fixed too.
        double fixto = d == 1 ? ub[o] : lb[o];
        if (nheld == 1) {
          int ok = 0;
          double s2 = 0.0;
          if ((rc = obbtsetbound(w->root, held[0].col, held[0].atzero ? '>' : '<', 'B', &ok, &s2, counter,
                                 held[0].atzero ? 1.0 : 0.0)))
            break;
        }
        if ((rc = obbtsetbound(w->root, o, d == 1 ? '>' : '<', mip->vtype[o], tight, &share, counter, fixto))) break;
      }
    } else if (lpstatus == TVK_SUBOPTIMAL) {
      if ((rc = TVKgetdblattrarray(L, "X", 0, w->lpcols, w->x))) break;
    }
    if (infeasible) {
      setnodestatus(env, w->root, NODE_INFEASIBLE);
      st = OBBTCOL_INFEASIBLE;
      break;
    }
    // The objective must be zero again and the held binaries released before the next column, or
    // its LP would optimise a mixture under foreign restrictions.
    if ((rc = TVKsetdblattrelement(L, "Obj", o, 0.0))) break;
    if ((rc = releaseheld(w, held, nheld, counter))) break;
    if (pollcallback(env, nullptr) || checklimits(env, counter)) {
      st = OBBTCOL_LIMIT;
      break;
    }
    if (next != 0) {
      st = OBBTCOL_STOP;
      break;
    }
    // A proven infeasible case enters the ring like an optimal solve, and a solve without gain
    // enters as 0, so the mean reflects the gain per solve.
    w->colring[w->colpos] = share;
    w->colpos = (w->colpos + 1) % w->colwin;
    if (w->colfill < w->colwin) w->colfill++;
    if (share == 0.0) zeros++;
    optimal++;
    o = -1;
    // The latest LP point, when there is one, filters the lists before the next pick; otherwise
    // the incumbent is used again.
    obbtfiltercands(lower, upper, getgloballb(mip), getglobalub(mip), refnext ? refnext : ref, nlower, nupper, &o,
                    w->f, &d, counter);
    double spent = worktimerwork(&w->timer, counter);
    // At run levels up to 2, many solves without gain end the run early: with a window of 20 that
    // takes 12 zeros since the start, and with f = 0.1 a mean share below 0.15. The spent work
    // must have passed the mark first.
    if (w->level <= 2 && spent > w->mark10 &&
        (zeros >= std::ceil(0.6 * w->colwin) || optimal >= env->SubMIPNodes) && ringmean(w) < 1.5 * w->f) {
      st = OBBTCOL_POOR;
      break;
    }
    if (worktimerbudgetspent(&w->timer, counter)) {
      st = OBBTCOL_STOP;
      break;
    }
    // At any level, a full window's worth of solves with a mean share below f ends the run.
    if (optimal >= w->colwin && spent > w->mark10 && ringmean(w) < w->f) {
      st = OBBTCOL_POOR;
      break;
    }
  }
  envfree(env, held);
  envfree(env, scratch);
  if (rc) return rc;
  *status = st;
  // After a limit the status alone is reported and the caller's counts stay as they were.
  if (st == OBBTCOL_LIMIT) return 0;
  *lowertight = lt;
  *uppertight = ut;
  *solves = nsolves;
  return 0;
}

}  // namespace tvk
