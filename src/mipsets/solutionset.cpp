// The solution pool of a MIP record: the best solutions found, sorted by
// objective, without duplicates, bounded by the pool size and the pool
// gap. Fingerprints make the duplicate test cheap; only the incumbent stays
// dense, the others are kept sparse when at most half their entries are
// nonzero.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/crush.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Keeps a sorted, bounded set of solutions for each MIP record and derives cutoffs from their
// objectives. An insertion tests for duplicates first in the presolved space and then, in the top
// record, in the original one; it places the entry, adjusts dense and sparse storage, updates the
// scenario best, and lowers the cutoff before the pool gap trims the tail. Readers see the entries
// through parallel view arrays that borrow the stored vectors, so any change to the entries has to
// be followed by a refresh of those arrays. Positions shift with an insertion, so the cached Xn
// vectors are dropped as well.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

int colsof(const MipWork *mip) { return mip->model->pdata->numvars; }

// Halves round up: 2.5 becomes 3 and -2.5 becomes -2.
double roundv(double v) { return std::floor(v + 0.5); }

bool sosmember(const MipWork *mip, int j) { return mip->sosmark && mip->sosmark[j]; }

// Marks of the columns of bilinear constraints (null: none), freed by the
// caller.
char *bilinearmarks(MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  if (pd->numbilinear <= 0 || !pd->bilinvar1) return nullptr;
  char *m = envzalloc<char>(mipenv(mip), static_cast<size_t>(pd->numvars) + 1);
  if (!m) return nullptr;
  for (int k = 0; k < pd->numbilinear; k++) {
    // A negative index stands for no column and is skipped.
    if (pd->bilinvar1[k] >= 0) m[pd->bilinvar1[k]] = 1;
    if (pd->bilinvar2[k] >= 0) m[pd->bilinvar2[k]] = 1;
  }
  return m;
}

// Has to follow each growth of the entries. viewcap is raised only after all three arrays have
// grown, so a failed call can be repeated.
int ensureview(Env *env, SolutionPool *p) {
  if (p->viewcap >= p->capacity) return 0;
  size_t c = static_cast<size_t>(p->capacity);
  if (!envresize(env, &p->viewobj, c) || !envresize(env, &p->viewnode, c) || !envresize(env, &p->viewx, c))
    return OOM;
  p->viewcap = p->capacity;
  return 0;
}

// The pointers copied here belong to the stored solutions. They dangle once a solution is freed,
// replaced or made sparse, which is why this runs after such changes.
void syncview(SolutionPool *p) {
  for (int k = 0; k < p->count && k < p->viewcap; k++) {
    const StoredSol *s = p->entries[k].sol;
    p->viewobj[k] = p->entries[k].obj;
    p->viewnode[k] = s ? s->nodecount : 1e100;
    p->viewx[k] = s && s->sparse != 1 ? s->x : nullptr;
  }
  for (int k = 0; k < p->scencount && p->viewscenobj; k++) {
    p->viewscenobj[k] = p->scen[k].obj;
    p->viewscenx[k] = p->scen[k].sol ? p->scen[k].sol->x : nullptr;
  }
}

// Entries are in ascending objective, so the first with a presolved vector is the best of that
// kind. If entry 0 holds only an original vector and entry 1 a presolved one, the incumbent is 1.
void findincumbent(SolutionPool *p) {
  p->incumbent = -1;
  for (int k = 0; k < p->count; k++) {
    const StoredSol *s = p->entries[k].sol;
    if (s && (s->x || s->sparse == 1)) {
      p->incumbent = k;
      return;
    }
  }
}

// Turns a sparse stored solution dense again (the incumbent stays dense).
int makedense(Env *env, StoredSol *s, int n) {
  if (s->sparse != 1) return 0;
  // Zeroed memory is needed, because only the nonzeros are written below.
  double *x = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!x) return OOM;
  for (int k = 0; k < s->nnz; k++) x[s->ind[k]] = s->val[k];
  envfreep(env, &s->ind);
  envfreep(env, &s->val);
  s->x = x;
  s->nnz = 0;
  // State -1 keeps sparsifysol from examining this solution again, as it acts only on state 0.
  s->sparse = -1;
  return 0;
}

// The model a record's original-space checks run on: the top record's
// original model; none below the top record.
const Model *origof(const MipWork *mip) { return mip->top == mip || !mip->top ? mip->origmodel : nullptr; }

