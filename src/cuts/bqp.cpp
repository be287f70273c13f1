// BQP cuts. Nodes are columns, edges the products that a bilinear row or
// a product-set entry relates to a linear form; at the separation point
// each edge gives an interval for the product of the columns scaled to the
// unit box. Groups of columns whose pairwise products are all known
// (edges, or cliques of binary columns) must satisfy the clique
// inequalities alpha sum y - sum w <= alpha (alpha + 1) / 2 after
// complementing any of them; those violated at the point become cuts, as
// do pairs of estimators of one product that contradict each other, and
// PSD cuts on the same groups.
#include "cuts/bqp.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/productset.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Short name for the code returned whenever an allocation in this file fails.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int CUT_BQP = 25;
// Bounds at or beyond this size count as infinite, and a column with such a bound cannot be scaled
// to the unit box.
constexpr double INF = 1e30;
constexpr int MAXSET = 10;
// A relation code is an edge index if it is >= 0. Codes -1 to -4 mean that a clique fixes the
// product at 0, the first factor, the second factor, or the sum of both minus 1. This value means
// that nothing is known.
constexpr int REL_NONE = -5;

// src is the index of the product form behind the edge. w is the form's value at the point, scaled
// to the unit box, and v is the violation, positive if violated. With sense '<' the product is at
// most w, with '>' at least w. Until ordernodes runs, a and b hold column numbers.
struct BqpEdge {
  int32_t a, b;  // positions, a < b once ordered
  int32_t src;
  char sense;
  double w, v;
};

// One call's graph and scratch arrays.
struct BqpGraph {
  MipWork *mip;
  Env *env;
  const ProductForms *forms;
  const double *x, *lb, *ub;
  int n;
  int bqp, psd;
  WorkCounter *counter;
  double start, budget;
  // Two index spaces are in use. posof maps a column to its position and colat maps back. Edges,
  // fwd, nbr, rem, revstart, stamp and cand work with positions; y, link, scale, fixed and dense
  // with columns. key is indexed by position once ordernodes has sorted it.
  MipBuf<int32_t> posof, colat, fwd, nbr, rem, cmark, plist, gmark, gplist, revstart, revedge, stamp, cand;
  MipBuf<double> y, key, kval;
  MipBuf<int32_t> link;
  MipBuf<double> scale;
  MipBuf<uint8_t> fixed;
  MipBuf<double> dense;
  MipBuf<int32_t> touched, cutind;
  MipBuf<double> cutval;
  BqpEdge *edges = nullptr;
  int nedges = 0;
  CutList *list;
  explicit BqpGraph(Env *e)
      : env(e), posof(e), colat(e), fwd(e), nbr(e), rem(e), cmark(e), plist(e), gmark(e), gplist(e), revstart(e),
        revedge(e), stamp(e), cand(e), y(e), key(e), kval(e), link(e), scale(e), fixed(e), dense(e), touched(e),
        cutind(e), cutval(e) {}
  ~BqpGraph() { envfreearray(env, edges); }
  void charge(double w) { counter->work += w; }
  // The budget counts from the work recorded when the call started, not from zero.
  bool spent() const { return counter->work - start >= budget; }
  double range(int c) const { return ub[c] - lb[c]; }
  // An integer column with bounds exactly 0 and 1 is treated like a declared binary.
  bool binary(int c) const { return mip->vtype[c] == 'B' || (mip->vtype[c] != 'C' && lb[c] == 0 && ub[c] == 1); }
};

// The estimate of source s at the point.
double estimate(const ProductForms *f, int s, const double *x) {
  double v = f->con[s];
  for (int t = f->beg[s]; t < f->beg[s + 1]; t++) v += f->val[t] * x[f->ind[t]];
  return v;
}

// The outer maximum covers bounds that cross slightly: with lb above ub the result is lb.
double clip(const BqpGraph &G, int c) { return std::min(std::max(G.x[c], G.lb[c]), std::max(G.lb[c], G.ub[c])); }

// ---- Product forms into a dense accumulator --------------------------------

void addentry(BqpGraph &G, int c, double w, int *nt) {
  // A zero in dense means that the column is not in touched. A sum that cancels exactly is
  // therefore stored as 1e-100, or the column would be listed twice; finishbqpcut later drops it
  // as too small.
  double &d = G.dense[c];
  if (d == 0.0) G.touched[(*nt)++] = c;
  d += w;
  if (d == 0.0) d = 1e-100;
}

// Adds f times the linear form of source src to the accumulator and f times its constant to
// constant. The caller has to move that constant to the right-hand side.
void addproductexpr(BqpGraph &G, int *nt, double *constant, int src, double f) {
  const ProductForms *F = G.forms;
  int len = F->beg[src + 1] - F->beg[src];
  for (int t = F->beg[src]; t < F->beg[src + 1]; t++)
    if (std::fabs(f * F->val[t]) > 1e-13) addentry(G, F->ind[t], f * F->val[t], nt);
  *constant += f * F->con[src];
  G.charge(4.0 * len);
}

// Turns the accumulated row into a '<' cut and leaves the accumulator zeroed for the next one,
// whether or not a cut results. Cuts violated by less than 1e-4 at the point are dropped silently
// with return value 0.
int finishbqpcut(BqpGraph &G, int *nt, double rhs) {
  int nz = 0;
  for (int k = 0; k < *nt; k++) {
    int c = G.touched[k];
    double v = G.dense[c];
    G.dense[c] = 0.0;
    if (!(std::fabs(v) > 1e-13)) continue;
    if (G.range(c) <= 1e-13) {
      // A column with no range is a constant, so its term moves to the right-hand side.
      rhs -= v * G.lb[c];
      continue;
    }
    G.cutind[nz] = c;
    G.cutval[nz++] = v;
  }
  G.charge(3.0 * *nt);
  *nt = 0;
  double act = 0.0;
  for (int k = 0; k < nz; k++) act += G.cutval[k] * G.x[G.cutind[k]];
  if (nz == 0 || act - rhs < 1e-4) return 0;
  return createlistcut(G.mip, nz, G.cutind.p, G.cutval.p, '<', CUT_BQP, 1, 0, rhs, 1.0, 0, G.list, G.counter);
}

// ---- Relations of a pair ----------------------------------------------------

