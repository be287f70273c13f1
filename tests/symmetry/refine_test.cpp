// Symmetry class refinement against partitions computed independently: a
// plain from-scratch colour refinement on exact sums (the coarsest
// equitable partition), direct checks of the equitable property, and the
// rules that integer columns must meet to share a class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "env/env.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/refine.h"
#include "torvek_c.h"

namespace {

using tvk::Env;

// A sparse model kept as a list of (row, column, value) triplets.
struct Model {
  int n = 0, m = 0;
  std::vector<std::pair<int, int>> at;  // (row, column)
  std::vector<double> val;
  std::vector<double> cost, lb, ub, rhs;
  std::vector<char> sense, vtype;
  std::vector<int> colstat, rowstat;

  Model(int rows, int cols) : n(cols), m(rows), cost(cols, 1.0), lb(cols, 0.0), ub(cols, 1e30), rhs(rows, 1.0),
                              sense(rows, '<') {}
  void add(int i, int j, double v) {
    at.push_back({i, j});
    val.push_back(v);
  }
  // Column-wise arrays, rows ascending within a column.
  void columns(std::vector<int64_t> &beg, std::vector<int> &ind, std::vector<double> &v) const {
    std::vector<int> p(at.size());
    std::iota(p.begin(), p.end(), 0);
    std::sort(p.begin(), p.end(), [&](int a, int b) {
      return at[a].second != at[b].second ? at[a].second < at[b].second : at[a].first < at[b].first;
    });
    beg.assign(n + 1, 0);
    ind.clear();
    v.clear();
    for (int t : p) {
      beg[at[t].second + 1]++;
      ind.push_back(at[t].first);
      v.push_back(val[t]);
    }
    for (int j = 0; j < n; j++) beg[j + 1] += beg[j];
  }
  bool colgone(int j) const { return !colstat.empty() && colstat[j] < 0; }
  bool rowgone(int i) const { return !rowstat.empty() && rowstat[i] < 0; }
  bool integer(int j) const { return !vtype.empty() && vtype[j] != 'C'; }
};

struct Result {
  int rc = -1, outcome = -99, ncol = 0, nrow = 0;
  std::vector<int> colclass, rowclass, colorder, roworder;
};

// Classes of a class map as a canonical map: each item to the smallest
// member of its class, so two partitions compare equal iff they are one.
std::vector<int> canonical(const std::vector<int> &cls) {
  std::map<int, int> first;
  std::vector<int> out(cls.size());
  for (size_t i = 0; i < cls.size(); i++) {
    auto it = first.emplace(cls[i], static_cast<int>(i)).first;
    out[i] = it->second;
  }
  return out;
}

int classcount(const std::vector<int> &cls) {
  std::vector<int> c = cls;
  std::sort(c.begin(), c.end());
  return static_cast<int>(std::unique(c.begin(), c.end()) - c.begin());
}

// The coarsest equitable partition by plain colour refinement: every round
// recolours all items by (own colour, sorted list of (neighbour colour,
// exact coefficient sum)) until no count changes. Removed items sit alone
// and take no part in any sum; integer columns start apart from continuous.
void bruteforce(const Model &md, std::vector<int> &col, std::vector<int> &row) {
  col.assign(md.n, 0);
  row.assign(md.m, 0);
  {
    std::map<std::vector<double>, int> ids;
    for (int j = 0; j < md.n; j++) {
      std::vector<double> key = {md.colgone(j) ? 1.0 + j : 0.0, md.integer(j) ? 1.0 : 0.0, md.cost[j], md.lb[j],
                                 md.ub[j]};
      col[j] = ids.emplace(key, static_cast<int>(ids.size())).first->second;
    }
    ids.clear();
    for (int i = 0; i < md.m; i++) {
      std::vector<double> key = {md.rowgone(i) ? 1.0 + i : 0.0, md.sense[i] == '=' ? 1.0 : 0.0, md.rhs[i]};
      row[i] = ids.emplace(key, static_cast<int>(ids.size())).first->second;
    }
  }
  auto recolour = [&](std::vector<int> &own, const std::vector<int> &other, bool colside) {
    std::vector<std::map<int, double>> sums(own.size());
    for (size_t t = 0; t < md.at.size(); t++) {
      int i = md.at[t].first, j = md.at[t].second;
      if (md.colgone(j) || md.rowgone(i)) continue;
      if (colside) sums[j][other[i]] += md.val[t];
      else sums[i][other[j]] += md.val[t];
    }
    std::map<std::pair<int, std::vector<std::pair<int, double>>>, int> ids;
    std::vector<int> next(own.size());
    for (size_t k = 0; k < own.size(); k++) {
      std::vector<std::pair<int, double>> s;
      for (auto &p : sums[k])
        if (p.second != 0.0) s.push_back(p);
      next[k] = ids.emplace(std::make_pair(own[k], s), static_cast<int>(ids.size())).first->second;
    }
    bool grew = static_cast<int>(ids.size()) > classcount(own);
    own = next;
    return grew;
  };
  for (;;) {
    bool a = md.n > 0 && recolour(col, row, true);
    bool b = md.m > 0 && recolour(row, col, false);
    if (!a && !b) break;
  }
}

struct SymmRefine : ::testing::Test {
  TVKenv *h = nullptr;
  Env *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    // A positive pass count ends a failed verification at once (outcome
    // -1) instead of retrying: a fault of the refinement cannot hide
    // behind the retries.
    ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_PRESYMMPASSES", 5000), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<Env *>(h);
  }
  void TearDown() override { TVKfreeenv(h); }

