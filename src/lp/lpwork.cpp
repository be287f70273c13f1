// The LP working record: its set-up from the model's current problem data,
// its refresh before every simplex call, its vector sets in the two
// precisions, the automatic switch to binary128, the bad-bounds check and
// its free routine.
#include "lp/lpwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lp.h"
#include "lp/lpservices.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "mip/adaptrows.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Stored as firstcutrow when cut rows play no part. The value still fits in int32_t, whose maximum
// is 2147483647.
constexpr int32_t NO_CUT_ROW = 2000000000;

// ---- Vector sets ---------------------------------------------------------

template <class T> void freesparse(Env *env, SparseVecT<T> *&v) {
  if (!v) return;
  envfreearray(env, v->ind);
  envfreearray(env, v->val);
  envfreep(env, &v);
}

// Works on a partly filled set too, since missing sparse vectors are skipped. The allocators rely
// on this when they clear both precisions, of which normally only one is in use.
template <class T> void freevecset(Env *env, SimplexVecs<T> &s) {
  envfreep(env, &s.dj);
  envfreep(env, &s.xbasic);
  envfreep(env, &s.tinyfill);
  envfreep(env, &s.zerofill);
  envfreep(env, &s.scratch);
  freesparse(env, s.pivotrow);
  freesparse(env, s.pivotcol);
  freesparse(env, s.rho);
  freesparse(env, s.workvec1);
  freesparse(env, s.workvec2);
}

// An array of size entries; no array (and no failure) for sizes below 1.
template <class T> bool sized(Env *env, T *&p, int64_t size, bool zero) {
  // The pointer is cleared first, so after a failure or a size below 1 it is null and can be
  // handed to the free routines.
  p = nullptr;
  if (size < 1) return true;
  p = zero ? envzalloc<T>(env, static_cast<size_t>(size)) : envalloc<T>(env, static_cast<size_t>(size));
  return p != nullptr;
}

template <class T> bool newsparse(Env *env, SparseVecT<T> *&v, int64_t size) {
  // The header is zeroed, so if an array allocation fails, freesparse finds null and not garbage
  // in the members that were never reached.
  v = envzalloc<SparseVecT<T>>(env, 1);
  return v && sized(env, v->ind, size, false) && sized(env, v->val, size, true);
}

template <class T> int allocvecset(Env *env, SimplexVecs<T> &s, int n, int m) {
  // The sum is taken in 64 bits because n + m may exceed the int range even when each of them
  // fits.
  int64_t nm = int64_t{n} + m;
  // The chain stops at the first failure and leaves the partial set in place. Nothing is freed
  // here; that is left to the record's later clean-up through freevecset.
  bool ok = sized(env, s.dj, nm, true) && sized(env, s.xbasic, int64_t{m} + 1, true) &&
            sized(env, s.tinyfill, nm, false) && sized(env, s.zerofill, nm, true) && sized(env, s.scratch, nm, true) &&
            newsparse(env, s.pivotrow, nm + 1) && newsparse(env, s.pivotcol, int64_t{m} + 1) &&
            newsparse(env, s.rho, int64_t{m} + 1) && newsparse(env, s.workvec1, int64_t{m} + 1) &&
            newsparse(env, s.workvec2, int64_t{m} + 1);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t k = 0; k < nm; k++) s.tinyfill[k] = Scalar<T>::fromdouble(1e-200);
  return 0;
}

// ---- Parameters and run state -------------------------------------------

double fixtolerance(const Env *env) {
  double f = env->TORV_PAR_FIXTOL;
  // The tolerance never exceeds FeasibilityTol: 1e-5 with a FeasibilityTol of 1e-6 gives 1e-6. A
  // negative parameter gives 0 here, which quadraticsetup later raises to 1e-10 for a new record
  // with quadratic terms.
  return f < 0 ? 0.0 : std::min(f, env->FeasibilityTol);
}

int32_t blockmode(int param) { return param == 0 ? -1 : (param == 1 ? 2000000000 : 0); }

// Points, or pieces without points (a presolved model).
bool haspwl(const ProblemData *pd) { return pd && (pd->numpwl > 0 || (pd->pwlstate > 0 && pd->pwlnpieced > 0)); }

int availablethreads(Env *env) { return env->Threads > 0 ? env->Threads : getlogicalcores(env); }

int equalityrows(const LpWork *lp) {
  int e = 0;
  for (int i = 0; i < lp->m; i++) e += lp->sense[i] == '=';
  return e;
}

