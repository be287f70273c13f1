#include "cuts/disagglp.h"

#include <cmath>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int64_t MAXDISAGGROWS = 1000000000;

void charge(WorkCounter *counter, double w) {
  if (counter) counter->work += w;
}

// Room for one more row: capacity grows by a fifth plus 100.
int growdisaggrows(Env *env, DisaggRows *r) {
  if (r->count < r->cap) return 0;
  int64_t cap = static_cast<int64_t>(r->cap * 1.2) + 100;
  if (!envresize(env, &r->beg, static_cast<size_t>(cap) + 1) || !envresize(env, &r->ind, 2 * static_cast<size_t>(cap)) ||
      !envresize(env, &r->val, 2 * static_cast<size_t>(cap)) || !envresize(env, &r->rhs, static_cast<size_t>(cap)) ||
      !envresize(env, &r->type, static_cast<size_t>(cap)))
    return 10001;
  if (r->cap == 0) r->beg[0] = 0;
  r->cap = cap;
  return 0;
}

bool isbinarycol(char type, double l, double u) { return type != 'C' && l == 0.0 && u == 1.0; }

}  // namespace

void freedisaggrows(Env *env, DisaggRows *rows) {
  envfreearray(env, rows->beg);
  envfreearray(env, rows->ind);
  envfreearray(env, rows->val);
  envfreearray(env, rows->rhs);
  envfreearray(env, rows->type);
  *rows = DisaggRows{};
}

int collectdisaggrows(MipWork *mip, const double *lb, const double *ub, DisaggRows *rows, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs;
  const RowMatrix *rm = nullptr;
  if (m == 0) return 0;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const char *vt = mip->vtype;
  double inf = env->TORV_PAR_INFBOUND, inttol = env->IntFeasTol;
  for (int i = 0; i < m; i++) {
    charge(counter, 4.0);
    int len = static_cast<int>(rm->rowend[i] - rm->rowbeg[i]);
    if (len <= 2) continue;
    const int32_t *ind = rm->rowind + rm->rowbeg[i];
    const double *val = rm->rowval + rm->rowbeg[i];
    // The row as S a x <= S rhs ('>' rows are stored negated): an
    // equation both ways, the '>' reading first.
    for (int S = pd->sense[i] == '=' ? -1 : 1; S <= 1; S += 2) {
      double work = 0;
      double R = S * pd->rhs[i] - minactivity(len, ind, val, lb, ub, &work, S);
      charge(counter, 4.0 * len);
      if (!(std::fabs(R) < inf)) continue;
      int dom = -1;
      for (int t = 0; t < len; t++)
        if (isbinarycol(vt[ind[t]], lb[ind[t]], ub[ind[t]]) && std::fabs(val[t]) >= R - 1e-6) dom = t;
      if (dom < 0) continue;
      double ad = std::fabs(val[dom]);
      int consume = S * val[dom] > 0 ? 1 : 0;
      double V = std::fmax(R - ad, 0.0);
      charge(counter, 7.0 * len);
      for (int t = 0; t < len; t++) {
        if (t == dom) continue;
        int j = ind[t];
        double aj = std::fabs(val[t]), delta = ub[j] - lb[j];
        if (aj == 0.0 || !(delta < inf)) continue;
        double z = vt[j] == 'C' ? V / aj : std::floor(inttol + V / aj);
        if (!(z <= 1e-10) || !(z < delta) || !(R - 1e-4 > aj * delta)) continue;
        bool clique = isbinarycol(vt[j] == 'B' ? 'I' : vt[j], lb[j], ub[j]);
        if (clique ? env->CliqueCuts == 0 : env->ImpliedCuts == 0) continue;
        if (rows->count >= MAXDISAGGROWS) return 0;
        if (int rc = growdisaggrows(env, rows)) return rc;
        int64_t p = 2 * rows->count;
        double rhs = 0;
        rows->ind[p] = j;
        if (S * val[t] > 0) {
          rows->val[p] = 1.0;
          rhs = lb[j];
        } else {
          rows->val[p] = -1.0;
          rhs = -ub[j];
        }
        rows->ind[p + 1] = ind[dom];
        if (consume) {
          rows->val[p + 1] = delta;
          rhs += delta;
        } else {
          rows->val[p + 1] = -delta;
        }
        rows->rhs[rows->count] = rhs;
        rows->type[rows->count] = static_cast<int8_t>(clique ? CUT_CLIQUE : CUT_IMPLBD);
        rows->count++;
        rows->beg[rows->count] = 2 * rows->count;
        charge(counter, 1.0);
      }
    }
  }
  return 0;
}

}  // namespace tvk
