// The start of a primal simplex run: the pricing record and the per-run
// state, the pricing rule, the starting basis (given, or the slack basis
// improved by the triangular crash, the feasibility sub-problem or the
// penalty starting point), primal start values as superbasic variables,
// and the nonbasic-row matrix.
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwarm.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

// Builds the state from which a primal simplex run iterates. primalstart moves parked dual norms
// into the primal pricing record, resets the run's counters and tolerances, and picks a basis: the
// given statuses through givenhead, or the slack basis, which startcrash may improve. A primal
// start is laid over that basis, because marksuperbasics compares its values with statuses already
// set. The steps share vstat (0 or more is a basis position, negative a nonbasic status),
// basishead, rowstate and basicrange, which must change together. The nonbasic matrix is
// synchronised last, once the statuses are final.
template <class T> void slackbasisstatuses(LpWork *lp) {
  double inf = lp->infbound;
  for (int j = 0; j < lp->n; j++) {
    double lo = lp->lb[j], up = lp->ub[j];
    if (lo <= -inf && up >= inf) {
      if (lp->collen[j] > 0) lp->vstat[j] = -3;
      else lp->vstat[j] = std::fabs(lp->obj[j]) <= lp->opttol ? -6 : -3;
    } else {
      lp->vstat[j] = lpfixedrange(lp, j) ? -4 : -1;
    }
  }
}

// Runs the same test twice over the n + m variables, first to size the arrays and then to fill
// them. A status changes only after its own variable was tested, so the passes agree. When nothing
// qualifies it returns 0 and leaves an earlier superbasic list as it was.
template <class T> int marksuperbasics(Env *env, LpWork *lp, const double *x, double tol) {
  int nm = lp->n + lp->m, count = 0;
  double inf = lp->infbound;
  auto issuper = [&](int j) {
    int st = lp->vstat[j];
    if (st == -1) return x[j] - lp->lb[j] > tol;
    if (st == -2) return lp->ub[j] - x[j] > tol;
    // The value recomputation reads a -3 variable without a list entry as 0, so a free one within
    // tol of 0 can be left out.
    if (st == -3) return std::fabs(x[j]) > tol || lp->lb[j] > -inf;
    return false;
  };
  for (int j = 0; j < nm; j++)
    if (issuper(j)) count++;
  if (count == 0) return 0;
  envfreep(env, &lp->superidx);
  envfreep(env, &lp->superval);
  // The count drops to 0 before the allocations, so a failure leaves no count beside freed arrays.
  lp->nsuper = 0;
  lp->superidx = envalloc<int32_t>(env, static_cast<size_t>(count));
  lp->superval = envalloc<double>(env, static_cast<size_t>(count));
  if (!lp->superidx || !lp->superval) {
    envfreep(env, &lp->superidx);
    envfreep(env, &lp->superval);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int k = 0;
  for (int j = 0; j < nm; j++) {
    if (!issuper(j)) continue;
    double v = x[j];
    // Values are clamped to finite bounds: with bounds 0 and 4, a start value of 4.3 is stored as
    // 4.
    if (lp->lb[j] > -inf && v < lp->lb[j]) v = lp->lb[j];
    if (lp->ub[j] < inf && v > lp->ub[j]) v = lp->ub[j];
    lp->superidx[k] = j;
    lp->superval[k] = v;
    lp->vstat[j] = -3;
    k++;
  }
  lp->nsuper = count;
  return 0;
}

namespace {

// Width of the bound interval, with infbound when there is no upper bound: bounds 2 and 5 give 3.
// Basic values are kept relative to a finite lower bound, so 0 and this width are the limits they
// are tested against.
template <class T> T rangeof(const LpWork *lp, int j) {
  return static_cast<T>(lp->ub[j] < lp->infbound ? lp->ub[j] - lp->lb[j] : lp->infbound);
}

// Slack i basic at position i, every letter 'N'.
template <class T> void slackhead(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int32_t *head = lpfactor<T>(lp)->basishead;
  for (int i = 0; i < lp->m; i++) {
    int s = lp->n + i;
    head[i] = s;
    lp->vstat[s] = i;
    lp->rowstate[i] = 'N';
    pp->basicrange[i] = rangeof<T>(lp, s);
  }
}

// The given statuses: basic variables numbered in variable order, or kept
// at their positions (keephead: carried dual norms belong to them). False
// when they do not make m basic variables. Nonbasic statuses are read
// against the bounds the record has now, as every simplex start reads a
// given basis: a basis carried over bound changes (a search node's) may
// hold a column at "fixed" whose range has opened again, and pricing
// never looks at a fixed column, so it would stay out of the basis however
// much it could still improve the objective.
template <class T> bool givenhead(LpWork *lp, const int32_t *status, bool keephead) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int32_t *head = lpfactor<T>(lp)->basishead;
  int nm = lp->n + lp->m;
  // With keephead the head is not rewritten below, so it must already agree with the statuses: a
  // basic status has to lie below m and name the position where the head holds that same variable.
  if (keephead)
    for (int j = 0; j < nm; j++)
      if (status[j] >= 0 && (status[j] >= lp->m || head[status[j]] != j)) return false;
  if (installbasisstatus(lp, status, keephead ? nullptr : head, nullptr) != lp->m) return false;
  double inf = lp->infbound;
  for (int pos = 0; pos < lp->m; pos++) {
    int j = head[pos];
    // 'F' marks a basic variable without a lower bound. The 'N' is provisional until the basic
    // values are computed and classified.
    lp->rowstate[pos] = lp->lb[j] <= -inf ? 'F' : 'N';
    pp->basicrange[pos] = rangeof<T>(lp, j);
  }
  return true;
}

// Infeasibility of row i at slack value r.
template <class T> double rowinf(const PrimalPricingT<T> *pp, int pos, double r) {
  // With a range of 4, r = -3 gives 3, r = 6 gives 2 and r = 1 gives 0.
  double rg = Scalar<T>::todouble(pp->basicrange[pos]);
  if (r < 0) return -r;
  if (r > rg) return r - rg;
  return 0;
}

}  // namespace