// The clique code of the columns ca, cb (binary both): a shared clique of
// their literals fixes the product.
int cliquecode(BqpGraph &G, int ca, int cb) {
  if (!G.binary(ca) || !G.binary(cb)) return REL_NONE;
  const CliqueTable *tabs[2] = {G.mip->cliques, G.mip->implcliques};
  static const int codes[4] = {-1, -2, -3, -4};
  for (const CliqueTable *t : tabs) {
    if (!t) continue;
    for (int k = 0; k < 4; k++) {
      // The four literal pairs match the codes in order. If ca and cb share a clique, the product
      // is 0. If ca and the complement of cb do, ca <= cb and the product is ca. The mirrored case
      // gives cb, and two complements give ca + cb - 1. Codes -2 and -3 thus depend on the
      // argument order.
      int la = k < 2 ? ca : ~ca, lb = k % 2 == 0 ? cb : ~cb;
      if (incommonclique(t, la, lb, &G.counter->work) >= 0) return codes[k];
    }
  }
  return REL_NONE;
}

// For an edge the stored violation decides; for a clique code the product of the scaled values is
// compared with the value the clique dictates.
bool bqprelviolated(const BqpGraph &G, double ya, double yb, int code) {
  if (code >= 0) return G.edges[code].v > 1e-6;
  double p = ya * yb;
  switch (code) {
    case -1: return p > 1e-6;
    case -2: return std::fabs(p - ya) > 1e-6;
    case -3: return std::fabs(p - yb) > 1e-6;
    case -4: return std::fabs(p - (ya + yb - 1)) > 1e-6;
    default: return false;
  }
}

// ---- Sets of columns ----------------------------------------------------------

inline int pairat(int a, int b) { return a + b * (b - 1) / 2; }

// Pair a < b sits at a + b(b-1)/2, so (0,1), (0,2), (1,2) take places 0, 1, 2. Appending a member
// only adds places at the end and leaves the existing pairs where they are. Bit a of mask says
// that member a is complemented.
struct BqpSet {
  int m = 0;
  int pos[MAXSET], col[MAXSET];
  double y[MAXSET];
  int32_t rel[MAXSET * (MAXSET - 1) / 2];
  double lo[MAXSET * (MAXSET - 1) / 2], hi[MAXSET * (MAXSET - 1) / 2];
  int amax = 1;
  unsigned mask = 0;
  double viol = -1e100;
  int alpha = 1;
};

// Sets the range the relation allows for the scaled product. An inequality edge bounds one side
// and the unit box the other, a clique code gives a single value, and an unknown relation leaves
// [0, 1].
void setinterval(const BqpGraph &G, BqpSet &S, int a, int b) {
  int p = pairat(a, b);
  int32_t r = S.rel[p];
  double ya = S.y[a], yb = S.y[b];
  if (r >= 0) {
    const BqpEdge &e = G.edges[r];
    S.lo[p] = e.sense == '<' ? 0.0 : e.w;
    S.hi[p] = e.sense == '>' ? 1.0 : e.w;
    return;
  }
  double v = 0.0;
  switch (r) {
    case -1: v = 0.0; break;
    case -2: v = ya; break;
    case -3: v = yb; break;
    case -4: v = ya + yb - 1; break;
    default:
      S.lo[p] = 0.0;
      S.hi[p] = 1.0;
      return;
  }
  S.lo[p] = S.hi[p] = v;
}

// Returns an upper bound on the product after switching. With only a complemented, (1 - ya) * yb =
// yb - p, which is largest at the lower end of p; with neither or both complemented the upper end
// counts.
double bqpswitchedprod(const BqpSet &S, unsigned mask, int a, int b) {
  int p = pairat(a, b);
  bool ca = mask >> a & 1, cb = mask >> b & 1;
  if (!ca && !cb) return S.hi[p];
  if (ca && cb) return 1 - S.y[a] - S.y[b] + S.hi[p];
  if (ca) return S.y[b] - S.lo[p];
  return S.y[a] - S.lo[p];
}

// The violation of the clique inequality of S under mask, and its alpha.
double setviolation(BqpGraph &G, const BqpSet &S, unsigned mask, int *alpha) {
  double s = 0.0, H = 0.0;
  for (int a = 0; a < S.m; a++) s += mask >> a & 1 ? 1 - S.y[a] : S.y[a];
  for (int b = 1; b < S.m; b++)
    for (int a = 0; a < b; a++) H += bqpswitchedprod(S, mask, a, b);
  G.charge(6.0 * S.m * (S.m - 1) / 2);
  // alpha * s - alpha(alpha+1)/2 is largest at alpha = floor(s): for s = 2.5, alpha 2 gives 2
  // while 1 and 3 both give 1.5. The small shift picks the lower alpha at whole numbers, and amax
  // caps the choice.
  int al = s <= 2 ? 1 : static_cast<int>(std::floor(s - 1e-6));
  al = std::min(std::max(al, 1), S.amax);
  *alpha = al;
  // Three members at 0.5 whose products are bounded by 0 give s = 1.5, H = 0 and alpha 1, so the
  // violation is 1.5 - 0 - 1 = 0.5.
  return al * s - H - al * (al + 1) / 2.0;
}

void trymask(BqpGraph &G, BqpSet &S, unsigned mask, double *best, unsigned *bestmask, int *bestalpha) {
  int al = 1;
  double v = setviolation(G, S, mask, &al);
  // The comparison is strict, so on a tie the mask tried first stays.
  if (v > *best) {
    *best = v;
    *bestmask = mask;
    *bestalpha = al;
  }
}

// Gray-code walk over the masks of the first k members, from base.
void graywalk(BqpGraph &G, BqpSet &S, int k, unsigned base, double *best, unsigned *bestmask, int *bestalpha) {
  unsigned mask = base;
  for (unsigned g = 1; g < (1u << k); g++) {
    // Each step flips the lowest set bit of g, so neighbouring masks differ in one member. For k =
    // 2 and base 0 the masks are 1, 3, 2; the base itself is not tried and must have been
    // evaluated by the caller.
    int bit = __builtin_ctz(g);
    mask ^= 1u << bit;
    trymask(G, S, mask, best, bestmask, bestalpha);
  }
}

