// Sharing of global bounds over the orbits of the symmetry record at the
// root: columns of one orbit are interchangeable in every solution, so the
// tightest bound one of them has holds for all, and so do the
// cutoff-dependent and reduced-cost bound records kept per column.
#include <algorithm>

#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Per orbit (indexed by its start in orbitcols): the bounds the members
// share and the best records among them.
struct OrbitBest {
  double *minub, *maxlb;
  double *cbth, *cbval;
  double *rcscore, *rcref, *rcobj, *rccost;
  char *cbsense, *rcsense;
};

void gather(const SymmetryRec *rec, const BoundSet *b, const DomainStore *g, OrbitBest &o) {
  const double *lb = getdomainlb(g), *ub = getdomainub(g);
  for (int k = 0; k < rec->ncols; k++) {
    int j = rec->orbitcols[k], s = rec->orbitstart[j];
    o.minub[s] = std::min(o.minub[s], ub[j]);
    o.maxlb[s] = std::max(o.maxlb[s], lb[j]);
    if (b->cbthreshold[j] > o.cbth[s]) {
      o.cbth[s] = b->cbthreshold[j];
      o.cbval[s] = b->cbvalue[j];
      o.cbsense[s] = b->cbsense[j];
    }
    if (b->rclpobj[j] > -1e100 && b->rclpobj[j] + b->rccost[j] > o.rcscore[s]) {
      o.rcscore[s] = b->rclpobj[j] + b->rccost[j];
      o.rcref[s] = b->rcref[j];
      o.rcobj[s] = b->rclpobj[j];
      o.rccost[s] = b->rccost[j];
      o.rcsense[s] = b->rcsense[j];
    }
  }
}

// The shared bounds onto the members of the orbit starting at s (run
// [s, t) of orbitcols); false once the global domain is infeasible.
bool sharebounds(const SymmetryRec *rec, DomainStore *g, const OrbitBest &o, int s, int t, WorkCounter *counter) {
  double U = o.minub[s], L = o.maxlb[s];
  if (U < L - 1e-10) return true;
  double Up = std::max(U, L);
  for (int k = s; k < t; k++) {
    int j = rec->orbitcols[k];
    const double *lb = getdomainlb(g), *ub = getdomainub(g);
    if (lb[j] > Up + 1e-8) continue;
    if (ub[j] > Up + 1e-8 && domainchgbound(g, j, '<', counter, Up)) return false;
    lb = getdomainlb(g);
    ub = getdomainub(g);
    if (lb[j] < L - 1e-8 && ub[j] >= L - 1e-8 && domainchgbound(g, j, '>', counter, L)) return false;
  }
  return true;
}

// The orbit's best cutoff-dependent and reduced-cost records onto its
// members; *improved counts the records that became stronger.
void sharerecords(MipWork *mip, const SymmetryRec *rec, const OrbitBest &o, int s, int t, int *improved) {
  const BoundSet *b = mip->bounds;
  for (int k = s; k < t; k++) {
    int j = rec->orbitcols[k];
    if (o.cbth[s] > -1e100 && b->cbthreshold[j] < o.cbth[s])
      setcutoffbd(mip, j, o.cbsense[s], improved, o.cbth[s], o.cbval[s]);
    if (o.rcscore[s] > -1e100 && (!(b->rclpobj[j] > -1e100) || b->rclpobj[j] + b->rccost[j] < o.rcscore[s]))
      setrcbdinfo(mip, j, o.rcsense[s], improved, o.rcref[s], o.rcobj[s], o.rccost[s]);
  }
}

}  // namespace

int symmfixroot(MipWork *mip, const SymmetryRec *rec, WorkCounter *counter) {
  if (!rec || !mip->bounds || rec->ncols <= 0 || rec->ncols > mip->bounds->n) return 0;
  Env *env = mipenv(mip);
  BoundSet *b = mip->bounds;
  DomainStore *g = b->global;
  size_t n = static_cast<size_t>(rec->ncols);
  double *d = envalloc<double>(env, 8 * n);
  char *c = envalloc<char>(env, 2 * n);
  EnvGuard gd(env, d), gc(env, c);
  if (!d || !c) return TVK_ERROR_OUT_OF_MEMORY;
  OrbitBest o{d, d + n, d + 2 * n, d + 3 * n, d + 4 * n, d + 5 * n, d + 6 * n, d + 7 * n, c, c + n};
  std::fill(o.minub, o.minub + n, 1e100);
  std::fill(o.maxlb, o.maxlb + n, -1e100);
  std::fill(o.cbth, o.cbth + n, -1e100);
  std::fill(o.rcscore, o.rcscore + n, -1e100);
  gather(rec, b, g, o);
  workcounteradd(counter, 6.0 * static_cast<double>(n));
  int improved = 0;
  bool feasible = !isdomaininfeas(g);
  for (int s = 0; s < rec->ncols && feasible;) {
    int t = s + 1;
    while (t < rec->ncols && rec->orbitstart[rec->orbitcols[t]] == s) t++;
    feasible = sharebounds(rec, g, o, s, t, counter);
    if (feasible) sharerecords(mip, rec, o, s, t, &improved);
    workcounteradd(counter, 4.0 * (t - s));
    s = t;
  }
  domainpropagate(g, counter);
  if (improved > 0) return applycutoffbds(mip, counter);
  return 0;
}

}  // namespace tvk
