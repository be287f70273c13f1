// Factorisation and solve benchmark on Netlib instances: a crash basis of
// structural columns completed by slacks (singular ones repaired by the
// basis change), moved on by up to m random structural pivots through
// Forrest-Tomlin updates, is factorised; the table gives the factor time, the fill
// (L + U + diagonal over the basis nonzeros) and the mean FTRAN and BTRAN
// times of unit vectors and matrix columns, by density of the result, and
// the time and work of ftrantwo on steepest-edge pairs against two FTRANs.
// Generated nuclei that reach the semi-dense stage follow. Single thread,
// no presolve. Usage: bench_factor [netlib-dir] [instance...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "benchlp.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using benchlp::now;

struct Bench {
  LpWork lp{};
  std::vector<double> lb, ub;
  std::vector<int32_t> vstat, saved;
  std::vector<int32_t> ia, ib;
  std::vector<double> va, vb;
};

// A crash basis: short columns first, each taking the row of its largest
// entry when that row is still free; the other rows keep their slacks.
std::vector<int> crash(const LpWork &lp) {
  std::vector<int> order(lp.n);
  for (int j = 0; j < lp.n; j++) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lp.collen[a] < lp.collen[b]; });
  std::vector<int> owner(lp.m, -1);
  for (int j : order) {
    int best = -1;
    double mx = 0;
    for (int64_t e = lp.colbeg[j]; e < lp.colbeg[j] + lp.collen[j]; e++)
      if (std::abs(lp.val[e]) > mx) mx = std::abs(lp.val[e]), best = lp.rowind[e];
    if (best >= 0 && owner[best] < 0 && mx > 0) owner[best] = j;
  }
  std::vector<int> head(lp.m);
  for (int i = 0; i < lp.m; i++) head[i] = owner[i] >= 0 ? owner[i] : lp.n + i;
  return head;
}

