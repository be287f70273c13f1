// The clique table of a MIP working record: set-packing constraints over
// binary literals (column j or its complement ~j), stored once each, with
// per-literal lists, the queries on them, and the extraction from rows.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/errors.h"
#include "env/miprows.h"
#include "lp/lp.h"
#include "mip/mipwork.h"
#include "mip/varsubst.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// A literal below zero is the complement of column ~lit, so column 3 is 3 and its complement is
// -4, since ~(-4) is 3. Column 0 has the distinct complement -1, which plain negation could not
// give.
int litcount(const CliqueTable *t, int lit) { return lit >= 0 ? t->cntpos[lit] : t->cntneg[~lit]; }
int lithead(const CliqueTable *t, int lit) { return lit >= 0 ? t->headpos[lit] : t->headneg[~lit]; }

// The hash table stores clique numbers, not literals, so both callbacks read the literals through
// start and lits. A candidate must therefore be written into the table's arrays before it is
// looked up.
int hashfn(void *data, int item, const void *) { return cliquehash(static_cast<CliqueTable *>(data), item); }
int equalfn(void *data, int stored, int item, const void *) {
  return cliquediffer(static_cast<CliqueTable *>(data), stored, item);
}

}  // namespace

void freecliquetable(Env *env, CliqueTable **table) {
  CliqueTable *t = *table;
  if (!t) return;
  for (int32_t **a : {&t->start, &t->headpos, &t->headneg, &t->clique, &t->next, &t->lits, &t->cntpos, &t->cntneg,
                      &t->marks})
    envfreep(env, a);
  hashtablefree(env, &t->hash);
  envfree(env, t);
  *table = nullptr;
}

// The struct starts zeroed, so a failure halfway can hand it to freecliquetable with some arrays
// still null. The output pointer stays null unless the whole table was built.
int newcliquetable(CliqueTable **table, MipWork *mip, int count, int64_t capacity) {
  *table = nullptr;
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars, m = mip->model->pdata->numconstrs;
  CliqueTable *t = envzalloc<CliqueTable>(env, 1);
  if (!t) return 10001;
  t->owner = mip;
  t->n = n;
  int64_t limit = capacity;
  // The product is formed in 64 bits and clamped to 2000000000 before it is narrowed to the 32-bit
  // limit.
  if (mip->levels[LVL_CLIQUE] == 2) limit *= 1000;
  t->limit = static_cast<int32_t>(std::min<int64_t>(limit, 2000000000));
  t->cap = t->entrycap = std::max(count, 16);
  size_t cs = static_cast<size_t>(t->cap) + 1, es = static_cast<size_t>(t->entrycap), ns = static_cast<size_t>(n) + 1;
  t->start = envzalloc<int32_t>(env, cs);
  t->marks = envzalloc<int32_t>(env, cs);
  t->clique = envalloc<int32_t>(env, es);
  t->next = envalloc<int32_t>(env, es);
  t->lits = envalloc<int32_t>(env, es);
  t->headpos = envalloc<int32_t>(env, ns);
  t->headneg = envalloc<int32_t>(env, ns);
  t->cntpos = envzalloc<int32_t>(env, ns);
  t->cntneg = envzalloc<int32_t>(env, ns);
  if (!t->start || !t->marks || !t->clique || !t->next || !t->lits || !t->headpos || !t->headneg || !t->cntpos ||
      !t->cntneg || hashtablenew(env, &t->hash, 1024, nextprime(m + 1024), t, hashfn, equalfn)) {
    freecliquetable(env, &t);
    return 10001;
  }
  // -1 ends a literal's list; 0 would not do, because entry 0 is a valid position.
  std::fill(t->headpos, t->headpos + ns, -1);
  std::fill(t->headneg, t->headneg + ns, -1);
  *table = t;
  return 0;
}

// Returns 1 at the soft limit and 2 at the hard one, which is four times higher. With a limit of
// 1000, 1000 entries give 1 and 4000 give 2. extractcliques and extractrowcliques stop on 2, while
// the soft limit ends the additions within a row.
int cliquetablefull(const CliqueTable *t) {
  if (t->entries > 1999999999 || t->entries / 4 >= t->limit) return 2;
  return t->entries >= t->limit ? 1 : 0;
}

