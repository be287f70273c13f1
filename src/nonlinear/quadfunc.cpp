// Quadratic function objects: a dense linear part with a list of the used
// slots, and a hashed table of column-pair terms.
#include "nonlinear/quadfunc.h"

#include <algorithm>

#include "env/errors.h"
#include "env/log.h"
#include "lp/lp.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Capacities are computed in 64 bits and stop here, so the casts back to int32_t when a capacity
// is stored cannot overflow.
constexpr int64_t SIZE_LIMIT = 2000000000;

void charge(double *work, double units, double w) {
  if (work) *work += units * w;
}

// Unsigned arithmetic lets large columns wrap without signed overflow. Different pairs can share a
// hash: (0, 65536) and (1, 1) both give 65536, so termequal has to compare both columns.
int termhash(void *data, int item, const void *) {
  const QuadFunc *qf = static_cast<const QuadFunc *>(data);
  uint32_t h = static_cast<uint32_t>(qf->first[item]) * 65535u + static_cast<uint32_t>(qf->second[item]);
  return static_cast<int>(h);
}

// Returns 0 for equal terms and 1 for different ones, in the manner of a three-way compare.
int termequal(void *data, int stored, int item, const void *) {
  const QuadFunc *qf = static_cast<const QuadFunc *>(data);
  return !(qf->first[stored] == qf->first[item] && qf->second[stored] == qf->second[item]);
}

// The callbacks get qf itself and read first and second through it on each call, so those arrays
// may move when they grow while the table stays valid.
int newtermtable(Env *env, QuadFunc *qf) {
  return hashtablenew(env, &qf->terms, 1024, nextprime(qf->termcap), qf, termhash, termequal);
}

// The next capacity of a growing array, 0 when it cannot grow.
int64_t grown(int64_t cap, double factor) {
  if (cap > SIZE_LIMIT - 1) return 0;
  // The + 1 makes small capacities grow: 1 with factor 1.5 becomes 2, where plain truncation would
  // stay at 1.
  int64_t c = static_cast<int64_t>(factor * static_cast<double>(cap) + 1);
  return c >= SIZE_LIMIT ? SIZE_LIMIT : c;
}

// Grows all arrays to c entries or none of them.
template <class T> bool resizeall(Env *env, size_t c, T **a) { return envresize(env, a, c); }

}  // namespace

