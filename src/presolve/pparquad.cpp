// Parallel quadratic constraints of the linked form: constraints that are
// multiples of each other as a whole (the engine's mode 4, one of each
// pair kept), and constraints whose quadratic parts alone are multiples of
// each other (mode 5), whose common part is then held once, through a new
// column or by substituting an equation.
//
// Constraint k reads lin_k(x) + q_k(x) '<' or '=' qcrhs[k] ('>' is held
// negated). While the engine runs, every constraint's quadratic terms are
// sorted by (first column, second column) and its linear terms by column,
// and qcqend[k] = 0 marks a constraint without quadratic terms or one a
// merge removed; the marks are undone when the engine is done.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/modelutil.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

int quadcount(const PresolveModel *pm, int k) { return pm->qcqend[k] == 0 ? 0 : pm->qcqend[k] - pm->qcqbeg[k]; }
int lincount(const PresolveModel *pm, int k) { return pm->qclinend[k] - pm->qclinbeg[k]; }

// The terms of the two keys: a pair weighs by its smaller column first, so
// that (i, j) and (j, i) of a product differ only by the comparison.
double pairterm(int i, int j, double spread) { return 1.0 / (spread * std::min(i, j) + 1.25 + std::max(i, j)); }

double quadhash(const PresolveModel *pm, int k) {
  double h = 0.0;
  for (int p = pm->qcqbeg[k], e = p + quadcount(pm, k); p < e; p++) h += pairterm(pm->qcqrow[p], pm->qcqcol[p], 4095.0);
  return h;
}

// The sum of |q|/(31 min + 1.25 + max) over the quadratic terms and their
// smallest magnitude (infinity without terms).
double quadweights(const PresolveModel *pm, int k, double *smallest) {
  double w = 0.0, s = INFINITY;
  for (int p = pm->qcqbeg[k], e = p + quadcount(pm, k); p < e; p++) {
    double v = std::fabs(pm->qcqval[p]);
    w += v * pairterm(pm->qcqrow[p], pm->qcqcol[p], 31.0);
    s = std::min(s, v);
  }
  *smallest = s;
  return w;
}

// The sign of the last quadratic term in sorted order; +1 without terms.
double lastsign(const PresolveModel *pm, int k) {
  int n = quadcount(pm, k);
  return n > 0 && pm->qcqval[pm->qcqbeg[k] + n - 1] < 0 ? -1.0 : 1.0;
}

// Scales above 1000 are brought down together, so that the tolerance of
// the comparison applies to values of a sensible size.
void tamescales(double *s1, double *s2) {
  double big = std::max(std::fabs(*s1), std::fabs(*s2));
  if (big > 1000.0) {
    *s1 *= 1000.0 / big;
    *s2 *= 1000.0 / big;
  }
}

// The verdict of one compared position: +1 when k2 is the smaller there,
// -1 when it is the larger, 0 when the two agree within 1e-10.
int both(double v1, double v2) { return v2 > v1 + 1e-10 ? -1 : v2 < v1 - 1e-10 ? 1 : 0; }
int firstonly(double v1) { return v1 > 0 ? 1 : -1; }
int secondonly(double v2) { return v2 >= 0 ? -1 : 1; }

// Two term lists sorted by key, walked together with their values per
// unit of scale: the largest key at which they differ decides.
template <class Key>
int mergedverdict(PresolveModel *pm, int p, int pe, int q, int qe, Key key, const double *v, double s1, double s2) {
  int walked = (pe - p) + (qe - q), decided = 0;
  while (p < pe || q < qe) {
    int d;
    if (p < pe && q < qe && key(p) == key(q)) d = both(v[p++] / s1, v[q++] / s2);
    else if (q >= qe || (p < pe && key(p) < key(q))) d = firstonly(v[p++] / s1);
    else d = secondonly(v[q++] / s2);
    if (d) decided = d;
  }
  prepcharge(pm, 2.0 * walked);
  return decided;
}

// The quadratic parts of k1 and k2 (equal term counts) merged by pair,
// values per unit of scale; the largest pair at which they differ decides.
int cmpquadterms(PresolveModel *pm, int k1, int k2, double s1, double s2) {
  const int n = pm->ncols, *r = pm->qcqrow, *c = pm->qcqcol;
  int p = pm->qcqbeg[k1], q = pm->qcqbeg[k2];
  auto pair = [&](int t) { return int64_t{r[t]} * (n + 1) + c[t]; };
  return mergedverdict(pm, p, p + quadcount(pm, k1), q, q + quadcount(pm, k2), pair, pm->qcqval, s1, s2);
}

