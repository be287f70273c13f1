// Fixed-charge exact-cover cuts. Each row (an equation in both directions)
// is relaxed to a row over binaries by replacing every other column with
// the variable bound that can only lower its term, so that the relaxed row
// holds at every feasible point. Its integer entries, smallest slack at the
// point first, form a cover until their ranges fill the room between the
// row's minimum activity and its right-hand side; an exact fill forces the
// rest of the row to its minimum, in particular every fixed-charge arc with
// a positive coefficient to zero flow.
#include "cuts/fccover.h"

#include <cmath>
#include <cstdint>

#include "cuts/cuts.h"
#include "cuts/netflow.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double CONT_KEY = 1e100;  // sorts the continuous entries last

struct FcRow {
  int32_t *ind;
  double *val;
  double *key;
  int32_t *pos;  // column -> entry, -1 none; reset after each row
  int len;
  double N;
};

void addentry(FcRow &R, int j, double v) {
  if (R.pos[j] < 0) {
    R.pos[j] = R.len;
    R.ind[R.len] = j;
    R.val[R.len++] = v;
  } else {
    R.val[R.pos[j]] += v;
  }
}

}  // namespace

int sepfixchargecover(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int *ncuts,
                      WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (isquadratic(mip->model)) return 0;
  const size_t N = static_cast<size_t>(n);
  MipBuf<int32_t> fc(env), ind(env), pos(env), cover(env);
  MipBuf<double> val(env), key(env), cval(env);
  if (!fc.alloc(N, -1) || !ind.alloc(N, 0) || !pos.alloc(N, -1) || !cover.alloc(N + 1, 0) || !val.alloc(N, 0.0) ||
      !key.alloc(N, 0.0) || !cval.alloc(N + 1, 0.0))
    return OOM;
  if (int rc = findfixedcharges(mip, fc.p, counter)) return rc;
  if (n == 0 || m == 0) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  int pairs = 0;
  for (int j = 0; j < n; j++) {
    int y = fc[j];
    if (y < 0) continue;
    if (gub[j] - glb[j] < 1e-10 || x[y] < 0.05) fc[j] = -1;
    else pairs++;
  }
  if (pairs == 0) return 0;

  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const char *vtype = mip->vtype;
  double *wk = counter ? &counter->work : nullptr;
  // Marks the cover's columns, so that an arc whose binary is a cover item
  // is passed over.
  MipBuf<int32_t> incover(env);
  if (!incover.alloc(N, 0)) return OOM;

  for (int r = 0; r < m; r++) {
    const int64_t b = rm->rowbeg[r], e = rm->rowend[r];
    int dirs[2], nd = 0;
    if (pd->sense[r] == '=') {
      dirs[nd++] = -1;
      dirs[nd++] = 1;
    } else {
      dirs[nd++] = pd->sense[r] == '>' ? -1 : 1;
    }
    for (int di = 0; di < nd; di++) {
      const int H = dirs[di];
      bool arc = false;
      for (int64_t t = b; t < e && !arc; t++) arc = H * rm->rowval[t] > 0 && fc[rm->rowind[t]] >= 0;
      workcounteradd(counter, 5.0 * static_cast<double>(e - b));
      if (!arc) continue;

      // Relax: a non-binary column gives way to the variable bound that
      // can only lower its term (the lower bound for a positive
      // coefficient, the upper one for a negative one).
      FcRow R{ind.p, val.p, key.p, pos.p, 0, H * pd->rhs[r]};
      for (int64_t t = b; t < e; t++) {
        int j = rm->rowind[t];
        double c = H * rm->rowval[t];
        int z = -1;
        double slope = 0.0, icpt = 0.0;
        if (vtype[j] != 'B' && vb) {
          int imp = c > 0 ? vb->lb[j] : vb->ub[j];
          if (imp >= 0) getvbdfromimpl(mip, imp, &z, &slope, &icpt);
        }
        if (z >= 0) {
          addentry(R, z, c * slope);
          R.N -= c * icpt;
        } else {
          addentry(R, j, c);
        }
      }
      workcounteradd(counter, 10.0 * static_cast<double>(e - b));
      int len = 0;
      for (int k = 0; k < R.len; k++) {
        int j = R.ind[k];
        double v = R.val[k];
        pos[j] = -1;
        if (std::fabs(v) < 1e-10) continue;
        if (gub[j] - glb[j] <= 1e-10) {
          R.N -= v * glb[j];
          continue;
        }
        ind[len] = j;
        val[len] = v;
        key[len++] = vtype[j] == 'C' ? CONT_KEY : v > 0 ? gub[j] - x[j] : x[j] - glb[j];
      }
      if (len == 0) continue;
      sortdbldblint(len, key.p, val.p, ind.p);

      double O = minactivity(len, ind.p, val.p, glb, gub, wk, 1.0) - R.N;
      if (!(O >= -1e8 && O <= -1e-6)) continue;
      if (vtype[ind[0]] == 'C') continue;
      // The cover: smallest slacks first until the room is used up.
      int first = 0;
      while (first < len && vtype[ind[first]] != 'C') first++;
      int nc = 0;
      double slack = 0.0, far = 0.0;
      for (int k = 0; k < first && O < -1e-6; k++) {
        int j = ind[k];
        const double c = val[k];
        cover[nc] = j;
        cval[nc] = c > 0 ? 1.0 : -1.0;
        incover[j] = 1;
        nc++;
        if (c > 0) {
          slack += gub[j] - x[j];
          far += gub[j];
        } else {
          slack += x[j] - glb[j];
          far -= glb[j];
        }
        O += std::fabs((gub[j] - glb[j]) * c);
        workcounteradd(counter, 6.0);
      }
      int rc = 0;
      if (std::fabs(O) <= 1e-6) {
        for (int k = first; k < len && !rc; k++) {
          workcounteradd(counter, 8.0);
          int j = ind[k], y = fc[j];
          if (y < 0 || !(val[k] > 0) || glb[j] > 1e-10 || !(x[y] > slack + 0.05) || incover[y]) continue;
          // Every cover item at its far bound forces y to zero; any item
          // off it by one unit leaves room for y = 1. The right-hand side is
          // the cover's value at the far bounds (the count of +1 items when
          // they are all 0/1).
          cover[nc] = y;
          cval[nc] = 1.0;
          if (netcutholdsrelief(mip, nc + 1, cover.p)) continue;
          rc = addsepcut(node, nc + 1, cover.p, cval.p, '<', NETWORK_CUT_TYPE, 1, 0, far, 1.0, 0, counter);
          if (!rc) (*ncuts)++;
        }
      }
      for (int k = 0; k < nc; k++) incover[cover[k]] = 0;
      if (rc) return rc;
    }
  }
  return 0;
}

}  // namespace tvk