// Factorises the basis (the crash basis moved on by random pivots with
// walk, else the first m columns) and prints the figures of one case.
void measure(const char *name, Model *model, int m, int n, const int64_t *colbeg, const int32_t *collen,
             const int32_t *rowind, const double *val, int64_t nnz, bool walk) {
  Bench b;
  LpWork &lp = b.lp;
  lp.model = model;
  lp.m = m;
  lp.n = n;
  lp.colbeg = colbeg;
  lp.collen = collen;
  lp.rowind = rowind;
  lp.val = val;
  lp.nnz = nnz;
  b.lb.assign(n + m, 0.0);
  b.ub.assign(n + m, 1e30);
  b.vstat.assign(n + m, -1);
  b.saved.assign(n + m, -1);
  lp.lb = b.lb.data();
  lp.ub = b.ub.data();
  lp.vstat = b.vstat.data();
  lp.savedvstat = b.saved.data();
  lp.status = 1;
  lp.infbound = 1e30;
  lp.zerotol = 1e-13;
  lp.markowitztol = 0.0078125;
  lp.workfactor = 1.3;
  lp.luinterval = 100;
  lp.allocs = 5;
  lp.leaverow = lp.entercol = lp.cyclecol = -1;
  lp.repairmode = 3;
  setuplufactor<double>(&lp);
  LuFactor *f = lp.lufactor;
  std::vector<int> head(m);
  if (walk) head = crash(lp);
  else
    for (int i = 0; i < m; i++) head[i] = i;
  for (int i = 0; i < m; i++) f->basishead[i] = head[i], b.vstat[head[i]] = i;
  lp.refactorreason = 1;
  WorkCounter work{};
  int rc = updatebasis<double>(&lp, &work);
  // Structural columns enter at the position of their largest transformed
  // entry, so that the basis moves away from the triangular crash.
  b.ia.assign(m + 1, 0), b.ib.assign(m + 1, 0), b.va.assign(m + 1, 0), b.vb.assign(m + 1, 0);
  std::vector<int32_t> pi(m + 1);
  std::vector<double> pv(m + 1);
  std::vector<int32_t> wi(m + 1);
  std::vector<double> wv(m + 1);
  SparseVec pc{0, pi.data(), pv.data()}, in{0, b.ia.data(), b.va.data()}, w1{0, wi.data(), wv.data()};
  lp.dv.pivotcol = &pc;
  lp.dv.workvec1 = &w1;
  std::mt19937 prng(3);
  for (int t = 0; walk && t < m && rc == 0; t++) {
    int q = static_cast<int>(prng() % n);
    if (b.vstat[q] >= 0 || lp.collen[q] == 0) continue;
    in.count = 0;
    for (int64_t e = lp.colbeg[q]; e < lp.colbeg[q] + lp.collen[q]; e++)
      in.ind[in.count] = lp.rowind[e], in.val[in.count++] = lp.val[e];
    ftran(f, &in, &pc, 1, &work);
    int p = -1;
    double mx = 1e-3;
    for (int k = 0; k < (pc.count < 0 ? m : pc.count); k++) {
      int i = pc.count < 0 ? k : pc.ind[k];
      double v = std::abs(pc.count < 0 ? pc.val[k] : pc.val[k]);
      if (v > mx) mx = v, p = i;
    }
    if (p < 0) continue;
    b.vstat[f->basishead[p]] = -1;
    b.vstat[q] = p;
    f->basishead[p] = q;
    lp.leaverow = p;
    lp.refactorreason = f->updatecount >= f->updatelimit - 1 ? 2 : 0;
    rc = updatebasis<double>(&lp, &work);
    if (rc == 1) rc = updatebasis<double>(&lp, &work);
  }
  lp.dv.pivotcol = nullptr;
  int reps = 0;
  double t0 = now();
  do {
    lp.repairmode = 0;
    lp.refactorreason = 1;
    rc = updatebasis<double>(&lp, &work);
    reps++;
  } while (rc == 0 && now() - t0 < 0.5);
  double tfac = (now() - t0) / reps;
  int sdsteps = f->sdsteps, densesize = f->densesize;
  int64_t nzb = 0;
  int structurals = 0;
  for (int i = 0; i < m; i++) {
    int v = f->basishead[i];
    nzb += v < n ? lp.collen[v] : 1;
    structurals += v < n;
  }
  double fill = static_cast<double>(f->lcolstart[m] + f->urowstart[m] + m) / static_cast<double>(nzb);

  // Solves: unit vectors and matrix columns, timed and bucketed by result density.
  SparseVec x{0, b.ia.data(), b.va.data()}, y{0, b.ib.data(), b.vb.data()};
  double ft[3] = {0, 0, 0}, bt[3] = {0, 0, 0};
  int fc[3] = {0, 0, 0}, bc[3] = {0, 0, 0};
  std::mt19937 rng(1);
  auto bucket = [&](int count) {
    double d = count < 0 ? 1.0 : static_cast<double>(count) / m;
    return d < 0.01 ? 0 : d < 0.1 ? 1 : 2;
  };
  for (int s = 0; s < 400; s++) {
    int j = static_cast<int>(rng() % (n + m));
    x.count = 0;
    if (j >= n) {
      x.ind[0] = j - n, x.val[0] = 1, x.count = 1;
    } else {
      for (int64_t e = lp.colbeg[j]; e < lp.colbeg[j] + lp.collen[j]; e++)
        x.ind[x.count] = lp.rowind[e], x.val[x.count++] = lp.val[e];
    }
    if (x.count == 0) continue;
    double a = now();
    ftran(f, &x, &y, 0, &work);
    double dt = now() - a;
    int k = bucket(y.count);
    ft[k] += dt, fc[k]++;
    x.count = 1, x.ind[0] = static_cast<int>(rng() % m), x.val[0] = 1;
    a = now();
    btran(f, &x, &y, &work);
    dt = now() - a;
    k = bucket(y.count);
    bt[k] += dt, bc[k]++;
  }
  // Steepest-edge pairs: an entering column with a row of B^-1 (a BTRAN
  // result), solved together by ftrantwo and as two full FTRANs.
  std::vector<int32_t> i1(m + 1), i2(m + 1), o1(m + 1), o2(m + 1);
  std::vector<double> v1(m + 1), v2(m + 1), w1v(m + 1), w2v(m + 1);
  SparseVec a1{0, i1.data(), v1.data()}, a2{0, i2.data(), v2.data()};
  SparseVec r1{0, o1.data(), w1v.data()}, r2{0, o2.data(), w2v.data()};
  double ttwo = 0, tfull = 0, wtwo = 0, wfull = 0, sizesum = 0;
  int npairs = 0;
  auto loadpair = [&](int j, int r) {
    a1.count = 0;
    for (int64_t e = lp.colbeg[j]; e < lp.colbeg[j] + lp.collen[j]; e++)
      a1.ind[a1.count] = lp.rowind[e], a1.val[a1.count++] = lp.val[e];
    x.count = 1, x.ind[0] = r, x.val[0] = 1;
    btran(f, &x, &a2, static_cast<WorkCounter *>(nullptr));
  };
  for (int s = 0; s < 200; s++) {
    int j = static_cast<int>(rng() % n), r = static_cast<int>(rng() % m);
    if (b.vstat[j] >= 0 || lp.collen[j] == 0) continue;
    WorkCounter wc{};
    loadpair(j, r);
    int size = 0;
    double a = now();
    ftrantwo(f, &r1, &a1, &r2, &a2, &size, r, &wc);
    ttwo += now() - a;
    wtwo += wc.work;
    sizesum += size;
    loadpair(j, r);
    wc.work = 0;
    a = now();
    ftran(f, &a1, &r1, 1, &wc);
    ftran(f, &a2, &r2, 0, &wc);
    tfull += now() - a;
    wfull += wc.work;
    npairs++;
  }
  auto us = [](double t, int c) { return c ? 1e6 * t / c : 0.0; };
  std::printf("%-10s %6d %6d %5d %9.3f %6.2f | %7.1f(%3d) %7.1f(%3d) %7.1f(%3d) | %7.1f(%3d) %7.1f(%3d) %7.1f(%3d)"
              " | %7.1f %7.1f %5.2f %7.0f | %5d %5d\n",
              name, m, n, structurals, 1e3 * tfac, fill, us(ft[0], fc[0]), fc[0], us(ft[1], fc[1]), fc[1],
              us(ft[2], fc[2]), fc[2], us(bt[0], bc[0]), bc[0], us(bt[1], bc[1]), bc[1], us(bt[2], bc[2]), bc[2],
              us(ttwo, npairs), us(tfull, npairs), wfull > 0 ? wtwo / wfull : 0.0, npairs ? sizesum / npairs : 0.0,
              sdsteps, densesize);
  freelufactor(&lp);
}

