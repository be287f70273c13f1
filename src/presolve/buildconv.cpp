// Conversions the working-model build makes on the way: semi-continuous and
// semi-integer columns become ordinary columns whose nonzero part lies above
// zero; a lone quadratic constraint with a private free column is dropped or
// moved into the objective; and a MIP build finds the objective
// granularity, the step d and offset G with every integer-feasible
// objective value in G + d Z, which lets the search round its bounds.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Reads the problem data and writes its changes to the working model, charging the effort through
// prepcharge. Semi columns are listed first, with the inner end of their nonzero part in
// semibound; the negative ones are then mirrored or replaced, so prepseminegparts relies on the
// lists of prepsemiconvert. The quadratic move picks a column, logs its definition and then either
// drops the constraint or folds it into obj, qdiag and the qind/qval rows. The granularity search
// has two halves: setup marks the rows, finish completes the marks and sets objgran and
// objgranoff. A return of 10001 means that an allocation failed.
constexpr double ZEROCOEF = 1e-13;
constexpr double EPS = 1e-10;

// Adding EPS before the floor also accepts values just below an integer: 2.99999999999 floors to 3
// and leaves a tiny negative difference, while 2.5 leaves 0.5 and fails.
bool integral(double v) { return v - std::floor(v + EPS) <= EPS; }

// Live nonzeros of column j in the problem data.
int pdcount(const ProblemData *pd, int j) {
  int c = 0;
  for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) c += std::fabs(pd->vval[p]) > ZEROCOEF;
  return c;
}

// Without a vtype array every column counts as continuous.
char pdtype(const ProblemData *pd, int j) { return pd->vtype ? pd->vtype[j] : 'C'; }

bool semitype(const ProblemData *pd, int j) { return pdtype(pd, j) == 'S' || pdtype(pd, j) == 'N'; }

// ---- Quadratic-constraint move ------------------------------------------------

// An activity range relative to the side: finite parts and counts of
// infinite contributions, rounded outward.
struct Range {
  // lo and hi sum the finite contributions alone, so lo is a valid minimum only while loinf is 0,
  // and hi a valid maximum only while hiinf is 0.
  double lo = 0.0, hi = 0.0;
  int loinf = 0, hiinf = 0;
  // A sign of -1 takes out a term added earlier, provided the same mn and mx are passed again; the
  // infinity counters then drop back as well.
  void add(double mn, double mx, int sign) {
    if (mn <= -1e100) loinf += sign;
    else prepaddoutward(&lo, 0, sign * mn);
    if (mx >= 1e100) hiinf += sign;
    else prepaddoutward(&hi, 1, sign * mx);
  }
};

// Minimum and maximum of one linear term, widened to hold 0 for a
// semi-continuous column.
void linterm(const ProblemData *pd, int j, double a, double *mn, double *mx) {
  *mn = mintermlin(j, pd->lb, pd->ub, a, 1e30);
  // The maximum of a*x is minus the minimum of -a*x. For a = 2 and x in [0, 3] the second call
  // gives -6, hence a maximum of 6; a result of -1e100 or less stands for an infinite one.
  double m2 = mintermlin(j, pd->lb, pd->ub, -a, 1e30);
  *mx = m2 <= -1e100 ? 1e100 : -m2;
  if (semitype(pd, j)) {
    *mn = std::min(*mn, 0.0);
    *mx = std::max(*mx, 0.0);
  }
}

void quadterm(const ProblemData *pd, int i, int j, double q, double *mn, double *mx) {
  double m1, m2;
  if (i == j) {
    m1 = mintermsqr(i, pd->lb, pd->ub, q, 1e30);
    m2 = mintermsqr(i, pd->lb, pd->ub, -q, 1e30);
  } else {
    m1 = mintermbilin(i, j, pd->lb, pd->ub, q, 1e30);
    m2 = mintermbilin(i, j, pd->lb, pd->ub, -q, 1e30);
  }
  *mn = m1;
  *mx = m2 <= -1e100 ? 1e100 : -m2;
  // A semi column may be 0 outside its bounds, which makes the whole product 0, so the range has
  // to contain 0.
  if (semitype(pd, i) || semitype(pd, j)) {
    *mn = std::min(*mn, 0.0);
    *mx = std::max(*mx, 0.0);
  }
}

