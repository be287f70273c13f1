// Update steps of the special constraint blocks: the SOS weight order, and
// the queued changes of quadratic constraints, bilinear constraints and
// cones.
//
// The growing steps make every array they need before they change any
// data, so an allocation failure leaves the blocks as they were (arrays
// may stay grown; the capacities only count what was fully made). The
// model update makes that room before its first change (the reserve
// functions), so the steps then allocate nothing.
#include <cstring>

#include "env/log.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/sos.h"
#include "model/updatesteps.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// ---- SOS weight order ----------------------------------------------------

bool monotone(const double *w, int k) {
  // Equal neighbours set neither flag, so weights such as 1, 1, 2 count as monotone, and so does a
  // set with fewer than three members.
  bool up = false, down = false;
  for (int t = 0; t + 1 < k; t++) {
    if (w[t + 1] > w[t]) up = true;
    if (w[t + 1] < w[t]) down = true;
  }
  return !(up && down);
}

// Builds the keys from the untouched weights and sorts them in decreasing order with pos carried
// along, so pos ends up holding each member's old position. Since w is only read, a second call
// with another raise starts afresh.
void sortbyweight(const double *w, int k, double *key, int *pos, double raise) {
  for (int t = 0; t < k; t++) {
    key[t] = w[t] + t * raise;
    pos[t] = t;
  }
  sortdblintdesc(k, key, pos);
}

bool hasequal(const double *key, int k) {
  for (int t = 0; t + 1 < k; t++)
    if (key[t] == key[t + 1]) return true;
  return false;
}

// Smallest gap between different neighbours of the sorted weights.
double smallestgap(const double *key, int k) {
  // The keys arrive in decreasing order, so no difference is negative. The start value also caps
  // the result: gaps of 1e10 or more are reported as 1e10.
  double g = 1e10;
  for (int t = 0; t + 1 < k; t++) {
    double d = key[t] - key[t + 1];
    if (key[t] != key[t + 1] && d < g) g = d;
  }
  return g;
}

// Orders one SOS; returns true when it had duplicate weights. Equal weights
// are told apart by a raise below half the smallest gap, growing with the
// position, so they end in decreasing order of position.
bool ordersos(int32_t *ind, double *w, int k, double *key, int *pos) {
  // A set already in increasing or decreasing order keeps its order, even with equal neighbours,
  // and is then not reported as having duplicates.
  if (k < 3 || monotone(w, k)) return false;
  sortbyweight(w, k, key, pos, 0.0);
  bool dup = hasequal(key, k);
  // Weights 1, 3, 1 sort to 3, 1, 1 with smallest gap 2, so the raise is 2 / 6. The keys become 1,
  // 3.33, 1.67 and the positions 1, 2, 0. The largest raise is (k - 1) / (2k) of the gap, so
  // different weights do not change places.
  if (dup) sortbyweight(w, k, key, pos, smallestgap(key, k) / (2.0 * k));
  permuteint(k, ind, pos);
  // The original weights are permuted, not the keys, so the raise does not reach the stored data.
  permutedbl(k, w, pos);
  return dup;
}

// ---- Growth helpers ------------------------------------------------------

// Grows a[0..oldn) to n entries when n > oldn, zero-filling the new part
// when asked; the array stays valid on failure.
template <class T> bool growto(Env *env, T **a, int64_t oldn, int64_t n, bool zero) {
  // Callers pass the recorded capacity as oldn, not the number of entries in use. Begin arrays
  // hold one entry more than the capacity, hence the + 1 on both lengths there.
  if (n <= oldn) return true;
  if (!envresize(env, a, static_cast<size_t>(n))) return false;
  if (zero) std::memset(*a + oldn, 0, sizeof(T) * static_cast<size_t>(n - oldn));
  return true;
}

// Grows an optional array; a null one stays null.
template <class T> bool growoptional(Env *env, T **a, int64_t oldn, int64_t n, bool zero) {
  return !*a || growto(env, a, oldn, n, zero);
}

