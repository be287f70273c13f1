// The arithmetic of distributed MIP that involves no worker: the round
// budget of the distributed phase, the balance of open nodes between jobs,
// the ramp-up count and the spread of MIP starts over the jobs.
#include <algorithm>
#include <cmath>

#include "solve/distmip.h"

namespace tvk {

void initroundbudget(RoundBudget *b, int timemode) {
  b->timemode = timemode;
  b->W = timemode ? 1.0 : 1e9;
  b->R = 1000;
}

void nextroundbudget(RoundBudget *b, double processed, double cost, int starved, int n, double minopen) {
  // Time mode uses the same rule on seconds: 10 s for 1e10, 1 s for 1e9,
  // 0.1 s for the floor of 1e8.
  const double big = b->timemode ? 10.0 : 1e10, mid = b->timemode ? 1.0 : 1e9, floor = b->timemode ? 0.1 : 1e8;
  double W = b->W;
  if (processed <= 0) {
    b->W = std::max(W, floor);
    b->R = 0;
    return;
  }
  const double c = cost / processed;
  if (starved > 0) {
    W *= 3 * starved > n ? 0.25 : 0.5;
    W = std::max(W, floor);
  } else {
    W *= 2 * minopen >= b->R ? 2.0 : 1.5;
    bool skipmid = false;
    if (W > big && W / c > 5000) {
      W = 5000 * c;
      if (W < big) {
        W = big / c > 1e5 ? std::max(1e5 * c, mid) : big;
        skipmid = true;
      }
    }
    if (!skipmid && W > mid && W / c > 1e5) {
      W = 1e5 * c;
      if (W < mid) W = mid;
    }
    W = std::max(W, floor);
  }
  b->W = W;
  b->R = c > 0 ? W / c : 0;
}

int balancenodes(int n, const int64_t *open, const int64_t *good, double R, int64_t *need, int *order,
                 NodeMove *moves, int *usegood) {
  *usegood = 0;
  if (n < 2) return 0;
  int64_t O = 0, G = 0;
  for (int j = 0; j < n; j++) {
    O += open[j];
    G += good ? good[j] : 0;
  }
  int64_t Rt = static_cast<int64_t>(R);
  bool any = false;
  const double avg = static_cast<double>(O) / n;
  for (int j = 0; j < n; j++) {
    need[j] = 0;
    if (open[j] < 0.5 * avg && open[j] < Rt / 4) {
      need[j] = std::min(static_cast<int64_t>(0.75 * avg) - open[j], Rt / 2);
      any = any || need[j] > 0;
    }
  }
  const int64_t *count = open;
  if (!any) {
    if (!good || G <= 20LL * n) return 0;
    for (int j = 0; j < n; j++) need[j] = good[j] == 0 ? 10 : 0;
    count = good;
    *usegood = 1;
  }
  for (int j = 0; j < n; j++) order[j] = j;
  std::stable_sort(order, order + n, [count](int a, int b) { return count[a] > count[b]; });
  int64_t total = 0;
  for (int j = 0; j < n; j++) total += need[j];
  // The largest jobs become givers: each step lowers the first i + 1 jobs
  // to the count of the next one, as far as the needs reach.
  for (int i = 0; i + 1 < n && total > 0; i++) {
    int64_t a = std::min(total / (i + 1), count[order[i]] - count[order[i + 1]]);
    if (a <= 0) continue;
    for (int t = 0; t <= i; t++) need[order[t]] -= a;
    total -= a * (i + 1);
  }
  int nm = 0, g = 0, r = n - 1;
  while (g < r) {
    int64_t m = std::min(need[order[r]], -need[order[g]]);
    if (m <= 0) break;
    moves[nm++] = NodeMove{order[g], order[r], m};
    need[order[r]] -= m;
    need[order[g]] += m;
    if (need[order[r]] <= 0) r--;
    if (need[order[g]] >= 0) g++;
  }
  return nm;
}

int rampupcount(int n, double share) {
  int k = static_cast<int>((n + 2) * share);
  return k < 2 ? 2 : k;
}

void extrastarts(int k, int n, int *assign) {
  for (int j = 0; j < n; j++) {
    assign[j] = -1;
    if (j >= k + 1 && j % (k + 1) != k) assign[j] = j % (k + 1);
  }
}

int numdigits(double x) { return static_cast<int>(std::ceil(std::log(x) / std::log(10.0) + 1e-10)); }

}  // namespace tvk