// The result depends on the order of the literals, so equal sets hash alike only because addclique
// sorts them first. Unsigned arithmetic lets the product wrap without undefined behaviour.
int cliquehash(const CliqueTable *t, int k) {
  uint32_t h = 0;
  for (int u = t->start[k]; u < t->start[k + 1]; u++) h = h * 31u + static_cast<uint32_t>(t->lits[u]);
  return static_cast<int>(h);
}

int cliquediffer(const CliqueTable *t, int a, int b) {
  int la = t->start[a + 1] - t->start[a], lb = t->start[b + 1] - t->start[b];
  if (la != lb) return 1;
  for (int u = 0; u < la; u++)
    if (t->lits[t->start[a] + u] != t->lits[t->start[b] + u]) return 1;
  return 0;
}

// Literals x and y are known to exclude each other, so x + y <= 1. A stored clique holding both
// complements gives (1 - x) + (1 - y) <= 1, hence x + y = 1, and one column can be written through
// the other. Two plain columns give x = 1 - y (scale -1, offset 1); a plain and a complemented one
// give x = y (scale 1, offset 0).
int findcliquesubst(CliqueTable *t, int x, int y, int *column, double *scale, int *other, double *offset) {
  int xc = ~x, yc = ~y;
  // The shorter list is the one marked, because it is walked twice, once to set and once to clear.
  int chosen = litcount(t, xc) <= litcount(t, yc) ? xc : yc, rest = chosen == xc ? yc : xc;
  for (int e = lithead(t, chosen); e >= 0; e = t->next[e]) {
    int q = t->clique[e];
    if (t->start[q + 1] - t->start[q] >= 2) t->marks[q] = 1;
  }
  bool found = false;
  for (int e = lithead(t, rest); e >= 0 && !found; e = t->next[e]) found = t->marks[t->clique[e]] != 0;
  // marks is shared scratch that must read 0 between calls, so it is cleared before either return.
  for (int e = lithead(t, chosen); e >= 0; e = t->next[e]) t->marks[t->clique[e]] = 0;
  if (!found) return 0;
  bool xpos = x >= 0, ypos = y >= 0;
  *column = xpos ? x : ~x;
  *other = ypos ? y : ~y;
  *scale = xpos == ypos ? -1.0 : 1.0;
  *offset = xpos == ypos ? 1.0 : 0.0;
  return 1;
}

// Stores the set once, in sorted order, and links each literal into its list. Fewer than two
// literals exclude nothing and are dropped. A pair is first tested for a substitution, before it
// is stored and even if it turns out to be a duplicate.
int addclique(Env *env, CliqueTable *t, MipWork *mip, int count, const int32_t *lits, int substflag) {
  if (count < 2) return 0;
  if (substflag && count == 2) {
    int col, other;
    double scale, offset;
    if (findcliquesubst(t, lits[0], lits[1], &col, &scale, &other, &offset))
      if (int rc = addvarsubst(mip, col, scale, other, offset)) return rc;
  }
  if (t->count + 1 >= t->cap) {
    int nc = static_cast<int>(t->cap * 1.2 + 100);
    if (!envresize(env, &t->start, static_cast<size_t>(nc) + 1) || !envresize(env, &t->marks, static_cast<size_t>(nc) + 1))
      return 10001;
    // Only the new tail of marks needs zeroing; the old part is already zero by the rule
    // findcliquesubst keeps.
    std::fill(t->marks + t->cap + 1, t->marks + nc + 1, 0);
    t->cap = nc;
  }
  if (t->entries + count > t->entrycap) {
    int ne = std::max(t->entries + count, static_cast<int>(t->entrycap * 1.2 + 100));
    size_t s = static_cast<size_t>(ne);
    if (!envresize(env, &t->lits, s) || !envresize(env, &t->clique, s) || !envresize(env, &t->next, s)) return 10001;
    t->entrycap = ne;
  }
  // The candidate is written behind the last clique without raising the counts. If it is a
  // duplicate, the early return leaves count and entries as they were, and the next candidate
  // overwrites it.
  int k = t->count, b = t->entries;
  std::copy(lits, lits + count, t->lits + b);
  std::sort(t->lits + b, t->lits + b + count);
  t->start[k] = b;
  t->start[k + 1] = b + count;
  if (hashtablefind(t->hash, k, nullptr) != HASH_NOTFOUND) return 0;
  if (hashtableinsert(env, t->hash, k)) return 10001;
  for (int u = b; u < b + count; u++) {
    int lit = t->lits[u];
    int32_t &head = lit >= 0 ? t->headpos[lit] : t->headneg[~lit];
    // New entries go to the front and clique numbers grow, so every literal's list runs in
    // descending clique order. incommonclique depends on this.
    t->next[u] = head;
    head = u;
    t->clique[u] = k;
    (lit >= 0 ? t->cntpos[lit] : t->cntneg[~lit])++;
  }
  t->count++;
  t->entries += count;
  return 0;
}

