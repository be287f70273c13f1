// Symmetry detection end to end on generated models: the orbits it reports
// against the symmetry the model is built with (and, where the graph tool
// is installed, against the orbits it computes on the same coloured graph),
// the generators and their kinds in the record, the stored chain under new
// bounds, the budget, and the modes and early ends of the driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../presolve/mipdata.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"

namespace {

using Partition = std::set<std::set<int>>;

// A model in dense form, built by the generators below.
struct Gen {
  int m = 0, n = 0;
  std::vector<double> a;  // m x n
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  std::string vtype;
  int addcol(char type, double c, double l, double u) {
    for (int i = m - 1; i >= 0; i--) a.insert(a.begin() + static_cast<long>(i) * n + n, 0.0);
    n++;
    vtype += type;
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    return n - 1;
  }
  int addrow(const std::vector<std::pair<int, double>> &row, char s, double r) {
    a.resize(a.size() + n, 0.0);
    for (auto [j, v] : row) a[static_cast<size_t>(m) * n + j] = v;
    sense += s;
    rhs.push_back(r);
    return m++;
  }
};

// Bin packing with k identical bins and items of distinct sizes: columns
// y_b (bin used), then x_ib. Orbits: the y and, per item, its k columns.
Gen binpacking(int k, const std::vector<double> &sizes, double cap, Partition *orbits) {
  Gen g;
  std::vector<int> y(k);
  for (int b = 0; b < k; b++) y[b] = g.addcol('B', 1.0, 0, 1);
  std::vector<std::vector<int>> x(sizes.size(), std::vector<int>(k));
  for (size_t i = 0; i < sizes.size(); i++)
    for (int b = 0; b < k; b++) x[i][b] = g.addcol('B', 0.0, 0, 1);
  for (size_t i = 0; i < sizes.size(); i++) {
    std::vector<std::pair<int, double>> row;
    for (int b = 0; b < k; b++) row.push_back({x[i][b], 1.0});
    g.addrow(row, '=', 1.0);
  }
  for (int b = 0; b < k; b++) {
    std::vector<std::pair<int, double>> row{{y[b], -cap}};
    for (size_t i = 0; i < sizes.size(); i++) row.push_back({x[i][b], sizes[i]});
    g.addrow(row, '<', 0.0);
  }
  if (orbits) {
    orbits->clear();
    orbits->insert(std::set<int>(y.begin(), y.end()));
    for (auto &xi : x) orbits->insert(std::set<int>(xi.begin(), xi.end()));
  }
  return g;
}

// Graph colouring with k colours: columns w_c (colour used), then x_vc;
// x_uc + x_vc <= w_c per edge and colour. On a graph without automorphisms
// the orbits are the w and, per vertex, its k columns.
Gen colouring(int nv, const std::vector<std::pair<int, int>> &edges, int k, Partition *orbits) {
  Gen g;
  std::vector<int> w(k);
  for (int c = 0; c < k; c++) w[c] = g.addcol('B', 1.0, 0, 1);
  std::vector<std::vector<int>> x(nv, std::vector<int>(k));
  for (int v = 0; v < nv; v++)
    for (int c = 0; c < k; c++) x[v][c] = g.addcol('B', 0.0, 0, 1);
  for (int v = 0; v < nv; v++) {
    std::vector<std::pair<int, double>> row;
    for (int c = 0; c < k; c++) row.push_back({x[v][c], 1.0});
    g.addrow(row, '=', 1.0);
  }
  for (auto [u, v] : edges)
    for (int c = 0; c < k; c++) g.addrow({{x[u][c], 1.0}, {x[v][c], 1.0}, {w[c], -1.0}}, '<', 0.0);
  if (orbits) {
    orbits->clear();
    orbits->insert(std::set<int>(w.begin(), w.end()));
    for (auto &xv : x) orbits->insert(std::set<int>(xv.begin(), xv.end()));
  }
  return g;
}

// Automorphisms of a small graph by brute force over vertex permutations.
int graphautomorphisms(int nv, const std::vector<std::pair<int, int>> &edges) {
  std::set<std::pair<int, int>> es;
  for (auto [u, v] : edges) es.insert({std::min(u, v), std::max(u, v)});
  std::vector<int> p(nv);
  for (int v = 0; v < nv; v++) p[v] = v;
  int count = 0;
  do {
    bool ok = true;
    for (auto [u, v] : es) ok = ok && es.count({std::min(p[u], p[v]), std::max(p[u], p[v])});
    count += ok;
  } while (std::next_permutation(p.begin(), p.end()));
  return count;
}

// The 3-regular graph on 12 vertices without automorphisms.
std::vector<std::pair<int, int>> fruchtgraph() {
  const int lcf[12] = {-5, -2, -4, 2, 5, -2, 2, 5, -2, -5, 4, 2};
  std::set<std::pair<int, int>> es;
  for (int v = 0; v < 12; v++) {
    es.insert({std::min(v, (v + 1) % 12), std::max(v, (v + 1) % 12)});
    int u = ((v + lcf[v]) % 12 + 12) % 12;
    es.insert({std::min(u, v), std::max(u, v)});
  }
  return {es.begin(), es.end()};
}

Partition frompartitionlabels(const std::vector<int32_t> &labels) {
  std::map<int32_t, std::set<int>> by;
  for (size_t j = 0; j < labels.size(); j++) by[labels[j]].insert(static_cast<int>(j));
  Partition p;
  for (auto &[l, s] : by) p.insert(s);
  return p;
}

Partition fromrecord(const tvk::SymmetryRec *rec, int n) {
  std::vector<int32_t> l(rec->orbitstart, rec->orbitstart + n);
  return frompartitionlabels(l);
}

// Adds the singletons a partition of the n columns leaves out.
Partition complete(Partition p, int n) {
  std::set<int> seen;
  for (auto &s : p) seen.insert(s.begin(), s.end());
  for (int j = 0; j < n; j++)
    if (!seen.count(j)) p.insert({j});
  return p;
}

bool havegraphtool() { return std::system("command -v dreadnaut >/dev/null 2>&1") == 0; }

// Orbits of the columns from the graph tool on the coloured graph of a
// model: a vertex per column (coloured by type, objective and bounds), per
// row (by sense and right-hand side) and per nonzero (by value), the last
// joined to its column and its row. Orbits of one column are left out.
// Empty when the tool is not installed or gives no answer.
Partition nautyorbits(const tvk::ProblemData *pd) {
  if (!havegraphtool()) return {};
  const int n = pd->numvars, m = pd->numconstrs;
  std::map<std::string, std::vector<int>> colours;
  std::vector<std::pair<int, int>> edges;
  auto key = [](const char *tag, std::initializer_list<double> v, char c) {
    std::ostringstream k;
    k.precision(17);
    k << tag << c;
    for (double x : v) k << ' ' << x;
    return k.str();
  };
  for (int j = 0; j < n; j++) colours[key("c", {pd->obj[j], pd->lb[j], pd->ub[j]}, pd->vtype[j])].push_back(j);
  for (int i = 0; i < m; i++) colours[key("r", {pd->rhs[i]}, pd->sense[i])].push_back(n + i);
  int nv = n + m;
  for (int j = 0; j < n; j++)
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) {
      colours[key("e", {pd->vval[p]}, ' ')].push_back(nv);
      edges.push_back({j, nv});
      edges.push_back({n + pd->vind[p], nv});
      nv++;
    }
  const std::string base = "/tmp/symmdetect_" + std::to_string(getpid());
  {
    std::ofstream f(base + ".dre");
    f << "n=" << nv << " g\n";
    std::vector<std::vector<int>> adj(nv);
    for (auto [u, v] : edges) adj[std::min(u, v)].push_back(std::max(u, v));
    for (int v = 0; v < nv; v++) {
      for (int u : adj[v]) f << ' ' << u;
      f << (v + 1 < nv ? ";\n" : ".\n");
    }
    f << "f=[";
    bool first = true;
    for (auto &[k, vs] : colours) {
      if (!first) f << '|';
      first = false;
      for (size_t t = 0; t < vs.size(); t++) f << (t ? "," : "") << vs[t];
    }
    f << "] -a -m x o q\n";
  }
  int rc = std::system(("timeout 60 dreadnaut < " + base + ".dre > " + base + ".out 2>&1").c_str());
  std::ifstream in(base + ".out");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove((base + ".dre").c_str());
  std::remove((base + ".out").c_str());
  size_t at = all.find("cpu time");
  if (rc != 0 || at == std::string::npos) return {};
  std::stringstream parts(all.substr(all.find('\n', at) + 1));
  Partition p;
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::set<int> orbit;
    std::stringstream toks(part);
    std::string t;
    while (toks >> t) {
      if (!std::isdigit(static_cast<unsigned char>(t[0]))) continue;
      size_t colon = t.find(':');
      int lo = std::stoi(t.substr(0, colon)), hi = colon == std::string::npos ? lo : std::stoi(t.substr(colon + 1));
      for (int v = lo; v <= hi && v < n; v++) orbit.insert(v);
    }
    if (orbit.size() > 1) p.insert(orbit);
  }
  return p;
}

