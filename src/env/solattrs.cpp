// Getters of the solution, basis and certificate attributes. Each decides
// whether the model holds what the attribute needs and then reads the
// result records or hands the request to the LP, IIS or presolve layer.
#include "env/solattrs.h"

#include <algorithm>
#include <cmath>

#include "env/attributes.h"
#include "env/errors.h"
#include "env/limits.h"
#include "iis/iisresult.h"
#include "lp/lp.h"
#include "lp/lpbasis.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prestat.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Entries of a dense Farkas dual at or below this magnitude are noise.
constexpr double FARKAS_ZERO = 1e-13;

// Returns 0 so that a getter can store its value and report success in one statement; out must
// point to an int32_t.
int putint(void *out, int32_t v) {
  *static_cast<int32_t *>(out) = v;
  return 0;
}

int putdbl(void *out, double v) {
  *static_cast<double *>(out) = v;
  return 0;
}

double *dbls(void *out) { return static_cast<double *>(out); }
int32_t *ints(void *out) { return static_cast<int32_t *>(out); }

// The counts are 0 without problem data, so a request for all elements then becomes an empty
// range.
int numvars(const Model *m) { return m->pdata ? m->pdata->numvars : 0; }
int numconstrs(const Model *m) { return m->pdata ? m->pdata->numconstrs : 0; }
int numqconstrs(const Model *m) { return m->pdata ? m->pdata->numqconstrs : 0; }

// A negative count asks for every element of the kind.
void allof(int total, int &first, int &count, const int *&list) {
  // Works on the caller's own first, count and list. The list is dropped and first reset so that
  // the loops and readers that follow run over 0..total-1; a count of 0 is left as it is and reads
  // nothing.
  if (count >= 0) return;
  first = 0;
  count = total;
  list = nullptr;
}

// Sets the message on the model and returns the same code, so that a copy loop can leave with a
// single return.
int outofrange(Model *model) {
  setmodelerror(model, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "%s", errorcodetext(TVK_ERROR_INDEX_OUT_OF_RANGE));
  return TVK_ERROR_INDEX_OUT_OF_RANGE;
}

// The readers want a counter to charge their work to. Each getter makes its own here, and the
// total is dropped when the getter returns.
WorkCounter freshcounter() {
  WorkCounter wc;
  workcounterinit(&wc, 0);
  return wc;
}

// A MIP's primal vectors are bound to its incumbent; the getters answer
// only for continuous results.
bool primalavailable(Model *model) { return !model->mipresult && hassolinfo(model, LPW_PRIMAL); }
// Unlike the primal test this one does not look at mipresult itself; hassolinfo alone decides.
bool dualavailable(Model *model) { return hassolinfo(model, LPW_DUAL) != 0; }
// Ranges and lists go to the working record while one exists, or when no
// stored solution does.
bool fromlpwork(const Model *model) { return model->lpwork || !model->interiorsol; }
// Either record is enough for the two barrier getters, whether or not a working LP record exists.
bool storedrecord(const Model *model) { return model->solquality || model->interiorsol; }

// The slack and dual readers take the first index of a range only.
int firstof(int first, const int *list) { return list ? 0 : first; }

}  // namespace

// ---- Status and counts --------------------------------------------------

// The local NLP path keeps its own final codes on the result record, where
// its report reads them: a first-order optimal point reads as optimal, a
// point of least infeasibility as infeasible.
int getstatusattr(Model *model, int, int, int, const int *, void *out) {
  // A MIP result's status takes precedence over the model's. The two local codes are translated
  // only in the value handed out; the records keep them.
  int s = model->mipresult ? model->mipresult->status : model->status;
  if (s == LOCAL_FIRST_ORDER) s = STATUS_OPTIMAL;
  if (s == LOCAL_INFEASIBLE) s = STATUS_INFEASIBLE;
  return putint(out, s);
}

// A MIP reports its own count, other models 0 or 1. Status 2 counts one solution when there is a
// working record or a stored x, while status 13 needs the stored x: with only a working record it
// yields 0. The problem data are tested first, so a model without them has no solutions whatever
// its records say.
int getsolcountattr(Model *model, int, int, int, const int *, void *out) {
  const InteriorSol *s = model->interiorsol;
  bool storedx = s && s->x;
  int32_t n = 0;
  if (!model->pdata)
    n = 0;
  else if (model->mipresult)
    n = model->mipresult->solcount;
  else if (model->status == 2)
    n = model->lpwork || storedx ? 1 : 0;
  else
    n = model->status == 13 && storedx ? 1 : 0;
  return putint(out, n);
}

