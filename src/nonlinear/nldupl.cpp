// Duplicate function records of the presolve working model. Records that
// apply one function to one argument column are found by hashing and one
// representative is kept per function and argument: a repeat is dropped
// when it says nothing new, or replaced by a linear row between the two
// resultants.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "lp/lp.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int64_t CAPLIMIT = 2000000000;  // the largest capacity handed out
constexpr double PARAMTOL = 1e-9;
constexpr double COEFTOL = 1e-10;

// The hash table a function type is looked up in.
enum DupKind { DUP_PLAIN = 0, DUP_PARAM = 1, DUP_POLY = 2, DUP_NONE = 3 };

DupKind dupkind(int type) {
  switch (type) {
    case FT_EXP:
    case FT_LOG:
    case FT_SIN:
    case FT_COS:
    case FT_TAN:
    case FT_LOGISTIC:
      return DUP_PLAIN;
    case FT_EXPA:
    case FT_LOGA:
    case FT_POW:
    case FT_SIGNPOW:
      return DUP_PARAM;
    case FT_POLY:
      return DUP_POLY;
    default:
      return DUP_NONE;
  }
}

// The capacity after cap, at least need. 10001 when cap is already at the
// limit or need lies beyond it.
int nextcapacity(int cap, int64_t need, int *out) {
  if (cap >= CAPLIMIT) return TVK_ERROR_OUT_OF_MEMORY;
  double grown = 1.5 * cap;
  int64_t c = grown >= static_cast<double>(CAPLIMIT) ? CAPLIMIT : static_cast<int64_t>(grown);
  c = std::max(c, need);
  if (c > CAPLIMIT) return TVK_ERROR_OUT_OF_MEMORY;
  *out = static_cast<int>(c);
  return 0;
}

uint32_t u32(int v) { return static_cast<uint32_t>(v); }

// The representatives found so far (one slot each, the slot at count being
// the record under test), the coefficients of the stored polynomials, the
// equation pairs and the three hash tables over the slots.
struct DupTable {
  Env *env;
  int cap = 0, count = 0;
  int32_t *type = nullptr, *resvar = nullptr, *argvar = nullptr;
  double *key = nullptr;  // a, or the polynomial's number
  char *sense = nullptr;
  NlConstr **rec = nullptr;  // the record a slot stands for
  int32_t *polycount = nullptr, *polystart = nullptr;
  int npolys = 0, poolfill = 0, poolcap = 0;
  double *pool = nullptr;
  int npairs = 0;
  int32_t *first = nullptr, *second = nullptr;
  char *pairsense = nullptr;
  HashTable *tables[3] = {nullptr, nullptr, nullptr};

  explicit DupTable(Env *e) : env(e) {}
  ~DupTable() {
    for (HashTable *&h : tables) hashtablefree(env, &h);
    envfreearray(env, type);
    envfreearray(env, resvar);
    envfreearray(env, argvar);
    envfreearray(env, key);
    envfreearray(env, sense);
    envfreearray(env, rec);
    envfreearray(env, polycount);
    envfreearray(env, polystart);
    envfreearray(env, pool);
    envfreearray(env, first);
    envfreearray(env, second);
    envfreearray(env, pairsense);
  }
  DupTable(const DupTable &) = delete;
  DupTable &operator=(const DupTable &) = delete;

  int create(int n);
  int grow();
  int reservepool(int need);
  int put(NlConstr *r);
  int store(DupKind kind);
  int addpair(int a, int b, char s);
  int merge(int e, int *drop);

  const double *coefs(int slot) const { return pool + polystart[static_cast<int>(key[slot])]; }
  int ncoefs(int slot) const { return polycount[static_cast<int>(key[slot])]; }
};

// Every slot and pair array to cap entries; false when memory runs out (the
// arrays already moved keep their contents).
bool resizeall(DupTable &t, int cap) {
  size_t c = static_cast<size_t>(cap);
  return envresize(t.env, &t.type, c) && envresize(t.env, &t.resvar, c) && envresize(t.env, &t.argvar, c) &&
         envresize(t.env, &t.key, c) && envresize(t.env, &t.sense, c) && envresize(t.env, &t.rec, c) &&
         envresize(t.env, &t.polycount, c) && envresize(t.env, &t.polystart, c) &&
         envresize(t.env, &t.first, c) && envresize(t.env, &t.second, c) && envresize(t.env, &t.pairsense, c);
}

// ---- Hash-table callbacks: items are slots of the table ---------------------

const DupTable *tableof(void *data) { return static_cast<const DupTable *>(data); }

int hashplain(void *data, int i, const void *) {
  const DupTable *t = tableof(data);
  return static_cast<int>(u32(t->type[i]) * 65535u + u32(t->argvar[i]));
}