  // nocost: the costs go in as absent (all zero).
  Result run(const Model &md, int maxiters = 5000, bool nocost = false) {
    std::vector<int64_t> beg;
    std::vector<int> ind;
    std::vector<double> v;
    md.columns(beg, ind, v);
    Result r;
    int *cc = nullptr, *co = nullptr, *rc = nullptr, *ro = nullptr;
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 1);
    r.rc = tvk::refinesymmclasses(
        env, nullptr, md.n, md.m, beg.data(), nullptr, ind.data(), v.data(), 1.0, 1e100,
        nocost ? nullptr : md.cost.data(), nullptr,
        md.lb.data(), md.ub.data(), md.rhs.data(), md.sense.data(), md.colstat.empty() ? nullptr : md.colstat.data(),
        md.rowstat.empty() ? nullptr : md.rowstat.data(), md.vtype.empty() ? nullptr : md.vtype.data(), nullptr, 0,
        maxiters, 0, &r.ncol, &cc, &co, &r.nrow, &rc, &ro, &r.outcome, &counter);
    if (cc) r.colclass.assign(cc, cc + md.n);
    if (co) r.colorder.assign(co, co + md.n);
    if (rc) r.rowclass.assign(rc, rc + md.m);
    if (ro) r.roworder.assign(ro, ro + md.m);
    for (int *p : {cc, co, rc, ro}) tvk::envfree(env, p);
    return r;
  }

  // A run with the limits of the presolve and LP callers and a memo; the
  // work it charged comes back in *work.
  struct Limits {
    double ratio = 1.1;
    int maxiters = 5000;
    double budget = 1e100;
    int approx = 0;
  };
  Result runmemo(const Model &md, Limits lim, tvk::RefineMemo *memo, int record, int *reused, double *work) {
    std::vector<int64_t> beg;
    std::vector<int> ind;
    std::vector<double> v;
    md.columns(beg, ind, v);
    Result r;
    int *cc = nullptr, *co = nullptr, *rc = nullptr, *ro = nullptr;
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 1);
    double before = counter.work;
    r.rc = tvk::refinesymmclassesmemo(env, nullptr, md.n, md.m, beg.data(), nullptr, ind.data(), v.data(), lim.ratio,
                                      lim.budget, md.cost.data(), nullptr, md.lb.data(), md.ub.data(), md.rhs.data(),
                                      md.sense.data(), nullptr, nullptr, nullptr, nullptr, lim.approx, lim.maxiters, 0,
                                      &r.ncol, &cc, &co, &r.nrow, &rc, &ro, &r.outcome, &counter, memo, record,
                                      reused);
    *work = counter.work - before;
    if (cc) r.colclass.assign(cc, cc + md.n);
    if (rc) r.rowclass.assign(rc, rc + md.m);
    for (int *p : {cc, co, rc, ro}) tvk::envfree(env, p);
    return r;
  }
};

// Class numbers follow the smallest member; the order lists every item
// once, class by class, members ascending.
void expectwellformed(const std::vector<int> &cls, const std::vector<int> &order, int count, const char *side) {
  ASSERT_EQ(classcount(cls), count) << side;
  int next = 0;
  for (int c : cls) {
    ASSERT_LE(c, next) << side;
    if (c == next) next++;
  }
  ASSERT_EQ(order.size(), cls.size()) << side;
  for (size_t t = 1; t < order.size(); t++) {
    int a = order[t - 1], b = order[t];
    EXPECT_TRUE(cls[a] < cls[b] || (cls[a] == cls[b] && a < b)) << side << " order at " << t;
  }
}

// The equitable property itself: items of one class have the same data and,
// per class of the other side, the same coefficient sum.
void expectequitable(const Model &md, const Result &r) {
  std::vector<std::map<int, double>> cs(md.n), rs(md.m);
  for (size_t t = 0; t < md.at.size(); t++) {
    int i = md.at[t].first, j = md.at[t].second;
    if (md.colgone(j) || md.rowgone(i)) continue;
    cs[j][r.rowclass[i]] += md.val[t];
    rs[i][r.colclass[j]] += md.val[t];
  }
  auto strip = [](std::map<int, double> s) {
    for (auto it = s.begin(); it != s.end();) it = it->second == 0.0 ? s.erase(it) : std::next(it);
    return s;
  };
  std::map<int, int> firstcol, firstrow;
  for (int j = 0; j < md.n; j++) {
    int f = firstcol.emplace(r.colclass[j], j).first->second;
    if (f == j) continue;
    EXPECT_EQ(md.cost[f], md.cost[j]);
    EXPECT_EQ(md.lb[f], md.lb[j]);
    EXPECT_EQ(md.ub[f], md.ub[j]);
    EXPECT_EQ(md.integer(f), md.integer(j));
    EXPECT_FALSE(md.colgone(j)) << "removed column " << j << " shares a class";
    EXPECT_EQ(strip(cs[f]), strip(cs[j])) << "columns " << f << " and " << j;
  }
  for (int i = 0; i < md.m; i++) {
    int f = firstrow.emplace(r.rowclass[i], i).first->second;
    if (f == i) continue;
    EXPECT_EQ(md.rhs[f], md.rhs[i]);
    EXPECT_EQ(md.sense[f] == '=', md.sense[i] == '=');
    EXPECT_FALSE(md.rowgone(i)) << "removed row " << i << " shares a class";
    EXPECT_EQ(strip(rs[f]), strip(rs[i])) << "rows " << f << " and " << i;
  }
}