// A positive code on the quality record wins. Otherwise the stored solution's status is raised to
// at least 1, so a status of 0 reads as 1, the same value as without any record.
int getbarstatusattr(Model *model, int, int, int, const int *, void *out) {
  const SolQuality *q = model->solquality;
  if (q && q->barstatus > 0) return putint(out, q->barstatus);
  const InteriorSol *s = model->interiorsol;
  return putint(out, s ? std::max<int32_t>(s->status, 1) : 1);
}

// Without a quality record the answer is -1 and not an error.
int getconcurrentwinmethodattr(Model *model, int, int, int, const int *, void *out) {
  return putint(out, model->solquality ? model->solquality->method : -1);
}

// A negative index on the MIP result means that there is no winner to name, which is reported as
// missing data.
int getconcurrentwinnerattr(Model *model, int, int, int, const int *, void *out) {
  const MipResult *r = model->mipresult;
  if (!r || r->concurrentwinner < 0) return datanotavailable(model);
  return putint(out, r->concurrentwinner);
}

// Answers 1e100 instead of failing when there is no MIP result or no problem data.
int getfirstsolnodeattr(Model *model, int, int, int, const int *, void *out) {
  const MipResult *r = model->mipresult;
  return putdbl(out, model->pdata && r ? r->firstsolnode : 1e100);
}

// ---- Primal and dual vectors --------------------------------------------

int getxattr(Model *model, int, int first, int count, const int *list, void *out) {
  // A negative count takes the whole vector through getlpxslack, whose second output is left null
  // because only x is wanted. Ranges and lists choose between the working record and the stored
  // solution.
  if (!primalavailable(model)) return datanotavailable(model);
  if (count < 0) return getlpxslack(model, dbls(out), nullptr);
  return fromlpwork(model) ? getlpx(model, first, count, list, dbls(out))
                           : getstoredx(model, first, count, list, dbls(out));
}

// Mirrors getxattr with the other output of getlpxslack. The 0 passed to the stored reader is the
// base of the linear rows; getqcslackattr passes the number of linear rows there.
int getslackattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!primalavailable(model)) return datanotavailable(model);
  if (count < 0) return getlpxslack(model, nullptr, dbls(out));
  return fromlpwork(model) ? getlpslack(model, first, count, list, dbls(out))
                           : getstoredslack(model, 0, firstof(first, list), count, list, dbls(out));
}

// allof comes before the choice of source, so both readers receive an explicit range. Only the
// stored reader takes a work counter.
int getrcattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!dualavailable(model)) return datanotavailable(model);
  allof(numvars(model), first, count, list);
  if (fromlpwork(model)) return getlprc(model, first, count, list, dbls(out));
  WorkCounter wc = freshcounter();
  return getstoredrc(model, first, count, list, dbls(out), &wc);
}

int getpiattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!dualavailable(model)) return datanotavailable(model);
  allof(numconstrs(model), first, count, list);
  if (fromlpwork(model)) return getlppi(model, first, count, list, dbls(out));
  WorkCounter wc = freshcounter();
  return getstoredpi(model, 0, firstof(first, list), count, list, dbls(out), &wc);
}

// Quadratic slacks are read from the stored solution alone, so a working record does not help and
// a MIP is refused. The base places them behind the linear rows: with 5 linear constraints it is
// 5, while first and list keep counting quadratic constraints from 0.
int getqcslackattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (model->mipresult || !model->interiorsol) return datanotavailable(model);
  allof(numqconstrs(model), first, count, list);
  return getstoredslack(model, numconstrs(model), firstof(first, list), count, list, dbls(out));
}

// A stored solution is enough here even when hassolinfo reports no dual information. The base is
// the number of linear rows, as for the quadratic slacks.
int getqcpiattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!dualavailable(model) && !model->interiorsol) return datanotavailable(model);
  allof(numqconstrs(model), first, count, list);
  WorkCounter wc = freshcounter();
  return getstoredpi(model, numconstrs(model), firstof(first, list), count, list, dbls(out), &wc);
}