bool ignored(const Model *om, int k) { return om->poolignore && om->poolignore[k]; }

char origtype(const Model *om, int k) { return om->pdata->vtype ? om->pdata->vtype[k] : 'C'; }

bool roundscompare(char t) { return t != 'C' && t != 'S'; }

// Original fingerprint over the columns that are not marked PoolIgnore:
// integer-valued columns count with their rounded value, continuous and
// semi-continuous ones by being nonzero.
double origfingerprint(const Model *om, const double *x) {
  // Integer values 1, 0, 3 in the first three columns give 1/2 + 0 + 3/4 = 1.25. Different
  // solutions can share a sum, so equal fingerprints only lead to the full comparison.
  int n = om->pdata->numvars;
  double s = 0;
  for (int k = 0; k < n; k++) {
    if (ignored(om, k)) continue;
    double w = 1.0 / (k + 2);
    if (roundscompare(origtype(om, k))) s += roundv(x[k]) * w;
    else if (std::fabs(x[k]) > 1e-10) s += w;
  }
  // 0 is kept for "not computed", so a true sum of 0 is replaced by a tiny nonzero value.
  return s == 0 ? 1e-100 : s;
}

// Equal rounded values are not enough: 2.1 and 2.3 both round to 2 but differ by 0.2, which
// exceeds a small tol.
bool origequal(const Model *om, const double *a, const double *b, double tol) {
  int n = om->pdata->numvars;
  for (int k = 0; k < n; k++) {
    if (ignored(om, k)) continue;
    if (roundscompare(origtype(om, k)) && roundv(a[k]) != roundv(b[k])) return false;
    if (std::fabs(a[k] - b[k]) > tol) return false;
  }
  return true;
}

// A presolved vector of the top record mapped back to its original model
// into buf; *out stays null when the record's presolve does not start from
// that model.
int uncrushtop(MipWork *T, const Model *om, const double *y, MipBuf<double> &buf, const double **out) {
  *out = nullptr;
  Env *env = mipenv(T);
  int O = om->pdata->numvars;
  const PresolveRec *rec = T->presolve;
  // A mismatch in column counts returns 0 with a null result, so callers must test the pointer as
  // well as the code.
  if (rec ? rec->origcols != O : colsof(T) != O) return 0;
  // The buffer is sized for the widest stage of the presolve chain, not only for the final O
  // values.
  if (!buf.alloc(static_cast<size_t>(std::max(O, prepchainmaxcols(T))) + 1, 0.0)) return OOM;
  if (rec) {
    if (int rc = uncrushsolrec(env, rec, y, buf.p, O)) return rc;
  } else {
    std::memcpy(buf.p, y, sizeof(double) * static_cast<size_t>(O));
  }
  *out = buf.p;
  return 0;
}

// The original-space vector of a stored entry: its own, or its presolved
// vector made dense and mapped back.
int entryorig(MipWork *T, const Model *om, const PoolEntry &e, MipBuf<double> &buf, const double **out) {
  *out = nullptr;
  if (!e.sol) return 0;
  if (e.sol->orig) {
    // A stored vector of another length belongs to a different column space and counts as absent.
    if (e.sol->origlen == om->pdata->numvars) *out = e.sol->orig;
    return 0;
  }
  Env *env = mipenv(T);
  const double *y = nullptr;
  double *tofree = nullptr;
  if (int rc = densesol(env, &e, &y, &tofree, colsof(T))) return rc;
  MipBuf<double> dense(env);
  // Hands the temporary vector to a local buffer, which releases it on every return path. y may
  // point into it, so the mapping has to finish before this function ends.
  dense.p = tofree;
  if (!y) return 0;
  return uncrushtop(T, om, y, buf, out);
}

// The flags in drop refer to positions before the call. Survivors keep their order: with three
// entries and drop 0, 1, 0, entry 2 moves to position 1 and the count becomes 2.
void removeentries(Env *env, SolutionPool *p, const char *drop) {
  int kept = 0;
  for (int k = 0; k < p->count; k++) {
    if (drop[k]) {
      clearsol(env, &p->entries[k]);
      continue;
    }
    p->entries[kept++] = p->entries[k];
  }
  // The vacated slots still hold copies of moved pointers. Emptying them keeps each solution owned
  // by one slot.
  for (int k = kept; k < p->count; k++) p->entries[k] = PoolEntry{1e100, 0, 0, nullptr};
  p->count = kept;
}