// Leaves out the orbits of one column.
Partition nontrivial(const Partition &p) {
  Partition q;
  for (auto &s : p)
    if (s.size() > 1) q.insert(s);
  return q;
}

struct SymmDetect : MipTest {
  tvk::WorkCounter counter{};
  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (tvk::MipWork *w : records) release(w);
    MipTest::TearDown();
  }
  static void release(tvk::MipWork *w) {
    tvk::freesymmetry(tvk::mipenv(w), &w->symmetry);
    tvk::freesymmchain(tvk::mipenv(w), &w->symmchain);
  }
  tvk::MipWork *recordof(const Gen &g) {
    TVKmodel *h = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, g.lb, g.ub, g.vtype.c_str());
    return record(h);
  }
  struct Out {
    int rc = -1, status = -1, ngens = -1, norbits = -1, norbitcols = -1;
    std::vector<int32_t> labels;
  };
  Out detect(tvk::MipWork *w, int store, const double *lb = nullptr, const double *ub = nullptr,
             tvk::NodeHandle *node = nullptr) {
    Out o;
    o.labels.assign(w->model->pdata->numvars, -7);
    o.rc = tvk::detectsymmetry(w, node, lb, ub, 0, &o.status, &o.ngens, &o.norbits, &o.norbitcols, o.labels.data(),
                               store, 0, &counter);
    return o;
  }
};