int createquadfunc(Env *env, QuadFunc **out, int termcap, int lincap, int ncols, double *work, double w) {
  QuadFunc *qf = envzalloc<QuadFunc>(env, 1);
  if (!qf) return TVK_ERROR_OUT_OF_MEMORY;
  qf->ncols = ncols;
  qf->lincap = std::max(lincap, 1);
  qf->termcap = std::max(termcap, 128);
  // Unlike the lists, lin never grows, so each column passed in later must lie in 0..ncols-1.
  qf->lin = envalloc<double>(env, static_cast<size_t>(std::max(ncols, 1)));
  qf->linlist = envalloc<int32_t>(env, static_cast<size_t>(qf->lincap));
  qf->first = envalloc<int32_t>(env, static_cast<size_t>(qf->termcap));
  qf->second = envalloc<int32_t>(env, static_cast<size_t>(qf->termcap));
  qf->coef = envalloc<double>(env, static_cast<size_t>(qf->termcap));
  if (!qf->lin || !qf->linlist || !qf->first || !qf->second || !qf->coef || newtermtable(env, qf)) {
    freequadfunc(env, &qf);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(qf->lin, qf->lin + ncols, QUADFUNC_UNUSED);
  charge(work, ncols, w);
  *out = qf;
  return 0;
}

void freequadfunc(Env *env, QuadFunc **qf) {
  if (!qf || !*qf) return;
  QuadFunc *q = *qf;
  envfreearray(env, q->lin);
  envfreearray(env, q->linlist);
  envfreearray(env, q->first);
  envfreearray(env, q->second);
  envfreearray(env, q->coef);
  hashtablefree(env, &q->terms);
  envfreearray(env, q);
  *qf = nullptr;
}

int clearquadfunc(Env *env, QuadFunc *qf, double *work, double w) {
  // Only listed slots can differ from the unused mark, so resetting them restores all of lin. This
  // must come before nlin is zeroed.
  for (int k = 0; k < qf->nlin; ++k) qf->lin[qf->linlist[k]] = QUADFUNC_UNUSED;
  charge(work, 2.0 * qf->nlin, w);
  qf->nlin = 0;
  qf->nterms = 0;
  // The table's entries are indices of the terms just dropped, so it is replaced by an empty one
  // sized for the current termcap.
  hashtablefree(env, &qf->terms);
  if (newtermtable(env, qf)) return TVK_ERROR_OUT_OF_MEMORY;
  qf->constant = 0;
  return 0;
}

int addquadfunclin(Env *env, QuadFunc *qf, int j, double c) {
  // The list grows when full even if j is in use already.
  if (qf->nlin >= qf->lincap) {
    int64_t cap = grown(qf->lincap, 1.5);
    if (cap == 0 || !resizeall(env, static_cast<size_t>(cap), &qf->linlist)) return TVK_ERROR_OUT_OF_MEMORY;
    qf->lincap = static_cast<int32_t>(cap);
  }
  // The mark decides whether j is listed, not a zero test: adding 3 and then -3 leaves a
  // coefficient of 0 and j stays in linlist once.
  if (qf->lin[j] == QUADFUNC_UNUSED) {
    qf->linlist[qf->nlin++] = j;
    qf->lin[j] = c;
  } else {
    qf->lin[j] += c;
  }
  return 0;
}

// After a failure the entries before the failing one remain added.
int addquadfunclins(Env *env, QuadFunc *qf, const int *cols, const double *coefs, int k, double *work, double w) {
  charge(work, k, w);
  for (int t = 0; t < k; ++t)
    if (int rc = addquadfunclin(env, qf, cols[t], coefs[t])) return rc;
  return 0;
}

int addquadfuncterm(Env *env, QuadFunc *qf, int i, int j, double a) {
  if (qf->nterms >= qf->termcap) {
    int64_t cap = grown(qf->termcap, 1.2);
    if (cap == 0) return TVK_ERROR_OUT_OF_MEMORY;
    // Each array keeps its old block when its own growth fails; the
    // capacity moves only once all three have grown.
    size_t c = static_cast<size_t>(cap);
    if (!resizeall(env, c, &qf->first) || !resizeall(env, c, &qf->second) || !resizeall(env, c, &qf->coef))
      return TVK_ERROR_OUT_OF_MEMORY;
    qf->termcap = static_cast<int32_t>(cap);
  }
  // The candidate is written into the free slot at nterms, because the table looks up by term
  // index. This is why room is ensured first, even if the term turns out to exist.
  int k = qf->nterms;
  // Ordering the columns makes (5, 2) and (2, 5) the same term.
  qf->first[k] = std::min(i, j);
  qf->second[k] = std::max(i, j);
  int found = hashtablefind(qf->terms, k, nullptr);
  if (found != HASH_NOTFOUND) {
    // nterms stays put, so the candidate slot is simply overwritten by the next call.
    qf->coef[found] += a;
    return 0;
  }
  // The term is counted only after the insert succeeds, so a failure leaves nterms unchanged.
  if (hashtableinsert(env, qf->terms, k)) return TVK_ERROR_OUT_OF_MEMORY;
  qf->coef[k] = a;
  qf->nterms++;
  return 0;
}

// Merges term by term, so a failure part way leaves qf with what was added so far.
int addquadfunc(Env *env, QuadFunc *qf, const QuadFunc *other, double *work, double w) {
  charge(work, other->nlin + other->nterms, w);
  for (int k = 0; k < other->nlin; ++k) {
    int j = other->linlist[k];
    if (int rc = addquadfunclin(env, qf, j, other->lin[j])) return rc;
  }
  qf->constant += other->constant;
  for (int k = 0; k < other->nterms; ++k)
    if (int rc = addquadfuncterm(env, qf, other->first[k], other->second[k], other->coef[k])) return rc;
  return 0;
}

int scalequadfunc(Env *env, QuadFunc *qf, double s, double *work, double w) {
  // Clearing empties the lists, whereas multiplying by 0 would keep every entry with a zero
  // coefficient.
  if (s == 0) return clearquadfunc(env, qf, work, w);
  for (int k = 0; k < qf->nlin; ++k) qf->lin[qf->linlist[k]] *= s;
  // The table is keyed by columns alone, so scaling needs no rehash.
  for (int k = 0; k < qf->nterms; ++k) qf->coef[k] *= s;
  qf->constant *= s;
  charge(work, qf->nlin + qf->nterms, w);
  return 0;
}

// Here k is a position in linlist, from 0 to nlin-1, not a column; positions follow first use.
void getquadfunclin(const QuadFunc *qf, int k, int *col, double *coef) {
  *col = qf->linlist[k];
  *coef = qf->lin[*col];
}

// The columns come back with *i <= *j, whatever order they were added in.
void getquadfuncterm(const QuadFunc *qf, int k, int *i, int *j, double *coef) {
  *i = qf->first[k];
  *j = qf->second[k];
  *coef = qf->coef[k];
}

int quadfuncnumlin(const QuadFunc *qf) { return qf->nlin; }
int quadfuncnumterms(const QuadFunc *qf) { return qf->nterms; }
int quadfuncnumterms2(const QuadFunc *qf) { return qf->nterms; }
double quadfuncconstant(const QuadFunc *qf) { return qf->constant; }
void setquadfuncconstant(QuadFunc *qf, double value) { qf->constant = value; }

// Prints one line, such as "+2 x0 +1 x0 x3  -4" for 2 x0 + x0 x3 - 4.
void printquadfunc(Env *env, const QuadFunc *qf) {
  for (int k = 0; k < qf->nlin; ++k) logprintf(env, "%+g x%i ", qf->lin[qf->linlist[k]], qf->linlist[k]);
  for (int k = 0; k < qf->nterms; ++k) logprintf(env, "%+g x%i x%i ", qf->coef[k], qf->first[k], qf->second[k]);
  logprintf(env, " %+g\n", qf->constant);
}

}  // namespace tvk