// The second pass: a candidate whose bounds are infinite or implied by the
// constraint. -1 when none qualifies.
int impliedfree(PresolveModel *pm, const ProblemData *pd, const int32_t *mark) {
  int lb0 = pd->qclbeg[0], le = pd->qclbeg[1], qb = pd->qcqbeg[0], qe = pd->qcqbeg[1];
  Range all;
  // With the side subtracted, the constraint compares the range with 0, and the bounds implied for
  // y need no separate rhs term.
  all.add(-pd->qcrhs[0], -pd->qcrhs[0], 1);
  for (int t = lb0; t < le; t++) {
    double mn, mx;
    linterm(pd, pd->qclind[t], pd->qclval[t], &mn, &mx);
    all.add(mn, mx, 1);
  }
  for (int t = qb; t < qe; t++) {
    double mn, mx;
    quadterm(pd, pd->qcqrow[t], pd->qcqcol[t], pd->qcqval[t], &mn, &mx);
    all.add(mn, mx, 1);
  }
  prepcharge(pm, 2.0 * (le - lb0) + 4.0 * (qe - qb));
  char sense = pd->qcsense[0];
  int walked = 0, found = -1;
  for (int t = lb0; t < le && found < 0; t++) {
    walked++;
    int y = pd->qclind[t];
    if (pdcount(pd, y) > 0 || mark[y] || pdtype(pd, y) != 'C') continue;
    double a = pd->qclval[t];
    // Removing y's own term from the total gives the range of all the rest without another walk
    // over the constraint.
    Range rest = all;
    double mn, mx;
    linterm(pd, y, a, &mn, &mx);
    rest.add(mn, mx, -1);
    // For a positive coefficient, '>' bounds y from below, '<' bounds it from above and '=' does
    // both.
    bool below = sense == '>' || sense == '=', above = sense == '<' || sense == '=';
    double L = rest.lo, U = rest.hi;
    int Linf = rest.loinf, Uinf = rest.hiinf;
    // Multiplying the constraint by -1 makes the coefficient positive: the rest range [L, U] turns
    // into [-U, -L], and the infinity counts and the two directions trade places with it.
    if (a < 0) {
      a = -a;
      std::swap(L, U);
      L = -L;
      U = -U;
      std::swap(Linf, Uinf);
      std::swap(below, above);
    }
    if (std::fabs(a) <= ZEROCOEF) continue;
    double l = pd->lb[y], u = pd->ub[y];
    // From a*y + rest >= 0 follows y >= -U/a, and from <= 0 follows y <= -L/a, each with 1e-6 of
    // tolerance. For y + x*x <= 4 with x free, L is -4, so y <= 4 is implied and an upper bound of
    // 5 on y is redundant.
    bool lowok = l <= -1e30 || (below && Uinf == 0 && 1e-6 - U / a >= l);
    bool upok = u >= 1e30 || (above && Linf == 0 && -1e-6 - L / a <= u);
    if (lowok && upok) found = y;
  }
  prepcharge(pm, 2.0 * walked);
  return found;
}

// The type-16 record of y = rhs/a - sum (a_i/a) x_i - sum (q/a) x_k x_l.
int quaddefrecord(Env *env, PresolveModel *pm, const ProblemData *pd, int y, double a) {
  int lb0 = pd->qclbeg[0], le = pd->qclbeg[1], qb = pd->qcqbeg[0], qe = pd->qcqbeg[1];
  int nl = 0, nq = qe - qb;
  // Sizes are at least 1, so a null pointer can be read as a failed allocation even when a part is
  // empty.
  int32_t *lc = envalloc<int32_t>(env, std::max(le - lb0, 1));
  double *lv = envalloc<double>(env, std::max(le - lb0, 1));
  double *qv = envalloc<double>(env, std::max(nq, 1));
  EnvGuard g1(env, lc), g2(env, lv), g3(env, qv);
  if (!lc || !lv || !qv) return 10001;
  bool own = false;
  for (int t = lb0; t < le; t++) {
    // The entry of y supplies the divisor a and is left out of its own definition. For 2y + 4x +
    // 6z*z = 10 the record holds the constant 5, -2 for x and -3 for z*z.
    if (pd->qclind[t] == y && !own) {
      own = true;
      continue;
    }
    lc[nl] = pd->qclind[t];
    lv[nl++] = -pd->qclval[t] / a;
  }
  for (int t = 0; t < nq; t++) qv[t] = -pd->qcqval[qb + t] / a;
  return redlogquaddef(env, pm, y, pd->qcrhs[0] / a, nl, lc, lv, nq, pd->qcqrow + qb, pd->qcqcol + qb, qv);
}