// The same for the linear parts, by column.
int cmplinterms(PresolveModel *pm, int k1, int k2, double s1, double s2) {
  const int *ind = pm->qclinind;
  auto col = [&](int t) { return int64_t{ind[t]}; };
  return mergedverdict(pm, pm->qclinbeg[k1], pm->qclinend[k1], pm->qclinbeg[k2], pm->qclinend[k2], col, pm->qclinval,
                       s1, s2);
}

// Constraint k leaves: no terms, side 0.
void removeqc(PresolveModel *pm, int k) {
  pm->qcqend[k] = 0;
  pm->qclinend[k] = pm->qclinbeg[k];
  pm->qcrhs[k] = 0.0;
  pm->nqcdel++;
}

int infeasible(PresolveModel *pm, int k1, int k2) {
  pm->verdict[0] = k1;
  pm->verdict[2] = k2;
  return 3;
}

// The list forms of the keys that the engine calls.
void hashfull(ParContext *c, const int32_t *items, int n, double *out) {
  for (int t = 0; t < n; t++) out[t] = prepparhashqcfull(c->pm, items[t]);
}
void hashquad(ParContext *c, const int32_t *items, int n, double *out) {
  for (int t = 0; t < n; t++) out[t] = prepparhashqc(c->pm, items[t]);
}
void keyfull(ParContext *c, const int32_t *items, int n, double *keys, double *scales) {
  for (int t = 0; t < n; t++) keys[t] = prepparnormqcfull(c->pm, items[t], &scales[t]);
}
void keyquad(ParContext *c, const int32_t *items, int n, double *keys, double *scales) {
  for (int t = 0; t < n; t++) keys[t] = prepparnormqc(c->pm, items[t], &scales[t]);
}
// Mode 5 hands its classes on whole; no pair is reduced.
int nopair(ParContext *, int, int, double, double) { return 0; }
int qclive(const PresolveModel *pm, int k) { return pm->qcqend[k] != 0; }
double qcside(const PresolveModel *pm, int k) { return pm->qcrhs[k]; }

const ParOps wholeops = {hashfull, keyfull, prepparcmpqcfull, preppardoqc, qclive, qcside};
const ParOps quadops = {hashquad, keyquad, prepparcmpqc, nopair, qclive, qcside};

}  // namespace

double prepparhashqc(PresolveModel *pm, int k) {
  prepcharge(pm, quadcount(pm, k));
  return quadhash(pm, k);
}

double prepparhashqcfull(PresolveModel *pm, int k) {
  double h = quadhash(pm, k);
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) h += 1.0 / (pm->qclinind[p] + 1.0);
  prepcharge(pm, quadcount(pm, k) + lincount(pm, k));
  return h;
}

double prepparnormqc(PresolveModel *pm, int k, double *scale) {
  double smallest;
  double w = quadweights(pm, k, &smallest);
  prepcharge(pm, 2.0 * quadcount(pm, k));
  if (quadcount(pm, k) == 0) {
    *scale = 1e100;
    return 0.0;
  }
  *scale = lastsign(pm, k) * smallest;
  return w / smallest;
}

double prepparnormqcfull(PresolveModel *pm, int k, double *scale) {
  double smallest;
  double w = quadweights(pm, k, &smallest);
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    double v = std::fabs(pm->qclinval[p]);
    w += v / (pm->qclinind[p] + 1.0);
    smallest = std::min(smallest, v);
  }
  prepcharge(pm, 2.0 * (quadcount(pm, k) + lincount(pm, k)));
  if (!(smallest < INFINITY) || smallest == 0.0) {
    *scale = 1e100;
    return 0.0;
  }
  *scale = lastsign(pm, k) * smallest;
  return w / smallest;
}

int prepparcmpqc(ParContext *c, int k1, int k2, double s1, double s2) {
  PresolveModel *pm = c->pm;
  int n1 = quadcount(pm, k1), n2 = quadcount(pm, k2);
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  tamescales(&s1, &s2);
  return cmpquadterms(pm, k1, k2, s1, s2);
}