void fillint(int32_t *a, int64_t from, int64_t to, int32_t v) {
  for (int64_t i = from; i < to; i++) a[i] = v;
}

bool anyname(char *const *names, int n) {
  for (int i = 0; names && i < n; i++)
    if (names[i]) return true;
  return false;
}

// ---- Quadratic constraints -----------------------------------------------

struct QcPlan {
  int q = 0;          // constraints now
  int nflag = 0;      // constraints covered by the change flags
  int kept = 0;       // constraints after the deletions
  int ndel = 0;
  bool iis = false;   // new IISQConstrForce values queued
  int32_t keptlin = 0, keptquad = 0;  // entries of the kept constraints
  int32_t *newiis = nullptr;          // made for the queued values
  char **newnames = nullptr;          // made for the queued names
};

// Constraints from nflag on lie past the change flags and count as kept.
bool qcdeleted(const PendingQConstrs *qc, const QcPlan &p, int i) {
  return i < p.nflag && (qc->chgflags[i] & 0x1);
}

// Without a begin array each constraint counts as empty, so planning also works before the array
// is made.
int32_t qclen(const int32_t *beg, int i) { return beg ? beg[i + 1] - beg[i] : 0; }

// Only counts, and changes neither the model nor the queue, so it can run once for the reservation
// and again for the update step itself.
void planqc(const ProblemData *pd, const PendingQConstrs *qc, QcPlan &p) {
  p.q = pd->numqconstrs;
  p.nflag = qc->chgflags ? (qc->chglen < p.q ? qc->chglen : p.q) : 0;
  for (int i = 0; i < p.q; i++) {
    if (qcdeleted(qc, p, i)) {
      p.ndel++;
      continue;
    }
    // Reached by kept constraints only: a force value queued for a constraint that is also deleted
    // does not ask for an array.
    if (i < p.nflag && (qc->chgflags[i] & 0x800)) p.iis = true;
    p.keptlin += qclen(pd->qclbeg, i);
    p.keptquad += qclen(pd->qcqbeg, i);
  }
  p.kept = p.q - p.ndel;
}