// The constraint times f moved into the objective.
int moveintoobjective(Env *env, PresolveModel *pm, const ProblemData *pd, double f) {
  int n = pm->ncols;
  int lb0 = pd->qclbeg[0], le = pd->qclbeg[1], qb = pd->qcqbeg[0], qe = pd->qcqbeg[1];
  // The caller passes f = -c/a, which cancels the cost c of y. With cost 3 on y and 2y + 4x >= 10,
  // f is -1.5: y drops to 0, x gets -6 and the constant grows by 15, the same as 3(5 - 2x).
  for (int t = lb0; t < le; t++) pm->obj[pd->qclind[t]] += f * pd->qclval[t];
  prepcharge(pm, 3.0 * (le - lb0));
  pm->objconst -= f * pd->qcrhs[0];
  int64_t size = 0, offdiag = 0;
  for (int t = qb; t < qe; t++) {
    bool diag = pd->qcqrow[t] == pd->qcqcol[t];
    // An off-diagonal product is stored twice, once in the row of each factor.
    size += diag ? 0 : 2;
    offdiag += !diag;
  }
  prepcharge(pm, 4.0 * (qe - qb));
  // Allocated even without any square term, because granularitygate takes a non-null qdiag as the
  // sign of a quadratic objective.
  if (!(pm->qdiag = envzalloc<double>(env, n > 0 ? n : 1))) return 10001;
  if (!(pm->qbeg = envalloc<int32_t>(env, static_cast<size_t>(n) + 1)) || !(pm->qcnt = envzalloc<int32_t>(env, std::max(n, 1))))
    return 10001;
  if (size > 0 && (!(pm->qind = envalloc<int32_t>(env, size)) || !(pm->qval = envalloc<double>(env, size))))
    return 10001;
  pm->qcap = size;
  for (int t = qb; t < qe; t++) {
    int i = pd->qcqrow[t], j = pd->qcqcol[t];
    pm->colflags[i] |= PCF_QOBJ;
    pm->colflags[j] |= PCF_QOBJ;
    if (i == j) {
      // The matrix follows the x'Qx/2 convention: 3x*x gives a diagonal entry of 6, while 4x*y
      // gives 4 in both rows, so neither of those two needs a factor 2.
      pm->qdiag[i] += 2.0 * f * pd->qcqval[t];
    } else {
      pm->qcnt[i]++;
      pm->qcnt[j]++;
    }
  }
  pm->qbeg[0] = 0;
  for (int j = 0; j < n; j++) {
    // The counts become row starts and are reset, since the next loop uses qcnt as its fill
    // cursor; when that loop is done, qcnt holds the counts again.
    pm->qbeg[j + 1] = pm->qbeg[j] + pm->qcnt[j];
    pm->qcnt[j] = 0;
  }
  prepcharge(pm, 2.0 * std::max(n, 1));
  for (int t = qb; t < qe; t++) {
    int i = pd->qcqrow[t], j = pd->qcqcol[t];
    if (i == j) continue;
    double v = f * pd->qcqval[t];
    int32_t pi = pm->qbeg[i] + pm->qcnt[i]++, pj = pm->qbeg[j] + pm->qcnt[j]++;
    pm->qind[pi] = j;
    pm->qval[pi] = v;
    pm->qind[pj] = i;
    pm->qval[pj] = v;
  }
  prepcharge(pm, 2.0 * (qe - qb) + 8.0 * static_cast<double>(offdiag));
  return 0;
}

// ---- Objective granularity ----------------------------------------------------

bool granularitygate(Env *env, const PresolveModel *pm) {
  // The step is computed from linear costs of columns that are integral or forced to be, so a
  // quadratic objective or a listed semi column rules it out. ncols > 1 also keeps the row mark n
  // distinct from the mark 1.
  return !pm->qdiag && env->submiplevel == 0 && env->DualReductions != 0 && pm->ncols > 1 && pm->nsemi == 0;
}

}  // namespace