// k copies of a random block (small integer coefficients, some zero),
// columns and rows shuffled; optionally rows that link the copies and one
// entry changed to break part of the symmetry.
Model randomcopies(std::mt19937 &g, bool link, bool perturb, bool removed) {
  int br = 2 + static_cast<int>(g() % 3), bc = 2 + static_cast<int>(g() % 4), k = 2 + static_cast<int>(g() % 3);
  int nlink = link ? 1 + static_cast<int>(g() % 2) : 0;
  Model md(br * k + nlink, bc * k);
  std::vector<int> cp(md.n), rp(md.m);
  std::iota(cp.begin(), cp.end(), 0);
  std::iota(rp.begin(), rp.end(), 0);
  std::shuffle(cp.begin(), cp.end(), g);
  std::shuffle(rp.begin(), rp.end(), g);
  std::vector<std::vector<int>> block(br, std::vector<int>(bc));
  for (auto &rowv : block)
    for (int &a : rowv) a = static_cast<int>(g() % 5) - 1;  // -1 .. 3, zero a fifth of the time
  std::vector<double> bcost(bc), brhs(br);
  for (double &c : bcost) c = static_cast<double>(g() % 3);
  for (double &b : brhs) b = static_cast<double>(g() % 2 + 1);
  for (int c = 0; c < k; c++) {
    for (int j = 0; j < bc; j++) md.cost[cp[c * bc + j]] = bcost[j];
    for (int i = 0; i < br; i++) {
      md.rhs[rp[c * br + i]] = brhs[i];
      for (int j = 0; j < bc; j++)
        if (block[i][j]) md.add(rp[c * br + i], cp[c * bc + j], block[i][j]);
    }
  }
  for (int l = 0; l < nlink; l++) {
    int i = rp[br * k + l], j = static_cast<int>(g() % bc);
    md.rhs[i] = 5.0;
    for (int c = 0; c < k; c++) md.add(i, cp[c * bc + j], 1.0 + l);
  }
  if (perturb && !md.val.empty()) md.val[g() % md.val.size()] += 1.0;
  if (removed) {
    md.colstat.assign(md.n, 0);
    md.rowstat.assign(md.m, 0);
    md.colstat[g() % md.n] = -1;
    md.rowstat[g() % md.m] = -1;
  }
  return md;
}

// Continuous models: the result is the coarsest equitable partition, equal
// to the from-scratch refinement, and it does not depend on the order of
// the items.
TEST_F(SymmRefine, ContinuousModelsGiveTheCoarsestEquitablePartition) {
  std::mt19937 g(7);
  int compared = 0;
  for (int trial = 0; trial < 300; trial++) {
    Model md = randomcopies(g, trial % 2 == 1, trial % 3 == 2, trial % 5 == 4);
    std::vector<int> bcol, brow;
    bruteforce(md, bcol, brow);
    Result r = run(md);
    ASSERT_EQ(r.rc, 0) << "trial " << trial;
    if (r.colclass.empty()) {
      // Declined: some side has nothing but singletons among its live items.
      int livec = 0, liver = 0;
      for (int j = 0; j < md.n; j++) livec += !md.colgone(j);
      for (int i = 0; i < md.m; i++) liver += !md.rowgone(i);
      int removedc = md.n - livec, removedr = md.m - liver;
      EXPECT_TRUE(classcount(bcol) - removedc >= livec || classcount(brow) - removedr >= liver)
          << "trial " << trial << " declined a model with symmetry";
      continue;
    }
    ASSERT_GT(r.outcome, 0) << "trial " << trial;
    expectwellformed(r.colclass, r.colorder, r.ncol, "columns");
    expectwellformed(r.rowclass, r.roworder, r.nrow, "rows");
    expectequitable(md, r);
    EXPECT_EQ(canonical(r.colclass), canonical(bcol)) << "trial " << trial;
    EXPECT_EQ(canonical(r.rowclass), canonical(brow)) << "trial " << trial;
    compared++;

    // The same model with its columns listed in reverse: the same classes.
    Model rev = md;
    for (auto &p : rev.at) p.second = md.n - 1 - p.second;
    std::reverse(rev.cost.begin(), rev.cost.end());
    std::reverse(rev.colstat.begin(), rev.colstat.end());
    Result rr = run(rev);
    ASSERT_EQ(rr.colclass.size(), r.colclass.size()) << "trial " << trial;
    std::vector<int> back(md.n);
    for (int j = 0; j < md.n; j++) back[j] = rr.colclass[md.n - 1 - j];
    EXPECT_EQ(canonical(back), canonical(r.colclass)) << "trial " << trial;
    EXPECT_EQ(canonical(rr.rowclass), canonical(r.rowclass)) << "trial " << trial;
  }
  EXPECT_GT(compared, 100);  // the generator yields symmetric models most of the time
}