// Merges two lists that descend by clique number: the side with the larger number steps on, since
// the other list can no longer contain it. Lists 9, 5, 2 and 7, 5 meet at 5 after two steps.
// Returns the clique number or -1.
int incommonclique(const CliqueTable *t, int a, int b, double *work) {
  int ea = lithead(t, a), eb = lithead(t, b);
  double steps = 0;
  int found = -1;
  while (ea >= 0 && eb >= 0) {
    steps++;
    int qa = t->clique[ea], qb = t->clique[eb];
    if (qa == qb) {
      found = qa;
      break;
    }
    if (qa > qb) ea = t->next[ea];
    else eb = t->next[eb];
  }
  if (work) *work += 2 + 2 * steps;
  return found;
}

void getcliquecounts(const CliqueTable *t, int column, int *pos, int *neg) {
  *pos = t->cntpos[column];
  *neg = t->cntneg[column];
}

// Writes mark for cliques holding the plain column and -mark for those holding its complement, so
// mark must not be 0. A clique with both ends up with -mark, because the complement is written
// second.
void markvarcliques(const CliqueTable *t, int column, int mark, int positive, int complemented, int32_t *marks,
                    double *work) {
  double steps = 0;
  if (positive)
    for (int e = t->headpos[column]; e >= 0; e = t->next[e], steps++) marks[t->clique[e]] = mark;
  if (complemented)
    for (int e = t->headneg[column]; e >= 0; e = t->next[e], steps++) marks[t->clique[e]] = -mark;
  if (work) *work += 3 * steps;
}

// Looks up another column against the marks left by markvarcliques and stops at the first hit.
// polarity tells the sign of the mark found (1 for negative), side which literal of this column
// met it (1 for the complement); both stay -1 without a hit.
int findmarkedclique(const CliqueTable *t, const int32_t *marks, int column, int positive, int complemented,
                     int *polarity, int *side, double *work) {
  double steps = 0;
  int found = 0;
  *polarity = *side = -1;
  for (int s = 0; s < 2 && !found; s++) {
    if (!(s == 0 ? positive : complemented)) continue;
    for (int e = s == 0 ? t->headpos[column] : t->headneg[column]; e >= 0; e = t->next[e]) {
      steps++;
      int mk = marks[t->clique[e]];
      if (mk != 0) {
        *polarity = mk < 0 ? 1 : 0;
        *side = s;
        found = 1;
        break;
      }
    }
  }
  if (work) *work += 3 * steps;
  return found;
}

// Appends to list from *count onwards, so several calls can accumulate. colmarks keeps the first
// way a neighbour was reached: 1 or 2 for a plain or complemented neighbour of the plain column, 3
// or 4 for the complement's side. A column with a nonzero mark is not listed again.
void collectcliquenbrs(const CliqueTable *t, int column, int positive, int complemented, int *count,
                       int32_t *list, int32_t *colmarks, double *work) {
  double w = 0;
  for (int s = 0; s < 2; s++) {
    if (!(s == 0 ? positive : complemented)) continue;
    for (int e = s == 0 ? t->headpos[column] : t->headneg[column]; e >= 0; e = t->next[e]) {
      int q = t->clique[e];
      w += 3 + 2.0 * (t->start[q + 1] - t->start[q]);
      for (int u = t->start[q]; u < t->start[q + 1]; u++) {
        int lit = t->lits[u], k = lit < 0 ? ~lit : lit;
        if (k == column || colmarks[k] != 0) continue;
        colmarks[k] = (lit >= 0 ? 1 : 2) + 2 * s;
        list[(*count)++] = k;
      }
    }
  }
  if (work) *work += w;
}