int hashparam(void *data, int i, const void *) {
  const DupTable *t = tableof(data);
  return static_cast<int>(u32(t->type[i]) * 16777215u + u32(t->argvar[i]) * 65535u + hashdouble(t->key[i]));
}

int hashpoly(void *data, int i, const void *) {
  const DupTable *t = tableof(data);
  const double *c = t->coefs(i);
  double sum = 0;
  for (int k = 0; k < t->ncoefs(i); k++) sum += 1.0 / (c[k] + 1.3712);
  return static_cast<int>(u32(t->type[i]) * 16777215u + u32(t->argvar[i]) * 65535u + hashdouble(sum));
}

int diffplain(void *data, int a, int b, const void *) {
  const DupTable *t = tableof(data);
  return t->type[a] == t->type[b] && t->argvar[a] == t->argvar[b] ? 0 : 1;
}

int diffparam(void *data, int a, int b, const void *) {
  const DupTable *t = tableof(data);
  bool same = t->type[a] == t->type[b] && t->argvar[a] == t->argvar[b] && std::fabs(t->key[a] - t->key[b]) < PARAMTOL;
  return same ? 0 : 1;
}

int diffpoly(void *data, int a, int b, const void *) {
  const DupTable *t = tableof(data);
  int n = t->ncoefs(a);
  if (t->argvar[a] != t->argvar[b] || n != t->ncoefs(b)) return 1;
  const double *ca = t->coefs(a), *cb = t->coefs(b);
  for (int k = 0; k < n; k++)
    if (!(std::fabs(ca[k] - cb[k]) < COEFTOL)) return 1;
  return 0;
}

// ---- The table's operations ------------------------------------------------

int DupTable::create(int n) {
  int size = std::max(n, 128);
  cap = 0;
  if (!resizeall(*this, size)) return TVK_ERROR_OUT_OF_MEMORY;
  cap = size;
  if (!envresize(env, &pool, static_cast<size_t>(size))) return TVK_ERROR_OUT_OF_MEMORY;
  poolcap = size;
  const HashFn hash[3] = {hashplain, hashparam, hashpoly};
  const HashEqualFn diff[3] = {diffplain, diffparam, diffpoly};
  int nbuckets = nextprime(size);
  for (int k = 0; k < 3; k++) {
    if (int rc = hashtablenew(env, &tables[k], 1024, nbuckets, this, hash[k], diff[k])) return rc;
  }
  return 0;
}

int DupTable::grow() {
  int next = 0;
  if (int rc = nextcapacity(cap, 0, &next)) return rc;
  if (!resizeall(*this, next)) return TVK_ERROR_OUT_OF_MEMORY;
  cap = next;
  return 0;
}

int DupTable::reservepool(int need) {
  if (static_cast<int64_t>(poolfill) + need <= poolcap) return 0;
  int next = 0;
  if (int rc = nextcapacity(poolcap, static_cast<int64_t>(poolfill) + need, &next)) return rc;
  if (!envresize(env, &pool, static_cast<size_t>(next))) return TVK_ERROR_OUT_OF_MEMORY;
  poolcap = next;
  return 0;
}

// Writes r into the free slot at count; a polynomial's coefficients go to
// the pool at its fill level, as polynomial number npolys.
int DupTable::put(NlConstr *r) {
  if (count >= cap) {
    if (int rc = grow()) return rc;
  }
  int s = count, n = 0;
  char sn = '=';
  double a = 0, *c = nullptr;
  getnlconstrdata(r, &type[s], &sn, &resvar[s], &argvar[s], &a, &n, &c);
  sense[s] = sn;
  rec[s] = r;
  key[s] = a;
  if (type[s] != FT_POLY) return 0;
  if (int rc = reservepool(n)) return rc;
  std::memcpy(pool + poolfill, c, sizeof(double) * static_cast<size_t>(n));
  polycount[npolys] = n;
  polystart[npolys] = poolfill;
  key[s] = npolys;
  return 0;
}

// The slot at count becomes a representative.
int DupTable::store(DupKind kind) {
  if (int rc = hashtableinsert(env, tables[kind], count)) return rc;
  if (type[count] == FT_POLY) {
    poolfill += polycount[npolys];
    npolys++;
  }
  count++;
  return 0;
}

// The pair standing for the row a - b (s) 0.
int DupTable::addpair(int a, int b, char s) {
  if (npairs >= cap) {
    if (int rc = grow()) return rc;
  }
  first[npairs] = a;
  second[npairs] = b;
  pairsense[npairs] = s;
  npairs++;
  return 0;
}