// The best switching of S: S.viol, S.mask, S.alpha.
void evaluateset(BqpGraph &G, BqpSet &S) {
  G.charge(12.0 + 5.0 * S.m * (S.m - 1) / 2);
  if (!G.bqp) {
    // With BQP cuts off each set scores 0. In growset every extension then ties with the best and
    // replaces it, so the PSD cut gets the largest set reached.
    S.viol = 0.0;
    S.mask = 0;
    S.alpha = 1;
    return;
  }
  S.amax = MAXSET;
  for (int a = 0; a < S.m; a++)
    if (!G.binary(S.col[a])) S.amax = 1;
  double best = -1e100;
  unsigned bm = 0;
  int ba = 1;
  trymask(G, S, 0, &best, &bm, &ba);
  bool outside = false;
  for (int b = 1; b < S.m && !outside; b++)
    for (int a = 0; a < b && !outside; a++) {
      double p = S.y[a] * S.y[b];
      int k = pairat(a, b);
      // If each product of the scaled values lies in its interval, H is at least the sum of the
      // true switched products and no switching is violated beyond the tolerances. The search over
      // masks is then skipped.
      outside = p < S.lo[k] - 1e-6 || p > S.hi[k] + 1e-6;
    }
  if (outside) {
    G.charge(8.0);
    if (S.m == 3) {
      // At alpha 1, complementing all three members gives the same inequality back, so the masks
      // that leave the third member alone cover all the cases.
      graywalk(G, S, 2, 0, &best, &bm, &ba);
    } else if (S.m <= 5) {
      graywalk(G, S, S.m, 0, &best, &bm, &ba);
    } else {
      double gain[MAXSET];
      int order[MAXSET];
      for (int a = 0; a < S.m; a++) {
        // gain[a] is the change in violation at alpha 1 when a alone is complemented: 1 - 2 y_a
        // from the sum, and hi + lo - y_b from each pair. For larger alpha it serves only to order
        // the members.
        gain[a] = 1 - 2 * S.y[a];
        for (int b = 0; b < S.m; b++) {
          if (b == a) continue;
          int k = a < b ? pairat(a, b) : pairat(b, a);
          gain[a] += S.hi[k] + S.lo[k] - S.y[b];
        }
        order[a] = a;
      }
      std::stable_sort(order, order + S.m, [&](int p, int q) { return gain[p] > gain[q]; });
      unsigned mask = 0;
      double cur = best;
      for (int t = 0; t < S.m; t++) {
        // Greedy pass: a member stays complemented only if that raises the violation of the
        // current mask.
        unsigned m2 = mask | 1u << order[t];
        int al = 1;
        double v = setviolation(G, S, m2, &al);
        if (v > cur) {
          cur = v;
          mask = m2;
          if (v > best) {
            best = v;
            bm = m2;
            ba = al;
          }
        }
      }
      // The walk then tries the other 15 settings of the first four members around the greedy
      // mask.
      graywalk(G, S, 4, mask, &best, &bm, &ba);
    }
    G.charge(8.0);
  }
  S.viol = best;
  S.mask = bm;
  S.alpha = ba;
}

// The clique cut of S in the columns.
int writecliquecut(BqpGraph &G, const BqpSet &S) {
  // Works on a left side in the scaled columns: coef holds the linear part, t the factor of each
  // pair's product and C the constant. The products are then replaced by linear bounds, and
  // finally the scaling is undone.
  int al = S.alpha;
  double coef[MAXSET], C = 0.0;
  double t[MAXSET * (MAXSET - 1) / 2];
  for (int a = 0; a < S.m; a++) {
    bool ca = S.mask >> a & 1;
    coef[a] = ca ? -al : al;
    if (ca) C += al;
  }
  for (int b = 1; b < S.m; b++)
    for (int a = 0; a < b; a++) {
      bool ca = S.mask >> a & 1, cb = S.mask >> b & 1;
      int k = pairat(a, b);
      if (ca && cb) {
        // Here -(1-ya)(1-yb) = -1 + ya + yb - p, which gives the two unit coefficients, the
        // constant -1 and the factor -1 on the product.
        coef[a] += 1;
        coef[b] += 1;
        C -= 1;
        t[k] = -1;
      } else if (ca) {
        coef[b] -= 1;
        t[k] = 1;
      } else if (cb) {
        coef[a] -= 1;
        t[k] = 1;
      } else {
        t[k] = -1;
      }
      int32_t r = S.rel[k];
      double tk = t[k];
      char sense = r >= 0 ? G.edges[r].sense : 0;
      if (r >= 0) {
        // In a '<' row a product with a positive factor may only be replaced by a lower bound and
        // one with a negative factor by an upper bound. If the edge bounds the other side, the
        // unit box steps in: 0 below, or 1 above, which adds tk to the constant.
        if (sense == '<' && tk > 0) t[k] = 0;
        if (sense == '>' && tk < 0) {
          C += tk;
          t[k] = 0;
        }
      } else if (r == REL_NONE) {
        if (tk < 0) C += tk;
        t[k] = 0;
      } else {
        // A clique makes the product linear, so its factor goes straight to the members; under
        // code -1 the product is 0 and nothing is added.
        if (r == -2) coef[a] += tk;
        if (r == -3) coef[b] += tk;
        if (r == -4) {
          coef[a] += tk;
          coef[b] += tk;
          C -= tk;
        }
        t[k] = 0;
      }
    }
  int nt = 0;
  for (int a = 0; a < S.m; a++) {
    int c = S.col[a];
    double R = G.range(c);
    // Replaces y by (x - lb) / R. For bounds [2, 6] and coefficient 1 this adds x / 4 and moves
    // -0.5 into the constant.
    addentry(G, c, coef[a] / R, &nt);
    C -= coef[a] * G.lb[c] / R;
  }
  for (int b = 1; b < S.m; b++)
    for (int a = 0; a < b; a++) {
      int k = pairat(a, b);
      if (t[k] == 0.0) continue;
      const BqpEdge &e = G.edges[S.rel[k]];
      int ci = G.forms->col1[e.src], cj = G.forms->col2[e.src];
      // The scaled product is (p - l_j x_i - l_i x_j + l_i l_j) / (R_i R_j), with p replaced by
      // the linear form of the edge. The columns come from the form, and their order does not
      // matter because the expression is symmetric.
      double f = t[k] / (G.range(ci) * G.range(cj));
      addproductexpr(G, &nt, &C, e.src, f);
      addentry(G, ci, -f * G.lb[cj], &nt);
      addentry(G, cj, -f * G.lb[ci], &nt);
      C += f * G.lb[ci] * G.lb[cj];
    }
  return finishbqpcut(G, &nt, al * (al + 1) / 2.0 - C);
}

// The PSD cut of S, its relations read as sources and clique codes.
int setpsdcut(BqpGraph &G, const BqpSet &S) {
  int32_t rels[MAXSET * (MAXSET - 1) / 2];
  for (int b = 1; b < S.m; b++)
    for (int a = 0; a < b; a++) {
      int k = pairat(a, b);
      int32_t r = S.rel[k];
      // A PSD cut needs a relation for every pair, so a single unknown one ends the attempt
      // without an error.
      if (r == REL_NONE) return 0;
      static const int32_t fromclique[4] = {PSD_ZERO, PSD_EARLIER, PSD_LATER, PSD_SUM};
      // Code -1 maps to place 0 and -4 to place 3. Member order carries over: -2 names the earlier
      // member of the pair and -3 the later one.
      rels[k] = r >= 0 ? G.edges[r].src : fromclique[-r - 1];
    }
  return seppsdcut(G.mip, G.x, G.link.p, G.scale.p, S.m, S.col, rels, G.forms, G.list, G.counter);
}