int prepparcmpqcfull(ParContext *c, int k1, int k2, double s1, double s2) {
  PresolveModel *pm = c->pm;
  int l1 = lincount(pm, k1), l2 = lincount(pm, k2);
  if (l1 != l2) return l1 < l2 ? -1 : 1;
  if (int d = prepparcmpqc(c, k1, k2, s1, s2)) return d;
  tamescales(&s1, &s2);
  return cmplinterms(pm, k1, k2, s1, s2);
}

int preppardoqc(ParContext *c, int k1, int k2, double a, double b) {
  PresolveModel *pm = c->pm;
  const double FT = c->env->FeasibilityTol;
  if (std::fabs(a) > 1e13 || std::fabs(b) > 1e13) return 0;
  double big = std::max(std::fabs(a), std::fabs(b)), small = std::min(std::fabs(a), std::fabs(b));
  double leq = std::min(FT, 1e-6), winf = std::max(FT, 1e-6);
  if (big > 1.0) leq /= big;
  if (small < 1.0) winf /= small;
  // In the normalised form v(x) = k/scale: k1 says v <= m (a > 0) or
  // v >= m (a < 0), or v = m; k2 the same with o.
  double m = pm->qcrhs[k1] / a, o = pm->qcrhs[k2] / b;
  char e1 = pm->qcsense[k1], e2 = pm->qcsense[k2];
  prepcharge(pm, 4.0);
  // A constraint that an equation makes redundant goes only when it holds
  // within the tolerance in its own units wherever the equation holds: a
  // gap in the normalised form grows by the constraint's scale, and
  // dropping a constraint that the kept one misses by more would let a
  // solution violate the model.
  if (e1 == '=' && e2 == '=') {
    if (std::fabs(m - o) > FT) return infeasible(pm, k1, k2);
    if (std::fabs(b) * std::fabs(m - o) <= FT) removeqc(pm, k2);
    return 0;
  }
  if (e1 == '=' || e2 == '=') {
    // The inequality must hold at the value the equation gives v.
    bool firsteq = e1 == '=';
    double value = firsteq ? m : o, side = firsteq ? o : m, s = firsteq ? b : a;
    double excess = s > 0 ? value - side : side - value;
    if (excess > FT) return infeasible(pm, k1, k2);
    if (std::fabs(s) * excess <= FT) removeqc(pm, firsteq ? k2 : k1);
    return 0;
  }
  if ((a > 0) == (b > 0)) {
    // Both bound v from the same side: the looser one goes.
    bool firstloose = a > 0 ? m >= o : o >= m;
    removeqc(pm, firstloose ? k1 : k2);
    return 0;
  }
  double upper = a > 0 ? m : o, lower = a > 0 ? o : m;
  if (lower > upper + winf) return infeasible(pm, k1, k2);
  if (upper - lower < leq) {
    // A band thinner than the tolerance: one equation in its middle.
    pm->qcsense[k1] = '=';
    pm->qcrhs[k1] = (a * pm->qcrhs[k2] / b + pm->qcrhs[k1]) / 2.0;
    removeqc(pm, k2);
  }
  return 0;
}

// ---- Shared quadratic parts -----------------------------------------------