// Every array the additions need, at the new capacity.
int growqcarrays(Model *model, const PendingQConstrs *qc, QcPlan &p) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  // The deletions run before the additions, so room is needed for the kept constraints plus the
  // new ones. With 10 constraints at capacity 10, deleting 3 and adding 2 needs 9, and nothing
  // grows.
  int64_t cap = p.kept + qc->count, old = pd->qccap;
  // Deletions drop the force array, so a new one is only worth growing when there are none.
  bool keepiis = p.ndel == 0;
  if (cap > old) {
    // Names and tags are zero-filled so that unused slots read as absent; the other arrays are
    // written by appendqcs before the count covers them.
    bool ok = growoptional(env, &pd->qconstrtags, old, cap, true) &&
              growoptional(env, &pd->qconstrnames, old, cap, true) && growto(env, &pd->qclbeg, old + 1, cap + 1, false) &&
              growto(env, &pd->qcqbeg, old + 1, cap + 1, false) && growto(env, &pd->qcsense, old, cap, false) &&
              growto(env, &pd->qcrhs, old, cap, false) &&
              growoptional(env, &model->iisqconstrforce, old, cap, false) &&
              (!keepiis || growoptional(env, &p.newiis, old, cap, false));
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    // The model's array keeps the capacity's length even when the
    // deletions are about to drop it.
    if (model->iisqconstrforce) fillint(model->iisqconstrforce, old, cap, -1);
    if (p.newiis) fillint(p.newiis, old, cap, -1);
    // Set only after every array above has grown. After a failure the old capacity still holds for
    // all of them, and the next attempt grows them again from there.
    pd->qccap = static_cast<int32_t>(cap);
  }
  // The sums are formed in 64 bits. The linear and quadratic entries have capacities of their own,
  // so one pool can grow without the other.
  int64_t lin = int64_t{p.keptlin} + qc->lnnz, quad = int64_t{p.keptquad} + qc->qnnz;
  if (lin > pd->qclcap) {
    if (!growto(env, &pd->qclind, pd->qclcap, lin, false) || !growto(env, &pd->qclval, pd->qclcap, lin, false))
      return TVK_ERROR_OUT_OF_MEMORY;
    pd->qclcap = static_cast<int32_t>(lin);
  }
  if (quad > pd->qcqcap) {
    if (!growto(env, &pd->qcqrow, pd->qcqcap, quad, false) || !growto(env, &pd->qcqcol, pd->qcqcap, quad, false) ||
        !growto(env, &pd->qcqval, pd->qcqcap, quad, false))
      return TVK_ERROR_OUT_OF_MEMORY;
    pd->qcqcap = static_cast<int32_t>(quad);
  }
  // The new array stays in the plan until the caller installs it, so a failure leaves the model
  // without a name array, as before. It has the full capacity, and its null entries mean that
  // existing constraints have no name.
  if (!pd->qconstrnames && anyname(qc->names, qc->count)) {
    p.newnames = envzalloc<char *>(env, static_cast<size_t>(pd->qccap > 0 ? pd->qccap : 1));
    if (!p.newnames) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int prepareqc(Model *model, const PendingQConstrs *qc, QcPlan &p) {
  ProblemData *pd = model->pdata;
  // With deletions no array is made, because deleteqcs would free it again. The fill value -1
  // reads the same as having no array.
  if (p.iis && p.ndel == 0 && !model->iisqconstrforce) {
    int cap = pd->qccap > p.q ? pd->qccap : p.q;
    p.newiis = envalloc<int32_t>(model->env, static_cast<size_t>(cap > 0 ? cap : 1));
    if (!p.newiis) return TVK_ERROR_OUT_OF_MEMORY;
    fillint(p.newiis, 0, cap, -1);
  }
  return qc->count > 0 ? growqcarrays(model, qc, p) : 0;
}

// Uses the numbering from before the deletions, which is the one the change flags are indexed by,
// so it must run before deleteqcs.
void changeqcs(Model *model, const PendingQConstrs *qc, QcPlan &p) {
  ProblemData *pd = model->pdata;
  if (!qc->chgflags) return;
  strmapfree(model->env, &pd->qconstrnamemap);
  // Null when reserveqconstrchanges has already installed the array in the model; prepareqc then
  // found it there and made none.
  if (p.newiis) {
    model->iisqconstrforce = p.newiis;
    p.newiis = nullptr;
  }
  for (int i = 0; i < p.nflag; i++) {
    int32_t f = qc->chgflags[i];
    // Values are also written for constraints flagged as deleted; the compaction that follows
    // drops them.
    if (f & 0x2) pd->qcsense[i] = qc->newsense[i];
    if (f & 0x4) pd->qcrhs[i] = qc->newrhs[i];
    // The array can be missing here when deletions are queued, since none is made in that case.
    if ((f & 0x800) && model->iisqconstrforce) model->iisqconstrforce[i] = qc->newiisforce[i];
  }
  model->updatecost += p.q + pd->qcnumnz;
}

// Moves constraint i with both parts to position k.
void moveqc(ProblemData *pd, int i, int k, int32_t &lin, int32_t &quad) {
  // Needs k <= i and write positions not past the source entries, which holds as deleteqcs walks
  // upwards and only skips constraints. Entries can then be copied forward in place, and begin i +
  // 1 is still the old one when read.
  pd->qcsense[k] = pd->qcsense[i];
  pd->qcrhs[k] = pd->qcrhs[i];
  if (pd->qconstrnames) pd->qconstrnames[k] = pd->qconstrnames[i];
  if (pd->qconstrtags) pd->qconstrtags[k] = pd->qconstrtags[i];
  int32_t lb = pd->qclbeg[i], le = pd->qclbeg[i + 1], qb = pd->qcqbeg[i], qe = pd->qcqbeg[i + 1];
  pd->qclbeg[k] = lin;
  pd->qcqbeg[k] = quad;
  for (int32_t e = lb; e < le; e++, lin++) {
    pd->qclind[lin] = pd->qclind[e];
    pd->qclval[lin] = pd->qclval[e];
  }
  for (int32_t e = qb; e < qe; e++, quad++) {
    pd->qcqrow[quad] = pd->qcqrow[e];
    pd->qcqcol[quad] = pd->qcqcol[e];
    pd->qcqval[quad] = pd->qcqval[e];
  }
}

void deleteqcs(Model *model, const PendingQConstrs *qc, const QcPlan &p) {
  ProblemData *pd = model->pdata;
  if (p.ndel == 0) return;
  int k = 0;
  int32_t lin = 0, quad = 0;
  for (int i = 0; i < p.q; i++) {
    if (!qcdeleted(qc, p, i)) {
      moveqc(pd, i, k++, lin, quad);
      continue;
    }
    // These counters let the update decide when to compact the stored names and tags. A deletion
    // counts as a name change whenever the name array exists, but as a tag clear only if the
    // constraint had a tag.
    if (pd->qconstrnames) model->namechanges++;
    if (pd->qconstrtags && pd->qconstrtags[i]) model->tagclears++;
  }
  // The vacated slots still hold pointers that were moved to lower positions; clearing them keeps
  // each pointer in one place.
  for (int i = k; i < p.q; i++) {
    if (pd->qconstrnames) pd->qconstrnames[i] = nullptr;
    if (pd->qconstrtags) pd->qconstrtags[i] = nullptr;
  }
  pd->qclbeg[k] = lin;
  pd->qcqbeg[k] = quad;
  pd->numqconstrs = k;
  pd->qcnumnz = lin + quad;
  pd->quadclass = 0;
  // moveqc does not move the force values, so they would sit at the old indices; the whole array
  // goes instead.
  envfreep(model->env, &model->iisqconstrforce);
}

void appendqcs(Model *model, const PendingQConstrs *qc, QcPlan &p) {
  ProblemData *pd = model->pdata;
  // Read after deleteqcs, so the new constraints follow directly behind the kept ones.
  int a = qc->count, q = pd->numqconstrs;
  if (a <= 0) return;
  strmapfree(model->env, &pd->qconstrnamemap);
  if (p.newnames) {
    pd->qconstrnames = p.newnames;
    p.newnames = nullptr;
  }
  // With no constraints the begin arrays may have just been allocated, with nothing written in
  // them yet.
  if (q == 0) pd->qclbeg[0] = pd->qcqbeg[0] = 0;
  int32_t lin = pd->qclbeg[q], quad = pd->qcqbeg[q];
  // Runs up to and including a, to write the closing begin too. With lin 5, queued begins 0, 3 and
  // 4 queued entries, the stored begins become 5, 8, 9.
  for (int t = 0; t <= a; t++) {
    pd->qclbeg[q + t] = lin + (t < a ? qc->lbeg[t] : qc->lnnz);
    pd->qcqbeg[q + t] = quad + (t < a ? qc->qbeg[t] : qc->qnnz);
  }
  size_t ln = static_cast<size_t>(qc->lnnz), qn = static_cast<size_t>(qc->qnnz);
  // An empty part is skipped because its arrays may be null, which memcpy does not allow even for
  // zero bytes.
  if (ln) {
    std::memcpy(pd->qclind + lin, qc->lind, sizeof(int32_t) * ln);
    std::memcpy(pd->qclval + lin, qc->lval, sizeof(double) * ln);
  }
  if (qn) {
    std::memcpy(pd->qcqrow + quad, qc->qrow, sizeof(int32_t) * qn);
    std::memcpy(pd->qcqcol + quad, qc->qcol, sizeof(int32_t) * qn);
    std::memcpy(pd->qcqval + quad, qc->qval, sizeof(double) * qn);
  }
  std::memcpy(pd->qcsense + q, qc->sense, static_cast<size_t>(a));
  std::memcpy(pd->qcrhs + q, qc->rhs, sizeof(double) * static_cast<size_t>(a));
  for (int t = 0; pd->qconstrnames && t < a; t++) pd->qconstrnames[q + t] = qc->names ? qc->names[t] : nullptr;
  for (int t = 0; pd->qconstrtags && t < a; t++) pd->qconstrtags[q + t] = nullptr;
  pd->numqconstrs = q + a;
  pd->qcnumnz = lin + qc->lnnz + quad + qc->qnnz;
  pd->quadclass = 0;
}

int applyqc(Model *model, const PendingQConstrs *qc) {
  QcPlan p;
  planqc(model->pdata, qc, p);
  int rc = prepareqc(model, qc, p);
  // Nothing has been changed up to here, and the three steps below cannot fail. Their order
  // matters: changes use the old numbering, and additions rely on the room the deletions free.
  if (!rc) {
    changeqcs(model, qc, p);
    deleteqcs(model, qc, p);
    appendqcs(model, qc, p);
  }
  // Whatever the steps installed was set to null in the plan, so this releases only arrays left
  // over after a failure.
  envfreep(model->env, &p.newiis);
  envfreep(model->env, &p.newnames);
  return rc;
}

// ---- Bilinear constraints ------------------------------------------------

int growbilinear(Env *env, ProblemData *pd, const PendingBilinear *qb, char ***newnames) {
  int64_t b = pd->numbilinear, cap = b + qb->count, old = pd->bilincap;
  if (cap > old) {
    bool ok = growto(env, &pd->bilinbeg, old + 1, cap + 1, false) && growto(env, &pd->bilinvar1, old, cap, false) &&
              growto(env, &pd->bilinvar2, old, cap, false) && growto(env, &pd->bilincoef, old, cap, false) &&
              growto(env, &pd->bilinsense, old, cap, false) && growto(env, &pd->bilinrhs, old, cap, false) &&
              growoptional(env, &pd->bilinnames, old, cap, true);
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    pd->bilincap = static_cast<int32_t>(cap);
  }
  // The closing begin is read only if there are constraints; otherwise the begin array may be
  // fresh and unwritten. The queue keeps its own closing begin at index count.
  int64_t entries = int64_t{b > 0 ? pd->bilinbeg[b] : 0} + qb->beg[qb->count];
  if (entries > pd->bilinentrycap) {
    if (!growto(env, &pd->bilinind, pd->bilinentrycap, entries, false) ||
        !growto(env, &pd->bilinval, pd->bilinentrycap, entries, false))
      return TVK_ERROR_OUT_OF_MEMORY;
    pd->bilinentrycap = static_cast<int32_t>(entries);
  }
  if (!pd->bilinnames && anyname(qb->names, qb->count)) {
    *newnames = envzalloc<char *>(env, static_cast<size_t>(pd->bilincap > 0 ? pd->bilincap : 1));
    if (!*newnames) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Takes over newnames and expects the room made by growbilinear. It cannot fail.
void appendbilinear(ProblemData *pd, const PendingBilinear *qb, char **newnames) {
  int b = pd->numbilinear, a = qb->count;
  if (newnames) pd->bilinnames = newnames;
  if (b == 0) pd->bilinbeg[0] = 0;
  int32_t base = pd->bilinbeg[b];
  // Starts at 1 because begin b is already there as the end of the last constraint. With base 6
  // and queued begins 0, 2, 5 the new begins are 8 and 11.
  for (int t = 1; t <= a; t++) pd->bilinbeg[b + t] = base + qb->beg[t];
  size_t n = static_cast<size_t>(qb->beg[a]);
  if (n) {
    std::memcpy(pd->bilinind + base, qb->ind, sizeof(int32_t) * n);
    std::memcpy(pd->bilinval + base, qb->val, sizeof(double) * n);
  }
  size_t na = static_cast<size_t>(a);
  std::memcpy(pd->bilinvar1 + b, qb->var1, sizeof(int32_t) * na);
  std::memcpy(pd->bilinvar2 + b, qb->var2, sizeof(int32_t) * na);
  std::memcpy(pd->bilincoef + b, qb->coef, sizeof(double) * na);
  std::memcpy(pd->bilinsense + b, qb->sense, na);
  std::memcpy(pd->bilinrhs + b, qb->rhs, sizeof(double) * na);
  for (int t = 0; pd->bilinnames && t < a; t++) pd->bilinnames[b + t] = qb->names ? qb->names[t] : nullptr;
  pd->numbilinear = b + a;
}

// ---- Cones ---------------------------------------------------------------

struct ConePlan {
  int c = 0, kept = 0;
  int32_t keptmembers = 0;
};

bool conedeleted(const PendingCones *qc, int i) { return qc->delmarks && qc->delmarks[i]; }

void plancones(const ProblemData *pd, const PendingCones *qc, ConePlan &p) {
  p.c = pd->numcones;
  for (int i = 0; i < p.c; i++) {
    if (conedeleted(qc, i)) continue;
    p.kept++;
    p.keptmembers += pd->conebeg[i + 1] - pd->conebeg[i];
  }
}

int growcones(Env *env, ProblemData *pd, const PendingCones *qc, const ConePlan &p) {
  // Deletions alone need no room, as the cones are compacted in place.
  if (qc->count <= 0) return 0;
  int64_t cap = int64_t{p.kept} + qc->count;
  if (cap > pd->conecap) {
    if (!growto(env, &pd->conebeg, int64_t{pd->conecap} + 1, cap + 1, false)) return TVK_ERROR_OUT_OF_MEMORY;
    pd->conecap = static_cast<int32_t>(cap);
  }
  int64_t members = int64_t{p.keptmembers} + qc->nmembers;
  if (members > pd->conememcap) {
    if (!growto(env, &pd->coneind, pd->conememcap, members, false)) return TVK_ERROR_OUT_OF_MEMORY;
    pd->conememcap = static_cast<int32_t>(members);
  }
  return 0;
}

void deletecones(ProblemData *pd, const PendingCones *qc, const ConePlan &p) {
  if (!qc->delmarks || p.kept == p.c) return;
  int k = 0;
  int32_t m = 0;
  for (int i = 0; i < p.c; i++) {
    int32_t b = pd->conebeg[i], e = pd->conebeg[i + 1];
    if (conedeleted(qc, i)) continue;
    pd->conebeg[k++] = m;
    for (int32_t t = b; t < e; t++) pd->coneind[m++] = pd->coneind[t];
  }
  pd->conebeg[k] = m;
  pd->numcones = k;
}

void appendcones(ProblemData *pd, const PendingCones *qc) {
  int c = pd->numcones, a = qc->count;
  if (a <= 0) return;
  if (c == 0) pd->conebeg[0] = 0;
  int32_t base = pd->conebeg[c];
  // The closing begin comes from nmembers, so the queue needs no begin at index count. Its first
  // begin is taken as 0 and not read.
  for (int t = 1; t <= a; t++) pd->conebeg[c + t] = base + (t < a ? qc->beg[t] : qc->nmembers);
  if (qc->nmembers > 0)
    std::memcpy(pd->coneind + base, qc->members, sizeof(int32_t) * static_cast<size_t>(qc->nmembers));
  pd->numcones = c + a;
}

}  // namespace

// An empty room has length 0, so the buffers are allocated for this call when some SOS has three
// or more members.
int checksosweights(Model *model) {
  SosRoom room;
  return checksosweights(model, &room);
}

int checksosweights(Model *model, SosRoom *room) {
  ProblemData *pd = model->pdata;
  int maxlen = 0;
  for (int s = 0; s < pd->numsos; s++) {
    int k = pd->sosbeg[s + 1] - pd->sosbeg[s];
    if (k > maxlen) maxlen = k;
  }
  bool dup = false;
  if (maxlen >= 3) {
    Env *env = model->env;
    bool own = maxlen > room->len;
    double *key = own ? envalloc<double>(env, static_cast<size_t>(maxlen)) : room->key;
    int *pos = own ? envalloc<int>(env, static_cast<size_t>(maxlen)) : room->pos;
    // The guards get only buffers allocated here; those of the room stay with its owner.
    EnvGuard gk(env, own ? key : nullptr), gp(env, own ? pos : nullptr);
    if (!key || !pos) return TVK_ERROR_OUT_OF_MEMORY;
    for (int s = 0; s < pd->numsos; s++) {
      int b = pd->sosbeg[s];
      // The |= makes ordersos run for every SOS; a short-circuiting || would stop ordering after
      // the first duplicate.
      dup |= ordersos(pd->sosind + b, pd->soswt + b, pd->sosbeg[s + 1] - b, key, pos);
    }
  }
  if (dup) logprintf(model->env, "Warning: model has duplicate SOS weights (could lead to inconsistent results)\n");
  // Lets the next update skip the check. It is not reached when memory runs out, so the check is
  // then tried again.
  pd->sosweightschecked = 1;
  return 0;
}

// The steps below make their room first; made here before the update
// changes anything, the steps then find it and allocate nothing. Arrays
// made for values or names read like their absence (-1, no name).
int reserveqconstrchanges(Model *model) {
  const PendingChanges *pc = model->pending;
  if (!pc || !pc->qconstrs) return 0;
  QcPlan p;
  planqc(model->pdata, pc->qconstrs, p);
  int rc = prepareqc(model, pc->qconstrs, p);
  // Installing the array now means that the later applyqconstrchanges finds it and makes none. If
  // the update fails before its structural steps begin, putback in update.cpp removes it.
  if (!rc && p.newiis) {
    model->iisqconstrforce = p.newiis;
    p.newiis = nullptr;
  }
  if (!rc && p.newnames) {
    model->pdata->qconstrnames = p.newnames;
    p.newnames = nullptr;
  }
  envfreep(model->env, &p.newiis);
  envfreep(model->env, &p.newnames);
  return rc;
}

int reservebilinear(Model *model) {
  const PendingChanges *pc = model->pending;
  if (!pc || !pc->bilinear || pc->bilinear->count <= 0) return 0;
  char **newnames = nullptr;
  int rc = growbilinear(model->env, model->pdata, pc->bilinear, &newnames);
  if (!rc && newnames)
    model->pdata->bilinnames = newnames;
  else
    envfree(model->env, newnames);
  return rc;
}

int reservecones(Model *model) {
  const PendingChanges *pc = model->pending;
  if (!pc || !pc->cones) return 0;
  ConePlan p;
  plancones(model->pdata, pc->cones, p);
  // Only capacities grow here; applyconechanges plans again and then finds the room.
  return growcones(model->env, model->pdata, pc->cones, p);
}

int applyqconstrchanges(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !pc->qconstrs) return 0;
  int rc = applyqc(model, pc->qconstrs);
  // The queued record is freed on failure too, so the same changes are not applied twice.
  freependingqconstrs(model->env, &pc->qconstrs);
  return rc;
}

int appendqueuedbilinear(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !pc->bilinear) return 0;
  int rc = 0;
  const PendingBilinear *qb = pc->bilinear;
  if (qb->count > 0) {
    char **newnames = nullptr;
    rc = growbilinear(model->env, model->pdata, qb, &newnames);
    if (!rc)
      appendbilinear(model->pdata, qb, newnames);
    else
      envfree(model->env, newnames);
  }
  freependingbilinear(model->env, &pc->bilinear);
  return rc;
}

int applyconechanges(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !pc->cones) return 0;
  ProblemData *pd = model->pdata;
  const PendingCones *qc = pc->cones;
  ConePlan p;
  plancones(pd, qc, p);
  int rc = growcones(model->env, pd, qc, p);
  if (!rc) {
    // The deletions must come first: the room was sized for the kept cones plus the new ones, and
    // appending behind the old ones could run past it.
    deletecones(pd, qc, p);
    appendcones(pd, qc);
  }
  freependingcones(model->env, &pc->cones);
  return rc;
}

}  // namespace tvk