// A link is violated if the scaled square of x_c exceeds the value of the linked column by more
// than 1e-6. Without PSD cuts this is never the case.
bool linkviolated(const BqpGraph &G, int c) {
  return G.psd && G.link[c] >= 0 && G.x[c] * G.x[c] * G.scale[c] - G.x[G.link[c]] > 1e-6;
}

// The relation code of positions p, q (in that order): a shared clique,
// else the edge between them, else none.
int relation(BqpGraph &G, int p, int q) {
  int code = cliquecode(G, G.colat[p], G.colat[q]);
  if (code != REL_NONE) return code;
  int a = std::min(p, q), b = std::max(p, q);
  for (int e = G.fwd[a]; e < G.fwd[a + 1]; e++) {
    G.charge(1);
    if (G.edges[e].b == b) return e;
    // The edges leaving a position are sorted by their other end, so the scan can stop once it has
    // passed b.
    if (G.edges[e].b > b) break;
  }
  return REL_NONE;
}

// How many cliques hold the literals of column c, the second table's
// weighing more.
double cliquescore(const BqpGraph &G, int c) {
  if (!G.binary(c)) return 0.0;
  const CliqueTable *tabs[2] = {G.mip->cliques, G.mip->implcliques};
  double s = 0.0;
  for (int t = 0; t < 2; t++) {
    // Columns numbered beyond the table's size have no entry in it and add nothing.
    if (!tabs[t] || c >= tabs[t]->n) continue;
    int pos = 0, neg = 0;
    getcliquecounts(tabs[t], c, &pos, &neg);
    s += (t == 0 ? 2.0 : 10.0) * (pos + neg);
  }
  return s;
}

// Grows S by candidates related to every member.
void growset(BqpGraph &G, BqpSet &S, BqpSet &best) {
  // The pivot: the member with the fewest relations.
  int pivot = 0;
  double low = 1e100;
  // A new member must be related to each present one, so the relations of one member already
  // contain all the candidates. Choosing the member with the fewest keeps that list short.
  for (int a = 0; a < S.m; a++) {
    int p = S.pos[a];
    double score = (G.fwd[p + 1] - G.fwd[p]) + (G.revstart[p + 1] - G.revstart[p]) + cliquescore(G, S.col[a]);
    if (score < low) {
      low = score;
      pivot = a;
    }
  }
  G.charge(24);
  int p = S.pos[pivot], nc = 0;
  int cap = static_cast<int>(G.cand.n);
  // cmark keeps a position from entering the list twice, and present members are turned away. The
  // marks are cleared before the candidates are examined.
  auto addcand = [&](int q) {
    G.charge(3);
    if (nc >= cap || G.cmark[q]) return;
    for (int a = 0; a < S.m; a++)
      if (S.pos[a] == q) return;
    G.cmark[q] = 1;
    G.cand[nc++] = q;
  };
  for (int e = G.fwd[p]; e < G.fwd[p + 1]; e++) addcand(G.edges[e].b);
  for (int e = G.revstart[p]; e < G.revstart[p + 1]; e++) addcand(G.edges[G.revedge[e]].a);
  int cp = S.col[pivot];
  if (G.binary(cp)) {
    const CliqueTable *tabs[2] = {G.mip->cliques, G.mip->implcliques};
    for (const CliqueTable *t : tabs) {
      if (!t || cp >= t->n) continue;
      int np = 0;
      collectcliquenbrs(t, cp, 1, 1, &np, G.gplist.p, G.gmark.p, &G.counter->work);
      for (int k = 0; k < np; k++) {
        int c = G.gplist[k];
        // The marks must be zero again before the next table or the next call collects into them.
        G.gmark[c] = 0;
        if (c != cp && !G.fixed[c]) addcand(G.posof[c]);
      }
    }
  }
  // Positions run from the most fractional column down, so sorting puts the most fractional
  // candidates first.
  std::sort(G.cand.p, G.cand.p + nc);
  int limit = std::min(G.n, 2 * (nc + 5));
  for (int k = 0; k < nc; k++) G.cmark[G.cand[k]] = 0;
  for (int k = 0; k < nc && S.m < MAXSET && !G.spent(); k++) {
    int q = G.cand[k];
    if (G.fixed[G.colat[q]]) continue;
    int32_t rels[MAXSET];
    bool all = true, viol = linkviolated(G, G.colat[q]);
    double yq = G.y[G.colat[q]];
    for (int a = 0; a < S.m && all; a++) {
      rels[a] = relation(G, S.pos[a], q);
      all = rels[a] != REL_NONE;
      if (all && bqprelviolated(G, S.y[a], yq, rels[a])) viol = true;
    }
    if (!all) continue;
    if (!viol) {
      // A candidate that fits but violates nothing goes to the end of the list, stamped with the
      // current set size. If it comes up again at the same size, the set has not grown since and
      // waiting longer is pointless. A set that has grown gives it another chance.
      if (G.stamp[q] == S.m) break;
      G.stamp[q] = S.m;
      if (nc < limit && nc < cap) G.cand[nc++] = q;
      continue;
    }
    int m = S.m;
    S.pos[m] = q;
    S.col[m] = G.colat[q];
    S.y[m] = yq;
    for (int a = 0; a < m; a++) {
      // The codes were computed as relation(member, candidate), which matches the order earlier,
      // later that setinterval expects.
      S.rel[pairat(a, m)] = rels[a];
      setinterval(G, S, a, m);
    }
    S.m = m + 1;
    evaluateset(G, S);
    // S keeps growing even if its violation falls, and best remembers the strongest set so far.
    // Ties go to the larger one.
    if (S.viol >= best.viol - 1e-13) best = S;
  }
  // The stamps are reset because positions are shared by all the sets grown in this call.
  for (int k = 0; k < nc; k++) G.stamp[G.cand[k]] = -1;
}

// Growth runs on the aggressive settings, and otherwise while less than
// half the budget is spent on models with bilinear rows or after a restart.
bool growallowed(const BqpGraph &G) {
  const Env *env = G.env;
  if (env->BQPCuts > 1 || env->PSDCuts > 1) return true;
  if (G.counter->work - G.start >= 0.5 * G.budget) return false;
  return G.mip->model->pdata->numbilinear > 0 || G.mip->restarts > 0;
}