// ---- Semi-continuous columns --------------------------------------------------

int prepsemiconvert(Env *env, PresolveModel *pm, const ProblemData *pd) {
  int n = pm->ncols;
  if (!(pm->semicols = envalloc<int32_t>(env, std::max(n, 1))) || !(pm->semibound = envzalloc<double>(env, std::max(n, 1))))
    return 10001;
  int listed = 0;
  for (int j = 0; j < n; j++) {
    char t = pdtype(pd, j);
    if (t != 'S' && t != 'N') continue;
    bool integer = t == 'N';
    pm->coltype[j] = integer ? 'I' : 'C';
    double l = pm->lb[j], u = pm->ub[j];
    // No nonzero value is possible, which leaves 0 as the single choice, so the column is fixed
    // there rather than reported infeasible.
    if (l > u + 1e-5) {
      pm->lb[j] = pm->ub[j] = 0.0;
      continue;
    }
    // When the interval already contains 0, the extra value 0 adds nothing and the column is an
    // ordinary one.
    if (l <= 0.0 && 0.0 <= u) continue;
    if (l > 0.0) {
      // A column with nonzero part [2, 5] gets semibound 2 and bounds [0, 5]. For integers the end
      // moves inward to a whole number, 2.3 to 3, while the 1e-5 keeps 3.000001 at 3.
      pm->semibound[j] = integer ? std::ceil(l - 1e-5) : l;
      pm->lb[j] = 0.0;
    } else {
      // The mirrored case: [-5, -2] gets semibound -2 and bounds [-5, 0]. The negative sign is
      // what prepseminegparts looks for later.
      pm->semibound[j] = integer ? std::floor(u + 1e-5) : u;
      pm->ub[j] = 0.0;
    }
    pm->semicols[listed++] = j;
    pm->colflags[j] |= PCF_SEMI;
  }
  prepcharge(pm, 5.0 * listed + n);
  pm->nsemi = listed;
  if (listed == 0) {
    envfreep(env, &pm->semicols);
    envfreep(env, &pm->semibound);
  }
  return 0;
}

int prepseminegparts(Env *env, PresolveModel *pm) {
  int n = pm->ncols;
  // colint is borrowed as scratch space for the marks and is zeroed again before the normal
  // return.
  int32_t *mark = pm->colint;
  for (int j = 0; j < n; j++) mark[j] = 0;
  prepcharge(pm, 0.5 * n);
  int marked = 0;
  for (int s = 0; s < pm->nsemi; s++) {
    int j = pm->semicols[s];
    if (pm->semibound[j] >= 0) continue;
    if (pm->colflags[j] & ~0xff) {
      // j is held by structure that a negation would disturb: a new
      // column k = -x_j carries the semi-continuity instead.
      int k = pm->ncols;
      int rc = prepgrowcols(env, pm, 1);
      if (!rc) rc = prepgrowrows(env, pm, 1);
      if (rc) return rc;
      // Growing the columns may have moved the array, so the pointer is fetched again before the
      // new entry is cleared.
      mark = pm->colint;
      mark[k] = 0;
      pm->lb[k] = 0.0;
      // For x_j in [-5, 0] with semibound -2, k gets [0, 5] and semibound 2; the new row x_j + x_k
      // = 0 ties the two together.
      pm->ub[k] = -pm->lb[j];
      pm->semibound[k] = -pm->semibound[j];
      pm->coltype[k] = pm->coltype[j];
      pm->colflags[k] = PCF_SEMI;
      int r = pm->nrows - 1;
      pm->sense[r] = '=';
      pm->rhs[r] = 0.0;
      if ((rc = prepaddnz(env, pm, r, j, nullptr, 1.0)) || (rc = prepaddnz(env, pm, r, k, nullptr, 1.0))) return rc;
      pm->colflags[j] &= ~PCF_SEMI;
      pm->semibound[j] = 0.0;
      // k takes over the list slot of j, so nsemi stays unchanged and j goes on as an ordinary
      // column.
      pm->semicols[s] = k;
    } else {
      // semibound is flipped here, while the column is only marked, so that one prepnegatecols
      // call after the loop can negate all marked columns together.
      pm->semibound[j] = -pm->semibound[j];
      mark[j] = 1;
      marked++;
    }
  }
  prepcharge(pm, 2.0 * pm->nsemi + 3.0 * marked);
  int rc = marked ? prepnegatecols(env, pm, mark, pm->workcounter) : 0;
  for (int j = 0; j < pm->ncols; j++) mark[j] = 0;
  return rc;
}