// Improves the slack basis in three stages: boxed columns move to their upper bound, singletons
// enter equality rows, then short columns cover the equality rows left. It expects slackhead's
// layout with slack i at position i, since rowinf gets row numbers as positions. Equality rows are
// known by a basicrange of 0, and only their slacks leave the basis.
template <class T> int triangularcrash(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  Env *env = factorenv(lp);
  int n = lp->n, m = lp->m;
  double inf = lp->infbound;
  double *r = envalloc<double>(env, static_cast<size_t>(m) + 1);
  double *key = envalloc<double>(env, static_cast<size_t>(n) + 1);
  int32_t *idx = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  int32_t *cnt = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  char *covered = envalloc<char>(env, static_cast<size_t>(m) + 1);
  EnvGuard g1(env, r), g2(env, key), g3(env, idx), g4(env, cnt), g5(env, covered);
  if (!r || !key || !idx || !cnt || !covered) return TVK_ERROR_OUT_OF_MEMORY;
  double ops = 0;
  int changed = 0;
  for (int i = 0; i < m; i++) r[i] = lp->rhs[i];
  // r becomes the value each slack would take: the right-hand side less the columns resting at
  // nonzero lower bounds. Columns without a finite lower bound count as 0.
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    if ((st == -1 || st == -4) && lp->lb[j] > -inf && lp->lb[j] != 0)
      for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] -= lp->val[e] * lp->lb[j];
  }
  // Boxed columns to their upper bound where that helps the rows.
  int k = 0;
  for (int j = 0; j < n; j++)
    if (lp->ub[j] < inf && lp->lb[j] > -inf && lp->vstat[j] == -1) {
      // The sort key is the objective change of crossing the whole box: bounds 0 and 5 with cost
      // -2 give -10.
      key[k] = (lp->ub[j] - lp->lb[j]) * lp->obj[j];
      idx[k++] = j;
    }
  sortdblint(k, key, idx);
  for (int t = 0; t < k; t++) {
    int j = idx[t];
    double w = lp->ub[j] - lp->lb[j], before = 0, after = 0;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
      int i = lp->rowind[e];
      before += rowinf(pp, i, r[i]);
      after += rowinf(pp, i, r[i] - w * lp->val[e]);
    }
    ops += 4.0 * lp->collen[j];
    // A column moves up when the infeasibility of its rows falls, or stays equal at a negative
    // cost. With w = 5, an entry of -1 and r = -3, the row goes to -3 + 5 = 2, so its
    // infeasibility drops from 3 to 0 if the range is at least 2. r is updated at once because
    // later columns are judged against it.
    if (after < before || (after == before && lp->obj[j] < 0)) {
      lp->vstat[j] = -2;
      for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] -= w * lp->val[e];
    }
  }
  // Singleton columns into equality rows.
  auto enter = [&](int j, int i) {
    // Column j takes the position of row i's slack, and the slack becomes fixed, which fits
    // because its row is an equality. Setting basicrange for the new variable is left to the
    // caller.
    int pos = lp->vstat[n + i];
    f->basishead[pos] = j;
    lp->vstat[j] = pos;
    lp->vstat[n + i] = -4;
    lp->rowstate[pos] = lp->lb[j] <= -inf ? 'F' : 'N';
    changed = 1;
  };
  // The first sweep takes free columns and those whose value would not fall below the lower bound;
  // the second accepts the rest. With r = 6, an entry of 2 puts the column 3 above its bound,
  // while an entry of -2 puts it 3 below, so that column waits for the second sweep.
  for (int sweep = 0; sweep < 2; sweep++)
    for (int j = 0; j < n; j++) {
      int st = lp->vstat[j];
      if (lp->collen[j] != 1 || lp->ub[j] < inf || st >= 0 || st == -4 || st == -6) continue;
      int64_t e = lp->colbeg[j];
      int i = lp->rowind[e];
      int pos = lp->vstat[n + i];
      // A negative pos means the slack has already left, so a row takes at most one singleton.
      if (pos < 0 || pp->basicrange[pos] != T(0)) continue;
      double a = lp->val[e];
      bool ok = sweep == 1 || lp->lb[j] <= -inf || (a > 0 && r[i] >= 0) || (a < 0 && r[i] <= 0);
      if (!ok) continue;
      enter(j, i);
      pp->basicrange[pos] = static_cast<T>(inf);
    }
  // Short columns that cover equality rows one by one.
  for (int i = 0; i < m; i++) {
    // A row is open only while its slack is basic with range 0. Inequality rows and rows taken by
    // a singleton count as covered from the start.
    int pos = lp->vstat[n + i];
    covered[i] = !(pos >= 0 && pp->basicrange[pos] == T(0));
  }
  int bylen[11] = {0};
  int nc = 0;
  for (int j = 0; j < n; j++) {
    cnt[j] = -1000;
    int st = lp->vstat[j];
    if ((st != -1 && st != -2 && st != -3) || lp->collen[j] > 9) continue;
    int c = 0;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) c += !covered[lp->rowind[e]];
    if (c < 1 || c > 10) continue;
    // cnt is the number of open rows less one, and -1000 marks a column that is no candidate.
    // Entries in three rows, one of them covered, give 1.
    cnt[j] = c - 1;
    bylen[lp->collen[j]]++;
    nc++;
  }
  // A counting sort lays the candidates out in idx by column length, in index order within a
  // length; start and bylen delimit each group.
  int start[11];
  int pos0 = 0;
  for (int l = 0; l <= 10; l++) {
    start[l] = pos0;
    pos0 += bylen[l];
  }
  int fill[11];
  for (int l = 0; l <= 10; l++) fill[l] = start[l];
  for (int j = 0; j < n; j++)
    if (cnt[j] > -1000) idx[fill[lp->collen[j]]++] = j;
  ops += 3.0 * n + nc;
  // Short columns go first, and within a length the bound t admits columns that would cover at
  // most t + 1 open rows. A cnt below 0 means that no open row is left.
  for (int l = 1; l <= 9; l++)
    for (int t = 0; t < l; t++)
      for (int q = start[l]; q < start[l] + bylen[l]; q++) {
        int j = idx[q];
        if (cnt[j] < 0 || cnt[j] > t || lp->vstat[j] >= 0) continue;
        int bi = -1;
        double ba = 0;
        // The pivot is the largest entry in an open row. Columns entered earlier have no entry
        // there, since their rows were marked covered, and this keeps the chosen columns
        // triangular.
        for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
          int i = lp->rowind[e];
          if (covered[i] || std::fabs(lp->val[e]) <= ba) continue;
          ba = std::fabs(lp->val[e]);
          bi = i;
        }
        if (bi < 0) continue;
        // The position must be read before enter overwrites the slack's status.
        int p = lp->vstat[n + bi];
        enter(j, bi);
        pp->basicrange[p] = rangeof<T>(lp, j);
        cnt[j] = -1000;
        for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
          int i = lp->rowind[e];
          if (covered[i]) continue;
          // Covering a row lowers the count of each candidate with an entry in it, so later
          // choices work with current counts. The test against -1000 keeps that marker from
          // drifting.
          covered[i] = 1;
          for (int64_t s = lp->rowbeg[i], se = s + lp->rowlen[i]; s < se; s++) {
            int c = lp->rowcol[s];
            if (cnt[c] > -1000) cnt[c]--;
          }
          ops += lp->rowlen[i];
        }
      }
  // The first value recomputation reads repairmode and may then skip a pending shift when the
  // basis is already feasible.
  if (changed) lp->repairmode = 3;
  primalcharge(lp, work, ops);
  return 0;
}