// Reads the stored vector even while a working record exists, and does not refuse a MIP; that
// separates it from getxattr.
int getbarxattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!storedrecord(model)) return datanotavailable(model);
  allof(numvars(model), first, count, list);
  return getstoredx(model, first, count, list, dbls(out));
}

// Passes no work counter, unlike getpiattr, and asks only for a stored record and not for dual
// information.
int getbarpiattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!storedrecord(model)) return datanotavailable(model);
  allof(numconstrs(model), first, count, list);
  return getstoredpi(model, 0, firstof(first, list), count, list, dbls(out), nullptr);
}

int gethasdualnormattr(Model *model, int, int, int, const int *, void *out) {
  return putint(out, lpdualnormkind(model));
}

// ---- Certificates -------------------------------------------------------

namespace {

// The cached vectors are copied by range or list; an index outside the
// vector fails after the elements before it were written.
int copycached(Model *model, const double *cache, int total, int first, int count, const int *list, double *out) {
  // Must run before the loop, which expects a count that is not negative. With a total of 4, first
  // 3 and count 2, out[0] receives element 3 and then index 4 ends the copy with an error.
  allof(total, first, count, list);
  for (int i = 0; i < count; i++) {
    int k = list ? list[i] : first + i;
    if (k < 0 || k >= total) return outofrange(model);
    out[i] = cache[k];
  }
  return 0;
}

// Work vectors of a certificate read: room for the larger of the counts.
struct CertVec {
  // Owns both arrays and frees them on each way out of the compute functions. The constructor
  // cannot report a failed allocation, so ok() has to be asked before the vector is used.
  Env *env;
  SparseVec vec{0, nullptr, nullptr};
  CertVec(Env *e, int n, int m) : env(e) {
    // At least one place is requested, because an allocation of size 0 may give null, which ok()
    // would take for lack of memory.
    size_t room = static_cast<size_t>(std::max({n, m, 1}));
    vec.ind = envalloc<int>(env, room);
    vec.val = envalloc<double>(env, room);
  }
  ~CertVec() {
    envfree(env, vec.ind);
    envfree(env, vec.val);
  }
  bool ok() const { return vec.ind && vec.val; }
};

// A badindex of 0 or more means that a single column decided the status; then there is no ray to
// read, and getunbdvarattr names that column instead. The quality record is required because it
// holds the cached ray.
bool rayallowed(Model *model) {
  const LpWork *lp = model->lpwork;
  return model->status == 5 && !isqp(model) && lp && lp->badindex < 0 && model->solquality;
}

// Tests no badindex, in contrast to rayallowed. As the quality record is part of the condition,
// the callers may use it once this holds.
bool farkasallowed(Model *model) {
  return model->status == 3 && !isqp(model) && model->lpwork && model->solquality;
}

// Fills the dense ray cached on the quality record from a sparse result. The array is attached
// before anything can fail, so an error leaves it zeroed or partly filled; getunbdrayattr drops it
// in that case.
int computeray(Model *model, SolQuality *q) {
  int n = numvars(model);
  q->unbdray = envzalloc<double>(model->env, static_cast<size_t>(std::max(n, 1)));
  CertVec ray(model->env, n, numconstrs(model));
  if (!q->unbdray || !ray.ok()) return TVK_ERROR_OUT_OF_MEMORY;
  WorkCounter wc = freshcounter();
  int rc = getunbdray(model, &ray.vec, &wc);
  if (rc) return rc;
  // Columns that the sparse vector does not name keep the zero from the allocation. Indices
  // outside 0..n-1 are skipped, since the cache has places for columns only.
  for (int k = 0; k < ray.vec.count; k++) {
    int j = ray.vec.ind[k];
    if (j >= 0 && j < n) q->unbdray[j] = ray.vec.val[k];
  }
  return 0;
}

// Works like computeray with one place per linear constraint, and stores the proof value on the
// quality record in the same call. getfarkasdualattr clears both after an error.
int computefarkas(Model *model, SolQuality *q) {
  int m = numconstrs(model);
  q->farkasdual = envzalloc<double>(model->env, static_cast<size_t>(std::max(m, 1)));
  CertVec dual(model->env, numvars(model), m);
  if (!q->farkasdual || !dual.ok()) return TVK_ERROR_OUT_OF_MEMORY;
  WorkCounter wc = freshcounter();
  int kind = 0;
  int rc = getfarkas(model, &kind, &dual.vec, &q->farkasproof, &wc);
  if (rc) return rc;
  // A negative count marks a dense result, where val[i] belongs to row i and ind is not used. Only
  // this form is filtered: 5e-14 stays 0, while -0.002 is copied.
  if (dual.vec.count < 0) {
    for (int i = 0; i < m; i++)
      if (std::fabs(dual.vec.val[i]) > FARKAS_ZERO) q->farkasdual[i] = dual.vec.val[i];
    return 0;
  }
  for (int k = 0; k < dual.vec.count; k++) {
    int i = dual.vec.ind[k];
    if (i >= 0 && i < m) q->farkasdual[i] = dual.vec.val[k];
  }
  return 0;
}

}  // namespace