// Classes of hundreds or thousands of members that a split breaks into
// many runs, most of one member, some of many: copy c of a block (row
// a_c + 2 b_c <= 1) puts a_c into a tag row of its own (c < single) or into
// one of groups shared tag rows, each tag row with a right-hand side of its
// own. The copies of one shared tag stay together, every other copy alone:
// 2 (single + groups) classes on each side. With more than a few thousand
// distinct hashes in one class the split sorts instead of grouping. Costs
// passed as absent refine as zero costs do.
TEST_F(SymmRefine, LargeClassesSplitIntoManyRunsGiveTheCoarsestEquitablePartition) {
  struct Case {
    int copies, single, groups;
  };
  for (Case c : {Case{700, 300, 20}, Case{5200, 4200, 10}}) {
    int tags = c.single + c.groups;
    Model md(c.copies + tags, 2 * c.copies);
    for (int k = 0; k < c.copies; k++) {
      md.add(k, 2 * k, 1.0);
      md.add(k, 2 * k + 1, 2.0);
      int tag = k < c.single ? k : c.single + (k - c.single) % c.groups;
      md.add(c.copies + tag, 2 * k, 1.0);
    }
    for (int t = 0; t < tags; t++) md.rhs[c.copies + t] = 10.0 + t;
    std::vector<int> bcol, brow;
    bruteforce(md, bcol, brow);
    ASSERT_EQ(classcount(bcol), 2 * tags) << c.copies;
    ASSERT_EQ(classcount(brow), 2 * tags) << c.copies;
    Result r = run(md);
    ASSERT_EQ(r.rc, 0) << c.copies;
    ASSERT_GT(r.outcome, 0) << c.copies;
    expectwellformed(r.colclass, r.colorder, r.ncol, "columns");
    expectwellformed(r.rowclass, r.roworder, r.nrow, "rows");
    EXPECT_EQ(canonical(r.colclass), canonical(bcol)) << c.copies;
    EXPECT_EQ(canonical(r.rowclass), canonical(brow)) << c.copies;
    // The members of one shared tag: one class.
    EXPECT_EQ(r.colclass[2 * c.single], r.colclass[2 * (c.single + c.groups)]) << c.copies;
    EXPECT_NE(r.colclass[0], r.colclass[2]) << c.copies;

    std::fill(md.cost.begin(), md.cost.end(), 0.0);
    Result zero = run(md), absent = run(md, 5000, true);
    ASSERT_EQ(absent.rc, 0) << c.copies;
    EXPECT_EQ(absent.outcome, zero.outcome) << c.copies;
    EXPECT_EQ(canonical(absent.colclass), canonical(bcol)) << c.copies;
    EXPECT_EQ(canonical(absent.rowclass), canonical(brow)) << c.copies;
  }
}

// Structured models whose refinement takes many rounds: a path of columns
// (rows joining neighbours) splits from its ends inwards into mirror pairs,
// an oriented cycle keeps all columns in one class. One call must get there without
// leaning on its retries.
TEST_F(SymmRefine, LongChainsRefineToTheirMirrorPairs) {
  for (int len : {9, 20, 41}) {
    for (bool cycle : {false, true}) {
      int rows = cycle ? len : len - 1;
      Model md(rows, len);
      for (int i = 0; i < rows; i++) md.add(i, i, 1), md.add(i, (i + 1) % len, cycle ? 2 : 1);
      std::vector<int> bcol, brow;
      bruteforce(md, bcol, brow);
      Result r = run(md);
      ASSERT_EQ(r.rc, 0) << len;
      ASSERT_GT(r.outcome, 0) << len << (cycle ? " cycle" : " path");
      EXPECT_EQ(canonical(r.colclass), canonical(bcol)) << len << (cycle ? " cycle" : " path");
      EXPECT_EQ(canonical(r.rowclass), canonical(brow)) << len << (cycle ? " cycle" : " path");
      EXPECT_EQ(r.ncol, cycle ? 1 : (len + 1) / 2);  // the cycle is oriented by its coefficients 1 and 2
    }
  }
}