namespace {

// The start values of the model's primal start, when it holds one: n + m
// values of the record (scaled, columns flipped as the data are).
template <class T> int pstart(Model *model, LpWork *lp, bool *done) {
  *done = false;
  WarmStart *ws = model->warmstart;
  if (!ws || !ws->start || ws->count <= 0 || ws->startkind != 3) return 0;
  Env *env = model->env;
  int n = lp->n, m = lp->m;
  double *x = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, x);
  const ProblemData *pd = model->pdata;
  bool flips = pd && pd->colflipped == 1 && pd->boundstate;
  for (int j = 0; j < n; j++) {
    double v = ws->start[j];
    if (v >= WS_UNDEFINED) {
      // Not given: the value of its start status.
      int st = lp->vstat[j];
      // A missing value rests at the bound its status names, or at 0 without a finite lower bound.
      // This is why the basis has to be installed first.
      x[j] = st == -2 || st == -5 ? lp->ub[j] : (lp->lb[j] > -lp->infbound ? lp->lb[j] : 0.0);
      continue;
    }
    // Sign first, then scale: on a flipped column with scale 4, a value of 8 becomes -8 and then
    // -2.
    if (flips && pd->boundstate[j] == 1) v = -v;
    if (lp->colscale) v /= lp->colscale[j];
    x[j] = v;
  }
  // Slack values follow from the rows as right-hand side minus column activity, so the start
  // supplies column values alone.
  for (int i = 0; i < m; i++) x[n + i] = lp->rhs[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) x[n + lp->rowind[e]] -= lp->val[e] * x[j];
  int rc = marksuperbasics<T>(env, lp, x, 10 * env->FeasibilityTol);
  if (rc) return rc;
  logprintf(env, "Primal warm-start: %d superbasic variables.\n", lp->nsuper);
  // Resetting the kind consumes the start, so a later run does not apply the same values again. On
  // an error above it stays in place.
  ws->startkind = 0;
  *done = true;
  return 0;
}