// The record's scenario of a solution, from its presolved vector y, or
// without one from its original vector x, whose scenario is mapped down
// the chain.
int scenarioof(MipWork *mip, const double *y, const double *x, int length, int scencount, int *out) {
  *out = -1;
  if (scencount <= 0) return 0;
  if (y) {
    *out = solscenario(mip, y);
    return 0;
  }
  const MipWork *T = mip->top ? mip->top : mip;
  const Model *om = T->origmodel;
  // Without a usable original vector the scenario stays -1, which callers take as none.
  if (!x || !om || length != om->pdata->numvars) return 0;
  int first = 0, K = scenindicators(om->pdata, &first), s = -1;
  for (int t = 0; t < K && s < 0; t++)
    if (x[first + t] > 0.5) s = t;
  if (s < 0) return 0;
  return mapscenindex(mip, s, out);
}

}  // namespace

// ---- Stored solutions ---------------------------------------------------------

void freesolrec(Env *env, StoredSol **sol) {
  if (!sol || !*sol) return;
  StoredSol *s = *sol;
  envfree(env, s->x);
  envfree(env, s->orig);
  envfree(env, s->ind);
  envfree(env, s->val);
  envfreep(env, sol);
}

// Leaves the slot reusable, with the objective 1e100 that marks it empty.
void clearsol(Env *env, PoolEntry *entry) {
  freesolrec(env, &entry->sol);
  entry->obj = 1e100;
  entry->fp = entry->ofp = 0;
}

int setpoolentry(Env *env, PoolEntry *entry, int n, int origlen, const double *x, const double *orig, int source,
                 double objective, double nodecount, double fp, double ofp) {
  // The new solution is completed before the old one is freed, so a failed allocation leaves the
  // entry as it was. The entry must be initialized, since its old pointer is freed.
  StoredSol *s = envzalloc<StoredSol>(env, 1);
  if (!s) return OOM;
  // Only one vector is kept. The original one is stored just when there is no presolved vector.
  if (x) {
    s->x = envalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!s->x) {
      freesolrec(env, &s);
      return OOM;
    }
    std::memcpy(s->x, x, sizeof(double) * static_cast<size_t>(n));
  } else if (orig && origlen > 0) {
    s->orig = envalloc<double>(env, static_cast<size_t>(origlen));
    if (!s->orig) {
      freesolrec(env, &s);
      return OOM;
    }
    std::memcpy(s->orig, orig, sizeof(double) * static_cast<size_t>(origlen));
    s->origlen = origlen;
  }
  s->nodecount = nodecount;
  s->source = source;
  freesolrec(env, &entry->sol);
  entry->sol = s;
  entry->obj = objective;
  entry->fp = x ? fp : 0;
  entry->ofp = ofp;
  return 0;
}

int sparsifysol(MipWork *mip, StoredSol **sol) {
  StoredSol *s = *sol;
  // Works once per solution: state 0 means not examined, and both outcomes below leave it.
  if (!s || !s->x || s->sparse != 0) return 0;
  Env *env = mipenv(mip);
  int n = colsof(mip), nnz = 0;
  for (int j = 0; j < n; j++) nnz += s->x[j] != 0;
  // The division is an integer one: with 11 columns, 5 nonzeros are stored sparse and 6 stay
  // dense.
  if (nnz > n / 2) {
    s->sparse = -1;
    return 0;
  }
  // The extra element gives an all-zero solution a nonempty allocation.
  int32_t *ind = envalloc<int32_t>(env, static_cast<size_t>(nnz) + 1);
  double *val = envalloc<double>(env, static_cast<size_t>(nnz) + 1);
  if (!ind || !val) {
    envfree(env, ind);
    envfree(env, val);
    return OOM;
  }
  int k = 0;
  for (int j = 0; j < n; j++)
    if (s->x[j] != 0) {
      ind[k] = j;
      val[k++] = s->x[j];
    }
  // The dense vector goes only after both lists are filled, so an allocation failure leaves the
  // solution usable.
  envfreep(env, &s->x);
  s->ind = ind;
  s->val = val;
  s->nnz = nnz;
  s->sparse = 1;
  return 0;
}