// Mixed models: every class is equitable and lies inside a class of the
// coarsest equitable partition; integer columns of one class share no row
// and lie in distinct blocks (rows joined through columns of integer
// classes with several members).
TEST_F(SymmRefine, IntegerClassesAreDisjointAndApartInTheirBlocks) {
  std::mt19937 g(11);
  int withint = 0;
  for (int trial = 0; trial < 300; trial++) {
    Model md = randomcopies(g, trial % 2 == 1, trial % 3 == 2, false);
    md.vtype.assign(md.n, 'C');
    for (int j = 0; j < md.n; j++)
      if (md.cost[j] != 1.0) md.vtype[j] = 'I';  // a type per block column, so copies stay alike
    std::vector<int> bcol, brow;
    bruteforce(md, bcol, brow);
    Result r = run(md);
    ASSERT_EQ(r.rc, 0) << "trial " << trial;
    if (r.colclass.empty()) continue;
    ASSERT_GT(r.outcome, 0) << "trial " << trial;
    expectwellformed(r.colclass, r.colorder, r.ncol, "columns");
    expectwellformed(r.rowclass, r.roworder, r.nrow, "rows");
    expectequitable(md, r);
    std::vector<int> cb = canonical(bcol), cr = canonical(r.colclass);
    for (int j = 0; j < md.n; j++) EXPECT_EQ(cb[cr[j]], cb[j]) << "trial " << trial << " column " << j;
    std::vector<int> rb = canonical(brow), rr = canonical(r.rowclass);
    for (int i = 0; i < md.m; i++) EXPECT_EQ(rb[rr[i]], rb[i]) << "trial " << trial << " row " << i;

    std::vector<int> size(md.n, 0);
    for (int c : r.colclass) size[c]++;
    std::vector<std::vector<int>> rowsof(md.n);
    for (auto &p : md.at) rowsof[p.second].push_back(p.first);
    std::vector<int> parent(md.m);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (int j = 0; j < md.n; j++)
      if (md.integer(j) && size[r.colclass[j]] > 1)
        for (int i : rowsof[j]) parent[find(i)] = find(rowsof[j][0]);
    std::map<int, std::vector<int>> members;
    for (int j = 0; j < md.n; j++)
      if (md.integer(j) && size[r.colclass[j]] > 1) members[r.colclass[j]].push_back(j);
    for (auto &[c, mem] : members) {
      withint++;
      std::map<int, int> rowowner, blockowner;
      for (int j : mem) {
        for (int i : rowsof[j])
          EXPECT_TRUE(rowowner.emplace(i, j).second) << "trial " << trial << ": columns " << rowowner[i] << " and "
                                                     << j << " of one class share row " << i;
        if (!rowsof[j].empty()) {
          EXPECT_TRUE(blockowner.emplace(find(rowsof[j][0]), j).second)
              << "trial " << trial << ": columns of one class in one block";
        }
      }
    }
  }
  EXPECT_GT(withint, 20);  // integer classes with several members do occur
}

// rows x cols model plus two continuous twin columns in two rows of their
// own, so that some symmetry survives whatever the integer rules split.
Model padded(int rows, int cols, std::vector<char> vtype) {
  Model md(rows + 2, cols + 2);
  md.add(rows, cols, 1), md.add(rows + 1, cols + 1, 1);
  md.rhs[rows] = md.rhs[rows + 1] = 7.0;
  md.cost[cols] = md.cost[cols + 1] = 5.0;
  vtype.push_back('C');
  vtype.push_back('C');
  md.vtype = vtype;
  return md;
}

// Hand-made mixed models with the classes the integer rules give.
TEST_F(SymmRefine, IntegerColumnsShareAClassOnlyWhenApart) {
  struct Case {
    const char *what;
    Model (*make)();
    std::vector<std::pair<int, int>> together, apart;  // column pairs
  };
  const Case cases[] = {
      {"one row holds both",
       [] {
         Model md = padded(1, 2, {'I', 'I'});
         md.add(0, 0, 1), md.add(0, 1, 1);
         return md;
       },
       {},
       {{0, 1}}},
      {"two disconnected identical blocks",
       [] {
         Model md = padded(2, 4, {'I', 'I', 'I', 'I'});  // block b: row b over columns 2b, 2b + 1
         for (int b = 0; b < 2; b++) md.add(b, 2 * b, 2), md.add(b, 2 * b + 1, 3);
         return md;
       },
       {{0, 2}, {1, 3}},
       {{0, 1}}},
      {"disjoint supports in rows 64 apart",  // one bit of the 64-bit row signature for both
       [] {
         Model md = padded(65, 2, {'I', 'I'});
         md.add(0, 0, 1), md.add(64, 1, 1);
         return md;
       },
       {{0, 1}},
       {}},
      {"a pair sharing a row in each of two blocks",  // x_b, z_b in row b with equal coefficients
       [] {
         Model md = padded(2, 4, {'I', 'I', 'I', 'I'});
         for (int b = 0; b < 2; b++) md.add(b, b, 1), md.add(b, 2 + b, 1);
         return md;
       },
       {{0, 1}, {2, 3}},
       {{0, 2}, {1, 3}}},
      {"blocks joined by a shared continuous column",
       [] {
         Model md = padded(2, 3, {'I', 'I', 'C'});
         for (int b = 0; b < 2; b++) md.add(b, b, 1), md.add(b, 2, 1);
         md.cost[2] = 0.0;
         return md;
       },
       {},
       {{0, 1}}},
      {"one demand served by either of two fixed-charge arcs",  // y_a, y_b; x_a <= 4 y_a, x_b <= 4 y_b, x_a + x_b >= 3
       [] {
         Model md = padded(3, 4, {'B', 'B', 'C', 'C'});
         for (int a = 0; a < 2; a++) md.add(a, a, -4), md.add(a, 2 + a, 1), md.add(2, 2 + a, -1);
         md.rhs[0] = md.rhs[1] = 0.0;
         md.rhs[2] = -3.0;
         md.cost[2] = md.cost[3] = 0.0;
         md.ub[0] = md.ub[1] = 1.0;
         return md;
       },
       {},
       {{0, 1}}},
      {"two members in one block of an integer class",  // w0 joins rows 0 and 1, w1 rows 2 and 3
       [] {
         Model md = padded(4, 6, std::vector<char>(6, 'I'));
         for (int i = 0; i < 4; i++) md.add(i, i, 1);
         md.add(0, 4, 1), md.add(1, 4, 1), md.add(2, 5, 1), md.add(3, 5, 1);
         md.cost[4] = md.cost[5] = 2.0;
         return md;
       },
       {},
       {{0, 1}, {2, 3}}},
      {"integer and continuous twins stay with their kind",
       [] {
         Model md = padded(2, 4, {'I', 'I', 'C', 'C'});
         for (int b = 0; b < 2; b++) md.add(b, b, 1), md.add(b, 2 + b, 1);
         return md;
       },
       {{0, 1}, {2, 3}},
       {{0, 2}}},
  };
  for (const Case &c : cases) {
    Model md = c.make();
    Result r = run(md);
    ASSERT_EQ(r.rc, 0) << c.what;
    ASSERT_GT(r.outcome, 0) << c.what;  // the twins at least share a class
    EXPECT_EQ(r.colclass[md.n - 2], r.colclass[md.n - 1]) << c.what;
    expectequitable(md, r);
    for (auto [a, b] : c.together) EXPECT_EQ(r.colclass[a], r.colclass[b]) << c.what << " " << a << "," << b;
    for (auto [a, b] : c.apart) EXPECT_NE(r.colclass[a], r.colclass[b]) << c.what << " " << a << "," << b;
  }
}

