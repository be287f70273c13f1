// Times a long run of single-row adds on a model of a few thousand
// variables, then one model update, to show that both grow linearly with
// the number of rows. Prints the wall time after 25000, 50000 and 100000
// adds. Usage: bench_addrows [numvars] [numrows] [entries per row]
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "torvek_c.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Fixed-seed generator, so that every run adds the same rows.
struct Lcg {
  uint64_t s = 12345;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
};

// Distinct columns of one row: consecutive from a random start.
void makerow(Lcg &g, int numvars, int nz, int *ind, double *val) {
  int start = static_cast<int>(g.next() % static_cast<uint32_t>(numvars));
  for (int k = 0; k < nz; k++) {
    ind[k] = (start + k) % numvars;
    val[k] = 1.0 + (g.next() % 100) / 10.0;
  }
}

int fail(const char *what, int rc, TVKenv *env) {
  std::fprintf(stderr, "%s failed with %d: %s\n", what, rc, env ? TVKgeterrormsg(env) : "");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  int numvars = argc > 1 ? std::atoi(argv[1]) : 5000;
  int numrows = argc > 2 ? std::atoi(argv[2]) : 100000;
  int nz = argc > 3 ? std::atoi(argv[3]) : 8;
  if (numvars < nz || numrows < 1 || nz < 1) return fail("arguments", 1, nullptr);

  TVKenv *env = nullptr;
  int rc = TVKemptyenv(&env);
  if (rc) return fail("TVKemptyenv", rc, nullptr);
  if ((rc = TVKsetintparam(env, "OutputFlag", 0)) || (rc = TVKstartenv(env))) return fail("start", rc, env);
  TVKmodel *model = nullptr;
  if ((rc = TVKnewmodel(env, &model, "addrows", numvars, nullptr, nullptr, nullptr, nullptr, nullptr)))
    return fail("TVKnewmodel", rc, env);

  std::printf("%d single-row adds, %d entries each, on %d variables\n", numrows, nz, numvars);
  std::vector<int> ind(static_cast<size_t>(nz));
  std::vector<double> val(static_cast<size_t>(nz));
  Lcg g;
  const int marks[] = {25000, 50000, 100000};
  size_t nextmark = 0;
  double last = 0;
  int lastrows = 0;
  Clock::time_point t0 = Clock::now();
  for (int i = 1; i <= numrows; i++) {
    makerow(g, numvars, nz, ind.data(), val.data());
    rc = TVKaddconstr(model, nz, ind.data(), val.data(), '<', static_cast<double>(i % 17), nullptr);
    if (rc) return fail("TVKaddconstr", rc, env);
    if (nextmark < std::size(marks) && i == marks[nextmark]) {
      double t = seconds(t0, Clock::now());
      std::printf("  %6d adds: %8.4f s   (%.3f us per add since %d)\n", i, t, 1e6 * (t - last) / (i - lastrows),
                  lastrows);
      last = t;
      lastrows = i;
      nextmark++;
    }
  }
  double addtime = seconds(t0, Clock::now());
  std::printf("  add phase: %.4f s for %d adds (%.3f us per add)\n", addtime, numrows, 1e6 * addtime / numrows);

  // The update is looked up at run time, so that the program also runs
  // against a library that does not have it yet.
  using UpdateFn = int (*)(TVKmodel *);
  auto update = reinterpret_cast<UpdateFn>(dlsym(RTLD_DEFAULT, "TVKupdatemodel"));
  if (!update) {
    std::printf("  update: TVKupdatemodel is not in this library\n");
  } else {
    Clock::time_point u0 = Clock::now();
    rc = update(model);
    double ut = seconds(u0, Clock::now());
    std::printf("  update: %.4f s, return code %d%s%s\n", ut, rc, rc ? ": " : "", rc ? TVKgeterrormsg(env) : "");
  }
  TVKfreemodel(model);
  TVKfreeenv(env);
  return 0;
}