// Starts from the positions i, j, k and their three relation codes, each given in argument order,
// and writes at most one kind of cut. Any of the codes may be REL_NONE.
int bqpcliquecut(BqpGraph &G, int i, int j, int k, int rij, int rik, int rjk) {
  int ci = G.colat[i], cj = G.colat[j], ck = G.colat[k];
  double yi = G.y[ci], yj = G.y[cj], yk = G.y[ck];
  bool vij = bqprelviolated(G, yi, yj, rij), vik = bqprelviolated(G, yi, yk, rik), vjk = bqprelviolated(G, yj, yk, rjk);
  if (!G.psd) {
    // Without PSD cuts a violation on the pair i, j alone does not start a set.
    if (!vik && !vjk) return 0;
  } else {
    // With PSD cuts a violated pair j, k is enough. Otherwise j and k each need a violated pair
    // with i or a violated square link, and i needs one of those pairs or a violated link of its
    // own.
    bool go =
        vjk || ((vij || linkviolated(G, cj)) && (vik || linkviolated(G, ck)) && (vij || vik || linkviolated(G, ci)));
    if (!go) return 0;
  }
  BqpSet S;
  S.m = 3;
  int ps[3] = {i, j, k};
  for (int a = 0; a < 3; a++) {
    S.pos[a] = ps[a];
    S.col[a] = G.colat[ps[a]];
    S.y[a] = G.y[S.col[a]];
  }
  S.rel[pairat(0, 1)] = rij;
  S.rel[pairat(0, 2)] = rik;
  S.rel[pairat(1, 2)] = rjk;
  for (int b = 1; b < 3; b++)
    for (int a = 0; a < b; a++) setinterval(G, S, a, b);
  evaluateset(G, S);
  BqpSet best = S;
  if (growallowed(G)) growset(G, S, best);
  // The PSD cut is tried only if the clique inequality is not violated by more than 1e-4.
  if (G.bqp && best.viol > 1e-4) return writecliquecut(G, best);
  if (G.psd) return setpsdcut(G, best);
  return 0;
}

// ---- Set-up ---------------------------------------------------------------------

int collectedges(BqpGraph &G) {
  const ProductForms *F = G.forms;
  G.edges = envalloc<BqpEdge>(G.env, static_cast<size_t>(F->count) + 1);
  if (!G.edges) return OOM;
  for (int s = 0; s < F->count; s++) {
    int i = F->col1[s], j = F->col2[s];
    G.charge(s < F->nbilinear ? 5 : 10);
    if (i == j) continue;
    double ri = G.range(i), rj = G.range(j);
    // Scaling divides by the range and shifts by the lower bound, so all four bounds must be
    // finite.
    if (!(G.lb[i] > -INF && G.ub[i] < INF && G.lb[j] > -INF && G.ub[j] < INF)) continue;
    if (s < F->nbilinear) {
      if (!(ri > 1e-6 && ri <= 1e4 && rj > 1e-6 && rj <= 1e4)) continue;
    } else {
      // For product-set forms the upper limit on the range applies only to the lower-numbered
      // column. Two binaries also need a coefficient pattern accepted by buildproductforms.
      if (!(ri > 1e-6 && ri <= 1e4 && rj > 1e-6)) continue;
      if (G.binary(i) && G.binary(j) && !F->binok[s]) continue;
    }
    G.edges[G.nedges++] = BqpEdge{i, j, s, F->sense[s], 0.0, 0.0};
  }
  return 0;
}

// Places columns by how far the scaled value is from 0 and 1, most fractional first, then rewrites
// the edges to positions and sorts them. equalpairs, buildadjacency and relation depend on that
// edge order.
int ordernodes(BqpGraph &G) {
  int n = G.n;
  if (!G.posof.alloc(n, 0) || !G.colat.alloc(n, 0) || !G.key.alloc(n, 0.0) || !G.kval.alloc(n, 0.0) ||
      !G.y.alloc(n, 0.0))
    return OOM;
  for (int c = 0; c < n; c++) {
    // The floor on the range prevents a division by zero for fixed columns.
    G.y[c] = (clip(G, c) - G.lb[c]) / std::max(G.range(c), 1e-13);
    // A value of 0.5 gets key 0.5 and a value at a bound gets 0. Ranges over 1e4 get -1, which
    // puts them last and keeps enumerate from starting at them.
    G.key[c] = G.range(c) <= 1e4 ? std::min(G.y[c], 1 - G.y[c]) : -1;
    G.kval[c] = c;
    G.colat[c] = c;
  }
  G.charge(4.0 * n);
  // From here on key is in position order, while y stays indexed by column.
  sortdbldblintdesc(n, G.key.p, G.kval.p, G.colat.p);
  for (int p = 0; p < n; p++) G.posof[G.colat[p]] = p;
  G.charge(2.0 * n);
  MipBuf<int32_t> ea(G.env), eb(G.env), ei(G.env);
  if (!ea.alloc(G.nedges, 0) || !eb.alloc(G.nedges, 0) || !ei.alloc(G.nedges, 0)) return OOM;
  for (int e = 0; e < G.nedges; e++) {
    int p = G.posof[G.edges[e].a], q = G.posof[G.edges[e].b];
    ea[e] = std::min(p, q);
    eb[e] = std::max(p, q);
    ei[e] = e;
  }
  G.charge(4.0 * G.nedges);
  sortintpairint(G.nedges, ea.p, eb.p, ei.p);
  MipBuf<BqpEdge> tmp(G.env);
  if (!tmp.alloc(G.nedges, BqpEdge{})) return OOM;
  for (int e = 0; e < G.nedges; e++) {
    tmp[e] = G.edges[ei[e]];
    tmp[e].a = ea[e];
    tmp[e].b = eb[e];
  }
  for (int e = 0; e < G.nedges; e++) G.edges[e] = tmp[e];
  return 0;
}

// The scaled products and violations; edges far from violated go, and the
// nodes of violated edges are marked.
void edgevalues(BqpGraph &G, MipBuf<uint8_t> &marked) {
  int kept = 0;
  for (int e = 0; e < G.nedges; e++) {
    BqpEdge E = G.edges[e];
    int ci = G.forms->col1[E.src], cj = G.forms->col2[E.src];
    double est = estimate(G.forms, E.src, G.x);
    // With bounds [0, 2] and [0, 4] and an estimate of 4, w is 4 / 8 = 0.5. At x = (1, 2) the
    // scaled values multiply to 0.25, so a '>' edge is violated by 0.25 and a '<' edge has v =
    // -0.25 and is dropped below.
    E.w = (est - G.lb[cj] * clip(G, ci) - G.lb[ci] * clip(G, cj) + G.lb[ci] * G.lb[cj]) / (G.range(ci) * G.range(cj));
    double v = G.y[ci] * G.y[cj] - E.w;
    E.v = E.sense == '=' ? std::fabs(v) : (E.sense == '>' ? -v : v);
    G.charge(12);
    if (E.v < -0.1) continue;
    if (E.v > 1e-6) marked[E.a] = marked[E.b] = 1;
    // Compacting in place keeps the sorted order that equalpairs needs.
    G.edges[kept++] = E;
  }
  G.nedges = kept;
}