// Two blocks, each one binary and t continuous columns in one row. With
// few integer columns (under a twentieth of the columns) a continuous class
// spread over the blocks' rows makes every integer column a class of its
// own; with more, the binaries of the blocks share a class.
TEST_F(SymmRefine, FewIntegerColumnsFallBackToSingletons) {
  for (int t : {2, 25}) {
    Model md(2, 2 + 2 * t);
    md.vtype.assign(md.n, 'C');
    md.vtype[0] = md.vtype[1] = 'B';
    for (int b = 0; b < 2; b++) {
      md.add(b, b, 1);
      for (int s = 0; s < t; s++) md.add(b, 2 + b * t + s, 1);
    }
    Result r = run(md);
    ASSERT_EQ(r.rc, 0) << t;
    bool few = 20 * 2 < md.n;
    if (few) {
      if (!r.colclass.empty()) {
        EXPECT_NE(r.colclass[0], r.colclass[1]) << t;
      }
    } else {
      ASSERT_GT(r.outcome, 0) << t;
      EXPECT_EQ(r.colclass[0], r.colclass[1]) << t;
      expectequitable(md, r);
    }
  }
}

// A round limit that stops before the partition is stable: a continuous
// model verifies what it has and refuses it (not equitable, not small); a
// mixed one ends unverified without a check.
TEST_F(SymmRefine, UnstableEndOfAMixedModelIsUnverified) {
  // A path of 8 columns through 7 rows: the ends differ from the middle,
  // and telling the columns apart takes several rounds.
  ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_PRESYMMPASSES", -1), 0);  // the default: retries allowed
  Model md(7, 8);
  for (int i = 0; i < 7; i++) md.add(i, i, 1), md.add(i, i + 1, 1);
  Result cont = run(md, 1);
  ASSERT_EQ(cont.rc, 0);
  EXPECT_EQ(cont.outcome, tvk::SYMM_UNVERIFIED);  // one round leaves columns 1 and 2 together, wrongly
  md.vtype.assign(8, 'I');
  Result mixed = run(md, 1);
  ASSERT_EQ(mixed.rc, 0);
  EXPECT_EQ(mixed.outcome, tvk::SYMM_UNVERIFIED);
  EXPECT_TRUE(mixed.colclass.empty());
}

// Cost ties: a class keeps the values within 1e-9 of its smallest one
// and starts a new class at the first value beyond that, so a chain of
// values 6e-10 apart breaks after two. Four columns, each alone in a row of
// its own with the same right-hand side, differ only in cost.
TEST_F(SymmRefine, CostsWithinTheToleranceOfTheRunsFirstValueShareAClass) {
  Model md(4, 4);
  const double cost[] = {1.0 + 1.7e-9, 1.0, 1.0 + 1.2e-9, 1.0 + 6e-10};
  for (int j = 0; j < 4; j++) {
    md.add(j, j, 1.0);
    md.cost[j] = cost[j];
  }
  Result r = run(md);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GT(r.outcome, 0);
  // Sorted: 1, 1+6e-10 | 1+1.2e-9, 1+1.7e-9 (the last within 1e-9 of 1+1.2e-9).
  EXPECT_EQ(r.colclass[1], r.colclass[3]);
  EXPECT_EQ(r.colclass[0], r.colclass[2]);
  EXPECT_NE(r.colclass[0], r.colclass[1]);
  EXPECT_EQ(r.rowclass[1], r.rowclass[3]);
  EXPECT_EQ(r.rowclass[0], r.rowclass[2]);
  EXPECT_NE(r.rowclass[0], r.rowclass[1]);
}