TEST_F(SymmDetect, BinPackingAndColouringOrbitsAreTheBuiltSymmetry) {
  const auto frucht = fruchtgraph();
  const std::vector<std::pair<int, int>> asym = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {2, 4}, {4, 5}};
  ASSERT_EQ(graphautomorphisms(6, asym), 1);
  struct Case {
    const char *name;
    Gen g;
    Partition expect;
    int k;
  };
  std::vector<Case> cases;
  for (auto [k, sizes] : std::vector<std::pair<int, std::vector<double>>>{
           {3, {3, 4, 5}}, {4, {2, 3, 5, 7, 11}}, {6, {4, 6, 9, 10}}}) {
    Case c{"bin packing", {}, {}, k};
    c.g = binpacking(k, sizes, 12, &c.expect);
    cases.push_back(std::move(c));
  }
  for (int k : {3, 4}) {
    Case c{"colouring", {}, {}, k};
    c.g = colouring(6, asym, k, &c.expect);
    cases.push_back(std::move(c));
  }
  for (Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " k=" + std::to_string(c.k));
    tvk::MipWork *w = recordof(c.g);
    Out o = detect(w, 1);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_GE(o.ngens, 1);
    EXPECT_EQ(frompartitionlabels(o.labels), c.expect);
    EXPECT_EQ(o.norbits, static_cast<int>(c.expect.size()));
    EXPECT_EQ(o.norbitcols, c.g.n);
    ASSERT_NE(w->symmetry, nullptr);
    const tvk::SymmetryRec *rec = w->symmetry;
    EXPECT_EQ(fromrecord(rec, c.g.n), c.expect);
    EXPECT_EQ(rec->incomplete, 0);
    EXPECT_EQ(rec->binsym, 0);  // the y and x columns never share a cell
    EXPECT_GE(rec->nsimple, 1);
    EXPECT_NE(w->symmchain, nullptr);
    if (havegraphtool()) {
      EXPECT_EQ(nautyorbits(w->model->pdata), nontrivial(c.expect));
    }
  }
}

// Every stored generator is a symmetry of the model: checked here on the
// dense data, generator by generator, from the record's own layout.
TEST_F(SymmDetect, RecordGeneratorsMapTheModelOntoItself) {
  Gen g = binpacking(4, {2, 3, 5, 7, 11}, 12, nullptr);
  tvk::MipWork *w = recordof(g);
  ASSERT_EQ(detect(w, 1).rc, 0);
  const tvk::SymmetryRec *rec = w->symmetry;
  ASSERT_NE(rec, nullptr);
  for (int q = 0; q < rec->ngens; q++) {
    std::vector<int> p(g.n);
    for (int j = 0; j < g.n; j++) p[j] = j;
    if (q < rec->ncyclegens) {
      for (int c = rec->gencycbeg[q]; c < rec->gencycbeg[q + 1]; c++)
        for (int e = rec->cycbeg[c]; e < rec->cycbeg[c + 1]; e++)
          p[rec->entries[e]] = rec->entries[e + 1 < rec->cycbeg[c + 1] ? e + 1 : rec->cycbeg[c]];
    } else {
      for (int e = rec->genbeg[q]; e < rec->genbeg[q + 1]; e += 2) {
        p[rec->entries[e]] = rec->entries[e + 1];
        p[rec->entries[e + 1]] = rec->entries[e];
      }
    }
    // Rows map onto rows: each permuted row must equal some row.
    std::multiset<std::vector<double>> rows, mapped;
    for (int i = 0; i < g.m; i++) {
      std::vector<double> r(g.n + 2), s(g.n + 2);
      for (int j = 0; j < g.n; j++) {
        r[j] = g.a[static_cast<size_t>(i) * g.n + j];
        s[p[j]] = r[j];
      }
      r[g.n] = s[g.n] = g.sense[i];
      r[g.n + 1] = s[g.n + 1] = g.rhs[i];
      rows.insert(r);
      mapped.insert(s);
    }
    EXPECT_EQ(rows, mapped) << "generator " << q;
    for (int j = 0; j < g.n; j++) {
      EXPECT_EQ(g.obj[j], g.obj[p[j]]);
      EXPECT_EQ(g.vtype[j], g.vtype[p[j]]);
    }
  }
}