// One edge per product; contradicting estimators of one product give a cut.
int equalpairs(BqpGraph &G) {
  int kept = 0, nt = 0;
  // Equal ends are neighbours after the sort, so each pass handles one run of edges for the same
  // pair and jumps to the next run.
  for (int e = 0; e < G.nedges;) {
    int u = e, f = e + 1;
    for (; f < G.nedges && G.edges[f].a == G.edges[e].a && G.edges[f].b == G.edges[e].b; f++) {
      const BqpEdge &U = G.edges[u], &J = G.edges[f];
      // An edge bounds the product from below unless its sense is '<', and from above unless it is
      // '>'; an equality does both.
      bool ulow = U.sense != '<', uup = U.sense != '>', jlow = J.sense != '<', jup = J.sense != '>';
      if (G.bqp) {
        int lo = -1, hi = -1;
        if (ulow && jup && U.w - J.w > 1e-4)
          lo = u, hi = f;
        else if (uup && jlow && J.w - U.w > 1e-4)
          lo = f, hi = u;
        if (lo >= 0) {
          double C = 0.0;
          // The lower form may not exceed the upper one, so lo - hi <= 0 is valid in the original
          // columns. C collects both constants, which is why the right-hand side is -C.
          addproductexpr(G, &nt, &C, G.edges[lo].src, 1.0);
          addproductexpr(G, &nt, &C, G.edges[hi].src, -1.0);
          if (int rc = finishbqpcut(G, &nt, -C)) return rc;
        }
      }
      // An equality gets a bonus of 0.001, so it is kept unless an inequality is more violated by
      // at least that much.
      double vj = J.v + (J.sense == '=' ? 0.001 : 0), vu = U.v + (U.sense == '=' ? 0.001 : 0);
      if (vj > vu) u = f;
    }
    G.edges[kept++] = G.edges[u];
    e = f;
  }
  G.nedges = kept;
  return 0;
}

int buildadjacency(BqpGraph &G) {
  if (!G.fwd.alloc(G.n + 1, 0)) return OOM;
  // Counting into place a + 1 and then summing makes fwd[p] to fwd[p + 1] the range of edges
  // leaving p. This works only because the edges are sorted by a; removing or moving edges later
  // would invalidate the ranges.
  for (int e = 0; e < G.nedges; e++) G.fwd[G.edges[e].a + 1]++;
  for (int p = 0; p < G.n; p++) G.fwd[p + 1] += G.fwd[p];
  return 0;
}

// Lists for each position the edges whose larger end it is. fwd covers only edges to later
// positions, and growset needs both directions.
int buildreverse(BqpGraph &G) {
  if (!G.revstart.alloc(G.n + 1, 0) || !G.revedge.alloc(G.nedges + 1, 0)) return OOM;
  for (int e = 0; e < G.nedges; e++) G.revstart[G.edges[e].b + 1]++;
  for (int p = 0; p < G.n; p++) G.revstart[p + 1] += G.revstart[p];
  MipBuf<int32_t> fill(G.env);
  if (!fill.alloc(G.n, 0)) return OOM;
  for (int e = 0; e < G.nedges; e++) {
    int b = G.edges[e].b;
    G.revedge[G.revstart[b] + fill[b]++] = e;
  }
  G.charge(6.0 * G.n + 9.0 * G.nedges);
  return 0;
}

// Keeps the edges of nodes that are marked, fractional binaries or carry
// a violated square link.
void pruneedges(BqpGraph &G, const MipBuf<uint8_t> &marked) {
  int kept = 0;
  for (int e = 0; e < G.nedges; e++) {
    int p = G.edges[e].a, c = G.colat[p];
    double xc = G.x[c];
    // The tolerance is applied before rounding down, so 0.9999995 counts as 1 and is not
    // fractional.
    bool frac = G.binary(c) && xc - std::floor(xc + 1e-6) > 1e-6;
    // Only the smaller end decides. Edge indices change here, so this has to run before the
    // adjacency arrays are built.
    if (marked[p] || frac || linkviolated(G, c)) {
      G.edges[kept++] = G.edges[e];
      G.charge(5);
    } else {
      G.charge(5);
    }
  }
  G.nedges = kept;
}

// PSD cuts on the violated edges; an edge that gives one leaves.
int pairpsd(BqpGraph &G) {
  int kept = 0;
  for (int e = 0; e < G.nedges; e++) {
    const BqpEdge &E = G.edges[e];
    G.charge(2);
    if (E.v > 1e-6 && !G.spent()) {
      int cols[2] = {G.colat[E.a], G.colat[E.b]};
      int32_t rel = E.src;
      int before = G.list->count;
      G.charge(6);
      if (int rc = seppsdcut(G.mip, G.x, G.link.p, G.scale.p, 2, cols, &rel, G.forms, G.list, G.counter)) return rc;
      // A longer cut list means that the pair has produced a PSD cut. Once the budget is spent the
      // remaining edges are kept untested.
      if (G.list->count > before) continue;
    }
    G.edges[kept++] = E;
  }
  G.nedges = kept;
  return 0;
}