// An oriented path of 21 columns (rows join neighbours with coefficients 2
// and 1): the refinement tells the columns apart from the ends inwards over
// several sweeps until the ratio test gives up, so the recorded run has
// ratio tests and sweep ends before its end.
Model orientedpath() {
  Model md(20, 21);
  for (int i = 0; i < 20; i++) md.add(i, i, 2), md.add(i, i + 1, 1);
  return md;
}

// A later run on the same data takes the recorded answer exactly when its
// own limits would end it on the recorded steps: then it charges the work
// a full run charges; otherwise it runs, with the result of a run without
// the memo.
TEST_F(SymmRefine, AMemoOfAGiveUpAnswersOnlyRunsThatEndOnItsSteps) {
  Model md = orientedpath();
  tvk::RefineMemo memo;
  int reused = -1;
  double work = 0.0;
  auto recordrun = [&]() {
    memo = tvk::RefineMemo{};
    Result rec = runmemo(md, Limits{}, &memo, 1, &reused, &work);
    ASSERT_EQ(rec.rc, 0);
    ASSERT_EQ(rec.outcome, tvk::SYMM_NONE);
    ASSERT_EQ(memo.recorded, 1);
    memo.identified = 1;  // the caller vouches for the data
  };
  recordrun();
  int sweeps = 0;
  double firstsweep = -1.0;
  for (int k = 0; k < memo.npoints; k++)
    if (memo.points[k].kind == tvk::RefineMemo::SWEEP) {
      if (sweeps++ == 0) firstsweep = memo.points[k].work;
    }
  ASSERT_GE(sweeps, 3) << "the path must take several sweeps";
  ASSERT_GT(firstsweep, 0.0);

  struct Case {
    const char *what;
    Limits lim;
    bool reuse;
  };
  const Case cases[] = {
      {"same limits", Limits{}, true},
      {"larger ratio, more sweeps", Limits{1.2, 100000, 1e100, 0}, true},
      {"rounded mode that rounds nothing", Limits{1.2, 5000, 1e100, 1}, true},
      {"smaller ratio", Limits{1.0, 5000, 1e100, 0}, false},
      {"too few sweeps", Limits{1.1, 2, 1e100, 0}, false},
      {"budget spent at the first sweep", Limits{1.1, 5000, firstsweep - 1.0, 0}, false},
  };
  for (const Case &c : cases) {
    recordrun();
    double fresh = 0.0, replay = 0.0;
    int dummy = 0;
    Result want = runmemo(md, c.lim, nullptr, 0, &dummy, &fresh);
    Result got = runmemo(md, c.lim, &memo, 0, &reused, &replay);
    EXPECT_EQ(reused, c.reuse ? 1 : 0) << c.what;
    EXPECT_EQ(got.rc, want.rc) << c.what;
    EXPECT_EQ(got.outcome, want.outcome) << c.what;
    EXPECT_EQ(canonical(got.colclass), canonical(want.colclass)) << c.what;
    EXPECT_DOUBLE_EQ(replay, fresh) << c.what;
    EXPECT_EQ(memo.identified, 0) << c.what << ": a memo answers once";
  }
  // Taken once, the memo is gone.
  recordrun();
  Result first = runmemo(md, Limits{}, &memo, 0, &reused, &work);
  EXPECT_EQ(reused, 1);
  runmemo(md, Limits{}, &memo, 0, &reused, &work);
  EXPECT_EQ(reused, 0);
  EXPECT_EQ(first.outcome, tvk::SYMM_NONE);
}

// What keeps a memo from answering: data the caller did not vouch for,
// costs that rounded mode changes, and a recording run that ended in a
// verification.
TEST_F(SymmRefine, AMemoIsNotKeptOrTakenForOtherData) {
  Model md = orientedpath();
  tvk::RefineMemo memo;
  int reused = -1;
  double work = 0.0;
  runmemo(md, Limits{}, &memo, 1, &reused, &work);
  ASSERT_EQ(memo.recorded, 1);
  runmemo(md, Limits{}, &memo, 0, &reused, &work);  // not identified
  EXPECT_EQ(reused, 0);

  Model odd = orientedpath();
  for (double &c : odd.cost) c = 1.0001;  // rounds to 1 on 10 mantissa bits
  memo = tvk::RefineMemo{};
  runmemo(odd, Limits{}, &memo, 1, &reused, &work);
  ASSERT_EQ(memo.recorded, 1);
  memo.identified = 1;
  Limits rounded;
  rounded.approx = 1;
  double fresh = 0.0;
  int dummy = 0;
  Result want = runmemo(odd, rounded, nullptr, 0, &dummy, &fresh);
  Result got = runmemo(odd, rounded, &memo, 0, &reused, &work);
  EXPECT_EQ(reused, 0);
  EXPECT_EQ(got.outcome, want.outcome);

  // Two copies of one block: the run finds and verifies the symmetry, and
  // nothing is kept.
  Model twin(2, 2);
  twin.add(0, 0, 1), twin.add(1, 1, 1);
  memo = tvk::RefineMemo{};
  Result r = runmemo(twin, Limits{}, &memo, 1, &reused, &work);
  ASSERT_GT(r.outcome, 0);
  EXPECT_EQ(memo.recorded, 0);
}

}  // namespace