// The automatic sifting rule for the dual simplex: 1 sifting, 0 no.
bool siftingpays(const LpWork *lp) {
  double n = lp->n, m = lp->m;
  if (n <= 19999 || n < 50 * m) return false;
  // With n = 100000 and m = 500, n exceeds both 75000 and 40 * 500 * 500^0.2, about 69300, so the
  // answer is yes without counting equality rows.
  if (n > std::max(150 * m, 60000.0) && n > 40 * m * std::pow(m, 0.2)) return true;
  double e = equalityrows(lp);
  double l = std::max(50 * m, 20000.0);
  // Equality rows raise the threshold. With n = 30000 and m = 400, no equality rows give a limit
  // of 20000 and sifting is chosen; 400 of them give (2 + 1) * 20000 = 60000 and it is not. The
  // division by m relies on siftingchoice having ruled out m <= 1.
  return n >= (std::floor(2 * e / m) + 1) * l && n >= 50 * m * std::pow(e + 1, 0.2);
}

int siftingchoice(const LpWork *lp, Env *env, const ProblemData *pd) {
  if (lp->method != 1) return 0;
  int param = env->Sifting;
  if (param == -2) return -1;
  if (lp->crossphase != 0 || haspwl(pd) || lp->m <= 1 || param == 0) return 0;
  // The size floor comes before the explicit settings, so Sifting 1 or 2 has no effect on a model
  // with fewer than 1000 columns or fewer than five columns per row.
  if (lp->n < std::max(5 * lp->m, 1000)) return 0;
  if (param == 1 || param == 2) return 1;
  if (!SIFTING_BUILT) return 0;
  if (siftingpays(lp)) return 1;
  bool wide = lp->n > std::max(25.0 * lp->m, 60000.0);
  // The value 2 is reached only after siftingpays has said no. It needs a wide model, more than
  // one thread and exactly eight distinct right-hand sides; the distinct values are counted last,
  // once the cheaper tests have passed.
  if (wide && availablethreads(env) > 1 && lp->rhs && countdistinctvalues(lp->m, lp->rhs) == 8) return 2;
  return 0;
}

// The log position carried over from the model's last LP result.
void takelogstate(LpWork *lp, Model *model, bool existing) {
  SolQuality *q = model->solquality;
  if (q && q->logcarry) {
    lp->lastlogtime = q->runtime;
    lp->headerdone = q->headerdone;
    lp->itercount = std::trunc(q->itercount);
    // The carry-over is used once: clearing the mark makes the next set-up start its iteration
    // count from 0 unless a new result sets it again.
    q->logcarry = 0;
  } else {
    lp->lastlogtime = 0.0;
    lp->itercount = 0.0;
  }
  // For an existing record this overrides the time taken from the last result, while the iteration
  // count and header state carried over stay.
  if (existing) lp->lastlogtime = -1.0;
  lp->lastlogiter = -1.0;
}

void copyparams(LpWork *lp, Model *model, Env *env) {
  lp->loginterval = env->DisplayInterval;
  lp->iterlimit = env->IterationLimit;
  lp->outputflag = env->OutputFlag;
  lp->rootlog = env->relaxlog;
  lp->allocs = env->TORV_PAR_SIMPLEXALLOCS;
  lp->warmbasis = env->TORV_PAR_WARMBASIS;
  lp->primdualswitch = env->TORV_PAR_PRIMDUALSWITCH;
  lp->perturbiter = env->PerturbValue == 0 ? -1 : env->TORV_PAR_PERTURBITER;
  lp->infbound = env->TORV_PAR_INFBOUND;
  lp->feastol = env->FeasibilityTol;
  lp->opttol = env->OptimalityTol;
  lp->markowitztol = env->MarkowitzTol;
  lp->pivottol = env->TORV_PAR_PIVOTTOL;
  lp->bigtol = env->TORV_PAR_BIGTOL;
  lp->zerotol = env->TORV_PAR_ZERO;
  lp->fixtol = fixtolerance(env);
  // A model with dualized data gets a cutoff of 1e100 in place of the user's Cutoff, and
  // cutoffbound can then only be that or larger.
  lp->cutoff = model->dualpdata ? 1e100 : env->Cutoff;
  lp->cutoffbound = std::max(lp->cutoff, env->relaxcutoff);
  lp->pricing = env->SimplexPricing;
  lp->endfac = env->TORV_PAR_SIMPLEXENDFAC;
  lp->nondegenflip = env->TORV_PAR_NONDEGENFLIP;
  lp->pwratio = env->TORV_PAR_SIMPLEXPWRATIO;
  lp->lu2x2 = blockmode(env->TORV_PAR_LU2X2BLOCK);
  // This reads lp->method, so the method has to be stored in the record before copyparams runs, as
  // refresh does.
  bool exact = env->TORV_PAR_EXACTNORM > 0 && (lp->method == -1 || lp->method == 1) && !model->dualpdata &&
               std::abs(env->SimplexPricing) == 1;
  lp->exactnorm = exact ? env->TORV_PAR_EXACTNORM : 0;
}