TEST_F(SymmDetect, ColumnsThatCannotBeExchangedKeepOwnOrbits) {
  // Stable sets on a 3-regular graph without automorphisms: one colour
  // class for all columns and for all rows, and no symmetry at all.
  const auto edges = fruchtgraph();
  ASSERT_EQ(edges.size(), 18u);
  Gen g;
  for (int v = 0; v < 12; v++) g.addcol('B', -1.0, 0, 1);
  for (auto [u, v] : edges) g.addrow({{u, 1.0}, {v, 1.0}}, '<', 1.0);
  tvk::MipWork *w = recordof(g);
  Out o = detect(w, 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.ngens, 0);
  EXPECT_EQ(o.norbits, 0);
  EXPECT_EQ(w->symmetry, nullptr);
  EXPECT_TRUE(std::all_of(o.labels.begin(), o.labels.end(), [](int32_t l) { return l == -7; }));
  if (havegraphtool()) {
    EXPECT_TRUE(nautyorbits(w->model->pdata).empty());
  }
}

TEST_F(SymmDetect, TwinColumnsFormOneOrbitOfTranspositions) {
  // x_i + y <= 1 for i = 1..6: the x are interchangeable twins.
  Gen g;
  int y = g.addcol('B', 1.0, 0, 1);
  std::vector<int> x;
  for (int i = 0; i < 6; i++) x.push_back(g.addcol('B', 2.0, 0, 1));
  for (int i = 0; i < 6; i++) g.addrow({{x[i], 1.0}, {y, 1.0}}, '<', 1.0);
  tvk::MipWork *w = recordof(g);
  Out o = detect(w, 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.norbits, 1);
  EXPECT_EQ(frompartitionlabels(o.labels), complete({std::set<int>(x.begin(), x.end())}, g.n));
  const tvk::SymmetryRec *rec = w->symmetry;
  ASSERT_NE(rec, nullptr);
  // Five transpositions that share one column.
  ASSERT_EQ(rec->ngens, 5);
  std::map<int, int> uses;
  for (int q = 0; q < rec->ngens; q++) {
    ASSERT_EQ(rec->genbeg[q + 1] - rec->genbeg[q], 2);
    uses[rec->entries[rec->genbeg[q]]]++;
    uses[rec->entries[rec->genbeg[q] + 1]]++;
  }
  EXPECT_EQ(std::max_element(uses.begin(), uses.end(), [](auto &a, auto &b) { return a.second < b.second; })->second,
            5);
  // Each swaps two columns with disjoint rows: separable.
  for (int q = 0; q < rec->ngens; q++) EXPECT_EQ(rec->kinds[q], tvk::SYMM_SEPARABLE);
  EXPECT_EQ(rec->movedkind3, 6);
}