// Resets the scalar state of the record and the bucket lists, which need none of the arrays
// allocated later. With lastpinf at -1 and logcalls at 0 the first log line cannot count as a
// stall.
template <class T> void setuppricing(LpWork *lp, Env *env) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int n = lp->n, m = lp->m;
  pp->bigm = env->TORV_PAR_BIGM;
  pp->itersincefactor = 0;
  pp->phase = 1;
  pp->composite = 1;
  pp->dualstate = 0;
  pp->candstate = 0;
  pp->candcount = 0;
  pp->scanlimit = 10;
  pp->listrebuilds = 1;
  pp->liststart = pp->listend = 0;
  pp->scanned = 0;
  pp->chosen = -1;
  pp->level = 0;
  pp->phase1tolfactor = 1e-7;
  // m = n = 100 gives 100 * 100^0.35 / 20, about 25. The test for n = 0 guards the division.
  pp->costfactor = n != 0 ? m * std::pow(static_cast<double>(m) * m / n, 0.35) / 20 : 1;
  pp->devexwork = 0;
  pp->logcalls = pp->logstalls = 0;
  pp->lastpinf = -1;
  pp->lastobj = 0;
  pp->stalliter = -1;
  pp->stallcount = 0;
  pp->lastreason = 1;
  pp->cleaned = 0;
  pp->tightlosses = 0;
  pp->tightsaved = 0;
  for (int b = 0; b < PRIMAL_NBUCKETS; b++) pp->buckethead[b] = pp->buckettail[b] = -1;
  pp->buckethead[0] = -2;
}