namespace {

// What the sharing does to each constraint: a group member or leader
// holds its quadratic part through the group's column, with its weight; a
// substituted constraint takes c times equation e in place of its
// quadratic part.
struct ShareScratch {
  int32_t *group;   // per constraint: its group, or -1
  double *weight;   // per constraint in a group
  int32_t *eq;      // per constraint: the equation substituted, or -1
  double *factor;   // per substituted constraint
  int32_t *leader;  // per group
  int ngroups = 0, nsubst = 0;
};

// Forms a group of the members listed in pick (weights in wt) led by
// lead (weight lw); a group needs a member besides its leader.
void addgroup(ShareScratch *s, int lead, double lw, const int32_t *pick, const double *wt, int count) {
  if (count < 1) return;
  int g = s->ngroups++;
  s->leader[g] = lead;
  s->group[lead] = g;
  s->weight[lead] = lw;
  for (int t = 0; t < count; t++) {
    s->group[pick[t]] = g;
    s->weight[pick[t]] = wt[t];
  }
}

// The plan for one class [b, e) of constraints with proportional
// quadratic parts; pick and wt are scratch for the class.
void planclass(const PresolveModel *pm, const ParClasses *cl, int b, int e, ShareScratch *s, int32_t *pick,
               double *wt) {
  const int32_t *cand = cl->cand;
  const double *S = cl->scale;
  int eqpos = -1;
  for (int t = b; t < e; t++)
    if (pm->qcsense[cand[t]] == '=' && (eqpos < 0 || lincount(pm, cand[t]) < lincount(pm, cand[eqpos]))) eqpos = t;
  int count = 0;
  if (eqpos >= 0) {
    int lead = cand[eqpos];
    double R = S[eqpos];
    bool grouped = lincount(pm, lead) > 5;
    for (int t = b; t < e; t++) {
      if (t == eqpos || !(std::fabs(S[t] / R) <= 10000.0)) continue;
      if (grouped) {
        pick[count] = cand[t];
        wt[count++] = S[t];
      } else {
        s->eq[cand[t]] = lead;
        s->factor[cand[t]] = -S[t] / R;
        s->nsubst++;
      }
    }
    if (grouped) addgroup(s, lead, R, pick, wt, count);
    return;
  }
  // Inequalities only: the positive multiples share with the largest of
  // them, the negative ones with the most negative.
  int P = -1, N = -1;
  for (int t = b; t < e; t++) {
    if (S[t] > 0 && (P < 0 || S[t] > S[P])) P = t;
    if (S[t] < 0 && (N < 0 || S[t] < S[N])) N = t;
  }
  for (int side = 0; side < 2; side++) {
    int L = side == 0 ? P : N;
    if (L < 0) continue;
    double sign = side == 0 ? 1.0 : -1.0;
    count = 0;
    for (int t = b; t < e; t++) {
      if (t == L || S[t] * sign <= 0 || !(S[t] / S[L] <= 10000.0)) continue;
      pick[count] = cand[t];
      wt[count++] = sign * S[t];
    }
    addgroup(s, cand[L], sign * S[L], pick, wt, count);
  }
}

// The new store: term arrays and per-constraint begins and ends.
struct NewStore {
  int32_t *linbeg = nullptr, *linend = nullptr, *qbeg = nullptr, *qend = nullptr;
  int32_t *linind = nullptr, *qrow = nullptr, *qcol = nullptr;
  double *linval = nullptr, *qval = nullptr;
  int64_t lincap = 0, qcap = 0;
  void free(Env *env) {
    envfreep(env, &linbeg);
    envfreep(env, &linend);
    envfreep(env, &qbeg);
    envfreep(env, &qend);
    envfreep(env, &linind);
    envfreep(env, &qrow);
    envfreep(env, &qcol);
    envfreep(env, &linval);
    envfreep(env, &qval);
  }
};

// Room of constraint k in the new store: a rewritten one gets room for its
// linear terms and for as many more as it has quadratic terms (the build's
// rule), the others keep theirs.
void roomof(const PresolveModel *pm, const ShareScratch *s, int k, int64_t *lin, int64_t *quad) {
  if (s->group[k] >= 0) {
    *lin = lincount(pm, k) + 1;
    *quad = 0;
  } else if (s->eq[k] >= 0) {
    *lin = lincount(pm, k) + lincount(pm, s->eq[k]);
    *quad = 0;
  } else {
    *lin = std::max(pm->qclinbeg[k + 1] - pm->qclinbeg[k], lincount(pm, k));
    *quad = std::max(pm->qcqbeg[k + 1] - pm->qcqbeg[k], quadcount(pm, k));
  }
}

int allocstore(Env *env, NewStore *ns, int count, int64_t lin, int64_t quad) {
  size_t c = static_cast<size_t>(count) + 1, l = static_cast<size_t>(std::max<int64_t>(lin, 1)),
         q = static_cast<size_t>(std::max<int64_t>(quad, 1));
  ns->linbeg = envalloc<int32_t>(env, c);
  ns->linend = envalloc<int32_t>(env, c);
  ns->qbeg = envalloc<int32_t>(env, c);
  ns->qend = envalloc<int32_t>(env, c);
  ns->linind = envalloc<int32_t>(env, l);
  ns->linval = envalloc<double>(env, l);
  ns->qrow = envalloc<int32_t>(env, q);
  ns->qcol = envalloc<int32_t>(env, q);
  ns->qval = envalloc<double>(env, q);
  ns->lincap = lin;
  ns->qcap = quad;
  if (!ns->linbeg || !ns->linend || !ns->qbeg || !ns->qend || !ns->linind || !ns->linval || !ns->qrow || !ns->qcol ||
      !ns->qval) {
    ns->free(env);
    return OOM;
  }
  return 0;
}

// Writes constraint k (0 <= k < nq, the old constraints) into the new
// store at the positions *L and *Q; returns 1 when it was rewritten.
int rewrite(PresolveModel *pm, const ShareScratch *s, int k, int firstcol, NewStore *ns, int64_t *L, int64_t *Q) {
  int64_t lroom, qroom;
  roomof(pm, s, k, &lroom, &qroom);
  int32_t lb = static_cast<int32_t>(*L), qb = static_cast<int32_t>(*Q);
  ns->linbeg[k] = lb;
  ns->qbeg[k] = qb;
  int n = 0;
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    ns->linind[lb + n] = pm->qclinind[p];
    ns->linval[lb + n++] = pm->qclinval[p];
  }
  int nq = 0, changed = 1;
  if (s->group[k] >= 0) {
    ns->linind[lb + n] = firstcol + s->group[k];
    ns->linval[lb + n++] = s->weight[k];
  } else if (s->eq[k] >= 0) {
    int e = s->eq[k];
    double c = s->factor[k];
    for (int p = pm->qclinbeg[e]; p < pm->qclinend[e]; p++) {
      ns->linind[lb + n] = pm->qclinind[p];
      ns->linval[lb + n++] = c * pm->qclinval[p];
    }
    sortmergesparse(&n, ns->linind + lb, ns->linval + lb, nullptr, 0, 1e-13);
    pm->qcrhs[k] += c * pm->qcrhs[e];
  } else {
    for (int p = pm->qcqbeg[k], pe = p + quadcount(pm, k); p < pe; p++, nq++) {
      ns->qrow[qb + nq] = pm->qcqrow[p];
      ns->qcol[qb + nq] = pm->qcqcol[p];
      ns->qval[qb + nq] = pm->qcqval[p];
    }
    changed = 0;
  }
  ns->linend[k] = lb + n;
  ns->qend[k] = qb + nq;
  *L += lroom;
  *Q += qroom;
  prepcharge(pm, 2.0 * (n + nq));
  return changed;
}