// Two blocks whose exchange is the only symmetry: a row-separable
// involution (kind 3), unless an SOS row spans both blocks or a row for
// quadratic terms lies on one side.
TEST_F(SymmDetect, BlockExchangeIsSeparableOnlyOverOrdinaryRows) {
  for (int variant : {0, 1, 2}) {
    const bool sos = variant == 1, quad = variant == 2;
    SCOPED_TRACE(variant == 0 ? "plain" : sos ? "with SOS" : "with quadratic terms");
    Gen g;
    std::vector<int> x, y;
    for (int t = 0; t < 3; t++) x.push_back(g.addcol('B', 1.0 + t, 0, 1));
    for (int t = 0; t < 3; t++) y.push_back(g.addcol('B', 1.0 + t, 0, 1));
    for (auto *blk : {&x, &y}) {
      auto &b = *blk;
      g.addrow({{b[0], 1.0}, {b[1], 2.0}, {b[2], 3.0}}, '<', 4.0);
      g.addrow({{b[0], 1.0}, {b[1], 1.0}}, '<', 1.0);
    }
    TVKmodel *h = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, g.lb, g.ub, g.vtype.c_str());
    if (sos) {
      int type = 1, beg = 0, ind[2] = {x[2], y[2]};
      double wt[2] = {1, 2};
      ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    if (quad) {
      // x0 x1 + y0 y1 in the objective: rows of their own in the working
      // model, each on one side of the exchange, that still keep it kind 1.
      int qr[2] = {x[0], y[0]}, qc[2] = {x[1], y[1]};
      double qv[2] = {1.0, 1.0};
      ASSERT_EQ(TVKaddqpterms(h, 2, qr, qc, qv), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    tvk::MipWork *w = record(h);
    Out o = detect(w, 1);
    ASSERT_EQ(o.rc, 0);
    Partition expect;
    for (int t = 0; t < 3; t++) expect.insert({x[t], y[t]});
    EXPECT_EQ(frompartitionlabels(o.labels), complete(expect, g.n));
    const tvk::SymmetryRec *rec = w->symmetry;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->ngens, 1);
    EXPECT_EQ(rec->kinds[0], variant ? tvk::SYMM_INVOLUTION : tvk::SYMM_SEPARABLE);
    EXPECT_EQ(rec->movedkind3, variant ? 0 : 6);
    if (!variant) {
      // Oriented: every first element on one side.
      std::set<int> first;
      for (int e = rec->genbeg[0]; e < rec->genbeg[1]; e += 2) first.insert(rec->entries[e]);
      EXPECT_TRUE(first == std::set<int>(x.begin(), x.end()) || first == std::set<int>(y.begin(), y.end()));
    }
  }
}

TEST_F(SymmDetect, ContinuousOnlyGeneratorsAreOutsideTheSimpleOnes) {
  // Binary twins b1, b2 and continuous z1, z2 that can be exchanged alone.
  Gen g;
  int b1 = g.addcol('B', 1.0, 0, 1), b2 = g.addcol('B', 1.0, 0, 1);
  int z1 = g.addcol('C', 3.0, 0, 4), z2 = g.addcol('C', 3.0, 0, 4);
  int u = g.addcol('I', 1.0, 0, 9);
  // The b rows and the z rows look alike at first, so not every row
  // starts alone in its cell.
  g.addrow({{b1, 1.0}, {b2, 1.0}, {u, 1.0}}, '<', 5.0);
  g.addrow({{b1, 2.0}, {b2, 2.0}, {u, -1.0}}, '>', 0.0);
  g.addrow({{z1, 1.0}, {z2, 1.0}, {u, 1.0}}, '<', 5.0);
  g.addrow({{z1, 2.0}, {z2, 2.0}, {u, -1.0}}, '>', 0.0);
  tvk::MipWork *w = recordof(g);
  Out o = detect(w, 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(frompartitionlabels(o.labels), complete({{b1, b2}, {z1, z2}}, g.n));
  const tvk::SymmetryRec *rec = w->symmetry;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ngens, 2);
  EXPECT_EQ(rec->nsimple, 1);
  for (int q = 0; q < rec->ngens; q++) {
    bool anyint = false;
    for (int e = rec->genbeg[q]; e < rec->genbeg[q + 1]; e++) anyint = anyint || g.vtype[rec->entries[e]] != 'C';
    EXPECT_EQ(anyint, q < rec->nsimple) << "generator " << q;
    EXPECT_EQ(rec->kinds[q] >= tvk::SYMM_CONTSEP, q >= rec->nsimple);
  }
}

// A generator of an earlier run that breaks under new bounds is dropped;
// the ones that still hold move to the new chain.
TEST_F(SymmDetect, StoredGeneratorsAreRecheckedUnderNewBounds) {
  const int k = 4;
  Gen g = binpacking(k, {2, 3, 5}, 12, nullptr);
  tvk::MipWork *w = recordof(g);
  ASSERT_EQ(detect(w, 1).rc, 0);
  ASSERT_NE(w->symmchain, nullptr);
  // Bin 0 closed: its columns leave every orbit.
  std::vector<double> ub(g.ub);
  std::set<int> bin0 = {0};
  for (int i = 0; i < 3; i++) bin0.insert(k + i * k);
  for (int j : bin0) ub[j] = 0;
  std::set<tvk::SymmGenerator *> keep;
  int broken = 0;
  for (tvk::SymmGenerator *s = w->symmchain; s; s = s->next) {
    bool touches = false;
    for (int t = 0; t < s->ncols; t++) touches = touches || bin0.count(s->colfrom[t]) || bin0.count(s->colto[t]);
    if (touches) broken++;
    else keep.insert(s);
  }
  ASSERT_GT(broken, 0);
  Out o = detect(w, 1, nullptr, ub.data());
  ASSERT_EQ(o.rc, 0);
  Partition expect;
  for (int j : bin0) expect.insert({j});
  std::set<int> ys;
  for (int b = 1; b < k; b++) ys.insert(b);
  expect.insert(ys);
  for (int i = 0; i < 3; i++) {
    std::set<int> xi;
    for (int b = 1; b < k; b++) xi.insert(k + i * k + b);
    expect.insert(xi);
  }
  EXPECT_EQ(frompartitionlabels(o.labels), expect);
  std::set<tvk::SymmGenerator *> now;
  for (tvk::SymmGenerator *s = w->symmchain; s; s = s->next) {
    now.insert(s);
    for (int t = 0; t < s->ncols; t++) {
      EXPECT_EQ(ub[s->colfrom[t]], ub[s->colto[t]]);
      EXPECT_FALSE(bin0.count(s->colfrom[t]));
    }
  }
  for (tvk::SymmGenerator *s : keep) EXPECT_TRUE(now.count(s)) << "a generator that holds was not kept";
}

TEST_F(SymmDetect, NodeModeLeavesTheSearchRecordAlone) {
  Gen g = binpacking(3, {3, 4, 5}, 12, nullptr);
  tvk::MipWork *w = recordof(g);
  Partition full;
  binpacking(3, {3, 4, 5}, 12, &full);
  // Without a record, then with one stored by an earlier run.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    if (pass == 1) {
      ASSERT_EQ(detect(w, 1).rc, 0);
    }
    tvk::SymmetryRec *rec = w->symmetry;
    tvk::SymmGenerator *chain = w->symmchain;
    int chainlen = 0;
    for (tvk::SymmGenerator *s = chain; s; s = s->next) chainlen++;
    const int lbmode = w->symmlbmode;
    Out o = detect(w, 0);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(frompartitionlabels(o.labels), full);
    EXPECT_EQ(w->symmetry, rec);
    EXPECT_EQ(w->symmchain, chain);
    int after = 0;
    for (tvk::SymmGenerator *s = w->symmchain; s; s = s->next) after++;
    EXPECT_EQ(after, chainlen);
    EXPECT_EQ(w->symmlbmode, lbmode);
  }
}