// Runs before the basis is chosen, so it does not see superbasics made by the crash or the primal
// start. That is why primalstart sets pricemode again afterwards.
template <class T> void chooserule(LpWork *lp, Env *env) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int n = lp->n, m = lp->m;
  int s = 0;
  double nnz = static_cast<double>(lp->nnz);
  // Columns per row divided by the mean column length, which is taken as at least 1: n = 10000, m
  // = 1000 and nnz = 20000 give 10 / 2 = 5.
  if (nnz >= 1 && m > 0) s = static_cast<int>(static_cast<double>(n) / m * n / std::fmax(nnz, n));
  bool keep = s >= 2 && lp->pricing <= 0 && env->TORV_PAR_PRIMALPARTIAL != 1 &&
              (!lp->startvalues ? lp->primdualswitch <= 1 && lp->nsuper == 0 : lp->nsuper >= 5 * m);
  // A positive carryperiod also lets updatevalues work incrementally right after a
  // refactorisation.
  pp->carryperiod = keep ? s : 0;
  int pm = env->TORV_PAR_PRIMALPARTIAL;
  pp->partialmode = pm == 0 ? (keep ? 2 : 1) : pm;
  if (lp->pricing >= 0) {
    lp->pricemode = lp->pricing;
  } else if (lp->repairmode != 0) {
    lp->pricemode = lp->numtrouble > 0 ? 1 : (n < 3 * m ? 2 : 0);
  } else if (lp->primdualswitch == 2) {
    lp->pricemode = 2;
  } else if (lp->primdualswitch > 2) {
    lp->pricemode = lp->numtrouble > 0 ? 1 : 2;
  } else {
    lp->pricemode = 0;
  }
  // Superbasics override even an explicitly requested rule.
  if (lp->nsuper > 0) lp->pricemode = 0;
  pp->normcols = m > 499 ? n : 0;
  pp->ratioparam = m > 499 && lp->numtrouble <= 0 ? n : 0;
}

// frexp yields the exponent e of the first power of two above opttol, and the inner levels double
// from there: 1e-6 gives 2^-19, about 1.9e-6, then about 3.8e-6. The function also clears
// rhsshift, so the primal arrays must be allocated before it runs.
template <class T> void setlevels(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int e = 0;
  std::frexp(lp->opttol, &e);
  pp->levels[0] = 0;
  for (int k = 1; k < PRIMAL_NLEVELS - 1; k++) pp->levels[k] = std::ldexp(1.0, e + k - 1);
  pp->levels[PRIMAL_NLEVELS - 1] = INFINITY;
  lp->devexcount = 1;
  lp->devexerr = lp->devexratio = 0;
  for (int i = 0; i <= lp->m; i++) pp->rhsshift[i] = 0;
}