void run(const char *dir, const char *name) {
  TVKenv *h = nullptr;
  TVKemptyenv(&h);
  TVKsetintparam(h, "OutputFlag", 0);
  TVKstartenv(h);
  std::string path = std::string(dir) + "/" + name + ".mps.gz";
  TVKmodel *hm = nullptr;
  if (TVKreadmodel(h, path.c_str(), &hm)) {
    std::printf("%-10s  (not read)\n", name);
    TVKfreeenv(h);
    return;
  }
  Model *model = reinterpret_cast<Model *>(hm);
  ProblemData *pd = model->pdata;
  measure(name, model, pd->numconstrs, pd->numvars, pd->vbeg, pd->vlen, pd->vind, pd->vval, pd->numnz, true);
  TVKfreemodel(hm);
  TVKfreeenv(h);
}

// Generated nuclei that the Markowitz elimination hands to the semi-dense
// array: a cyclic band of width w (no singletons, narrow fill), or k
// entries per column in random rows; m more columns of the same kind stay
// nonbasic. The basis is the first m columns.
void generated(const char *name, int m, int w, bool band) {
  TVKenv *h = nullptr;
  TVKemptyenv(&h);
  TVKsetintparam(h, "OutputFlag", 0);
  TVKstartenv(h);
  TVKmodel *hm = nullptr;
  TVKnewmodel(h, &hm, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int n = 2 * m;
  std::vector<int64_t> beg(n);
  std::vector<int32_t> len(n), ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    beg[j] = static_cast<int64_t>(ind.size());
    std::vector<int> rows;
    if (band) {
      for (int t = 0; t < w; t++) rows.push_back((j + t) % m);
    } else {
      rows.push_back((7 * j + 3) % m);
      for (int t = 1; t < w; t++) rows.push_back(static_cast<int>(rng() % m));
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) ind.push_back(r), val.push_back(r == (band ? j % m : (7 * j + 3) % m) ? 2.0 + u(rng) : u(rng));
    len[j] = static_cast<int32_t>(rows.size());
  }
  measure(name, reinterpret_cast<Model *>(hm), m, n, beg.data(), len.data(), ind.data(), val.data(),
          static_cast<int64_t>(ind.size()), false);
  TVKfreemodel(hm);
  TVKfreeenv(h);
}

}  // namespace

int main(int argc, char **argv) {
  const char *dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  std::vector<const char *> names = {"25fv47", "80bau3b", "bnl2",   "czprob",   "d2q06c",  "degen3", "dfl001",
                                     "fit2p",  "greenbea", "maros-r7", "pilot87", "sctap3", "ship12l", "stocfor2"};
  if (argc > 2) names.assign(argv + 2, argv + argc);
  std::printf("Basis factorisation on crash bases (one thread). Times: factor ms; solves us (count) by result density\n");
  std::printf("Pairs: ftrantwo us, two full FTRANs us, work ratio of the two, mean size figure; stages: pivots on\n"
              "the semi-dense array, size of the dense block\n");
  std::printf("%-10s %6s %6s %5s %9s %6s | %-12s %-12s %-12s | %-12s %-12s %-12s | %7s %7s %5s %7s | %5s %5s\n",
              "instance", "rows", "cols", "struc", "factor", "fill", "ftran<1%", "ftran<10%", "ftran>=10%",
              "btran<1%", "btran<10%", "btran>=10%", "two", "2ftran", "work", "size", "semi", "dense");
  for (const char *nm : names) run(dir, nm);
  if (argc <= 2) {
    std::printf("Generated nuclei, basis of the first m columns: bandMkW a cyclic band of width W on M thousand "
                "rows, randMkK K entries per column in random rows\n");
    generated("band2k16", 2000, 16, true);
    generated("band6k12", 6000, 12, true);
    generated("rand1k40", 1000, 40, false);
    generated("rand3k60", 3000, 60, false);
  }
  return 0;
}