TEST_F(SymmDetect, TooSmallModelsDoNotStart) {
  // Four columns: status 1, counts zero, labels untouched.
  Gen g;
  for (int j = 0; j < 4; j++) g.addcol('B', 1.0, 0, 1);
  for (int i = 0; i < 4; i++) g.addrow({{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 1.0 + i);
  tvk::MipWork *w = recordof(g);
  Out o = detect(w, 1);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.ngens, 0);
  EXPECT_EQ(o.norbits, 0);
  EXPECT_EQ(o.norbitcols, 0);
  EXPECT_TRUE(std::all_of(o.labels.begin(), o.labels.end(), [](int32_t l) { return l == -7; }));
  EXPECT_EQ(w->symmetry, nullptr);
  // Null outputs are accepted.
  EXPECT_EQ(tvk::detectsymmetry(w, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0,
                                &counter),
            0);
}

// Random models with planted symmetry: copies of one random block, joined
// by rows over the copies of some of its columns. The orbits must be those
// the graph tool finds on the same coloured graph.
TEST_F(SymmDetect, PlantedBlockSymmetryMatchesTheGraphTool) {
  if (!havegraphtool()) GTEST_SKIP() << "dreadnaut is not installed";
  int withsymmetry = 0;
  for (unsigned seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int copies = pick(2, 4), bc = pick(3, 5), br = pick(2, 4);
    std::vector<char> type(bc);
    std::vector<double> cost(bc), upper(bc);
    for (int j = 0; j < bc; j++) {
      type[j] = pick(0, 2) ? 'B' : 'I';
      cost[j] = pick(1, 2);
      upper[j] = type[j] == 'B' ? 1 : pick(2, 3);
    }
    std::vector<std::vector<double>> coef(br, std::vector<double>(bc));
    for (auto &row : coef)
      for (double &v : row) v = pick(0, 2) ? pick(1, 3) : 0;
    Gen g;
    for (int b = 0; b < copies; b++)
      for (int j = 0; j < bc; j++) g.addcol(type[j], cost[j], 0, upper[j]);
    for (int b = 0; b < copies; b++)
      for (int i = 0; i < br; i++) {
        std::vector<std::pair<int, double>> row;
        for (int j = 0; j < bc; j++)
          if (coef[i][j] != 0) row.push_back({b * bc + j, coef[i][j]});
        if (!row.empty()) g.addrow(row, '<', 4);
      }
    for (int j = 0; j < bc; j++) {
      if (pick(0, 1)) continue;
      std::vector<std::pair<int, double>> row;
      for (int b = 0; b < copies; b++) row.push_back({b * bc + j, 1.0});
      g.addrow(row, '<', copies - 1);
    }
    if (g.n < 5) continue;
    tvk::MipWork *w = recordof(g);
    Out o = detect(w, 1);
    ASSERT_EQ(o.rc, 0);
    Partition ours = o.ngens > 0 ? frompartitionlabels(o.labels) : complete({}, g.n);
    Partition nauty = nautyorbits(w->model->pdata);
    int nnz = 0;
    for (double v : g.a) nnz += v != 0;
    // Too small a model ends before any search: nothing to compare.
    if (nnz < 10) continue;
    EXPECT_EQ(nontrivial(ours), nauty);
    withsymmetry += ours.size() < static_cast<size_t>(g.n);
    if (o.ngens > 0) {
      EXPECT_EQ(fromrecord(w->symmetry, g.n), ours);
    }
  }
  // The seeds give models with symmetry to find, not only early ends.
  EXPECT_GE(withsymmetry, 12);
}

// Random 3-regular graph on nv vertices (no loops or double edges).
std::vector<std::pair<int, int>> cubicgraph(int nv, unsigned seed) {
  std::mt19937 rng(seed);
  for (;;) {
    std::vector<int> stubs;
    for (int v = 0; v < nv; v++)
      for (int t = 0; t < 3; t++) stubs.push_back(v);
    std::shuffle(stubs.begin(), stubs.end(), rng);
    std::set<std::pair<int, int>> es;
    bool ok = true;
    for (size_t t = 0; t < stubs.size() && ok; t += 2) {
      int u = std::min(stubs[t], stubs[t + 1]), v = std::max(stubs[t], stubs[t + 1]);
      ok = u != v && es.insert({u, v}).second;
    }
    if (ok) return {es.begin(), es.end()};
  }
}

// A cheap symmetric part first, then a cell of columns that refinement
// cannot tell apart and no automorphism exchanges: the budget runs out in
// that cell, the orbits found before it are kept and the record says it
// is incomplete.
TEST_F(SymmDetect, BudgetSpentInACellKeepsTheOrbitsFoundBefore) {
  Partition bins;
  Gen g = binpacking(3, {3, 4, 5}, 12, &bins);
  const int first = g.n, nv = 1500;
  const auto edges = cubicgraph(nv, 7);
  for (int v = 0; v < nv; v++) g.addcol('B', -1.0, 0, 1);
  for (auto [u, v] : edges) g.addrow({{first + u, 1.0}, {first + v, 1.0}}, '<', 1.0);
  tvk::MipWork *w = recordof(g);
  Out o = detect(w, 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(frompartitionlabels(o.labels), complete(bins, g.n));
  ASSERT_NE(w->symmetry, nullptr);
  EXPECT_EQ(w->symmetry->incomplete, 1);
  EXPECT_EQ(fromrecord(w->symmetry, g.n), complete(bins, g.n));
}

// The same run twice gives the same record and charges the same work.
TEST_F(SymmDetect, RunsRepeatExactly) {
  Gen g = colouring(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {2, 4}, {4, 5}}, 4, nullptr);
  std::vector<double> work;
  std::vector<std::vector<int32_t>> entries;
  for (int run = 0; run < 2; run++) {
    tvk::MipWork *w = recordof(g);
    double before = counter.work;
    ASSERT_EQ(detect(w, 1).rc, 0);
    work.push_back(counter.work - before);
    ASSERT_NE(w->symmetry, nullptr);
    entries.emplace_back(w->symmetry->entries, w->symmetry->entries + w->symmetry->nentries);
  }
  EXPECT_EQ(work[0], work[1]);
  EXPECT_GT(work[0], 0.0);
  EXPECT_EQ(entries[0], entries[1]);
}

// Stable sets on cycles: every column binary and in one cell after the
// refinement. One cycle is one orbit (binsym 2: the record's orbit is all
// columns in order); a triangle beside a square gives two orbits (binsym 1).
TEST_F(SymmDetect, AllBinaryOneCellCases) {
  struct Case {
    std::vector<int> cycles;
    int binsym;
  };
  for (const Case &c : std::vector<Case>{{{6}, 2}, {{3, 4}, 1}}) {
    SCOPED_TRACE(c.binsym);
    Gen g;
    Partition expect;
    int at = 0;
    for (int len : c.cycles) {
      std::set<int> orbit;
      for (int t = 0; t < len; t++) orbit.insert(g.addcol('B', -1.0, 0, 1));
      for (int t = 0; t < len; t++) g.addrow({{at + t, 1.0}, {at + (t + 1) % len, 1.0}}, '<', 1.0);
      expect.insert(orbit);
      at += len;
    }
    tvk::MipWork *w = recordof(g);
    Out o = detect(w, 1);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(frompartitionlabels(o.labels), expect);
    ASSERT_NE(w->symmetry, nullptr);
    EXPECT_EQ(w->symmetry->binsym, c.binsym);
    EXPECT_EQ(fromrecord(w->symmetry, g.n), expect);
    if (c.binsym == 2) {
      for (int j = 0; j < g.n; j++) {
        EXPECT_EQ(w->symmetry->orbitstart[j], 0);
        EXPECT_EQ(w->symmetry->orbitcols[j], j);
      }
    }
  }
}

// When the global domain of the search is infeasible, detection marks the
// node it ran for infeasible.
TEST_F(SymmDetect, InfeasibleGlobalDomainMarksTheNode) {
  Gen g = binpacking(3, {3, 4, 5}, 12, nullptr);
  tvk::MipWork *w = recordof(g);
  ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
  ASSERT_NE(w->bounds, nullptr);
  tvk::NodeHandle *node = nullptr;
  ASSERT_EQ(tvk::createnode(nullptr, w, &node), 0);
  for (int infeasible : {0, 1}) {
    w->bounds->global->infeasible = infeasible;
    node->data->status = 0;
    Out o = detect(w, 1, nullptr, nullptr, node);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(node->data->status, infeasible ? 4 : 0);
  }
  w->bounds->global->infeasible = 0;
  tvk::releasenode(E(w), node, nullptr, 0);
}

// Public instances with symmetry: the orbits equal those of the graph tool.
TEST_F(SymmDetect, PublicInstancesMatchTheGraphTool) {
  if (!havegraphtool()) GTEST_SKIP() << "dreadnaut is not installed";
  int compared = 0;
  for (const char *name : {"bpc_n15_c100_sd137_bipartite_uniform", "enlight8", "issue-2402", "issue-2446", "j3041_1",
                           "p01", "qap_n6_s42_uniform_grid", "sp150x300d", "sudoku"}) {
    SCOPED_TRACE(name);
    TVKmodel *h = tvktest::readmipinstance(env, name);
    if (!h) continue;
    owned.push_back(h);
    tvk::MipWork *w = record(h);
    Out o = detect(w, 1);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 0);
    Partition ours = o.ngens > 0 ? nontrivial(frompartitionlabels(o.labels)) : Partition{};
    EXPECT_EQ(ours, nautyorbits(w->model->pdata));
    if (w->symmetry) {
      EXPECT_EQ(nontrivial(fromrecord(w->symmetry, w->model->pdata->numvars)), ours);
    }
    compared++;
  }
  if (compared == 0) GTEST_SKIP() << "the shared MIP set is missing";
}