// The caller's own gap-free copy of the columns handed over instead of
// copied: the refinement ends with the coarsest equitable partition and
// charges the same work as with the copy, and it takes the arrays whichever
// way it ends (a run the memo answers included), which the leak checks of
// the allocator's counters would show otherwise.
TEST_F(SymmRefine, HandedOverColumnsRefineAsACopyWouldAndAreTakenOnEveryPath) {
  auto handrun = [&](const Model &md, tvk::RefineMemo *memo, int record, int *reused, double *work) {
    std::vector<int64_t> beg;
    std::vector<int> ind;
    std::vector<double> v;
    md.columns(beg, ind, v);
    tvk::RefineColumns taken;
    taken.beg = tvk::envalloc<int64_t>(env, beg.size());
    taken.ind = tvk::envalloc<int32_t>(env, std::max<size_t>(ind.size(), 1));
    taken.val = tvk::envalloc<double>(env, std::max<size_t>(v.size(), 1));
    std::copy(beg.begin(), beg.end(), taken.beg);
    std::copy(ind.begin(), ind.end(), taken.ind);
    std::copy(v.begin(), v.end(), taken.val);
    Result r;
    int *cc = nullptr, *co = nullptr, *rc = nullptr, *ro = nullptr;
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 1);
    double before = counter.work;
    r.rc = tvk::refinesymmclassesmemo(env, nullptr, md.n, md.m, taken.beg, nullptr, taken.ind, taken.val, 1.1, 1e100,
                                      md.cost.data(), nullptr, md.lb.data(), md.ub.data(), md.rhs.data(),
                                      md.sense.data(), md.colstat.empty() ? nullptr : md.colstat.data(),
                                      md.rowstat.empty() ? nullptr : md.rowstat.data(), nullptr, nullptr, 0, 5000, 0,
                                      &r.ncol, &cc, &co, &r.nrow, &rc, &ro, &r.outcome, &counter, memo, record,
                                      reused, &taken);
    *work = counter.work - before;
    EXPECT_EQ(taken.beg, nullptr);
    EXPECT_EQ(taken.ind, nullptr);
    EXPECT_EQ(taken.val, nullptr);
    if (cc) r.colclass.assign(cc, cc + md.n);
    if (co) r.colorder.assign(co, co + md.n);
    if (rc) r.rowclass.assign(rc, rc + md.m);
    if (ro) r.roworder.assign(ro, ro + md.m);
    for (int *p : {cc, co, rc, ro}) tvk::envfree(env, p);
    return r;
  };
  std::mt19937 g(31);
  int compared = 0;
  for (int trial = 0; trial < 120; trial++) {
    // Nothing removed: the copying run below passes no removal marks.
    Model md = randomcopies(g, trial % 2 == 1, trial % 3 == 2, false);
    double wcopy = 0.0, whand = 0.0;
    Result a = runmemo(md, Limits{}, nullptr, 0, nullptr, &wcopy);
    Result b = handrun(md, nullptr, 0, nullptr, &whand);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.outcome, a.outcome) << "trial " << trial;
    EXPECT_EQ(b.colclass, a.colclass) << "trial " << trial;
    EXPECT_EQ(b.rowclass, a.rowclass) << "trial " << trial;
    EXPECT_EQ(whand, wcopy) << "trial " << trial;
    if (b.colclass.empty()) continue;
    std::vector<int> bcol, brow;
    bruteforce(md, bcol, brow);
    expectequitable(md, b);
    EXPECT_EQ(canonical(b.colclass), canonical(bcol)) << "trial " << trial;
    EXPECT_EQ(canonical(b.rowclass), canonical(brow)) << "trial " << trial;
    compared++;
  }
  EXPECT_GT(compared, 30);
  // A run the memo answers returns before any matrix work: the handed
  // arrays are still taken and freed.
  Model path = orientedpath();
  tvk::RefineMemo memo;
  double w = 0.0;
  Result first = handrun(path, &memo, 1, nullptr, &w);
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(memo.recorded, 1);
  memo.identified = 1;  // the caller vouches for the data
  int64_t before = env->master->memused.load();
  int reused = 0;
  Result again = handrun(path, &memo, 0, &reused, &w);
  ASSERT_EQ(again.rc, 0);
  EXPECT_EQ(reused, 1);
  if (tvk::memcounting(env)) {
    EXPECT_EQ(env->master->memused.load(), before) << "the handed arrays were not freed";
  }
}