// Group g's defining constraint k: the leader's quadratic part per unit of
// its weight, minus the group's column, with the leader's sense, side 0.
void definition(PresolveModel *pm, const ShareScratch *s, int g, int k, int col, NewStore *ns, int64_t *L,
                int64_t *Q) {
  int lead = s->leader[g];
  double w = s->weight[lead];
  int32_t lb = static_cast<int32_t>(*L), qb = static_cast<int32_t>(*Q);
  ns->linbeg[k] = lb;
  ns->linind[lb] = col;
  ns->linval[lb] = -1.0;
  ns->linend[k] = lb + 1;
  ns->qbeg[k] = qb;
  int nq = quadcount(pm, lead);
  for (int t = 0; t < nq; t++) {
    int p = pm->qcqbeg[lead] + t;
    ns->qrow[qb + t] = pm->qcqrow[p];
    ns->qcol[qb + t] = pm->qcqcol[p];
    ns->qval[qb + t] = pm->qcqval[p] / w;
  }
  ns->qend[k] = qb + nq;
  pm->qcsense[k] = pm->qcsense[lead];
  pm->qcrhs[k] = 0.0;
  *L += 1 + nq;
  *Q += nq;
  prepcharge(pm, 2.0 * (1 + nq));
}

// The new store replaces the old one; begins and ends go into the
// constraint arrays, which hold room for count constraints.
void install(Env *env, PresolveModel *pm, NewStore *ns, int count) {
  for (int k = 0; k < count; k++) {
    pm->qclinbeg[k] = ns->linbeg[k];
    pm->qclinend[k] = ns->linend[k];
    pm->qcqbeg[k] = ns->qbeg[k];
    pm->qcqend[k] = ns->qend[k];
  }
  pm->qclinbeg[count] = static_cast<int32_t>(ns->lincap);
  pm->qcqbeg[count] = static_cast<int32_t>(ns->qcap);
  std::swap(pm->qclinind, ns->linind);
  std::swap(pm->qclinval, ns->linval);
  std::swap(pm->qcqrow, ns->qrow);
  std::swap(pm->qcqcol, ns->qcol);
  std::swap(pm->qcqval, ns->qval);
  pm->qclincap = ns->lincap;
  pm->qcqcap = ns->qcap;
  ns->free(env);
}

}  // namespace