// A solver limit reached before the search ends detection without
// symmetry.
TEST_F(SymmDetect, ReachedWorkLimitEndsWithoutSymmetry) {
  Gen g = binpacking(3, {3, 4, 5}, 12, nullptr);
  tvk::MipWork *w = recordof(g);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "WorkLimit", 0.0), 0);
  Out o = detect(w, 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.ngens, 0);
  EXPECT_EQ(w->symmetry, nullptr);
}

// Covering rows -x_u - x_v <= -1 on a cycle: every coefficient -1, every
// right-hand side -1. With a node whose relaxation values sum to a quarter
// of the columns, node fixing works on lower bounds; once set on the search
// record, later runs keep it.
TEST_F(SymmDetect, LowerBoundModeNeedsMinusOneRowsAndANodeSolution) {
  Gen g;
  const int nv = 8;
  for (int v = 0; v < nv; v++) g.addcol('B', 1.0, 0, 1);
  for (int v = 0; v < nv; v++) g.addrow({{v, -1.0}, {(v + 1) % nv, -1.0}}, '<', -1.0);
  tvk::MipWork *w = recordof(g);
  tvk::NodeHandle *node = nullptr;
  ASSERT_EQ(tvk::createnode(nullptr, w, &node), 0);
  std::vector<double> x(nv);
  tvk::NodeLpResult lp{};
  lp.x = x.data();
  struct Case {
    double value;  // relaxation value of every column (< 0: no node)
    int lbmode;
  };
  for (const Case &c : std::vector<Case>{{-1, 0}, {0.2, 0}, {0.25, 1}, {-1, 1}}) {
    SCOPED_TRACE(c.value);
    std::fill(x.begin(), x.end(), c.value);
    node->data->lpresult = &lp;
    Out o = detect(w, 1, nullptr, nullptr, c.value < 0 ? nullptr : node);
    node->data->lpresult = nullptr;
    ASSERT_EQ(o.rc, 0);
    ASSERT_NE(w->symmetry, nullptr);
    EXPECT_EQ(w->symmetry->binsym, 2);
    EXPECT_EQ(w->symmetry->lbmode, c.lbmode);
    EXPECT_EQ(w->symmlbmode, c.lbmode);
    release(w);
  }
  tvk::releasenode(E(w), node, nullptr, 0);
}

}  // namespace

// Out of memory at any point of a store-mode run: either the run completes,
// or it answers 10001 and the record and chain of the earlier run stay in
// place; nothing leaks on any path (checked under the sanitizers).
TEST_F(SymmDetect, AllocationFailureLeavesThePreviousRecord) {
  Gen g = binpacking(4, {2, 3, 5, 7, 11}, 12, nullptr);
  tvk::MipWork *w = recordof(g);
  ASSERT_EQ(detect(w, 1).rc, 0);
  ASSERT_NE(w->symmetry, nullptr);
  tvk::Env *e = tvk::mipenv(w);
  const double limit = e->MemLimit;
  int failed = 0;
  for (int64_t room : {0, 64, 512, 2048, 8192, 32768, 131072}) {
    SCOPED_TRACE(room);
    tvk::SymmetryRec *rec = w->symmetry;
    tvk::SymmGenerator *chain = w->symmchain;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + static_cast<double>(room)) / 1e9;
    Out o = detect(w, 1);
    e->MemLimit = limit;
    if (o.rc == 0) continue;
    failed++;
    EXPECT_EQ(o.rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(w->symmetry, rec);
    EXPECT_EQ(w->symmchain, chain);
  }
  EXPECT_GE(failed, 1);
}