// Expects the binaries at the end of the row, ordered by falling absolute coefficient. Positions
// first to end - 1 exclude each other pairwise; those from end to extend - 1 can each replace the
// last member. For 5x + 4y + 2z + 2w <= 6 with free binaries the result is first 0, end 2, extend
// 4.
void rowcliquerange(const char *types, const double *lb, const double *ub, int len, const int32_t *cols,
                    const double *vals, int extlimit, int *first, double rhs, double scale, int *end, int *extend,
                    WorkCounter *counter) {
  *first = *end = *extend = 0;
  if (len < 2 || types[cols[len - 2]] != 'B') return;
  double w = 0;
  double minact = minactivity(len, cols, vals, lb, ub, &w, scale);
  chargecounter(counter, w);
  // Written as a negated comparison so that a NaN activity is rejected along with a hugely
  // negative one.
  if (!(minact > -1e100)) return;
  int f = 0;
  while (types[cols[f]] != 'B') f++;
  // slack is what the row allows above its minimum activity, and a true literal uses up its
  // absolute coefficient. Two literals exclude each other when their sum exceeds it; the small
  // addition keeps near ties out.
  double slack = scale * rhs - minact + 0.00009999999999999999;
  int e = f + 1;
  while (e < len && std::fabs(vals[e - 1]) + std::fabs(vals[e]) >= slack) e++;
  int x = e;
  if (e - f >= 2 && e - f <= extlimit && e < len) {
    x = e;
    while (x < len && std::fabs(vals[x]) + std::fabs(vals[e - 2]) >= slack) x++;
  }
  *first = f;
  *end = e;
  *extend = x;
}

// Builds one clique from the shared head plus each possible last member. In 5x + 4y + 2z + 2w <= 6
// the head is x, giving {x, y}, {x, z} and {x, w}.
int extractrowcliques(CliqueTable *t, MipWork *mip, int len, const int32_t *cols, const double *vals,
                      int substflag, WorkCounter *counter, double rhs) {
  if (cliquetablefull(t) == 2) return 0;
  Env *env = mipenv(mip);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  int f, e, x;
  rowcliquerange(mip->vtype, lb, ub, len, cols, vals, 3, &f, rhs, 1.0, &e, &x, counter);
  if (e - f <= 1) return 0;
  int32_t *buf = envalloc<int32_t>(env, static_cast<size_t>(len) + 1);
  if (!buf) return 10001;
  int nb = 0;
  // A negative coefficient raises the activity when its column is 0, so the complement enters the
  // clique. Fixed columns are left out.
  for (int p = f; p <= e - 2; p++)
    if (lb[cols[p]] != ub[cols[p]]) buf[nb++] = vals[p] > 0 ? cols[p] : ~cols[p];
  // With -1 the choice falls here: pairs are tested for a substitution only when the clique covers
  // just part of the row.
  int flag = substflag != -1 ? substflag : (f > 0 || e < len) ? 1 : 0;
  int added = 0, rc = 0;
  if (nb > 0)
    for (int p = e - 1; p < x && added < 10 && t->entries < t->limit; p++) {
      int j = cols[p];
      if (!(lb[j] < ub[j] - 0.5)) continue;
      buf[nb] = vals[p] > 0 ? j : ~j;
      if ((rc = addclique(env, t, mip, nb + 1, buf, flag))) break;
      added++;
    }
  // If no clique was added with a last member, the head still excludes pairwise and is stored when
  // two or more of its literals remain.
  if (!rc && added == 0 && nb >= 2) rc = addclique(env, t, mip, nb, buf, flag);
  envfree(env, buf);
  return rc;
}

int extractcliques(CliqueTable *t, MipWork *mip, WorkCounter *counter) {
  if (!t) return 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  MipRows *own = nullptr;
  // Rows held by the bounds are borrowed; otherwise a copy is built. own stays null in the
  // borrowed case, so the free at the end concerns only the copy.
  const MipRows *rw = mip->bounds ? mip->bounds->rows : nullptr;
  if (!rw) {
    if (buildmiprows(env, pd, mip->vtype, &own, counter)) return 10001;
    rw = own;
  }
  int rc = 0;
  for (int i = 0; i < pd->numconstrs && !rc; i++) {
    if (cliquetablefull(t) == 2) break;
    int64_t b = rw->beg[i];
    rc = extractrowcliques(t, mip, static_cast<int>(rw->end[i] - b), rw->ind + b, rw->val + b, -1, counter,
                           pd->rhs[i]);
  }
  freemiprows(env, &own);
  return rc;
}

}  // namespace tvk