// For each start i and each edge i-j three sources supply the third member k: edges leaving j,
// further edges leaving i, and clique partners of i. The middle and last loops skip what an
// earlier source has handled.
int enumerate(BqpGraph &G) {
  Env *env = G.env;
  int n = G.n;
  if (!G.nbr.alloc(n, -1) || !G.rem.alloc(n, 0) || !G.cmark.alloc(n, 0) || !G.plist.alloc(n, 0) ||
      !G.stamp.alloc(n, -1) || !G.cand.alloc(n, 0) || !G.gmark.alloc(n, 0) || !G.gplist.alloc(n, 0))
    return OOM;
  for (int i = 0; i < n; i++) {
    if (G.spent() || checklimits(env, G.counter)) break;
    // A start at one of its bounds, one with too wide a range or one without forward edges is
    // passed over.
    if (!(G.key[i] > 1e-6) || G.fwd[i + 1] == G.fwd[i]) continue;
    G.charge(4);
    int base = G.list->count;
    // While i is the start, nbr[k] gives the edge from i to k, or -1. It must be reset before the
    // next start.
    for (int e = G.fwd[i]; e < G.fwd[i + 1]; e++) G.nbr[G.edges[e].b] = e;
    G.charge(2.0 * (G.fwd[i + 1] - G.fwd[i]));
    // The clique partners of i.
    int np = 0, ci = G.colat[i];
    if (G.binary(ci)) {
      const CliqueTable *tabs[2] = {G.mip->cliques, G.mip->implcliques};
      for (const CliqueTable *t : tabs)
        if (t && ci < t->n) collectcliquenbrs(t, ci, 1, 1, &np, G.plist.p, G.cmark.p, &G.counter->work);
      int kept = 0;
      for (int k = 0; k < np; k++) {
        int c = G.plist[k];
        G.cmark[c] = 0;
        // The list changes from columns to positions here, without fixed columns and i itself.
        if (!G.fixed[c] && c != ci) G.plist[kept++] = G.posof[c];
      }
      np = kept;
    }
    // Once start i has given 100 cuts no further j is taken up; the j in progress is still
    // finished.
    for (int e = G.fwd[i]; e < G.fwd[i + 1] && G.list->count - base < 100; e++) {
      int j = G.edges[e].b, cj = G.colat[j];
      G.charge(4);
      for (int f = G.fwd[j]; f < G.fwd[j + 1] && !G.spent(); f++) {
        int k = G.edges[f].b;
        G.charge(5);
        int rik = cliquecode(G, ci, G.colat[k]);
        // A clique fixes the product exactly and goes before an edge. If neither exists, k is
        // still tried with an unknown relation to i.
        if (rik == REL_NONE && G.nbr[k] >= 0) rik = G.nbr[k];
        // Marks a triangle made of three edges, so the next loop does not submit it again through
        // the edge i-k.
        if (G.nbr[k] >= 0) G.rem[k] = 1;
        if (int rc = bqpcliquecut(G, i, j, k, e, rik, f)) return rc;
      }
      for (int f = e + 1; f < G.fwd[i + 1] && !G.spent(); f++) {
        int k = G.edges[f].b;
        G.charge(3);
        if (G.rem[k]) {
          G.rem[k] = 0;
          continue;
        }
        int rjk = cliquecode(G, cj, G.colat[k]);
        if (int rc = bqpcliquecut(G, i, j, k, e, f, rjk)) return rc;
      }
      for (int t = 0; t < np && !G.spent(); t++) {
        int k = G.plist[t];
        // Partners joined to i by an edge are left to the loops above. k may lie before i or j
        // here, which does no harm because the codes follow the argument order.
        if (k == j || G.nbr[k] >= 0) continue;
        int rik = cliquecode(G, ci, G.colat[k]);
        int rjk = cliquecode(G, cj, G.colat[k]);
        if (int rc = bqpcliquecut(G, i, j, k, e, rik, rjk)) return rc;
      }
      // Clears marks left behind if the budget ran out before the second loop had consumed them.
      for (int f = e + 1; f < G.fwd[i + 1]; f++) G.rem[G.edges[f].b] = 0;
    }
    for (int e = G.fwd[i]; e < G.fwd[i + 1]; e++) G.nbr[G.edges[e].b] = -1;
    G.charge(2.0 * (G.fwd[i + 1] - G.fwd[i]) + 2.0 * np);
  }
  return 0;
}

}  // namespace

// ---- Product forms --------------------------------------------------------------

int addproductform(MipWork *mip, ProductForms *F, int i, int j, char sense, int len, const int32_t *ind,
                   const double *val, double con) {
  Env *env = mipenv(mip);
  // Growing while one slot is still free, with beg one longer than the other arrays, keeps room
  // for the closing offset beg[s + 1]. A failure may leave some arrays enlarged; the caller then
  // releases the whole record.
  if (F->count + 1 >= F->cap) {
    size_t cap = static_cast<size_t>(std::max(16, 2 * F->cap));
    if (!envresize(env, &F->col1, cap) || !envresize(env, &F->col2, cap) || !envresize(env, &F->sense, cap) ||
        !envresize(env, &F->beg, cap + 1) || !envresize(env, &F->con, cap) || !envresize(env, &F->binok, cap))
      return OOM;
    if (F->cap == 0) F->beg[0] = 0;
    F->cap = static_cast<int32_t>(cap);
  }
  int nz = F->beg[F->count];
  if (nz + len > F->nzcap) {
    size_t cap = static_cast<size_t>(std::max(64, 2 * (nz + len)));
    if (!envresize(env, &F->ind, cap) || !envresize(env, &F->val, cap)) return OOM;
    F->nzcap = static_cast<int32_t>(cap);
  }
  int s = F->count++;
  // The factors are ordered by column number. The linear part names its columns explicitly and is
  // unaffected.
  F->col1[s] = std::min(i, j);
  F->col2[s] = std::max(i, j);
  F->sense[s] = sense;
  F->con[s] = con;
  F->binok[s] = 1;
  for (int t = 0; t < len; t++) {
    F->ind[nz + t] = ind[t];
    F->val[nz + t] = val[t];
  }
  F->beg[s + 1] = nz + len;
  return 0;
}

void freeproductforms(MipWork *mip, ProductForms *F) {
  Env *env = mipenv(mip);
  envfreearray(env, F->col1);
  envfreearray(env, F->col2);
  envfreearray(env, F->sense);
  envfreearray(env, F->beg);
  envfreearray(env, F->ind);
  envfreearray(env, F->val);
  envfreearray(env, F->con);
  envfreearray(env, F->binok);
  *F = ProductForms{};
}