// Computes the ray on the first read and copies from the cache afterwards. The quality record can
// be null when the ray is not allowed, so each step that uses it depends on rc being 0. An index
// out of range counts as a failure too and drops the cache.
int getunbdrayattr(Model *model, int, int first, int count, const int *list, void *out) {
  SolQuality *q = model->solquality;
  int rc = rayallowed(model) ? 0 : datanotavailable(model);
  if (!rc && !q->unbdray) rc = computeray(model, q);
  if (!rc) rc = copycached(model, q->unbdray, numvars(model), first, count, list, dbls(out));
  // A failed read computes the ray again next time.
  if (rc && q) envfreep(model->env, &q->unbdray);
  return rc;
}

int getfarkasdualattr(Model *model, int, int first, int count, const int *list, void *out) {
  SolQuality *q = model->solquality;
  int rc = farkasallowed(model) ? 0 : datanotavailable(model);
  if (!rc && !q->farkasdual) rc = computefarkas(model, q);
  if (!rc) rc = copycached(model, q->farkasdual, numconstrs(model), first, count, list, dbls(out));
  // The proof goes together with the vector: 0.0 is the mark by which getfarkasproofattr knows
  // that it has to compute the value.
  if (rc && q) {
    envfreep(model->env, &q->farkasdual);
    q->farkasproof = 0.0;
  }
  return rc;
}

// Uses the proof that an earlier read of the dual left behind. Otherwise getfarkas runs with a
// null vector, as only the proof is wanted, and farkasdual stays as it was.
int getfarkasproofattr(Model *model, int, int, int, const int *, void *out) {
  if (!farkasallowed(model)) return datanotavailable(model);
  SolQuality *q = model->solquality;
  int rc = 0;
  if (q->farkasproof == 0.0) {
    WorkCounter wc = freshcounter();
    int kind = 0;
    rc = getfarkas(model, &kind, nullptr, &q->farkasproof, &wc);
  }
  // Stored even when getfarkas failed; the return code tells the caller whether the value counts.
  putdbl(out, q->farkasproof);
  return rc;
}

// The unbounded variable: the column whose bounds and cost decided the
// status, else the variable with which the simplex proved unboundedness.
int getunbdvarattr(Model *model, int, int, int, const int *, void *out) {
  const LpWork *lp = model->lpwork;
  // badindex has priority over entercol: with badindex -1 and entercol 7 the answer is 7. Without
  // a working record the -1 leads to the refusal below.
  int var = lp ? (lp->badindex >= 0 ? lp->badindex : lp->entercol) : -1;
  if (model->status != 5 || isqp(model) || !lp || var < 0 || !model->solquality) return datanotavailable(model);
  return putint(out, var);
}

// The infeasible variable: the column with crossed bounds, else the basic
// variable of the row with which the dual simplex proved infeasibility.
int getinfeasvarattr(Model *model, int, int, int, const int *, void *out) {
  const LpWork *lp = model->lpwork;
  if (model->status != 3 || isqp(model) || !lp || !model->solquality) return datanotavailable(model);
  // A column with crossed bounds needs no basis, so it is answered before the tests on the dual
  // simplex data.
  if (lp->badindex >= 0) return putint(out, lp->badindex);
  // Either pricing record, the plain or the quad one, shows that the dual simplex data are there.
  // The proof row is a position in the basis head: with proofrow 3 the answer is head[3].
  if (!(lp->dualpricing || lp->dualpricingquad) || lp->proofrow < 0) return datanotavailable(model);
  const int32_t *head = getbasishead(lp);
  if (!head) return datanotavailable(model);
  return putint(out, head[lp->proofrow]);
}

