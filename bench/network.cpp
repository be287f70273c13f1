// The network simplex against the dual simplex on generated min-cost-flow
// LPs of 10^4 to 10^5 arcs: transportation, assignment, shortest path and
// general networks with lower bounds and capacities. Each model is solved
// once with NetworkAlg 1 (network simplex finished by the primal simplex)
// and once with NetworkAlg 0 and Method 1 (the dual simplex), both on one
// thread with presolve off, so that the figures compare the algorithms.
// The table gives the seconds, the iterations (network and simplex
// together), the relative objective difference, and the time ratio
// network / dual with its shifted geometric mean (shift 10 ms). With --clp
// the peer's dual simplex (presolve off) solves the same models in the same
// run, written as MPS files.
//
// Usage: bench_network [--clp] [--log] [names...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Arc {
  int tail, head;
  double cost, lb, ub;
};

struct Net {
  std::string name;
  int nodes = 0;
  std::vector<Arc> arcs;
  std::vector<double> inflow;
};

// Node inflows of a known flow, so that every generated problem is
// feasible.
void inflowsof(Net &g, const std::vector<double> &x0) {
  g.inflow.assign(g.nodes, 0.0);
  for (size_t j = 0; j < g.arcs.size(); j++) {
    g.inflow[g.arcs[j].head] += x0[j];
    g.inflow[g.arcs[j].tail] -= x0[j];
  }
}

Net transportation(std::mt19937 &rng, int s, int d) {
  Net g;
  g.name = "transp" + std::to_string(s) + "x" + std::to_string(d);
  g.nodes = s + d;
  std::uniform_int_distribution<int> cost(1, 1000), amount(0, 50), coin(0, 9);
  std::vector<double> x0;
  for (int i = 0; i < s; i++)
    for (int k = 0; k < d; k++) {
      g.arcs.push_back({i, s + k, static_cast<double>(cost(rng)), 0.0, 1e30});
      x0.push_back(coin(rng) == 0 ? amount(rng) : 0.0);
    }
  inflowsof(g, x0);
  return g;
}

Net assignment(std::mt19937 &rng, int k) {
  Net g;
  g.name = "assign" + std::to_string(k);
  g.nodes = 2 * k;
  std::uniform_int_distribution<int> cost(0, 1000);
  for (int i = 0; i < k; i++)
    for (int j = 0; j < k; j++) g.arcs.push_back({i, k + j, static_cast<double>(cost(rng)), 0.0, 1.0});
  g.inflow.assign(g.nodes, 0.0);
  for (int i = 0; i < k; i++) g.inflow[i] = -1, g.inflow[k + i] = 1;
  return g;
}

// One unit from node 0 to the last node over a random digraph holding a
// chain through all nodes.
Net shortestpath(std::mt19937 &rng, int v, int arcs) {
  Net g;
  g.name = "spath" + std::to_string(v);
  g.nodes = v;
  std::uniform_int_distribution<int> cost(1, 1000), node(0, v - 1);
  for (int i = 0; i + 1 < v; i++) g.arcs.push_back({i, i + 1, static_cast<double>(cost(rng)) * 10, 0.0, 1e30});
  while (static_cast<int>(g.arcs.size()) < arcs) {
    int a = node(rng), b = node(rng);
    if (a != b) g.arcs.push_back({a, b, static_cast<double>(cost(rng)), 0.0, 1e30});
  }
  g.inflow.assign(v, 0.0);
  g.inflow[0] = -1;
  g.inflow[v - 1] = 1;
  return g;
}

// Costs of both signs, a third of the arcs with a positive lower bound,
// finite capacities on the arcs of negative cost.
Net general(std::mt19937 &rng, int v, int arcs) {
  Net g;
  g.name = "mcf" + std::to_string(v) + "n" + std::to_string(arcs);
  g.nodes = v;
  std::uniform_int_distribution<int> cost(-100, 500), node(0, v - 1), amount(0, 40), coin(0, 2);
  std::vector<double> x0;
  while (static_cast<int>(g.arcs.size()) < arcs) {
    int a = node(rng), b = node(rng);
    if (a == b) continue;
    double c = cost(rng), f = coin(rng) == 0 ? amount(rng) : 0.0;
    double lb = coin(rng) == 0 ? std::max(0.0, f - amount(rng)) : 0.0;
    double ub = c < 0 || coin(rng) == 0 ? f + amount(rng) : 1e30;
    g.arcs.push_back({a, b, c, lb, ub});
    x0.push_back(f);
  }
  inflowsof(g, x0);
  return g;
}

std::vector<Net> instances() {
  std::mt19937 rng(20261227);
  std::vector<Net> out;
  out.push_back(transportation(rng, 100, 100));
  out.push_back(transportation(rng, 200, 250));
  out.push_back(transportation(rng, 300, 333));
  out.push_back(assignment(rng, 100));
  out.push_back(assignment(rng, 300));
  out.push_back(shortestpath(rng, 2000, 10000));
  out.push_back(shortestpath(rng, 20000, 100000));
  out.push_back(general(rng, 2000, 10000));
  out.push_back(general(rng, 5000, 50000));
  out.push_back(general(rng, 10000, 100000));
  return out;
}

