// Numeric factor benchmark: the supernodal L*D*L' of A*Theta*A' + I built
// from Netlib LPs (Theta from a fixed random stream), ordered by the
// barrier's ordering and structured by its symbolic factorisation; seconds
// per factorisation (best of 3) with 1, 2, 4 and 8 factor threads in double
// precision and with 1 and 4 threads in single precision, and the
// rate (factorops, the sum of squared column counts, per second) of the
// one-thread double run. The BLAS calls of the factor threads are
// serialised (the single-threaded OpenBLAS is not safe for concurrent
// calls), so the thread speed-up comes from the scalar parts only.
// Usage: bench_barnumeric [netlib-dir] [instance...]
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "barrier/barfactor.h"
#include "barrier/numeric.h"
#include "barrier/ordering.h"
#include "barrier/symbolic.h"
#include "benchlp.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

struct Lower {
  int n = 0;
  std::vector<int64_t> beg;
  std::vector<int> ind;
  std::vector<double> val, diag;
};

// A*Theta*A' + I in both triangles (caller numbering).
Lower normalmatrix(const ProblemData *pd, unsigned seed) {
  int m = pd->numconstrs, n = pd->numvars;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> expo(-2.0, 2.0);
  std::vector<double> theta(n);
  for (double &t : theta) t = std::pow(10.0, expo(gen));
  std::vector<std::vector<std::pair<int, int>>> rows(m);
  for (int j = 0; j < n; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) rows[pd->vind[q]].push_back({j, (int)q});
  Lower L;
  L.n = m;
  L.diag.assign(m, 1.0);
  std::vector<double> acc(m, 0.0);
  std::vector<int> mark(m, -1), list;
  for (int i = 0; i < m; i++) {
    list.clear();
    for (auto [j, qi] : rows[i])
      for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) {
        int k = pd->vind[q];
        double v = theta[j] * pd->vval[qi] * pd->vval[q];
        if (k == i) {
          L.diag[i] += v;
          continue;
        }
        if (mark[k] != i) {
          mark[k] = i;
          acc[k] = 0.0;
          list.push_back(k);
        }
        acc[k] += v;
      }
    std::sort(list.begin(), list.end());
    L.beg.push_back(static_cast<int64_t>(L.ind.size()));
    for (int k : list) {
      L.ind.push_back(k);
      L.val.push_back(acc[k]);
    }
  }
  L.beg.push_back(static_cast<int64_t>(L.ind.size()));
  return L;
}

struct Factor {
  BarrierFactor *f = nullptr;
  std::vector<int64_t> beg;
  std::vector<int> ind;
  std::vector<double> val, diag;
};

// Orders and analyses the matrix, then hands the strictly lower part in
// elimination order to a Q-mode factor with the given thread count.
int makefactor(Env *env, Model *model, const Lower &A, int threads, int single, Factor *out) {
  WorkCounter counter;
  workcounterinit(&counter, 0);
  if (newbarrierfactor(env, 0, A.n, &out->f)) return 1;
  BarrierFactor *f = out->f;
  f->mode = 1;
  f->matbeg = const_cast<int64_t *>(A.beg.data());
  f->matind = const_cast<int *>(A.ind.data());
  f->matval = const_cast<double *>(A.val.data());
  f->matval2 = const_cast<double *>(A.diag.data());
  int64_t nz = 0;
  double ops = 0.0;
  WorkTimer timer;
  worktimerinit(&timer, 1);
  int rc = computeordering(model, nullptr, f, 0, &nz, &ops, &timer, &counter);
  if (!rc) rc = symbolicfactor(model, nullptr, f, &counter);
  if (rc) return rc;
  int n = A.n;
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int c = 0; c < n; c++)
    for (int64_t e = A.beg[c]; e < A.beg[c + 1]; e++) {
      int a = f->perm[c], b = f->perm[A.ind[e]];
      if (b > a) cols[a].push_back({b, A.val[e]});
    }
  out->diag.assign(n, 0.0);
  for (int c = 0; c < n; c++) out->diag[f->perm[c]] = A.diag[c];
  for (int c = 0; c < n; c++) {
    out->beg.push_back(static_cast<int64_t>(out->ind.size()));
    for (auto [r, v] : cols[c]) {
      out->ind.push_back(r);
      out->val.push_back(v);
    }
  }
  out->beg.push_back(static_cast<int64_t>(out->ind.size()));
  f->matbeg = out->beg.data();
  f->matind = out->ind.data();
  f->matval = out->val.data();
  f->matval2 = out->diag.data();
  f->nthreads = threads;
  if (newfactorthreads(model, nullptr, f, nullptr) || allocfactorvalues(env, f)) return 10001;
  f->single = single;
  return 0;
}

void freefactor(Env *env, Factor *F) {
  if (!F->f) return;
  F->f->matbeg = nullptr;
  F->f->matind = nullptr;
  F->f->matval = nullptr;
  F->f->matval2 = nullptr;
  freebarrierfactor(env, F->f);
  F->f = nullptr;
}

double timefactor(Env *env, Model *model, const Lower &A, int threads, int single, double *ops, double *nz) {
  Factor F;
  if (makefactor(env, model, A, threads, single, &F)) {
    freefactor(env, &F);
    return -1.0;
  }
  double best = 1e100;
  for (int rep = 0; rep < 3; rep++) {
    model->status = 1;
    double t0 = benchlp::now();
    numericfactor(model, nullptr, F.f, nullptr);
    best = std::min(best, benchlp::now() - t0);
  }
  if (ops) *ops = F.f->factorops;
  if (nz) *nz = static_cast<double>(F.f->factornz);
  freefactor(env, &F);
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  std::vector<std::string> names;
  for (int i = 2; i < argc; i++) names.push_back(argv[i]);
  if (names.empty()) names = {"25fv47", "degen3", "pilot87", "d2q06c", "greenbea", "dfl001"};
  TVKenv *h = nullptr;
  if (TVKemptyenv(&h) || TVKsetintparam(h, "OutputFlag", 0) || TVKstartenv(h)) return 1;
  Env *env = reinterpret_cast<Env *>(h);
  std::printf("Numeric factor of A*Theta*A' + I (seconds per factorisation, best of 3)\n");
  std::printf("%-10s %7s %10s %10s %8s %8s %8s %8s %8s %8s %7s\n", "instance", "rows", "nnz(L)", "ops", "d1", "d2",
              "d4", "d8", "s1", "s4", "Gops/s");
  for (const std::string &name : names) {
    TVKmodel *mh = nullptr;
    if (TVKreadmodel(h, (dir + "/" + name + ".mps.gz").c_str(), &mh) || TVKupdatemodel(mh)) {
      std::printf("%-10s unreadable\n", name.c_str());
      continue;
    }
    Model *model = reinterpret_cast<Model *>(mh);
    Lower A = normalmatrix(model->pdata, 1);
    double ops = 0.0, nz = 0.0, t[6];
    int cfg[6][2] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {1, 1}, {4, 1}};
    for (int k = 0; k < 6; k++) t[k] = timefactor(env, model, A, cfg[k][0], cfg[k][1], &ops, &nz);
    std::printf("%-10s %7d %10.0f %10.3g %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %7.2f\n", name.c_str(), A.n, nz, ops, t[0],
                t[1], t[2], t[3], t[4], t[5], t[0] > 0 ? ops * 1e-9 / t[0] : 0.0);
    TVKfreemodel(mh);
  }
  TVKfreeenv(h);
  return 0;
}
