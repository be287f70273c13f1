// Orbital fixing at the nodes of the search tree. Only the symmetries that
// keep the bounds fixed by branching hold at a node; inside each orbit of
// such symmetries a bound one member already has holds for all members.
#include "symmetry/symmnode.h"

#include <algorithm>

#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int METER_SYMMETRY = 19;

// The node's bounds within the global ones.
void nodebounds(MipWork *mip, const NodeData *d, int n, double *lb, double *ub) {
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int j = 0; j < n; j++) {
    // A side for which the node has no array takes the global bounds; otherwise the tighter value
    // wins, so global bounds 0 and 1 with a node lower bound of 1 give 1 and 1.
    lb[j] = d->lb ? std::max(glb[j], d->lb[j]) : glb[j];
    ub[j] = d->ub ? std::min(gub[j], d->ub[j]) : gub[j];
  }
}

// Orbit labels at the node, by detection or from the stored generators;
// *found when some generator applies.
int nodeorbits(NodeHandle *node, const SymmetryRec *rec, const double *lb, const double *ub, int32_t *labels,
               bool *found, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  int n = mip->model->pdata->numvars;
  // The generators must preserve the side opposite to the one orbitchanges tightens: lower bounds
  // when upper bounds are lowered, and the reverse in the lower-bound mode.
  const double *keep = rec->lbmode ? ub : lb;
  *found = false;
  if (symmnoderedetect(mip, node)) {
    int status = 0, ngen = 0, norbits = 0, norbitcols = 0;
    if (int rc = detectsymmetry(mip, node, rec->lbmode ? nullptr : lb, rec->lbmode ? ub : nullptr, 1, &status,
                                &ngen, &norbits, &norbitcols, labels, 0, 0, counter))
      return rc;
    // Runs even when no generator was found, so the node falls back to the stored state unless the
    // tests there select detection again.
    symmsetrootstate(mip, node, norbitcols, counter);
    *found = ngen > 0;
    return 0;
  }
  int count = 0;
  // orbitcols gives the order and orbitstart the blocks, so merges stay inside the stored orbits.
  // A label is the smallest orbitcols position among the merged columns, not a column index.
  if (int rc = symmstabilizerorbits(mipenv(mip), rec, n, labels, keep, rec->orbitstart, rec->orbitcols, &count,
                                    counter))
    return rc;
  *found = count > 0;
  return 0;
}