TVKmodel *load(TVKenv *env, const Net &g) {
  int n = static_cast<int>(g.arcs.size());
  std::vector<int> beg(n), len(n, 2), ind(2 * static_cast<size_t>(n));
  std::vector<double> val(2 * static_cast<size_t>(n)), obj(n), lb(n), ub(n);
  for (int j = 0; j < n; j++) {
    const Arc &a = g.arcs[j];
    bool tailfirst = a.tail < a.head;
    beg[j] = 2 * j;
    ind[2 * j] = tailfirst ? a.tail : a.head;
    ind[2 * j + 1] = tailfirst ? a.head : a.tail;
    val[2 * j] = tailfirst ? -1.0 : 1.0;
    val[2 * j + 1] = -val[2 * j];
    obj[j] = a.cost;
    lb[j] = a.lb;
    ub[j] = a.ub >= 1e30 ? 1e100 : a.ub;
  }
  std::string sense(g.nodes, '=');
  TVKmodel *h = nullptr;
  if (TVKloadmodel(env, &h, g.name.c_str(), n, g.nodes, 1, 0.0, obj.data(), sense.c_str(), g.inflow.data(),
                   beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr))
    return nullptr;
  return h;
}

struct Result {
  int status = 0;
  double obj = 0, iters = 0, secs = 0;
};

Result solve(TVKenv *env, const Net &g, int networkalg, bool log) {
  Result r;
  TVKmodel *h = load(env, g);
  if (!h) return r;
  TVKenv *e = TVKgetenv(h);
  TVKsetintparam(e, "OutputFlag", log ? 1 : 0);
  TVKsetintparam(e, "Threads", 1);
  TVKsetintparam(e, "Presolve", 0);
  TVKsetintparam(e, "NetworkAlg", networkalg);
  TVKsetintparam(e, "Method", networkalg == 1 ? 0 : 1);
  double t0 = now();
  int rc = TVKoptimize(h);
  r.secs = now() - t0;
  if (rc == 0) {
    TVKgetintattr(h, "Status", &r.status);
    TVKgetdblattr(h, "ObjVal", &r.obj);
    TVKgetdblattr(h, "IterCount", &r.iters);
  }
  TVKfreemodel(h);
  return r;
}

// The peer's dual simplex with presolve off on the model written as MPS:
// the solve seconds it reports, -1 when it failed.
double runclp(TVKenv *env, const Net &g) {
  std::string mps = "/tmp/bench_network_clp.mps", log = "/tmp/bench_network_clp.log";
  TVKmodel *h = load(env, g);
  if (!h) return -1;
  int rc = TVKwrite(h, mps.c_str());
  TVKfreemodel(h);
  if (rc) return -1;
  std::string cmd = "clp " + mps + " -presolve off -dualsimplex > " + log + " 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(log);
  std::string line;
  double t = -1;
  while (std::getline(in, line)) {
    size_t p = line.find("iterations time ");
    if (line.rfind("Optimal objective", 0) == 0 && p != std::string::npos) t = std::atof(line.c_str() + p + 16);
  }
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  bool clp = false, log = false;
  std::vector<std::string> names;
  for (int a = 1; a < argc; a++) {
    std::string s = argv[a];
    if (s == "--clp") clp = true;
    else if (s == "--log") log = true;
    else names.push_back(s);
  }
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) {
    std::fprintf(stderr, "no environment\n");
    return 2;
  }
  std::printf("Network simplex (NetworkAlg 1, then primal) vs dual simplex (NetworkAlg 0, Method 1);\n");
  std::printf("one thread, presolve off, one run each.\n\n");
  std::printf("%-18s %7s %7s | %9s %8s %2s | %9s %8s %2s | %9s %7s", "model", "nodes", "arcs", "net s", "iters", "st",
              "dual s", "iters", "st", "rel.diff", "ratio");
  if (clp) std::printf(" | %8s %7s", "clp s", "net/clp");
  std::printf("\n");
  double logsum = 0, clplogsum = 0;
  int count = 0, clpcount = 0;
  for (const Net &g : instances()) {
    if (!names.empty() && std::find(names.begin(), names.end(), g.name) == names.end()) continue;
    Result net = solve(env, g, 1, log), dual = solve(env, g, 0, log);
    double diff = std::fabs(net.obj - dual.obj) / (1 + std::fabs(dual.obj));
    double ratio = (net.secs + 0.01) / (dual.secs + 0.01);
    logsum += std::log(ratio);
    count++;
    std::printf("%-18s %7d %7zu | %9.3f %8.0f %2d | %9.3f %8.0f %2d | %9.1e %7.3f", g.name.c_str(), g.nodes,
                g.arcs.size(), net.secs, net.iters, net.status, dual.secs, dual.iters, dual.status, diff, ratio);
    if (clp) {
      double c = runclp(env, g);
      if (c >= 0) {
        double cr = (net.secs + 0.01) / (c + 0.01);
        clplogsum += std::log(cr);
        clpcount++;
        std::printf(" | %8.3f %7.3f", c, cr);
      } else {
        std::printf(" | %8s %7s", "-", "-");
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (count) std::printf("\nshifted geometric mean of net/dual time ratios: %.3f\n", std::exp(logsum / count));
  if (clpcount) std::printf("shifted geometric mean of net/clp time ratios: %.3f\n", std::exp(clplogsum / clpcount));
  TVKfreeenv(env);
  return 0;
}