int densesol(Env *env, const PoolEntry *entry, const double **out, double **tofree, int n) {
  *out = nullptr;
  *tofree = nullptr;
  const StoredSol *s = entry->sol;
  if (!s) return 0;
  // A dense vector is lent without a copy and tofree stays null. An entry that holds only an
  // original vector gives null here too.
  if (s->sparse != 1) {
    *out = s->x;
    return 0;
  }
  double *x = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!x) return OOM;
  for (int k = 0; k < s->nnz; k++) x[s->ind[k]] = s->val[k];
  *out = x;
  *tofree = x;
  return 0;
}

// Continuous columns count only when they belong to a SOS or a bilinear constraint, and then only
// by being nonzero. Solutions that differ in other continuous columns therefore share a
// fingerprint, in line with solsequal, which ignores those columns.
double solfingerprint(MipWork *mip, const double *x) {
  int n = colsof(mip);
  double tol = mipenv(mip)->IntFeasTol, s = 0;
  char *bil = bilinearmarks(mip);
  for (int j = 0; j < n; j++) {
    double w = 1.0 / (j + 2);
    if (mip->vtype[j] != 'C') s += roundv(x[j]) * w;
    else if ((sosmember(mip, j) || (bil && bil[j])) && std::fabs(x[j]) > tol) s += w;
  }
  envfree(mipenv(mip), bil);
  return s == 0 ? 1e-100 : s;
}

int solsequal(MipWork *mip, const double *x, const PoolEntry *entry, int *equal, WorkCounter *counter) {
  *equal = 0;
  Env *env = mipenv(mip);
  int n = colsof(mip);
  const double *y = nullptr;
  double *tofree = nullptr;
  if (int rc = densesol(env, entry, &y, &tofree, n)) return rc;
  // An entry without a presolved vector cannot be compared here and counts as different.
  if (!y) return 0;
  double tol = env->IntFeasTol;
  int eq = 1, j = 0;
  for (; j < n && eq; j++) {
    // Non-continuous columns compare rounded, while SOS members compare only by being zero or not.
    // The loop stops at the first difference.
    if (mip->vtype[j] != 'C') eq = roundv(x[j]) == roundv(y[j]);
    else if (sosmember(mip, j)) eq = (std::fabs(x[j]) > tol) == (std::fabs(y[j]) > tol);
  }
  double work = 4.0 * j;
  const ProblemData *pd = mip->model->pdata;
  for (int k = 0; eq && k < pd->numbilinear && pd->bilinvar1; k++) {
    int a = pd->bilinvar1[k], b = pd->bilinvar2[k];
    // Columns of bilinear constraints must agree in value, not just in being nonzero.
    if (a >= 0 && std::fabs(x[a] - y[a]) > tol) eq = 0;
    if (b >= 0 && std::fabs(x[b] - y[b]) > tol) eq = 0;
    work += 6;
  }
  if (counter) counter->work += work;
  // y may point into this vector, so it is freed only after the last comparison.
  envfree(env, tofree);
  *equal = eq;
  return 0;
}

// ---- The pool -------------------------------------------------------------------

int newsolpool(MipWork *mip) {
  Env *env = mipenv(mip);
  SolutionPool *p = envzalloc<SolutionPool>(env, 1);
  if (!p) return OOM;
  p->owner = mip;
  p->capacity = 1;
  p->entries = envalloc<PoolEntry>(env, 1);
  if (!p->entries) {
    envfree(env, p);
    return OOM;
  }
  p->entries[0] = PoolEntry{1e100, 0, 0, nullptr};
  // A sub-MIP keeps 3 solutions unless pooling is switched on for its record.
  p->size = env->submiplevel == 0 || mip->pooling > 0 ? env->PoolSolutions : 3;
  p->bestobj = p->cutoff = env->Cutoff;
  p->minnode = 1e100;
  p->incumbent = -1;
  p->incnode = -1.0;
  p->xnindex = p->scennxindex = -1;
  // The pool is attached before the scenario arrays exist. A failure after this point leaves it
  // with the record, where freesolpool can release it.
  mip->solpool = p;
  int ns = scenindicators(mip->model->pdata);
  if (ns > 0) {
    p->scen = envalloc<PoolEntry>(env, static_cast<size_t>(ns));
    p->scencutoff = envalloc<double>(env, static_cast<size_t>(ns));
    p->viewscenobj = envalloc<double>(env, static_cast<size_t>(ns));
    p->viewscenx = envzalloc<const double *>(env, static_cast<size_t>(ns));
    if (!p->scen || !p->scencutoff || !p->viewscenobj || !p->viewscenx) return OOM;
    // Set only after all four arrays exist, so freesolpool does not walk scenario entries that
    // were never initialized.
    p->scencount = ns;
    for (int s = 0; s < ns; s++) {
      p->scen[s] = PoolEntry{1e100, 0, 0, nullptr};
      p->scencutoff[s] = 1e100;
    }
    MipWork *t = mip->top;
    // A record below the top starts from what the top already knows per scenario: the lower of its
    // stored cutoff and the cutoff implied by its best solution.
    if (t && t != mip && t->solpool)
      for (int s = 0; s < ns; s++) {
        int m = mip->scenariomap ? mip->scenariomap[s] : s;
        const SolutionPool *tp = t->solpool;
        // Scenarios without a counterpart in the top pool keep the cutoff 1e100.
        if (m < 0 || m >= tp->scencount) continue;
        p->scencutoff[s] = tp->scencutoff[m];
        if (tp->scen[m].obj < 1e100) p->scencutoff[s] = std::min(p->scencutoff[s], cutoffforobj(t, tp->scen[m].obj));
      }
  }
  if (int rc = ensureview(env, p)) return rc;
  syncview(p);
  return 0;
}