// Each form reads x_i * x_j, sense, con + sum val * x. Forms of bilinear rows come first, then
// those of the product set. On failure F is already released when the error is returned.
int buildproductforms(MipWork *mip, const ProductSet *set, ProductForms *F) {
  *F = ProductForms{};
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  // A product-set entry has up to three terms, so the buffers hold at least that many even without
  // bilinear rows.
  int longest = 3;
  for (int r = 0; r < pd->numbilinear; r++) longest = std::max(longest, pd->bilinbeg[r + 1] - pd->bilinbeg[r]);
  if (!ind.alloc(longest, 0) || !val.alloc(longest, 0.0)) return OOM;
  auto fail = [&](int rc) {
    freeproductforms(mip, F);
    return rc;
  };
  for (int r = 0; r < pd->numbilinear; r++) {
    double c = pd->bilincoef[r];
    if (c == 0.0) continue;
    int len = 0;
    for (int t = pd->bilinbeg[r]; t < pd->bilinbeg[r + 1]; t++) {
      ind[len] = pd->bilinind[t];
      // The row is solved for the product, and a negative coefficient turns the sense: -2xy + 4z
      // <= 6 becomes xy >= 2z - 3.
      val[len++] = -pd->bilinval[t] / c;
    }
    char s = pd->bilinsense[r];
    if (c < 0 && s != '=') s = s == '<' ? '>' : '<';
    if (int rc = addproductform(mip, F, pd->bilinvar1[r], pd->bilinvar2[r], s, len, ind.p, val.p, pd->bilinrhs[r] / c))
      return fail(rc);
  }
  // collectedges uses this boundary to tell the two origins apart.
  F->nbilinear = F->count;
  int ne = getproductcount(set);
  for (int e = 0; e < ne; e++) {
    int i = 0, j = 0, k = 0;
    char s = '=';
    double ck = 0, ci = 0, cj = 0, c0 = 0;
    getproductinfo(set, e, &i, &j, &k, &s, &ck, &ci, &cj, &c0);
    int len = 0;
    for (auto [c, v] : {std::pair<int, double>{k, ck}, {i, ci}, {j, cj}})
      if (std::fabs(v) > 1e-13) {
        ind[len] = c;
        val[len++] = v;
      }
    if (int rc = addproductform(mip, F, i, j, s, len, ind.p, val.p, c0)) return fail(rc);
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-13; };
    // The accepted patterns have i, j and constant parts 0, x_j, x_i or x_i + x_j - 1, the same
    // four linear parts that a shared clique can give. The coefficient of k is not examined.
    bool pat = (near(ci, 0) && near(cj, 0) && near(c0, 0)) || (near(ci, 0) && near(cj, 1) && near(c0, 0)) ||
               (near(ci, 1) && near(cj, 0) && near(c0, 0)) || (near(ci, 1) && near(cj, 1) && near(c0, -1));
    F->binok[F->count - 1] = pat;
  }
  return 0;
}

// ---- Separation -------------------------------------------------------------------

int bqpseparate(MipWork *mip, const ProductForms *forms, const double *x, int bqp, int psd, double budget,
                CutList *list, WorkCounter *counter) {
  Env *env = mipenv(mip);
  // A caller without a counter gets a local one, since the code below charges work
  // unconditionally.
  WorkCounter local{0, -1, 0, 0};
  if (!counter) counter = &local;
  BqpGraph G(env);
  G.mip = mip;
  G.forms = forms;
  G.x = x;
  G.lb = getgloballb(mip);
  G.ub = getglobalub(mip);
  G.n = mip->model->pdata->numvars;
  G.bqp = bqp;
  G.psd = psd;
  G.counter = counter;
  G.start = counter->work;
  G.budget = budget;
  G.list = list;
  // With fewer than three forms no separation is attempted.
  if (forms->count <= 2) return 0;
  int rc = collectedges(G);
  if (rc || G.nedges == 0) return rc;
  int cap = 3 * G.nedges + 4 * MAXSET * MAXSET + 64;
  for (int e = 0; e < forms->count; e++) cap += forms->beg[e + 1] - forms->beg[e];
  if (!G.dense.alloc(G.n, 0.0) || !G.touched.alloc(G.n, 0) || !G.cutind.alloc(G.n, 0) || !G.cutval.alloc(G.n, 0.0))
    return OOM;
  (void)cap;
  if ((rc = ordernodes(G))) return rc;
  MipBuf<uint8_t> marked(env);
  if (!marked.alloc(G.n, 0)) return OOM;
  edgevalues(G, marked);
  if ((rc = equalpairs(G))) return rc;
  if (!G.link.alloc(G.n, -1) || !G.scale.alloc(G.n, 0.0) || !G.fixed.alloc(G.n, 0)) return OOM;
  // Without PSD cuts the links stay at -1, and linkviolated is false for every column.
  if (psd) findsquarelinks(mip->model->pdata, G.link.p, G.scale.p);
  pruneedges(G, marked);
  if (psd && (rc = pairpsd(G))) return rc;
  if ((rc = buildadjacency(G)) || (rc = buildreverse(G))) return rc;
  for (int c = 0; c < G.n; c++) G.fixed[c] = G.range(c) <= 1e-10 ? 7 : 0;
  return enumerate(G);
}

int sepbqpcuts(NodeHandle *node, MipWork *mip, const double *x, int bqp, int psd, int *ncuts, WorkCounter *counter) {
  Env *env = mipenv(mip);
  // The allowance is a fifth of the total work plus 1e9, less what this cut type has used. With
  // 5e9 of total work and 1.95e9 used, 5e7 remains, which is below the minimum of 1e8, so the call
  // does nothing.
  double budget = 0.2 * getmipwork(mip, -1) + 1e9 - getcuttypework(mip, CUT_BQP, counter);
  if (budget < 1e8) return 0;
  ProductForms forms{};
  int rc = buildproductforms(mip, getmipproductset(mip), &forms);
  if (rc) return rc;
  CutList list, picked;
  initcutlist(&list);
  initcutlist(&picked);
  rc = bqpseparate(mip, &forms, x, bqp, psd, budget, &list, counter);
  // The forms are released before the selection, which needs only the cuts.
  freeproductforms(mip, &forms);
  if (!rc && list.count > 0)
    rc = selectviolcuts(node, &list, &picked, x, getincumbentx(mip), 0, 0, INT32_MAX, 0.7, env->TORV_PAR_CUTDENSEFAC,
                        INT64_MAX, INT32_MAX, INT64_MAX, 0, nullptr, nullptr, nullptr, counter);
  // The list keeps its cuts divided by their scale: each goes over as given.
  MipBuf<double> row(env);
  if (!rc && picked.count > 0 && !row.alloc(static_cast<size_t>(mip->model->pdata->numvars), 0.0)) rc = OOM;
  for (int k = 0; !rc && k < picked.count; k++) {
    const CutRec *c = picked.cuts[k];
    if (counter) counter->work += 6;
    for (int t = 0; t < c->nnz; t++) row[t] = c->coefs[t] * c->scale;
    rc =
        addsepcut(node, c->nnz, c->indices, row.p, c->sense, c->type, c->origin, 0, c->rhs * c->scale, 1.0, 0, counter);
    // Only cuts accepted without an error are counted, and ncuts must not be null here.
    if (!rc) (*ncuts)++;
  }
  // Both lists are released on success and on error alike, so rc is carried down to the end
  // instead of returning early.
  freecutlist(env, &picked);
  clearcutlist(env, &list);
  freecutlist(env, &list);
  return rc;
}

}  // namespace tvk