// ---- Condition measures and sensitivity ---------------------------------

int getkappaattr(Model *model, int, int, int, const int *, void *out) {
  // The condition getters test nothing themselves; the code of the routine they call becomes their
  // result.
  WorkCounter wc = freshcounter();
  return computekappa(model, dbls(out), &wc);
}

int getkappaexactattr(Model *model, int, int, int, const int *, void *out) {
  WorkCounter wc = freshcounter();
  return getkappaexact(model, dbls(out), &wc);
}

int getn2kappaattr(Model *model, int, int, int, const int *, void *out) { return getn2kappa(model, dbls(out)); }

namespace {

// Which output of a sensitivity routine a getter asks for.
enum SaOut { SA_LOW = 0, SA_UP = 1, SA_LBLOW = 0, SA_LBUP = 1, SA_UBLOW = 2, SA_UBUP = 3 };

// getsaobj has one output for each end of the range, and the end not asked for is passed as null.
// A negative count goes through unchanged, as allof is not applied in the sensitivity helpers.
int saobj(Model *model, int first, int count, const int *list, void *out, int which) {
  WorkCounter wc = freshcounter();
  double *o = dbls(out);
  return getsaobj(model, first, count, list, which == SA_LOW ? o : nullptr, which == SA_UP ? o : nullptr, &wc);
}

// which is used as an index, so the values SA_LBLOW to SA_UBUP must follow the order of the
// outputs of getsabounds. SA_UBLOW is 2 and puts the caller's array in third place, with the other
// three null.
int sabounds(Model *model, int first, int count, const int *list, void *out, int which) {
  WorkCounter wc = freshcounter();
  double *o[4] = {nullptr, nullptr, nullptr, nullptr};
  o[which] = dbls(out);
  return getsabounds(model, first, count, list, o[0], o[1], o[2], o[3], &wc);
}

// Shares SA_LOW and SA_UP with saobj; these must not be mixed with the four bound values, which
// use 0 and 1 for the lower bound's range.
int sarhs(Model *model, int first, int count, const int *list, void *out, int which) {
  WorkCounter wc = freshcounter();
  double *o = dbls(out);
  return getsarhs(model, first, count, list, which == SA_LOW ? o : nullptr, which == SA_UP ? o : nullptr, &wc);
}

}  // namespace

int getsaobjlowattr(Model *model, int, int first, int count, const int *list, void *out) {
  return saobj(model, first, count, list, out, SA_LOW);
}
int getsaobjupattr(Model *model, int, int first, int count, const int *list, void *out) {
  return saobj(model, first, count, list, out, SA_UP);
}
int getsalblowattr(Model *model, int, int first, int count, const int *list, void *out) {
  return sabounds(model, first, count, list, out, SA_LBLOW);
}
int getsalbupattr(Model *model, int, int first, int count, const int *list, void *out) {
  return sabounds(model, first, count, list, out, SA_LBUP);
}
int getsaublowattr(Model *model, int, int first, int count, const int *list, void *out) {
  return sabounds(model, first, count, list, out, SA_UBLOW);
}
int getsaubupattr(Model *model, int, int first, int count, const int *list, void *out) {
  return sabounds(model, first, count, list, out, SA_UBUP);
}
int getsarhslowattr(Model *model, int, int first, int count, const int *list, void *out) {
  return sarhs(model, first, count, list, out, SA_LOW);
}
int getsarhsupattr(Model *model, int, int first, int count, const int *list, void *out) {
  return sarhs(model, first, count, list, out, SA_UP);
}

// ---- IIS and presolve ---------------------------------------------------