void freesolpool(Env *env, SolutionPool **pool) {
  if (!pool || !*pool) return;
  SolutionPool *p = *pool;
  for (int k = 0; k < p->count; k++) clearsol(env, &p->entries[k]);
  for (int s = 0; s < p->scencount; s++) clearsol(env, &p->scen[s]);
  envfree(env, p->entries);
  envfree(env, p->scen);
  envfree(env, p->scencutoff);
  envfree(env, p->xn);
  envfree(env, p->scennx);
  envfree(env, p->viewobj);
  envfree(env, p->viewnode);
  // The vectors behind these pointers went with the entries above; only the pointer array is freed
  // here.
  envfree(env, p->viewx);
  envfree(env, p->viewscenobj);
  envfree(env, p->viewscenx);
  envfreep(env, pool);
}

void freesolstate(Env *env, MipWork *mip) {
  for (int k = 0; k < 3; k++) {
    envfreep(env, &mip->fps[k]);
    mip->fpcount[k] = mip->fpcap[k] = 0;
  }
  if (mip->origlazy) {
    clearcutlist(env, mip->origlazy);
    freecutlist(env, mip->origlazy);
    envfreep(env, &mip->origlazy);
  }
}

// Fills out with pointers into the pool, not copies, so the view is valid only until the pool
// changes or is freed. An incumbent index of -1 gives a null vector and source -1.
int viewsolpool(Env *, const SolutionPool *p, PoolView *out) {
  *out = PoolView{};
  out->count = p->count;
  out->found = p->inserted;
  out->incumbent = p->incumbent;
  out->incumbentx = p->incumbent >= 0 ? p->viewx[p->incumbent] : nullptr;
  out->incumbentsrc = p->incumbent >= 0 ? p->entries[p->incumbent].sol->source : -1;
  out->entryobj = p->viewobj;
  out->entrynode = p->viewnode;
  out->entryx = p->viewx;
  out->scencount = p->scencount;
  out->scenobj = p->viewscenobj;
  out->scenx = p->viewscenx;
  out->scencutoff = p->scencutoff;
  out->bestobj = p->bestobj;
  out->cutoff = p->cutoff;
  out->firstnode = p->minnode;
  return 0;
}

int setpoolcutoff(Env *, SolutionPool *pool, double cutoff) {
  pool->cutoff = cutoff;
  return 0;
}

int setpoolbestobj(Env *, SolutionPool *pool, double value) {
  pool->bestobj = value;
  return 0;
}

double cutofffromvalue(MipWork *mip, double value) { return cutoffforobj(mip, value); }