void refreshrcfix(LpWork *lp, Env *env) {
  // A record that has this mode off keeps it off: the two bound arrays are allocated only in
  // integersetup, when the record is built. A refresh can change the mode or drop it, but not
  // start it.
  if (!lp->rcfixmode) return;
  int p = env->TORV_PAR_RCFIX;
  if (p <= 1) {
    envfreep(env, &lp->rcfixlb);
    envfreep(env, &lp->rcfixub);
    lp->rcfixmode = 0;
  } else {
    lp->rcfixmode = p == 2 ? -1 : -2;
  }
}

void setperturbation(LpWork *lp, Env *env, const ProblemData *pd) {
  lp->perturbvalue = lp->perturbation = env->PerturbValue;
  lp->kindflag = pd->scaleword == 2 ? 1 : 0;
  // With PerturbValue 2e-4, a model of 5000 rows gets 2e-3 and one of 20000 rows gets 5e-3.
  // perturbvalue keeps the plain parameter, so the two fields differ from here on.
  if (pd->scaleword == 1 && lp->method == 1 && env->PerturbValue <= 2e-4)
    lp->perturbation = env->PerturbValue * (lp->m <= 10000 ? 10 : 25);
}

// The list of temporarily fixed columns follows the parameter.
int settmpfixlist(LpWork *lp, Env *env) {
  int cap = env->TORV_PAR_STMPFIXES;
  // An unchanged capacity keeps the list. The null test makes a record whose earlier allocation
  // failed try again instead of passing for ready.
  if (cap == lp->stmpfixes && (cap <= 0 || lp->stmpfixlist)) return 0;
  envfreep(env, &lp->stmpfixlist);
  lp->stmpfixes = cap;
  if (cap <= 0) return 0;
  lp->stmpfixlist = envalloc<int32_t>(env, static_cast<size_t>(cap));
  return lp->stmpfixlist ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

int refresh(LpWork *lp, Model *model, const ProblemData *pd, int method, bool existing, double *work) {
  Env *env = model->env;
  takelogstate(lp, model, existing);
  // This compares with the tolerance of the previous run, so it must come before copyparams
  // overwrites it. A tighter OptimalityTol withdraws the LPW_DUAL flag, which was earned under the
  // looser one. On a new, zeroed record the test has no flag to clear.
  if (env->OptimalityTol < lp->opttol) lp->flags &= ~LPW_DUAL;
  lp->method = method;
  copyparams(lp, model, env);
  // A new record skips this because integersetup makes the choice for it later, in build.
  if (existing) refreshrcfix(lp, env);
  lp->sifting = siftingchoice(lp, env, pd);
  setperturbation(lp, env, pd);
  if (int rc = settmpfixlist(lp, env)) return rc;
  lp->perturbscale = 1.0;
  lp->sdispinterval = env->TORV_PAR_SDISPINTERVAL;
  lp->sdisplast = lp->sdispinterval == 0 ? -100.0 : -lp->sdispinterval;
  resetlprun(lp);
  lp->auxstart = 0;
  lp->objbound = -1e100;
  lp->boundscheckdue = 1;
  lp->overflowcount = 0;
  lp->unprovedinf = 0;
  lp->normreset = 0;
  lp->perturbmark = 1000000000;
  // The factor set-up sizes its store by the growths of earlier runs.
  lp->lugrowths = model->pdata ? model->pdata->lugrowths : 0;
  if (work) *work += 50;
  lp->workfactor = primalworkfactor(lp);
  return 0;
}

// ---- New records ---------------------------------------------------------

void scanobjective(LpWork *lp) {
  lp->nobjnz = 0;
  lp->minabsobj = 1e100;
  int last = -1;
  bool equal = lp->n > 0;
  for (int j = 0; j < lp->n; j++) {
    double c = lp->obj[j];
    if (j > 0 && c != lp->obj[0]) equal = false;
    if (c == 0.0) continue;
    lp->nobjnz++;
    lp->minabsobj = std::min(lp->minabsobj, std::fabs(c));
    last = j;
  }
  // Costs (0, 3, 0) give index 1, (2, 2, 2) give -2, and (2, 3, 2) or an all-zero objective give
  // -1. The single-entry test comes first, so a model with one column and a nonzero cost gets 0
  // and not -2. With no nonzero cost, minabsobj stays at 1e100.
  if (lp->nobjnz == 1)
    lp->objindex = last;
  else if (lp->nobjnz == lp->n && equal)
    lp->objindex = -2;
  else
    lp->objindex = -1;
}

// Room for the slack entries of obj, lb and ub behind the columns. The
// growth happens on the full column lengths when dynamic rows are hidden.
int slackroom(Model *model, ProblemData *pd) {
  // Must run before linkdata, because growing may move the arrays whose addresses the record
  // stores.
  int need = pd->numvars + pd->numconstrs;
  if (pd->colcap >= need) return 0;
  Env *env = model->env;
  if (pd != model->pdata) {
    bool ok = envresize(env, &pd->obj, static_cast<size_t>(need)) && envresize(env, &pd->lb, static_cast<size_t>(need)) &&
              envresize(env, &pd->ub, static_cast<size_t>(need));
    return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  DynamicRowSet *s = pd->dynrows;
  // Whether rows are hidden is noted before they are shown. After the growth, fulllen is pointed
  // at the current vlen, which may have moved, and the rows are hidden again even if the growth
  // failed.
  bool hidden = s && s->hidecount > 0;
  showdynrowsfull(pd);
  int rc = growvarcapacity(model, need);
  if (hidden) s->fulllen = pd->vlen;
  hidedynrowsagain(pd);
  return rc;
}

// The record borrows these arrays and freelpwork does not release them. A write through lp->lb,
// lp->ub or lp->obj therefore changes the problem data itself.
void linkdata(LpWork *lp, ProblemData *pd) {
  lp->colbeg = pd->vbeg;
  lp->collen = pd->vlen;
  lp->rowind = pd->vind;
  lp->val = pd->vval;
  lp->sense = pd->sense;
  lp->obj = pd->obj;
  lp->rhs = pd->rhs;
  lp->lb = pd->lb;
  lp->ub = pd->ub;
  lp->objsense = pd->modelsense == -1 ? -1 : 1;
  lp->objconst = pd->objcon;
}

void quadraticsetup(LpWork *lp, Model *model, const Env *env) {
  const ProblemData *q = model->pdata;
  if (!q || q->numqnz <= 0) return;
  double m = lp->m, terms = q->numqnz;
  bool diagonal = true;
  for (int t = 0; t < q->numqnz && diagonal; t++) diagonal = q->qrow[t] == q->qcol[t];
  // Computed in double so the product cannot overflow an integer. With m = 100, n = 99 and 99
  // diagonal terms, 2000 nonzeros give 19800 > 10000 and set diagqp, while 300 nonzeros give 2970
  // and do not. It needs lp->nnz, which build sums beforehand.
  if (lp->m <= 39999 && static_cast<double>(lp->nnz) * 10 * terms / (lp->n + 1) > m * m && q->numqnz <= lp->n &&
      diagonal)
    lp->diagqp = lp->n;
  if (env->TORV_PAR_FIXTOL < 0) lp->fixtol = 1e-10;
}

int integersetup(LpWork *lp, Env *env, ProblemData *pd) {
  lp->intbasis = std::max(env->TORV_PAR_INTBASIS, 0);
  if (lp->intbasis <= 0) return 0;
  lp->vtype = pd->vtype;
  size_t n = static_cast<size_t>(lp->n);
  if (lp->intbasis > 2 && !sized(env, lp->intbasisarr, int64_t{lp->n} + lp->m, false)) return TVK_ERROR_OUT_OF_MEMORY;
  if (haspwl(pd)) return 0;
  int p = env->TORV_PAR_RCFIX;
  lp->rcfixmode = p == 2 ? -1 : (p == 3 ? -2 : 0);
  if (!lp->rcfixmode || n == 0) return 0;
  // Both arrays are requested before either is checked. If one fails, the other is not lost, since
  // setuplpwork frees the whole record on an error.
  lp->rcfixlb = envzalloc<double>(env, n);
  lp->rcfixub = envzalloc<double>(env, n);
  return lp->rcfixlb && lp->rcfixub ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// The flags of the adaptive rows of the model's MIP, over the range from
// the first to the last of them.
int adaptiverows(LpWork *lp, Env *env, const Model *model) {
  lp->adaptfirst = lp->adaptend = 0;
  if (env->TORV_PAR_ADAPTCONSBAS <= 0 || !model->adaptmap) return 0;
  int first = -1, last = -1;
  for (int i = 0; i < lp->m; i++) {
    if (!isadaptrow(model->adaptmap, i)) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return 0;
  if (!sized(env, lp->adaptflags, int64_t{last} - first + 1, false)) return TVK_ERROR_OUT_OF_MEMORY;
  // Flags are stored relative to the first adaptive row. If rows 4 and 7 are adaptive, adaptfirst
  // is 4, adaptend is 8 and the flags are 1, 0, 0, 1. Equal ends, both 0, mean there are none.
  for (int i = first; i <= last; i++) lp->adaptflags[i - first] = static_cast<char>(isadaptrow(model->adaptmap, i));
  lp->adaptfirst = first;
  lp->adaptend = last + 1;
  return 0;
}

int updateinterval(const LpWork *lp, const Env *env) {
  if (env->TORV_PAR_LUINTERVAL != 0) return env->TORV_PAR_LUINTERVAL;
  int focus = env->NumericFocus;
  double f = focus;
  if (lp->method == 2) f += focus != 0 ? 0.5 : 1.0;
  // For m = 10000 and focus 0 this gives 10000^0.7, so 630, or 251 under method 2, whose exponent
  // is 0.6. A model of 50 rows would get 15 and is raised to 20. An explicit TORV_PAR_LUINTERVAL
  // has already been returned without these limits.
  int r = static_cast<int>(std::pow(static_cast<double>(lp->m), 0.7 - 0.1 * f));
  if (r < 20) r = 20;
  if (focus == 1) r = std::min(r, 1000);
  if (focus >= 2) r = std::min(r, 100);
  return r;
}

int allocstate(LpWork *lp, Env *env) {
  int64_t n = lp->n, m = lp->m;
  // vstat and savedvstat are not initialised, so statuses have to be written before they are read.
  // The marks and superlist do start at zero.
  bool ok = sized(env, lp->rowtmp, m, false) && sized(env, lp->vstat, n + m, false) &&
            sized(env, lp->savedvstat, n + m, false) && sized(env, lp->colmark, n + m, true) &&
            sized(env, lp->rowmark, m, true) && sized(env, lp->superlist, n + m, true);
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void writeslacks(LpWork *lp) {
  for (int i = 0; i < lp->m; i++) {
    // Slack entries lie behind the columns in the shared arrays, in the room slackroom made. An
    // equality row gets a slack fixed to 0; every other row gets one from 0 to infbound, whatever
    // the direction of its sense.
    int k = lp->n + i;
    lp->lb[k] = 0.0;
    lp->ub[k] = lp->sense[i] == '=' ? 0.0 : lp->infbound;
    lp->obj[k] = 0.0;
  }
}

int rowcopy(LpWork *lp, Env *env) {
  int64_t m = lp->m;
  bool ok = sized(env, lp->rowbeg, m + 1, false) && sized(env, lp->rowlen, m, false) &&
            sized(env, lp->rowcol, lp->nnz, false) && sized(env, lp->rowval, lp->nnz, false);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  transposematrix(lp->m, lp->n, lp->colbeg, lp->collen, lp->rowind, lp->val, lp->rowbeg, lp->rowlen, lp->rowcol,
                  lp->rowval, 0, nullptr);
  return 0;
}

int scaling(LpWork *lp, Model *model, ProblemData *pd, double *work) {
  lp->objscale = 1.0;
  // With separate working data, the factors that came with it are adopted as a pair or not at all.
  // The model is not scaled here, and no row-wise copy is made.
  if (model->workpdata) {
    if (pd->colscale && pd->rowscale) {
      lp->colscale = pd->colscale;
      lp->rowscale = pd->rowscale;
    }
    lp->objscale = pd->objscale;
    return 0;
  }
  if (!pd->colscale || !pd->rowscale) {
    if (work) *work += 2.0 * static_cast<double>(lp->nnz) * lp->workfactor;
    if (int rc = scalemodel(model, model->env->ScaleFlag)) return rc;
  }
  // The pointers are read only after scalemodel has had its chance to create them, and the
  // row-wise copy is built last so that it takes the matrix values as scaling leaves them.
  lp->colscale = pd->colscale;
  lp->rowscale = pd->rowscale;
  if (pd->colscale) lp->objscale = pd->objscale;
  return rowcopy(lp, model->env);
}

int build(LpWork *lp, Model *model, ProblemData *pd, double *work) {
  Env *env = model->env;
  for (int j = 0; j < lp->n; j++) lp->nnz += lp->collen[j];
  lp->model = model;
  scanobjective(lp);
  const ProblemData *own = model->pdata;
  // One costed column with more than 1000 entries raises the perturbation from 2e-4 to 5e-3. The
  // nobjnz test must stand before the collen lookup, since objindex is a valid column only then. A
  // value already changed by setperturbation does not match and is left alone.
  if (lp->method == 1 && lp->runiters == 0 && lp->itercount == 0 && (!own || own->numqnz == 0) &&
      env->PerturbValue == 2e-4 && lp->perturbation == 2e-4 && lp->nobjnz == 1 && lp->collen[lp->objindex] > 1000)
    lp->perturbation = 2e-4 * 25;
  // Replaces the factor from refresh when more than a fifth of the matrix is filled: with n = 100
  // and m = 50, above 1000 nonzeros.
  if (0.2 * lp->n * static_cast<double>(lp->m) < static_cast<double>(lp->nnz)) lp->workfactor = 1.3;
  lp->partialsize = static_cast<int32_t>(std::pow(static_cast<double>(lp->m), 0.45));
  quadraticsetup(lp, model, env);
  if (int rc = integersetup(lp, env, pd)) return rc;
  lp->firstcutrow = env->TORV_PAR_CUTBASIS > 0 && pd->firstcutrow > 0 ? pd->firstcutrow : NO_CUT_ROW;
  if (int rc = adaptiverows(lp, env, model)) return rc;
  if (int rc = allocstate(lp, env)) return rc;
  lp->luinterval = updateinterval(lp, env);
  if (int rc = env->Quad == 1 ? allocquadvectors(lp) : allocdoublevectors(lp)) return rc;
  writeslacks(lp);
  if (int rc = scaling(lp, model, pd, work)) return rc;
  if (int rc = initlufactor(lp)) return rc;
  // The return value is not an error code. A bad bound stays recorded in lp->status and
  // lp->badindex, and the set-up still succeeds.
  checkbadbounds(lp);
  if (work) *work += 3.0 * (int64_t{lp->n} + lp->m) * lp->workfactor;
  return 0;
}

// The precision asked for by the Quad parameter, for an existing record.
int settleprecision(LpWork *lp, Env *env) {
  // Any Quad value other than 0 or 1 keeps the precision the record already has, so a record that
  // switchtoquad has moved stays in binary128.
  int want = env->Quad == 1 ? 1 : (env->Quad == 0 ? 0 : lp->precision);
  if (want == lp->precision) return 0;
  lp->precision = want;
  int rc = want == 1 ? allocquadvectors(lp) : allocdoublevectors(lp);
  // The factor belongs to the old precision and is dropped even if the vectors could not be
  // allocated; a new one is set up only when they were.
  freelufactor(lp);
  if (!rc) rc = initlufactor(lp);
  if (rc) return rc;
  logprintf(env, want == 1 ? "Switch to quad precision\n" : "Switch to double precision\n");
  return 0;
}

// The result may point into the caller's buffer, so it is valid only as long as that buffer. A
// column without a stored name gets its index, for example C12.
const char *columnname(const Model *model, int j, char *buf, size_t size) {
  const ProblemData *pd = model ? model->pdata : nullptr;
  if (pd && pd->varnames && j < pd->numvars && pd->varnames[j]) return pd->varnames[j];
  std::snprintf(buf, size, "C%d", j);
  return buf;
}

}  // namespace

Env *lpenv(const LpWork *lp) { return lp && lp->model ? lp->model->env : nullptr; }

int allocdoublevectors(LpWork *lp) {
  Env *env = lpenv(lp);
  // Both sets go before the new one is allocated, so two full sets never exist together. Their
  // contents are lost, and a caller that needs old values has to take them out first.
  freevecset(env, lp->qv);
  freevecset(env, lp->dv);
  return allocvecset(env, lp->dv, lp->n, lp->m);
}

int allocquadvectors(LpWork *lp) {
  Env *env = lpenv(lp);
  freevecset(env, lp->dv);
  freevecset(env, lp->qv);
  return allocvecset(env, lp->qv, lp->n, lp->m);
}

double primalworkfactor(const LpWork *lp) {
  double f = lp->precision == 1 ? 1.3 * 1.5 : 1.3;
  // The extra factor starts at 1, since log10(10) = 1, so there is no jump at 10000 rows. At
  // 100000 rows it is sqrt(2), giving about 1.84 in double and 2.76 in binary128.
  if (lp->m > 10000) f *= std::sqrt(std::log10(lp->m / 1000.0));
  return f;
}

// Resets the state of a single run only. Basis statuses, flags, the factor and the carried
// iteration count are left alone, so the next run can continue from them.
void resetlprun(LpWork *lp) {
  lp->status = 1;
  lp->badindex = -1;
  lp->pivottiny = 1e-13;
  lp->runiters = 0.0;
  lp->nsuper = 0;
  lp->ntmpfix = 0;
  lp->ndualsuper = 0;
  lp->proofrow = -1;
  lp->ninf = -1;
  // Counters and marks of the simplex loops.
  lp->dualerr = lp->objerracc = lp->maxobjjump = lp->dualobj = lp->shiftobj = lp->perturbrefobj = 0.0;
  lp->factorworkmark = lp->factorwork = 0.0;
  lp->objvalid = lp->pinftrouble = lp->dualerrcount = lp->numtrouble = lp->shiftpending = lp->recoverycount = 0;
  lp->dualflags = lp->restartflag = lp->refactorreason = lp->accuracyrefactors = lp->weightinit = lp->degenrun = 0;
  lp->iterflips = lp->perturbcheckiter = lp->cutoffiter = 0.0;
  lp->refactorcount = lp->pricecursor = lp->guardinf = lp->ndualinf = lp->nfreenonbasic = 0;
  lp->leaverow = lp->entercol = lp->enterstatus = lp->rownstruct = lp->leavevar = 0;
  lp->colpivot = lp->maxval = lp->rhonorm2 = lp->entervalue = 0.0;
  lp->degencount = lp->degenatcheck = lp->shiftlevel = lp->perturbrounds = 0;
  lp->costscale = lp->rcfixcutoff = lp->devexerr = lp->devexratio = 0.0;
  lp->devexcount = lp->devexresets = lp->nrejected = lp->bestrejected = 0;
  lp->bestrejectedval = lp->cycleiter = 0.0;
  lp->cyclecol = lp->cycleperiod = lp->cyclecount = lp->infretries = lp->rcfixcount = 0;
  lp->siftstate = lp->pushcount = lp->normscarried = lp->repairmode = 0;
  // No integral basis is kept yet: any count beats n + 1.
  lp->fraccount = 0;
  lp->bestfrac = lp->n + 1;
  lp->bestfraciter = -1.0;
  lp->maxbasiccost = lp->basicdjerr = lp->maxdualinf = 0.0;
  lp->bestrejectedcol = lp->lowmemory = lp->blockruns = lp->nparked = lp->enterdown = 0;
}

int setuplpwork(Model *model, int method, double *work) {
  Env *env = model->env;
  ProblemData *pd = currentpdata(model);
  // Simplex progress queries of callbacks read this model's record.
  if (env->cbdata) env->cbdata->curmodel = model;
  LpWork *lp = model->lpwork;
  bool existing = lp != nullptr;
  if (existing) {
    // The existing record keeps its m, n and borrowed pointers, as linkdata is not run again. It
    // must therefore be freed before the size of the problem or the location of its arrays
    // changes.
    if (int rc = settleprecision(lp, env)) return rc;
    return refresh(lp, model, pd, method, true, work);
  }
  if (int rc = slackroom(model, pd)) return rc;
  lp = envzalloc<LpWork>(env, 1);
  if (!lp) return TVK_ERROR_OUT_OF_MEMORY;
  // Set before anything that can fail, because lpenv reaches the environment through the model,
  // also while a half-built record is being freed.
  lp->model = model;
  lp->precision = env->Quad == 1 ? 1 : 0;
  lp->m = pd->numconstrs;
  lp->n = pd->numvars;
  linkdata(lp, pd);
  // refresh goes first because build reads what it stores: the method, the tolerances, infbound
  // for the slacks and the perturbation.
  int rc = refresh(lp, model, pd, method, false, work);
  if (!rc) rc = build(lp, model, pd, work);
  if (rc) {
    freelpwork(env, &lp);
    return rc;
  }
  // The record is attached to the model only once complete, so a failed set-up leaves the model
  // without a record.
  model->lpwork = lp;
  return 0;
}

int switchtoquad(LpWork *lp) {
  Env *env = lpenv(lp);
  lp->flags &= ~(LPW_PRIMAL | LPW_DUAL);
  double *olddj = lp->dv.dj;
  // Detached so that allocquadvectors, which frees the double set, does not take these values
  // along. From here on this method owns them and frees them on both exits.
  lp->dv.dj = nullptr;
  rescalebig(lp);
  logprintf(env, "Warning: switch to quad precision\n");
  lp->precision = 1;
  int rc = allocquadvectors(lp);
  freelufactor(lp);
  if (!rc) rc = initlufactor(lp);
  if (rc) {
    envfree(env, olddj);
    return rc;
  }
  if (lp->lufactorquad) lusetsharemode(lp->lufactorquad, 0);
  lp->status = 1;
  lp->workfactor = primalworkfactor(lp);
  for (int k = 0; olddj && lp->carrylist && k < lp->ncarry; k++) {
    int idx = lp->carrylist[k];
    // Only the entries named in carrylist are converted. All others start at zero, because the new
    // dj array is allocated zeroed.
    lp->qv.dj[idx] = Scalar<quad>::fromdouble(olddj[idx]);
  }
  envfree(env, olddj);
  return 0;
}

int checkbadbounds(LpWork *lp) {
  lp->boundscheckdue = 0;
  double inf = lp->infbound;
  for (int j = 0; j < lp->n; j++) {
    double l = lp->lb[j], u = lp->ub[j], c = lp->obj[j];
    int status = 0;
    // Bounds may cross by up to feastol: with 1e-6, lower 0 and upper -1e-9 pass, while lower 1
    // and upper 0 are infeasible. Only columns are checked, and the first bad one ends the search.
    if (u - l < -lp->feastol)
      status = STATUS_INFEASIBLE;
    else if (l >= inf)
      status = c < 0 || (u <= -inf && c > 0) ? STATUS_UNBOUNDED : STATUS_INFEASIBLE;
    else if (u <= -inf)
      status = c > 0 ? STATUS_UNBOUNDED : STATUS_INFEASIBLE;
    if (!status) continue;
    lp->status = status;
    lp->badindex = j;
    // The bounds in the user's terms: scale and flip undone.
    double cs = lp->colscale ? lp->colscale[j] : 1.0;
    const ProblemData *pd = lp->model ? lp->model->pdata : nullptr;
    bool flipped = pd && pd->colflipped == 1 && pd->boundstate && j < pd->numvars && pd->boundstate[j] == 1;
    // Infinite bounds are left unscaled so that they print as infinite, not as a multiple of the
    // bound value.
    double ul = std::fabs(l) < inf ? l * cs : l, uu = std::fabs(u) < inf ? u * cs : u;
    // For a flipped column the bounds are negated and exchanged: 1 and 5 are reported as -5 and
    // -1.
    if (flipped) {
      double t = ul;
      ul = -uu;
      uu = -t;
    }
    char buf[32];
    logprintf(lpenv(lp), "Warning: variable %s has bad bounds, lower = %g and upper = %g\n",
              columnname(lp->model, j, buf, sizeof buf), ul, uu);
    freedualpricing(lp);
    freeprimalpricing(lp);
    return status;
  }
  return 0;
}

// The record itself survives, along with its statuses and vector sets. Only the row-wise nonbasic
// matrix, the dual pricing data and the factor are given up.
void freeiterationarrays(LpWork *lp) {
  if (!lp) return;
  freenonbasicmat(lpenv(lp), &lp->nbrows);
  freedualpricing(lp);
  freelufactor(lp);
}

void freelpwork(Env *env, LpWork **lpp) {
  if (!lpp || !*lpp) return;
  LpWork *lp = *lpp;
  *lpp = nullptr;
  // Only arrays the record owns are listed. Matrix, bounds, costs, scale factors and vtype belong
  // to the problem data and must stay off this list. Entries never allocated are null, as the
  // record was zeroed when created.
  void *arrays[] = {lp->vstat,     lp->savedvstat, lp->rowbeg,     lp->rowlen,       lp->rowcol,   lp->rowval,
                    lp->adaptflags, lp->rowmark,   lp->superlist,  lp->colmark,      lp->rowtmp,   lp->superidx,
                    lp->superval,  lp->stmpfixlist, lp->intbasisarr, lp->rcfixlb,    lp->rcfixub,  lp->carrylist,
                    lp->startvalues, lp->markwork, lp->rowstate,   lp->refframe,     lp->rejectedrows, lp->pushlist};
  for (void *a : arrays) envfree(env, a);
  freevecset(env, lp->dv);
  freevecset(env, lp->qv);
  freenonbasicmat(env, &lp->nbrows);
  freedualpricing(lp);
  freeprimalpricing(lp);
  freeqpwork(lp);
  freelufactor(lp);
  if (PwlWork *p = lp->pwlwork) {
    envfree(env, p->npieces);
    envfree(env, p->piece);
    envfree(env, p->savedpiece);
    envfree(env, p->wlb);
    envfree(env, p->wub);
    envfree(env, p->wcost);
    envfree(env, p);
  }
  for (IntSolNode *s = lp->intsols; s;) {
    // The link is read before the node holding it is freed.
    IntSolNode *next = s->next;
    envfree(env, s->x);
    envfree(env, s);
    s = next;
  }
  envfree(env, lp);
}


}  // namespace tvk