// Work arrays of the record that the primal needs; 0 or 10001.
int primalrecordarrays(LpWork *lp, Env *env) {
  size_t nm = static_cast<size_t>(lp->n) + lp->m + 1, m1 = static_cast<size_t>(lp->m) + 1;
  // Arrays that exist are kept with their contents; new ones come zeroed. rowstate has to be there
  // before givenhead or slackhead writes to it.
  if (!lp->rowstate && !(lp->rowstate = envzalloc<char>(env, m1))) return TVK_ERROR_OUT_OF_MEMORY;
  if (!lp->refframe && !(lp->refframe = envzalloc<char>(env, nm))) return TVK_ERROR_OUT_OF_MEMORY;
  if (!lp->markwork && !(lp->markwork = envzalloc<int32_t>(env, nm))) return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// The crash of the start and the penalty starting point, and after the
// triangular crash the feasibility sub-problem; 0 or an error.
template <class T> int startcrash(Model *model, LpWork *lp, bool haspstart, WorkCounter *work) {
  Env *env = model->env;
  int crash = env->TORV_PAR_SIMPLEXCRASH;
  bool pwl = lp->pwlwork != nullptr;
  bool penalty = false, tri = false;
  if (crash == -1) {
    // The automatic choice tries the penalty start only on large models without a primal start
    // whose objective is a single column with at least 51 entries. Other models get the triangular
    // crash.
    penalty = !pwl && lp->m >= 1001 && lp->n >= 5001 && !haspstart && lp->nobjnz == 1 && lp->objindex >= 0 &&
              lp->collen[lp->objindex] >= 51;
    tri = !penalty;
  } else if (crash == 2) {
    penalty = !pwl;
    tri = pwl;
  } else if (crash == 1) {
    tri = true;
  }
  if (penalty) {
    double *x = envalloc<double>(env, static_cast<size_t>(lp->n) + lp->m + 1);
    if (!x) return TVK_ERROR_OUT_OF_MEMORY;
    EnvGuard g(env, x);
    double infeas = 0;
    int rc = penaltystart<T>(env, lp, x, &infeas, work);
    if (rc) return rc;
    if (lp->status != 1) return 0;
    // An infeasibility below 1 accepts the penalty point. Columns at -3 keep their computed value
    // and become superbasic, while the others are put exactly on their bound so that a tolerance
    // of 0 does not pick them up.
    if (infeas < 1) {
      for (int j = lp->n; j < lp->n + lp->m; j++) x[j] = 0;
      int cnt = 0;
      for (int j = 0; j < lp->n; j++) {
        if (lp->vstat[j] != -3) x[j] = lp->vstat[j] == -2 ? lp->ub[j] : lp->lb[j];
        else cnt++;
      }
      if (cnt > 0) {
        if ((rc = marksuperbasics<T>(env, lp, x, 0.0))) return rc;
        lp->pricemode = 0;
      }
      return 0;
    }
    if (crash == -1) {
      // The penalty point is dropped here, so the slack basis is rebuilt first: the triangular
      // crash relies on its layout.
      slackbasisstatuses<T>(lp);
      slackhead<T>(lp);
      tri = true;
    }
  }
  if (!tri) return 0;
  if (int rc = triangularcrash<T>(lp, work)) return rc;
  // With a primal start the sub-problem is skipped, and pstart supplies the values instead.
  return haspstart ? 0 : feasibilitystart<T>(model, lp, work);
}

}  // namespace