int prepparquadshare(ParContext *c, const ParClasses *classes, int *changed) {
  *changed = 0;
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  const int nq = pm->nqc;
  if (nq > 999999999 || nq < 2) return 0;
  size_t sz = static_cast<size_t>(nq) + 1;
  ShareScratch s;
  s.group = envalloc<int32_t>(env, sz);
  s.weight = envalloc<double>(env, sz);
  s.eq = envalloc<int32_t>(env, sz);
  s.factor = envalloc<double>(env, sz);
  s.leader = envalloc<int32_t>(env, sz);
  int32_t *pick = envalloc<int32_t>(env, sz);
  double *wt = envalloc<double>(env, sz);
  EnvGuard g1(env, s.group), g2(env, s.weight), g3(env, s.eq), g4(env, s.factor), g5(env, s.leader), g6(env, pick),
      g7(env, wt);
  if (!s.group || !s.weight || !s.eq || !s.factor || !s.leader || !pick || !wt) return OOM;
  for (int k = 0; k < nq; k++) s.group[k] = s.eq[k] = -1;
  for (int k = 0, b = 0; k < classes->nclass; b = classes->classend[k++])
    if (classes->classend[k] - b >= 2) planclass(pm, classes, b, classes->classend[k], &s, pick, wt);
  prepcharge(pm, 2.0 * nq);
  if (s.ngroups == 0 && s.nsubst == 0) return 0;

  // Everything is allocated before the model changes, so that a failure
  // leaves the store as it was.
  const int ng = s.ngroups, total = nq + ng, n = pm->ncols;
  int64_t lin = 0, quad = 0;
  for (int k = 0; k < nq; k++) {
    int64_t l, q;
    roomof(pm, &s, k, &l, &q);
    lin += l;
    quad += q;
  }
  for (int g = 0; g < ng; g++) {
    int q = quadcount(pm, s.leader[g]);
    lin += 1 + q;
    quad += q;
  }
  if (lin > 2000000000 || quad > 2000000000) return 0;
  NewStore ns;
  if (int rc = allocstore(env, &ns, total, lin, quad)) return rc;
  int rc = prepgrowcols(env, pm, ng);
  if (!rc) rc = prepaddqconstrs(env, pm, ng);
  if (rc) {
    pm->ncols = n;
    ns.free(env);
    return rc;
  }
  const double inf = env->TORV_PAR_INFBOUND;
  for (int g = 0; g < ng; g++) {
    pm->lb[n + g] = -inf;
    pm->ub[n + g] = inf;
    pm->obj[n + g] = 0.0;
    pm->colflags[n + g] = PCF_QCLIN;
  }
  int64_t L = 0, Q = 0;
  int rewritten = 0;
  for (int k = 0; k < nq; k++) rewritten += rewrite(pm, &s, k, n, &ns, &L, &Q);
  for (int g = 0; g < ng; g++) definition(pm, &s, g, nq + g, n + g, &ns, &L, &Q);
  install(env, pm, &ns, total);
  *changed = rewritten;
  return 0;
}

const ParOps *linkedqcops(int mode) {
  if (mode == 4) return &wholeops;
  if (mode == 5) return &quadops;
  return nullptr;
}

int prepparqcbegin(PresolveModel *pm, Env *) {
  double walked = 0;
  for (int k = 0; k < pm->nqc; k++) {
    int lb = pm->qclinbeg[k], ln = pm->qclinend[k] - lb;
    int qb = pm->qcqbeg[k], qn = pm->qcqend[k] - qb;
    if (ln > 1) sortintdbl(ln, pm->qclinind + lb, pm->qclinval + lb);
    if (qn > 1) sortintpairdbl(qn, pm->qcqrow + qb, pm->qcqcol + qb, pm->qcqval + qb);
    if (qn <= 0) pm->qcqend[k] = 0;
    walked += std::max(ln, 0) + std::max(qn, 0);
  }
  prepcharge(pm, 2.0 * walked + pm->nqc);
  return 0;
}

void prepparqcend(PresolveModel *pm) {
  for (int k = 0; k < pm->nqc; k++)
    if (pm->qcqend[k] == 0) pm->qcqend[k] = pm->qcqbeg[k];
}

}  // namespace tvk