// ---- Quadratic-constraint move ------------------------------------------------

int prepqcmove(Env *env, PresolveModel *pm, const ProblemData *pd, int *moved) {
  *moved = 0;
  if (!env->TORV_PAR_QCAGG || env->PreCrush != 0 || pd->numqnz > 0 || pd->numqconstrs != 1 ||
      pd->qcqbeg[1] == pd->qcqbeg[0] || pd->numbilinear != 0 || pd->numcones > 0 || pd->numgenconstrs > 0 || pd->numnlconstrs > 0)
    return 0;
  int n = pm->ncols;
  int32_t *mark = envzalloc<int32_t>(env, std::max(n, 1));
  if (!mark) return 10001;
  EnvGuard gm(env, mark);
  int qb = pd->qcqbeg[0], qe = pd->qcqbeg[1], lb0 = pd->qclbeg[0], le = pd->qclbeg[1];
  // A column that occurs in a quadratic term cannot be solved for linearly, so it is ruled out as
  // y.
  for (int t = qb; t < qe; t++) mark[pd->qcqrow[t]] = mark[pd->qcqcol[t]] = 1;
  prepcharge(pm, 4.0 * (qe - qb));
  int y = -1, walked = 0;
  bool flagfree = false;
  for (int t = lb0; t < le && y < 0; t++) {
    walked++;
    int j = pd->qclind[t];
    if (pdcount(pd, j) > 0 || mark[j] || pdtype(pd, j) != 'C' || pm->colflags[j]) continue;
    // Remembers that some column fails merely on its finite bounds; without one the costlier range
    // computation of impliedfree is pointless.
    flagfree = true;
    if (pd->lb[j] <= -1e30 && pd->ub[j] >= 1e30) y = j;
  }
  prepcharge(pm, 2.0 * walked);
  if (y < 0 && flagfree) y = impliedfree(pm, pd, mark);
  if (y < 0) return 0;
  double a = 0.0;
  for (int t = lb0; t < le; t++)
    if (pd->qclind[t] == y) {
      a = pd->qclval[t];
      break;
    }
  if (pm->mode == 0) pm->primalonly = 1;
  int rc = quaddefrecord(env, pm, pd, y, a);
  if (rc) return rc;
  double c = pm->obj[y];
  char sense = pd->qcsense[0];
  // The constraint can go when y costs nothing, or when its cost pushes y to the side the
  // constraint leaves open. Otherwise the cost presses y against it and equality can be
  // substituted: minimising y subject to y - x*x >= 0 becomes minimising x*x.
  bool drop = std::fabs(c) <= EPS || (sense == '<' && c * a > 0) || (sense == '>' && c * a < 0);
  if (!drop && (rc = moveintoobjective(env, pm, pd, -c / a))) return rc;
  *moved = 1;
  return 0;
}

// ---- Objective granularity ----------------------------------------------------

int prepobjgransetup(Env *env, PresolveModel *pm, const ProblemData *, int32_t **rowmarks) {
  *rowmarks = nullptr;
  if (!granularitygate(env, pm)) return 0;
  int n = pm->ncols, m = pm->nrows, scanned = 0;
  bool costly = false;
  for (int j = 0; j < n && !costly; j++) {
    scanned++;
    // Row marks help to prove continuous columns integral, so they are not needed unless such a
    // column has a cost.
    costly = pm->coltype[j] == 'C' && std::fabs(pm->obj[j]) > EPS;
  }
  prepcharge(pm, 2.0 * scanned);
  if (!costly) return 0;
  int32_t *marks = envalloc<int32_t>(env, std::max(m, 1));
  if (!marks) return 10001;
  // 0 means an integral side so far and n means disqualified for good. The array passes to the
  // caller, which hands it to prepobjgranfinish.
  for (int r = 0; r < m; r++) marks[r] = pm->rhs[r] - std::floor(pm->rhs[r] + EPS) <= EPS ? 0 : n;
  prepcharge(pm, 2.0 * m);
  *rowmarks = marks;
  return 0;
}