// The bound changes that give every non-continuous column its orbit's
// tightest bound: upper bounds down to the orbit minimum, or in the
// lower-bound mode lower bounds up to the orbit maximum.
int orbitchanges(MipWork *mip, int n, const int32_t *labels, bool lbmode, const double *lb, const double *ub,
                 MipBuf<int32_t> &cols, MipBuf<double> &vals, int *k) {
  Env *env = mipenv(mip);
  MipBuf<double> best(env);
  if (!best.alloc(static_cast<size_t>(n) + 1, lbmode ? -1e100 : 1e100) || !cols.alloc(static_cast<size_t>(n), 0) ||
      !vals.alloc(static_cast<size_t>(n), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  const char *vtype = mip->vtype;
  for (int j = 0; j < n; j++) {
    int o = labels[j];
    if (vtype[j] == 'C' || o < 0 || o >= n) continue;
    best[o] = lbmode ? std::max(best[o], lb[j]) : std::min(best[o], ub[j]);
  }
  *k = 0;
  // Needs its own pass because best[o] is final only once every member was seen. With upper bounds
  // 1, 0, 1 in one orbit, best is 0 and the first and third columns are listed with value 0.
  for (int j = 0; j < n; j++) {
    int o = labels[j];
    if (vtype[j] == 'C' || o < 0 || o >= n) continue;
    if (lbmode ? lb[j] < best[o] - 1e-6 : ub[j] > best[o] + 1e-6) {
      cols[*k] = j;
      vals[*k] = best[o];
      ++*k;
    }
  }
  return 0;
}

}  // namespace

// The first test that holds decides. Without a node the state counts as detect, which can satisfy
// the -2 test, but the last test still demands a node. Settings 0 and 1 give 0.
int symmnoderedetect(const MipWork *mip, const NodeHandle *node) {
  const SymmetryRec *rec = mip->symmetry;
  int s = mip->levels[LVL_SYMMETRY];
  bool known = node && node->data;
  int state = known ? static_cast<int>(node->data->symmode) : static_cast<int>(SYMMNODE_DETECT);
  if (s > 1) return 1;
  if (s == -1 && rec && rec->binsym == 2) return 1;
  if (s == -2 && state > 1 && rec && rec->ncyclegens > 0) return 1;
  return s < 0 && known && state == SYMMNODE_DETECT ? 1 : 0;
}

void symmsetrootstate(MipWork *mip, NodeHandle *root, int norbitcols, WorkCounter *counter) {
  NodeData *d = root->data;
  // Written first, so that each early return below leaves the stored state in force.
  d->symmode = SYMMNODE_STORED;
  const SymmetryRec *rec = mip->symmetry;
  int n = mip->model->pdata->numvars;
  if (!rec || rec->nsimple <= 0 || norbitcols < 0.2 * n) return;
  double share = mip->levels[LVL_SYMMETRY] == -2 ? 0.5 : 0.1;
  double total = summipwork(mip);
  // The 1e9 leaves room early in the search: with a total of 0, symmetry work may reach 1e8 at
  // share 0.1 or 5e8 at share 0.5.
  if (worktimerwork(&mip->meters[METER_SYMMETRY], counter) <= (total + 1e9) * share) d->symmode = SYMMNODE_DETECT;
}

int symmfixnode(NodeHandle **node, MipRelax *relax, int32_t *labels, int *changes, WorkCounter *counter) {
  *changes = -1;
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  const SymmetryRec *rec = mip->symmetry;
  // These exits leave *changes at -1, whereas 0 means that orbits applied but no bound was off by
  // more than the tolerance.
  if (d->symmode == SYMMNODE_OFF || !rec || rec->nsimple < 1) return 0;
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars;
  // The orbit arrays of the record have ncols entries and are walked up to n, so the counts must
  // agree.
  if (rec->ncols != n) return 0;
  MipBuf<double> bounds(env);
  MipBuf<int32_t> own(env);
  if (!bounds.alloc(2 * static_cast<size_t>(n) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (!labels) {
    if (!own.alloc(static_cast<size_t>(n) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
    labels = own.p;
  }
  double *lb = bounds.p, *ub = bounds.p + n;
  nodebounds(mip, d, n, lb, ub);
  workcounteradd(counter, 2.0 * n);
  bool found = false;
  if (int rc = nodeorbits(*node, rec, lb, ub, labels, &found, counter)) return rc;
  if (!found) return 0;
  bool lbmode = rec->lbmode != 0;
  MipBuf<int32_t> cols(env);
  MipBuf<double> vals(env);
  int k = 0;
  if (int rc = orbitchanges(mip, n, labels, lbmode, lb, ub, cols, vals, &k)) return rc;
  workcounteradd(counter, 4.0 * n);
  if (k > 0) {
    MipBuf<char> senses(env);
    if (!senses.alloc(static_cast<size_t>(k), lbmode ? '>' : '<')) return TVK_ERROR_OUT_OF_MEMORY;
    if (int rc = addbranchchgs(node, relax, k, cols.p, vals.p, senses.p, 0, counter)) return rc;
  }
  *changes = k;
  return 0;
}

// The column plays no part. In the lower-bound mode a column set to 1 has a raised lower bound,
// the kind of change symmfixnode spreads over an orbit.
int symmorbitvalue(NodeHandle *node, int, int *value) {
  const SymmetryRec *rec = node->data->mip->symmetry;
  *value = rec && rec->lbmode ? 1 : 0;
  return 0;
}

}  // namespace tvk