// Offers a solution with objective z to the pool, given as y in the presolved space, as x over
// length original columns, or both. A duplicate that is no better returns 0 without a change to
// the entries. The stored entry is a copy, so the caller keeps both vectors. The scenario best is
// updated even when the solution finds no place in the pool.
int addpoolsol(MipWork *mip, const double *y, const double *x, int length, int source, WorkCounter *counter,
               double z) {
  SolutionPool *P = mip->solpool;
  Env *env = mipenv(mip);
  if (!P) return TVK_ERROR_DATA_NOT_AVAILABLE;
  MipWork *T = mip->top ? mip->top : mip;
  int n = colsof(mip);
  // A relative tie tolerance: for z = 1000 it is about 1e-7.
  double t = 1e-10 * (std::fabs(z) + 1);
  double fp = 0, ofp = 0;
  MipBuf<char> drop(env);
  // Sized by the count at entry, which is enough for both passes, since the first can only shrink
  // the pool.
  if (!drop.alloc(static_cast<size_t>(P->count) + 1, 0)) return OOM;
  // Equal stored solutions: a duplicate when one is not worse, replaced
  // when all equal ones are worse.
  auto dedupe = [&](auto isequal) -> int {
    int dup = 0, any = 0;
    for (int k = 0; k < P->count; k++) {
      int eq = 0;
      if (int rc = isequal(k, &eq)) return rc;
      drop.p[k] = static_cast<char>(eq);
      if (eq) {
        any = 1;
        // With an equal solution of objective 10 stored, a new 10 is a duplicate, while a new 9
        // causes the stored one to be removed.
        if (P->entries[k].obj <= z + t) dup = 1;
      }
      if (counter) counter->work += 3;
    }
    // Return -1 marks a duplicate. Error codes are positive, so callers can tell the two apart by
    // sign.
    if (dup) return -1;
    if (any) removeentries(env, P, drop.p);
    return 0;
  };
  if (y) {
    fp = solfingerprint(mip, y);
    int rc = dedupe([&](int k, int *eq) {
      *eq = 0;
      // The fingerprint rules out most entries before the column by column comparison, which may
      // have to build a dense vector.
      if (P->entries[k].fp != fp) return 0;
      return solsequal(mip, y, &P->entries[k], eq, counter);
    });
    if (rc > 0) return rc;
    if (rc < 0) {
      findincumbent(P);
      syncview(P);
      return 0;
    }
  }
  // In the top record the original model decides too: columns it marks
  // PoolIgnore are left out, and its column types say which values compare
  // rounded.
  if (const Model *om = origof(mip)) {
    MipBuf<double> mapped(env);
    // x is used directly only when its length matches the original model; otherwise y is mapped
    // back.
    const double *ox = x && length == om->pdata->numvars ? x : nullptr;
    if (!ox && y)
      if (int rc = uncrushtop(T, om, y, mapped, &ox)) return rc;
    if (ox) {
      ofp = origfingerprint(om, ox);
      int rc = dedupe([&](int k, int *eq) {
        *eq = 0;
        const PoolEntry &e = P->entries[k];
        // The original-space test also wants close objectives, within 1e-8 * (|z| + 1), because
        // mapping an entry back is costly.
        if (e.ofp != ofp || std::fabs(z - e.obj) > 100 * t) return 0;
        MipBuf<double> back(env);
        const double *ex = nullptr;
        if (int rc = entryorig(T, om, e, back, &ex)) return rc;
        if (ex) *eq = origequal(om, ex, ox, env->IntFeasTol);
        return 0;
      });
      if (rc > 0) return rc;
      if (rc < 0) {
        findincumbent(P);
        syncview(P);
        return 0;
      }
    }
  }
  // Both caches are tied to pool positions, which the insertion shifts.
  clearxncache(env, P, 3);
  int pos = 0;
  if (P->count == 0 || z < P->entries[0].obj) {
    if (T->solpool && T->solpool->bestobj > z) T->solpool->bestobj = z;
  } else {
    pos = P->count;
    // Takes the first strictly larger entry, so equal objectives stay in arrival order: in 5, 7,
    // 7, 9 a new 7 gets position 3.
    for (int k = 0; k < P->count; k++)
      if (P->entries[k].obj > z) {
        pos = k;
        break;
      }
  }
  bool changed = false;
  double nodes = mipnodes(T);
  // A full pool gives position size to a solution worse than all its entries, and that one is not
  // stored.
  if (pos < P->size) {
    // Built before the array is touched, so a failure here costs no stored solution. Until it is
    // placed, each error exit has to free it.
    PoolEntry fresh{1e100, 0, 0, nullptr};
    if (int rc = setpoolentry(env, &fresh, n, length, y, x, source, z, nodes, fp, ofp)) return rc;
    if (P->count >= P->capacity && P->count < P->size) {
      // Capacity grows 1, 2, 4, 8 and so on; it may pass the pool size, but the count does not.
      int cap = std::max(2 * P->capacity, 2);
      if (!envresize(env, &P->entries, static_cast<size_t>(cap))) {
        clearsol(env, &fresh);
        return OOM;
      }
      for (int k = P->capacity; k < cap; k++) P->entries[k] = PoolEntry{1e100, 0, 0, nullptr};
      P->capacity = cap;
      if (int rc = ensureview(env, P)) {
        clearsol(env, &fresh);
        return rc;
      }
    }
    // In a full pool the worst entry makes room. pos is below size here, so it still lies within
    // the shortened list.
    if (P->count >= P->size) {
      clearsol(env, &P->entries[P->count - 1]);
      P->count--;
    }
    for (int k = P->count; k > pos; k--) P->entries[k] = P->entries[k - 1];
    P->entries[pos] = fresh;
    P->count++;
    P->inserted++;
    P->minnode = std::min(P->minnode, nodes);
    changed = true;
    findincumbent(P);
    if (P->incumbent >= 0) {
      // The incumbent can be a sparse entry: when a solution known only in the original space
      // replaces the old incumbent, the next entry with a presolved vector moves up.
      if (int rc = makedense(env, P->entries[P->incumbent].sol, n)) return rc;
      if (pos > P->incumbent) {
        if (int rc = sparsifysol(mip, &P->entries[pos].sol)) return rc;
        // The walk ends at the first entry already examined, so older entries are not scanned
        // again.
        for (int k = pos + 1; k < P->count && P->entries[k].sol && P->entries[k].sol->sparse == 0; k++)
          if (int rc = sparsifysol(mip, &P->entries[k].sol)) return rc;
      }
      // The previous incumbent, now behind the new one, is examined too.
      for (int k = P->incumbent + 1; k < P->count && P->entries[k].sol && P->entries[k].sol->sparse == 0; k++)
        if (int rc = sparsifysol(mip, &P->entries[k].sol)) return rc;
    }
  }
  int s = -1;
  if (int rc = scenarioof(mip, y, x, length, P->scencount, &s)) return rc;
  // Scenario entries own a separate copy, so trimming the pool does not take away a scenario's
  // best solution.
  if (s >= 0 && z < P->scen[s].obj) {
    if (int rc = setpoolentry(env, &P->scen[s], n, length, y, x, source, z, nodes, fp, ofp)) return rc;
    P->scencutoff[s] = cutoffforobj(mip, z);
    changed = true;
  }
  syncview(P);
  // A helper's search hands what it found to the search it helps.
  if (y && hashelperlink(mip))
    if (int rc = sharesol(mip, y, source, z, counter ? counter->work : 0.0)) return rc;
  // Comes before the gap test, which measures its limit from the incumbent objective.
  if (changed)
    if (int rc = updatecutoff(mip, counter)) return rc;
  // The gap can remove something new only after a change at either end: a better first entry
  // tightens the limit, and a new last entry may lie beyond it.
  if (changed && (pos == 0 || pos == P->count - 1) && (env->PoolGap < 1e100 || env->PoolGapAbs < 1e100)) {
    double limit = poolgaplimit(mip);
    // At least one entry is kept, even if it lies beyond the limit.
    while (P->count > 1 && P->entries[P->count - 1].obj > limit) {
      clearsol(env, &P->entries[P->count - 1]);
      P->count--;
    }
  }
  // Trimming may have freed solutions that the view still points to, so the incumbent and the view
  // are set again.
  if (changed) {
    findincumbent(P);
    syncview(P);
  }
  return 0;
}