// A return of 0 does not by itself mean that the run can iterate: the start also returns 0 when
// lp->status has left 1, so callers must look at the status too.
template <class T> int primalstart(Model *model, const int32_t *basisstatus, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  Env *env = model->env;
  int n = lp->n, m = lp->m;
  lp->objbound = -1e100;
  // With exact norms the dual steepest-edge weights are parked in the
  // primal record and kept current, so that a later dual run takes them back.
  T *taken = nullptr;
  if (lp->exactnorm >= 1) {
    DualPricingT<T> *dp = lpdualpricing<T>(lp);
    if (dp) {
      // Clearing the pointer keeps the weights from going with the dual record. Until the
      // hand-over below they belong to this function, which frees them if the new record cannot be
      // made.
      taken = dp->weight;
      dp->weight = nullptr;
    }
    lp->normscarried = 1;
  }
  freedualpricing(lp);
  if (int rc = newprimalpricing<T>(lp)) {
    freenonbasicmat(env, &lp->nbrows);
    envfreearray(env, taken);
    return rc;
  }
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (lp->exactnorm >= 1 && taken != pp->dualnorms) {
    envfreearray(env, pp->dualnorms);
    pp->dualnorms = taken;
  }
  if (int rc = primalrecordarrays(lp, env)) return rc;
  LuFactorT<T> *f = lpfactor<T>(lp);
  if (env->TORV_PAR_LUINTERVAL == 0 && lp->luinterval > 100 && (lp->numtrouble > 9 || lp->recoverycount > 0)) {
    lp->luinterval = 100;
    f->updatelimit = 100;
  }
  // This reads the switch before its sign is dropped below, so a negative value leaves the
  // perturbation alone. 1e-5 becomes 5e-7, while 1e-6 stops at the floor of 1e-7.
  if (lp->primdualswitch > 1 && lp->perturbvalue > 1e-7) lp->perturbvalue = std::fmax(lp->perturbvalue / 20, 1e-7);
  lp->objvalid = 0;
  // shiftobj, shiftlevel and the rhsshift cleared in setlevels describe one perturbation and must
  // be reset together.
  lp->shiftobj = 0;
  lp->factorwork = 0;
  lp->refactorreason = 1;
  lp->enterstatus = -1;
  lp->method = 0;
  lp->primdualswitch = std::abs(lp->primdualswitch);
  lp->nrejected = 0;
  lp->cyclecount = 0;
  lp->cycleiter = -1.0;
  lp->cyclecol = -1;
  lp->cycleperiod = 0;
  lp->fraccount = -1;
  lp->shiftlevel = 0;
  // -1 means not counted yet, so the first recomputation does not treat the run as feasible
  // before.
  lp->ninf = -1;
  lp->nparked = 0;
  lp->pivottol = std::fmin(lp->pivottol, std::fmax(lp->opttol, env->TORV_PAR_PIVOTTOL));
  setuppricing<T>(lp, env);
  chooserule<T>(lp, env);
  if (lp->boundscheckdue) {
    if (checkbadbounds(lp)) return 0;
  }
  if (!pp->duals) {
    if (allocprimalarrays<T>(lp)) {
      freenonbasicmat(env, &lp->nbrows);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
  }
  setlevels<T>(lp);
  // Carried norms belong to basis positions, so they are usable only if the given basis matches
  // the current head.
  bool keephead = lp->normscarried && pp->dualnorms;
  bool given = basisstatus != nullptr && givenhead<T>(lp, basisstatus, keephead);
  // Norms of another basis are of no use.
  if (!given) envfreep(env, &pp->dualnorms);
  bool haspstart = model->warmstart && model->warmstart->start && model->warmstart->count > 0 &&
                   model->warmstart->startkind == 3;
  if (!given) {
    slackbasisstatuses<T>(lp);
    slackhead<T>(lp);
    lp->nsuper = 0;
    if (int rc = startcrash<T>(model, lp, haspstart, work)) {
      freenonbasicmat(env, &lp->nbrows);
      return rc;
    }
    if (lp->status != 1) return 0;
  }
  if (haspstart) {
    bool done = false;
    if (int rc = pstart<T>(model, lp, &done)) {
      freenonbasicmat(env, &lp->nbrows);
      return rc;
    }
  }
  lp->dualflags |= 1;
  bool nonslack = given;
  for (int i = 0; i < m && !nonslack; i++) nonslack = f->basishead[i] < n;
  if (!given && lp->nsuper == 0 && m > 10000 && pp->partialmode != 2 && !lp->pwlwork) {
    if (int rc = pivotingcrash<T>(lp, work)) {
      freenonbasicmat(env, &lp->nbrows);
      return rc;
    }
  }
  // A start basis with structural columns arms the check in refresh that discards a basis with
  // huge infeasibility.
  if (nonslack) lp->weightinit = 1;
  if (lp->nsuper > 0) lp->pricemode = 0;
  if (lp->pricemode > 0) {
    if (lp->nsuper || lp->nrejected) pp->candcount = 0;
    initprimalweights<T>(lp, nullptr);
  }
  f->slackstart = 0;
  primalcharge(lp, work, 2.0 * (n + m));
  // This has to follow the last status change, because the matrix depends on which variables are
  // nonbasic.
  int rc = syncnonbasicmat<T>(lp, work);
  if (rc) freenonbasicmat(env, &lp->nbrows);
  return rc;
}

#define TVK_INSTANTIATE(T)                                                         \
  template void slackbasisstatuses<T>(LpWork *);                                   \
  template int marksuperbasics<T>(Env *, LpWork *, const double *, double);       \
  template int triangularcrash<T>(LpWork *, WorkCounter *);                        \
  template int primalstart<T>(Model *, const int32_t *, WorkCounter *);
// The template bodies are visible only here, so a function used from other sources needs its entry
// in this list.
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