// The record in the slot at count against its equal representative e:
// *drop tells whether the record goes. y (s) f(x) states y <= f(x) for '<'.
int DupTable::merge(int e, int *drop) {
  int r = count;
  char se = sense[e], sr = sense[r];
  int ye = resvar[e], yr = resvar[r];
  *drop = 1;
  if (se == '=') {
    // yR (sR) f(x) = yE.
    return ye == yr ? 0 : addpair(yr, ye, sr);
  }
  if (sr == '=') {
    // yE (sE) f(x) = yR; the representative states the equation instead.
    sense[e] = '=';
    resvar[e] = yr;
    return ye == yr ? 0 : addpair(ye, yr, se);
  }
  if (ye != yr) {
    // Two inequalities on different columns: the record stays, and as it
    // is not stored later records meet only the representative.
    *drop = 0;
    return 0;
  }
  if (se != sr) sense[e] = '=';
  return 0;
}

void charge(WorkCounter *counter, const PresolveModel *pm, double k) { chargecounter(counter, k * pm->workscale); }

// Visits the records in list order and marks in gone those that a
// representative makes unnecessary; no record changes here.
int visitnlconstrs(DupTable &t, PresolveModel *pm, WorkCounter *counter, char *gone) {
  for (int k = 0; k < pm->nnlconstrs; k++) {
    charge(counter, pm, 8);
    NlConstr *r = pm->nlconstrs[k];
    DupKind kind = dupkind(nlconstrtype(r));
    if (kind == DUP_NONE) continue;
    if (int rc = t.put(r)) return rc;
    int e = hashtablefind(t.tables[kind], t.count, nullptr);
    if (e == HASH_NOTFOUND) {
      if (int rc = t.store(kind)) return rc;
      continue;
    }
    int drop = 0;
    if (int rc = t.merge(e, &drop)) return rc;
    gone[k] = static_cast<char>(drop);
  }
  return 0;
}

// The row first - second (sense) 0 of every pair, held as '<' or '=', with
// its activity bounds.
int addpairrows(Env *env, PresolveModel *pm, const DupTable &t, WorkCounter *counter) {
  int base = pm->nrows;
  if (int rc = prepgrowrows(env, pm, t.npairs)) return rc;
  for (int b = 0; b < t.npairs; b++) {
    int32_t row = base + b;
    char s = t.pairsense[b];
    double sign = s == '>' ? -1.0 : 1.0;
    if (int rc = prepaddnz(env, pm, row, t.first[b], nullptr, sign)) return rc;
    if (int rc = prepaddnz(env, pm, row, t.second[b], nullptr, -sign)) return rc;
    if (pm->stacks) {
      preppushcol(pm->stacks, t.first[b]);
      preppushcol(pm->stacks, t.second[b]);
    }
    pm->sense[row] = s == '=' ? '=' : '<';
    pm->rhs[row] = 0.0;
    charge(counter, pm, 4);
    prepcomputeactivity(pm, env, 1, &row);
    charge(counter, pm, 1);
  }
  return 0;
}

// Every representative takes the sense and resultant of its slot; the
// marked records are freed and the others keep their order.
void applydupremoval(Env *env, PresolveModel *pm, const DupTable &t, const char *gone, WorkCounter *counter) {
  for (int i = 0; i < t.count; i++) {
    setnlconstrsense(t.rec[i], t.sense[i]);
    setnlconstrresvar(t.rec[i], t.resvar[i]);
    charge(counter, pm, 3);
  }
  int kept = 0;
  for (int k = 0; k < pm->nnlconstrs; k++) {
    if (gone[k]) freenlconstr(env, &pm->nlconstrs[k]);
    else pm->nlconstrs[kept++] = pm->nlconstrs[k];
  }
  pm->nnlconstrdel += pm->nnlconstrs - kept;
  pm->nnlconstrs = kept;
}

// The search and its outcome, the column marks cleared. The rows go in
// before any record changes: each row follows from the records it stands
// between, so a failure on the way leaves the model as sound as before.
int dedupnlconstrs(Env *env, PresolveModel *pm, DupTable &t, char *gone, WorkCounter *counter) {
  if (int rc = visitnlconstrs(t, pm, counter, gone)) return rc;
  bool freed = false;
  for (int k = 0; k < pm->nnlconstrs && !freed; k++) freed = gone[k] != 0;
  if (!freed) return 0;
  if (int rc = addpairrows(env, pm, t, counter)) return rc;
  applydupremoval(env, pm, t, gone, counter);
  return 0;
}

}  // namespace

int removeduplicatenlconstrs(Env *env, PresolveModel *pm, WorkCounter *counter) {
  int n = pm->nnlconstrs;
  if (n <= 0) return 0;
  DupTable t(env);
  if (int rc = t.create(n)) return rc;
  char *gone = envzalloc<char>(env, static_cast<size_t>(n));
  if (!gone) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, gone);
  unmarknlconstrcols(n, pm->nlconstrs, pm->colflags);
  int rc = dedupnlconstrs(env, pm, t, gone, counter);
  marknlconstrcols(pm->nnlconstrs, pm->nlconstrs, pm->colflags);
  return rc;
}

}  // namespace tvk