// ---- Cutoff values and readers ------------------------------------------------

double cutoffforobj(MipWork *mip, double z) {
  Env *env = mipenv(mip);
  if (env->Cutoff < z) return env->Cutoff;
  if (z >= 1e100) return 1e100;
  double c1 = z - 1e-10 * (std::fabs(z) + 1);
  double s = mip->objgran;
  if (!(s > 0)) return c1;
  double k = mip->model->pdata->objcon;
  // Slack above the grid point, so that a solution lying on it is not lost to tolerances.
  double u = std::max({env->OptimalityTol, s * env->IntFeasTol, 1e-6 * (std::fabs(z) + 1)});
  // With z = 10, s = 1, k = 0, OptimalityTol 1e-6 and IntFeasTol 1e-5, u is 1.1e-5 and b is 9, so
  // the cutoff becomes 9.000011. The small amount subtracted inside floor makes b fall below z
  // itself.
  double a = k + u, b = s * std::floor((z - k - std::max(1e-10 * s, 1e-10)) / s);
  double c2 = a + b;
  // If the addition was not exact, c2 is nudged upward by about one unit in the last place. For a
  // negative c2, upward means a smaller magnitude, hence the factor below 1.
  if (c2 - a != b || c2 - b != a) c2 *= c2 > 0 ? 1.0000000000000002 : 0.9999999999999998;
  return std::min(c1, c2);
}