int prepobjgranfinish(Env *env, PresolveModel *pm, const ProblemData *pd, const int32_t *rowmarks) {
  pm->objgran = pm->objgranoff = 0.0;
  if (!granularitygate(env, pm)) return 0;
  int n = pm->ncols, m = pm->nrows;
  // The counting below writes into the caller's array, so a set of marks serves one call.
  int32_t *marks = const_cast<int32_t *>(rowmarks);
  // A mark of exactly 1: integral side and coefficients, and exactly one
  // continuous column, with coefficient +-1.
  if (marks) {
    for (int j = 0; j < n; j++)
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
        double a = z->value;
        int r = z->row;
        if (!integral(a)) marks[r] = n;
        else if (pm->coltype[j] == 'C') {
          // The cap at n makes disqualification permanent, as further additions cannot bring a
          // mark back to 1.
          if (std::fabs(std::fabs(a) - 1.0) <= EPS) marks[r] = std::min(marks[r] + 1, n);
          else marks[r] = n;
        }
      }
  }
  double *list = envalloc<double>(env, std::max(n, 1));
  if (!list) return 10001;
  EnvGuard gl(env, list);
  double inf = env->TORV_PAR_INFBOUND, G = pm->objconst, biggest = 0.0;
  int k = 0, walked = 0;
  int64_t nzwalked = 0;
  bool ended = false;
  for (int j = 0; j < n && !ended; j++) {
    walked++;
    double c = pm->obj[j], l = pm->lb[j], u = pm->ub[j];
    bool empty = !pm->colhead[j];
    if (std::fabs(c) < EPS) continue;
    // A fixed column adds a constant, which belongs in the offset G and not in the step.
    if (u - l < EPS) {
      G += c * l;
    } else if (empty && !pm->colflags[j]) {
      // A column in no row and without flags sits at its cheaper bound, so it too adds a constant:
      // cost 2 on [1, 9] adds 2.
      double v = c > 0 ? l : u;
      if (std::fabs(v) >= inf) ended = true;  // unbounded: no granularity to speak of
      else G += c * v;
    } else if (pm->coltype[j] != 'C') {
      list[k++] = std::fabs(c);
    } else if (empty || !marks) {
      ended = true;
    } else {
      bool eqone = false, allone = true;
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
        nzwalked++;
        int mk = marks[z->row];
        // An equality row with mark 1 forces the column to be integral once the integer columns
        // are, as in y - 3x = 2. Without such a row, all its rows need mark 1 and its bounds must
        // be integral, so that an integral value can be chosen at no loss.
        eqone = eqone || (pm->sense[z->row] == '=' && mk == 1);
        allone = allone && mk == 1;
      }
      bool intbounds = (l <= -inf || std::fabs(l - std::floor(l + 0.5)) <= EPS) &&
                       (u >= inf || std::fabs(u - std::floor(u + 0.5)) <= EPS);
      if (eqone || (!pm->colflags[j] && allone && intbounds)) list[k++] = std::fabs(c);
      else ended = true;
    }
    if (k > 0) biggest = std::max(biggest, list[k - 1]);
  }
  prepcharge(pm, 7.0 * walked + 3.0 * static_cast<double>(nzwalked));
  if (ended || k == 0) return 0;
  // Costs 6 and 4 give the step 2. With G = 1 the attainable values are odd, so a lower bound of
  // 3.2 can be raised to 5.
  double d = gcddblvec(k, list);
  // A smaller step could be bridged by the integrality tolerance of a single column, and rounding
  // bounds by it would prove nothing.
  if (d <= biggest * env->IntFeasTol) return 0;
  pm->objgran = d;
  pm->objgranoff = G;
  // The class is given to large purely linear models with step 1 and exactly four costed entries
  // in the list; the loop below further demands that each coefficient is exactly 1 or -1.
  if (std::fabs(d - 1.0) >= EPS || n <= 500 || m <= 500 || k != 4 || pm->matclass != PMC_GENERAL ||
      pd->numsos > 0 || pm->nsemi > 0 || pd->numqnz > 0 || pd->numqconstrs > 0 || pd->numbilinear > 0 ||
      pd->numgenconstrs > 0)
    return 0;
  for (int j = 0; j < n; j++)
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (std::fabs(z->value) != 1.0) return 0;
  pm->matclass = PMC_OBJPATTERN;
  return 0;
}

}  // namespace tvk