namespace {

// Position of a kind's first entry in the membership array and its count.
void iisblock(const ProblemData *pd, int kind, int64_t *base, int *total) {
  // The membership array holds variables, linear constraints, SOS, quadratic and general
  // constraints in this order. With 4 variables, 3 rows, 1 SOS and 2 quadratic constraints, the
  // SOS start at 7, the quadratic ones at 8 and the general ones at 10. The 64-bit copies keep the
  // sums from overflowing int.
  int64_t n = pd->numvars, m = pd->numconstrs, s = pd->numsos, q = pd->numqconstrs;
  switch (kind) {
    case ATTR_VAR: *base = 0, *total = pd->numvars; break;
    case ATTR_CONSTR: *base = n, *total = pd->numconstrs; break;
    case ATTR_SOS: *base = n + m, *total = pd->numsos; break;
    case ATTR_QCONSTR: *base = n + m + s, *total = pd->numqconstrs; break;
    // Any kind not named above is treated as a general constraint, so callers must pass one of the
    // five kinds.
    default: *base = n + m + s + q, *total = pd->numgenconstrs; break;
  }
}

// Reads need an infeasible model with a membership array.
int iisrecord(Model *model, const IisResult **iis) {
  *iis = nullptr;
  // Also guarantees the problem data that readiismembers uses without a test of its own.
  if (model->status != 3 || !model->pdata) return datanotavailable(model);
  int rc = getiisresult(model, iis);
  if (rc) return rc;
  if (!*iis || !(*iis)->members) return datanotavailable(model);
  return 0;
}

// bit matters for variables only; the getters of the other kinds pass 0.
int iismembers(Model *model, int kind, int bit, int first, int count, const int *list, void *out) {
  const IisResult *iis = nullptr;
  int rc = iisrecord(model, &iis);
  return rc ? rc : readiismembers(model, iis, kind, bit, first, count, list, ints(out));
}

}  // namespace

// Takes the IIS record as an argument and checks neither it nor the model's status, so the caller
// must supply a record with members. On an index out of range the elements before it are already
// written.
int readiismembers(Model *model, const IisResult *iis, int kind, int bit, int first, int count, const int *list,
                   int32_t *out) {
  int64_t base = 0;
  int total = 0;
  iisblock(model->pdata, kind, &base, &total);
  allof(total, first, count, list);
  for (int i = 0; i < count; i++) {
    int k = list ? list[i] : first + i;
    if (k < 0 || k >= total) return outofrange(model);
    int32_t v = iis->members[base + k];
    // A variable's entry combines two bits, 1 for its lower and 2 for its upper bound: the value 2
    // reads as 0 for the lower and 1 for the upper bound, and 3 as 1 for both. For other kinds any
    // nonzero value counts as membership.
    out[i] = (kind == ATTR_VAR ? (v & bit) : v) != 0 ? 1 : 0;
  }
  return 0;
}

// The 0 is stored first, so the output is defined even when there is no IIS to report on.
int getiisminimalattr(Model *model, int, int, int, const int *, void *out) {
  putint(out, 0);
  const IisResult *iis = nullptr;
  int rc = iisrecord(model, &iis);
  return rc ? rc : putint(out, iis->minimal);
}

int getiislbattr(Model *model, int, int first, int count, const int *list, void *out) {
  return iismembers(model, ATTR_VAR, 1, first, count, list, out);
}

int getiisubattr(Model *model, int, int first, int count, const int *list, void *out) {
  return iismembers(model, ATTR_VAR, 2, first, count, list, out);
}

int getiisconstrattr(Model *model, int, int first, int count, const int *list, void *out) {
  return iismembers(model, ATTR_CONSTR, 0, first, count, list, out);
}

// The model kind is tested before the IIS is looked up, so a model that is not a MIP gets the
// missing data error even for an empty range.
int getiissosattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!ismip(model)) return datanotavailable(model);
  return iismembers(model, ATTR_SOS, 0, first, count, list, out);
}

// Depends on isqcp, where the SOS and general constraint getters depend on ismip.
int getiisqconstrattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!isqcp(model)) return datanotavailable(model);
  return iismembers(model, ATTR_QCONSTR, 0, first, count, list, out);
}

int getiisgenconstrattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!ismip(model)) return datanotavailable(model);
  return iismembers(model, ATTR_GENCONSTR, 0, first, count, list, out);
}

// Needs the presolve record, not a solution; a negative count is turned into the full range before
// the presolve layer sees it.
int getvarprestatattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!model->presolverec) return datanotavailable(model);
  allof(numvars(model), first, count, list);
  return getvarprestat(model, first, count, list, ints(out));
}

int getprefixvalattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!model->presolverec) return datanotavailable(model);
  allof(numvars(model), first, count, list);
  return getprefixval(model, first, count, list, dbls(out));
}

}  // namespace tvk