// The tighter of the two gaps wins. For an incumbent of 100, PoolGap 0.1 allows about 110 and
// PoolGapAbs 5 about 105, so the limit is 105 plus a tiny margin.
double poolgaplimit(MipWork *mip) {
  Env *env = mipenv(mip);
  if ((env->PoolGap >= 1e100 && env->PoolGapAbs >= 1e100) || !hasincumbent(mip->top)) return 1e100;
  double c = getincumbentobj(mip), d = 1e-10 * (std::fabs(c) + 1), r = 1e100;
  if (env->PoolGap < 1e100) {
    double v = c + std::fabs(c) * env->PoolGap + d;
    if (v <= 1e100) r = std::min(r, v);
  }
  if (env->PoolGapAbs < 1e100) r = std::min(r, c + env->PoolGapAbs + d);
  return r;
}

int getpoolsol(const SolutionPool *pool, int index, double *out, int *exists) {
  *exists = 0;
  // out is left untouched whenever exists stays 0, so callers must test it before reading the
  // vector.
  if (!pool || index < 0 || index >= pool->count) return 0;
  const StoredSol *s = pool->entries[index].sol;
  int n = colsof(pool->owner);
  if (!s) return 0;
  if (s->sparse == 1) {
    std::memset(out, 0, sizeof(double) * static_cast<size_t>(n));
    for (int k = 0; k < s->nnz; k++) out[s->ind[k]] = s->val[k];
  } else if (s->x) {
    std::memcpy(out, s->x, sizeof(double) * static_cast<size_t>(n));
  } else {
    return 0;
  }
  *exists = 1;
  return 0;
}

void clearxncache(Env *env, SolutionPool *pool, int bits) {
  if (!pool) return;
  // Bit 1 drops the Xn cache and bit 2 the ScenNX cache; 3 drops both.
  if (bits & 1) {
    envfreep(env, &pool->xn);
    pool->xnindex = -1;
  }
  if (bits & 2) {
    envfreep(env, &pool->scennx);
    pool->scennxindex = -1;
  }
}

void incumbentstats(MipWork *mip) {
  const SolutionPool *p = mip->solpool;
  // Needs the best entry in dense form; otherwise the earlier statistics stay as they are.
  if (!p || p->count == 0 || !p->entries[0].sol || !p->entries[0].sol->x || p->entries[0].sol->sparse == 1) return;
  const double *x = p->entries[0].sol->x;
  const NodeLpResult *root = mip->root && mip->root->data ? mip->root->data->lpresult : nullptr;
  for (int &c : mip->incstats) c = 0;
  mip->incstatrc = 0;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  int n = colsof(mip);
  for (int j = 0; j < n; j++) {
    if (mip->vtype[j] == 'C') continue;
    mip->incstats[10]++;
    // Class 0 means the incumbent agrees with the root relaxation or there is none, 1 that the
    // root value was fractional, and 2 that the root value was integral but different.
    int cls = 0;
    if (root && root->x) {
      double r = root->x[j], f = r - std::floor(r);
      if (f > 1e-5 && f < 0.99999) {
        cls = 1;
      } else if (std::fabs(x[j] - r) > 1e-5) {
        cls = 2;
        if (root->rc) mip->incstatrc = std::max(mip->incstatrc, std::fabs(root->rc[j]));
      }
    }
    // Fixed columns go to slot 9 whatever their class. Others use the class plus 0 at the lower
    // bound, 3 at the upper and 6 in between: a binary with root value 0.4 and incumbent value 1
    // lands in slot 4.
    if (lb[j] == ub[j]) mip->incstats[9]++;
    else if (std::fabs(x[j] - lb[j]) <= 1e-5) mip->incstats[cls]++;
    else if (std::fabs(x[j] - ub[j]) <= 1e-5) mip->incstats[cls + 3]++;
    else mip->incstats[cls + 6]++;
  }
}

}  // namespace tvk
