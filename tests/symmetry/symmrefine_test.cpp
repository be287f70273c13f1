// Colour refinement of the detection graph: the edge hash against values
// worked out by hand, the splitting of one side, the equitable refinement
// of both sides against a from-scratch refinement on exact neighbour counts,
// and the lists that let a refinement be undone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "env/env.h"
#include "runtime/vtime.h"
#include "symmetry/symmgraph.h"
#include "torvek_c.h"

namespace {

using tvk::SymmGraph;
using tvk::SymmPart;
using tvk::SymmScratch;

// A bipartite graph given as (row, column, class) triplets, with the
// adjacency arrays a SymmGraph points at.
struct Graph {
  int n = 0, m = 0;
  std::vector<std::tuple<int, int, int>> edges;
  std::vector<int64_t> colbeg, rowbeg;
  std::vector<int32_t> collen, colrow, colcls, rowlen, rowcol, rowcls;
  SymmGraph g{};

  Graph(int rows, int cols) : n(cols), m(rows) {}
  void add(int i, int j, int k) { edges.emplace_back(i, j, k); }
  void finish() {
    std::sort(edges.begin(), edges.end());
    collen.assign(n, 0);
    rowlen.assign(m, 0);
    for (auto &[i, j, k] : edges) {
      collen[j]++;
      rowlen[i]++;
    }
    colbeg.assign(n + 1, 0);
    rowbeg.assign(m + 1, 0);
    for (int j = 0; j < n; j++) colbeg[j + 1] = colbeg[j] + collen[j];
    for (int i = 0; i < m; i++) rowbeg[i + 1] = rowbeg[i] + rowlen[i];
    colrow.resize(edges.size());
    colcls.resize(edges.size());
    rowcol.resize(edges.size());
    rowcls.resize(edges.size());
    std::vector<int64_t> cp(colbeg.begin(), colbeg.end() - 1), rp(rowbeg.begin(), rowbeg.end() - 1);
    for (auto &[i, j, k] : edges) {
      colrow[cp[j]] = i;
      colcls[cp[j]++] = k;
      rowcol[rp[i]] = j;
      rowcls[rp[i]++] = k;
    }
    g = SymmGraph{};
    g.n = n;
    g.m = m;
    g.nz = static_cast<int64_t>(edges.size());
    g.colbeg = colbeg.data();
    g.collen = collen.data();
    g.colrow = colrow.data();
    g.colcls = colcls.data();
    g.rowbeg = rowbeg.data();
    g.rowlen = rowlen.data();
    g.rowcol = rowcol.data();
    g.rowcls = rowcls.data();
  }
};

// Gives a partition the cells of a colouring: elements ordered by colour
// (then by the order given), each cell's id its first position.
void setcolours(SymmPart *p, const std::vector<int> &colour, const std::vector<int> &tiebreak = {}) {
  std::vector<int> ord(p->n);
  std::iota(ord.begin(), ord.end(), 0);
  std::stable_sort(ord.begin(), ord.end(), [&](int a, int b) {
    if (colour[a] != colour[b]) return colour[a] < colour[b];
    return !tiebreak.empty() && tiebreak[a] < tiebreak[b];
  });
  p->ncells = 0;
  for (int q = 0; q < p->n; q++) {
    p->order[q] = ord[q];
    if (q == 0 || colour[ord[q]] != colour[ord[q - 1]]) {
      p->ncells++;
      p->cell[ord[q]] = q;
    } else {
      p->cell[ord[q]] = p->cell[ord[q - 1]];
    }
    p->flags[q] = 0;
  }
  p->nchanged = p->ntouched = 0;
}

std::vector<int> cellsof(const SymmPart &p) { return std::vector<int>(p.cell, p.cell + p.n); }

// Every cell is a run of positions starting at its id, and order and cell agree.
void expectconsistent(const SymmPart &p) {
  std::vector<int> seen(p.n, 0);
  int ncells = 0;
  for (int q = 0; q < p.n; q++) {
    const int e = p.order[q];
    ASSERT_GE(e, 0);
    ASSERT_LT(e, p.n);
    seen[e]++;
    if (q == 0 || p.cell[p.order[q - 1]] != p.cell[e]) {
      EXPECT_EQ(p.cell[e], q) << "cell does not begin at its id";
      ncells++;
    }
  }
  for (int e = 0; e < p.n; e++) EXPECT_EQ(seen[e], 1);
  EXPECT_EQ(p.ncells, ncells);
}

// True when a and b put the same elements together.
bool samepartition(const std::vector<int> &a, const std::vector<int> &b) {
  std::map<int, int> ab, ba;
  for (size_t e = 0; e < a.size(); e++) {
    auto [ia, oka] = ab.emplace(a[e], b[e]);
    auto [ib, okb] = ba.emplace(b[e], a[e]);
    if (ia->second != b[e] || ib->second != a[e]) return false;
  }
  return true;
}

// The coarsest equitable refinement of the given colours, by exact counts of
// (neighbour colour, class), recoloured from scratch until nothing splits.
void exactrefine(const Graph &gr, std::vector<int> &col, std::vector<int> &row) {
  auto recolour = [&](std::vector<int> &self, const std::vector<int> &other, bool columns) {
    const int cnt = columns ? gr.n : gr.m;
    std::map<std::pair<int, std::vector<std::pair<int, int>>>, int> ids;
    std::vector<int> next(cnt);
    for (int e = 0; e < cnt; e++) {
      std::vector<std::pair<int, int>> nb;
      for (auto &[i, j, k] : gr.edges)
        if ((columns ? j : i) == e) nb.emplace_back(other[columns ? i : j], k);
      std::sort(nb.begin(), nb.end());
      next[e] = ids.emplace(std::make_pair(self[e], nb), static_cast<int>(ids.size())).first->second;
    }
    int before = static_cast<int>(std::set<int>(self.begin(), self.end()).size());
    self = next;
    return static_cast<int>(ids.size()) != before;
  };
  for (;;) {
    bool a = recolour(col, row, true);
    bool b = recolour(row, col, false);
    if (!a && !b) break;
  }
}

// k copies of a random block of r rows and c columns, each copy's columns
// also in one linking row, with the element labels shuffled; with perturb,
// the last copy loses one edge, which breaks the symmetry between copies.
Graph copiesgraph(std::mt19937 &rng, int k, int r, int c, std::vector<int> *colcolour, bool perturb = false) {
  std::vector<std::tuple<int, int, int>> block;
  for (int i = 0; i < r; i++)
    for (int j = 0; j < c; j++)
      if (rng() % 3 == 0) block.emplace_back(i, j, 1 + static_cast<int>(rng() % 2));
  std::vector<int> basecol(c);
  for (int j = 0; j < c; j++) basecol[j] = static_cast<int>(rng() % 2);
  const int n = k * c, m = k * r + 1;
  std::vector<int> cp(n), rp(m);
  std::iota(cp.begin(), cp.end(), 0);
  std::iota(rp.begin(), rp.end(), 0);
  std::shuffle(cp.begin(), cp.end(), rng);
  std::shuffle(rp.begin(), rp.end(), rng);
  Graph gr(m, n);
  colcolour->assign(n, 0);
  for (int t = 0; t < k; t++) {
    for (size_t e = 0; e < block.size(); e++) {
      if (perturb && t == k - 1 && e == 0) continue;
      auto &[i, j, cls] = block[e];
      gr.add(rp[t * r + i], cp[t * c + j], cls);
    }
    for (int j = 0; j < c; j++) {
      gr.add(rp[m - 1], cp[t * c + j], 3);
      (*colcolour)[cp[t * c + j]] = basecol[j];
    }
  }
  gr.finish();
  return gr;
}

struct SymmRefineGraph : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  std::vector<SymmPart *> parts;
  SymmScratch s{};
  tvk::WorkCounter counter{};

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (SymmPart *p : parts) {
      tvk::freesymmpart(env, p);
      delete p;
    }
    tvk::freesymmscratch(env, &s);
    TVKfreeenv(h);
  }
  SymmPart *part(int n, bool touched = true) {
    SymmPart *p = new SymmPart{};
    EXPECT_EQ(tvk::newsymmpart(env, n, touched, p), 0);
    parts.push_back(p);
    return p;
  }
  void scratch(int size) { ASSERT_EQ(tvk::newsymmscratch(env, size, &s), 0); }

  // Refines one side from the given queued elements.
  int refineside(SymmPart *p, const std::vector<int> &queued, const std::vector<int> &othercell,
                 const std::vector<int64_t> &beg, const std::vector<int32_t> &len, const std::vector<int32_t> &adj,
                 const std::vector<int32_t> &cls) {
    for (int e : queued) p->flags[e] |= tvk::SYMMF_QUEUED;
    int r = tvk::symmrefineside(p, queued.data(), static_cast<int>(queued.size()), othercell.data(), beg.data(),
                                len.data(), adj.data(), cls.data(), &s, &counter);
    for (int e : queued) p->flags[e] &= ~tvk::SYMMF_QUEUED;
    return r;
  }
};

TEST(SymmEdgeHash, MatchesHandComputedValues) {
  // s = c; s = s*A + (k + B); s = s*A + B (mod 2^64); tempered high half.
  // Worked out with exact integer arithmetic outside this code base.
  EXPECT_EQ(tvk::symmedgehash(0, 1), 919647446u);
  EXPECT_EQ(tvk::symmedgehash(3, 2), 1667617791u);
  EXPECT_EQ(tvk::symmedgehash(7, 1), 3078613746u);
}

TEST_F(SymmRefineGraph, SignatureSumsHashesOfNeighbours) {
  // Element 0 has neighbours in cells 3 (class 2), 7 (class 1), 3 (class 2);
  // element 1 one neighbour, so the group of two is hashed.
  scratch(10);
  SymmPart *p = part(2);
  const std::vector<int> othercell = {3, 7, 3, 0};
  const std::vector<int64_t> beg = {0, 3};
  const std::vector<int32_t> len = {3, 1}, adj = {0, 1, 2, 3}, cls = {2, 1, 2, 1};
  refineside(p, {0, 1}, othercell, beg, len, adj, cls);
  // 1667617791 + 3078613746 + 1667617791 mod 2^32.
  EXPECT_EQ(static_cast<uint32_t>(s.hash[0]), 2118882032u);
  EXPECT_EQ(static_cast<uint32_t>(s.hash[1]), 919647446u);
}

TEST_F(SymmRefineGraph, SignaturesOrderAsSignedIntegers) {
  // Two elements in one cell, each with one neighbour; find neighbour cells
  // whose hashes fall on both sides of 2^31, so that signed and unsigned
  // comparison place them differently.
  int32_t neg = -1, pos = -1;
  for (int32_t c = 0; c < 64 && (neg < 0 || pos < 0); c++) {
    const int32_t v = static_cast<int32_t>(tvk::symmedgehash(c, 1));
    if (v < 0 && neg < 0) neg = c;
    if (v >= 0 && pos < 0) pos = c;
  }
  ASSERT_GE(neg, 0);
  ASSERT_GE(pos, 0);
  scratch(4);
  SymmPart *p = part(2);
  // Element 0 sees the positive hash, element 1 the negative one.
  const std::vector<int> othercell = {pos, neg};
  const std::vector<int64_t> beg = {0, 1};
  const std::vector<int32_t> len = {1, 1}, adj = {0, 1}, cls = {1, 1};
  EXPECT_EQ(refineside(p, {0, 1}, othercell, beg, len, adj, cls), 1);
  EXPECT_EQ(p->cell[1], 0);
  EXPECT_EQ(p->cell[0], 1);
  EXPECT_EQ(p->order[0], 1);
  EXPECT_EQ(p->order[1], 0);
}

// One cell of four elements, each with one neighbour whose cell is given.
struct SideCase {
  const char *what;
  std::vector<int> queued;
  std::vector<int> neighbourcell;  // per element
  std::vector<int> expectcell;     // per element after the refinement
  int expectchanged;
};

TEST_F(SymmRefineGraph, SplitsOnlyQueuedElementsOfACell) {
  const std::vector<SideCase> cases = {
      {"all queued, equal signatures: id kept, no change", {0, 1, 2, 3}, {5, 5, 5, 5}, {0, 0, 0, 0}, 0},
      {"one queued among others: it moves to the end", {2}, {5, 5, 5, 5}, {0, 0, 3, 0}, 1},
      {"two queued, equal signatures: one new cell", {1, 3}, {5, 5, 5, 5}, {0, 2, 0, 2}, 2},
      {"all queued, two signatures: the first class keeps the id", {0, 1, 2, 3}, {5, 6, 6, 5}, {-1, -1, -1, -1}, 2},
  };
  for (const SideCase &c : cases) {
    SCOPED_TRACE(c.what);
    freesymmscratch(env, &s);
    scratch(8);
    SymmPart *p = part(4);
    const std::vector<int64_t> beg = {0, 1, 2, 3};
    const std::vector<int32_t> len = {1, 1, 1, 1}, adj = {0, 1, 2, 3}, cls = {1, 1, 1, 1};
    const int nchg = refineside(p, c.queued, c.neighbourcell, beg, len, adj, cls);
    EXPECT_EQ(nchg, c.expectchanged);
    expectconsistent(*p);
    if (c.expectcell[0] >= 0) {
      EXPECT_EQ(cellsof(*p), c.expectcell);
    } else {
      // Which class is first depends on the hash; the classes are {0,3}
      // and {1,2}, one of them at id 0 and the other at id 2.
      EXPECT_EQ(p->cell[0], p->cell[3]);
      EXPECT_EQ(p->cell[1], p->cell[2]);
      EXPECT_EQ(std::min(p->cell[0], p->cell[1]), 0);
      EXPECT_EQ(std::max(p->cell[0], p->cell[1]), 2);
    }
    // Every changed element is listed with its old id.
    for (int t = 0; t < nchg; t++) {
      EXPECT_NE(p->cell[s.changed[t]], 0);
      EXPECT_EQ(p->saved[s.changed[t]], 0);
    }
    // Touched positions are exactly those whose content changed.
    std::vector<int> touched(p->touched, p->touched + p->ntouched);
    std::sort(touched.begin(), touched.end());
    std::vector<int> moved;
    for (int q = 0; q < 4; q++)
      if (p->order[q] != q) moved.push_back(q);
    EXPECT_EQ(touched, moved);
  }
}

TEST_F(SymmRefineGraph, KeepsTheFirstSavedIdOfAnElementAlreadyChanged) {
  scratch(4);
  SymmPart *p = part(3);
  p->saved[2] = 17;
  p->flags[2] |= tvk::SYMMF_CHANGED;
  const std::vector<int> othercell = {0, 0, 0};
  const std::vector<int64_t> beg = {0, 1, 2};
  const std::vector<int32_t> len = {1, 1, 1}, adj = {0, 1, 2}, cls = {1, 1, 1};
  ASSERT_EQ(refineside(p, {1, 2}, othercell, beg, len, adj, cls), 2);
  EXPECT_EQ(p->saved[2], 17);
  EXPECT_EQ(p->saved[1], 0);
  EXPECT_EQ(p->cell[1], 1);
  EXPECT_EQ(p->cell[2], 1);
}

TEST_F(SymmRefineGraph, StopsWhenTheFirstSideDoesNotChange) {
  // Two rows alike; the columns are in one cell although column 2 has
  // another degree. No row changes, so the columns are left as they are.
  Graph gr(2, 3);
  gr.add(0, 0, 1);
  gr.add(0, 2, 1);
  gr.add(1, 1, 1);
  gr.add(1, 2, 1);
  gr.finish();
  scratch(4);
  SymmPart *rows = part(2), *cols = part(3);
  const std::vector<int> work = {0, 1};
  int nr = -1, nc = -1;
  ASSERT_EQ(tvk::symmrefine(&gr.g, 1, work.data(), 2, rows, cols, &s, nullptr, &nr, &nc, &counter), 0);
  EXPECT_EQ(nr, 0);
  EXPECT_EQ(nc, 0);
  EXPECT_EQ(cellsof(*cols), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(cellsof(*rows), std::vector<int>({0, 0}));
  for (int e = 0; e < 3; e++) EXPECT_EQ(cols->flags[e] & tvk::SYMMF_QUEUED, 0);
}

TEST_F(SymmRefineGraph, FirstRefinementSplitsColumnsTheRowsCannotTellApart) {
  // The rows alone see no difference, so only the first split of the
  // columns by their signatures separates column 2 (two rows) from the
  // others.
  Graph gr(2, 3);
  gr.add(0, 0, 1);
  gr.add(0, 2, 1);
  gr.add(1, 1, 1);
  gr.add(1, 2, 1);
  gr.finish();
  scratch(4);
  SymmPart *rows = part(2), *cols = part(3);
  int nosymm = -1;
  ASSERT_EQ(tvk::symmfirstrefine(&gr.g, cols, rows, &s, nullptr, &nosymm, &counter), 0);
  EXPECT_EQ(nosymm, 0);
  EXPECT_EQ(cols->cell[0], cols->cell[1]);
  EXPECT_NE(cols->cell[0], cols->cell[2]);
  EXPECT_EQ(cols->flags[2], tvk::SYMMF_SINGLE);
  EXPECT_EQ(rows->cell[0], rows->cell[1]);
}

TEST_F(SymmRefineGraph, StartingFromColumnsRefinesThemFirst) {
  // The same graph from the columns: column 2 splits off, then the rows see
  // nothing new (each row has one column of each cell).
  Graph gr(2, 3);
  gr.add(0, 0, 1);
  gr.add(0, 2, 1);
  gr.add(1, 1, 1);
  gr.add(1, 2, 1);
  gr.finish();
  scratch(4);
  SymmPart *rows = part(2), *cols = part(3);
  const std::vector<int> work = {0, 1, 2};
  int nr = -1, nc = -1;
  ASSERT_EQ(tvk::symmrefine(&gr.g, 2, work.data(), 3, rows, cols, &s, nullptr, &nr, &nc, &counter), 0);
  EXPECT_EQ(nc, (cols->cell[0] != 0) + (cols->cell[1] != 0) + (cols->cell[2] != 0));
  EXPECT_EQ(nr, 0);
  EXPECT_EQ(cols->cell[0], cols->cell[1]);
  EXPECT_NE(cols->cell[0], cols->cell[2]);
  EXPECT_EQ(rows->cell[0], rows->cell[1]);
  expectconsistent(*cols);
}

TEST_F(SymmRefineGraph, FirstRefinementGivesTheCoarsestEquitablePartition) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    std::vector<int> colcolour;
    Graph gr = copiesgraph(rng, 2 + trial % 3, 2 + trial % 4, 3 + trial % 3, &colcolour, trial % 2 == 1);
    std::vector<int> rowcolour(gr.m, 0);
    freesymmscratch(env, &s);
    scratch(std::max(gr.n, gr.m) + 1);
    SymmPart *rows = part(gr.m), *cols = part(gr.n);
    setcolours(cols, colcolour);
    setcolours(rows, rowcolour);
    int nosymm = -1;
    ASSERT_EQ(tvk::symmfirstrefine(&gr.g, cols, rows, &s, nullptr, &nosymm, &counter), 0);
    std::vector<int> ec = colcolour, er = rowcolour;
    exactrefine(gr, ec, er);
    EXPECT_TRUE(samepartition(cellsof(*cols), ec));
    if (!nosymm) {
      EXPECT_TRUE(samepartition(cellsof(*rows), er));
    }
    EXPECT_EQ(nosymm, std::set<int>(ec.begin(), ec.end()).size() == static_cast<size_t>(gr.n) ? 1 : 0);
    expectconsistent(*cols);
    if (!nosymm) {
      expectconsistent(*rows);
      // Singletons are marked and every other flag is clear.
      for (int j = 0; j < gr.n; j++) {
        const bool alone = std::count(ec.begin(), ec.end(), ec[j]) == 1;
        EXPECT_EQ(cols->flags[j], alone ? tvk::SYMMF_SINGLE : 0);
      }
      EXPECT_EQ(cols->nchanged, 0);
      EXPECT_EQ(rows->nchanged, 0);
    }
  }
}

TEST_F(SymmRefineGraph, FirstRefinementReportsWhenEveryColumnIsAlone) {
  // A path of distinct degrees: every column ends in its own cell.
  Graph gr(3, 3);
  gr.add(0, 0, 1);
  gr.add(1, 0, 1);
  gr.add(1, 1, 1);
  gr.add(2, 1, 1);
  gr.add(2, 2, 1);
  gr.add(0, 2, 2);
  gr.finish();
  scratch(4);
  SymmPart *rows = part(3), *cols = part(3);
  int nosymm = -1;
  ASSERT_EQ(tvk::symmfirstrefine(&gr.g, cols, rows, &s, nullptr, &nosymm, &counter), 0);
  EXPECT_EQ(nosymm, 1);
  EXPECT_EQ(cols->ncells, 3);
}

TEST_F(SymmRefineGraph, OrderInsideCellsDoesNotChangeTheIds) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; trial++) {
    SCOPED_TRACE(trial);
    std::vector<int> colcolour;
    Graph gr = copiesgraph(rng, 3, 3, 4, &colcolour, trial % 2 == 1);
    std::vector<int> rowcolour(gr.m, 0);
    std::vector<int> tie(std::max(gr.n, gr.m));
    std::iota(tie.begin(), tie.end(), 0);
    std::shuffle(tie.begin(), tie.end(), rng);
    freesymmscratch(env, &s);
    scratch(std::max(gr.n, gr.m) + 1);
    SymmPart *ra = part(gr.m), *ca = part(gr.n), *rb = part(gr.m), *cb = part(gr.n);
    setcolours(ca, colcolour);
    setcolours(ra, rowcolour);
    setcolours(cb, colcolour, tie);
    setcolours(rb, rowcolour, tie);
    int na = -1, nb = -1;
    ASSERT_EQ(tvk::symmfirstrefine(&gr.g, ca, ra, &s, nullptr, &na, &counter), 0);
    ASSERT_EQ(tvk::symmfirstrefine(&gr.g, cb, rb, &s, nullptr, &nb, &counter), 0);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(cellsof(*ca), cellsof(*cb));
    if (na) continue;
    EXPECT_EQ(cellsof(*ra), cellsof(*rb));
    // Individualise the same column in both (its copy sits at another
    // position inside the cell) and refine again from its rows: the ids
    // still agree.
    int j = -1;
    for (int q = 0; q < gr.n && j < 0; q++)
      if (!(ca->flags[ca->order[q]] & tvk::SYMMF_SINGLE)) j = ca->order[q];
    ASSERT_GE(j, 0);
    for (SymmPart *c : {ca, cb}) {
      int q = c->cell[j];
      while (q + 1 < c->n && c->cell[c->order[q + 1]] == c->cell[j]) q++;
      int at = static_cast<int>(std::find(c->order, c->order + c->n, j) - c->order);
      std::swap(c->order[at], c->order[q]);
      c->cell[j] = q;
      c->ncells++;
    }
    const std::vector<int> work(gr.g.colrow + gr.g.colbeg[j], gr.g.colrow + gr.g.colbeg[j] + gr.g.collen[j]);
    int r1, c1, r2, c2;
    ASSERT_EQ(tvk::symmrefine(&gr.g, 1, work.data(), static_cast<int>(work.size()), ra, ca, &s, nullptr, &r1, &c1,
                              &counter),
              0);
    // The second copy gets every row of the worklist twice.
    std::vector<int> twice = work;
    twice.insert(twice.end(), work.begin(), work.end());
    ASSERT_EQ(tvk::symmrefine(&gr.g, 1, twice.data(), static_cast<int>(twice.size()), rb, cb, &s, nullptr, &r2, &c2,
                              &counter),
              0);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(cellsof(*ca), cellsof(*cb));
    EXPECT_EQ(cellsof(*ra), cellsof(*rb));
  }
}

TEST_F(SymmRefineGraph, ChangedListsUndoTheRefinement) {
  // After individualising a column of an equitable partition, the changed
  // lists name every element whose cell moved, once, with the id it had
  // before; writing those back restores the cells. A spent budget stops
  // the refinement early and the lists still undo what it did.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; trial++) {
    for (bool spent : {false, true}) {
      SCOPED_TRACE(trial * 2 + spent);
      std::vector<int> colcolour;
      Graph gr = copiesgraph(rng, 3, 2 + trial % 3, 3, &colcolour, trial % 2 == 1);
      freesymmscratch(env, &s);
      scratch(std::max(gr.n, gr.m) + 1);
      SymmPart *rows = part(gr.m), *cols = part(gr.n);
      setcolours(cols, colcolour);
      setcolours(rows, std::vector<int>(gr.m, 0));
      int nosymm = -1;
      ASSERT_EQ(tvk::symmfirstrefine(&gr.g, cols, rows, &s, nullptr, &nosymm, &counter), 0);
      if (nosymm) continue;
      int j = -1;
      for (int q = 0; q < gr.n && j < 0; q++)
        if (!(cols->flags[cols->order[q]] & tvk::SYMMF_SINGLE)) j = cols->order[q];
      ASSERT_GE(j, 0);
      int q = cols->cell[j];
      while (q + 1 < cols->n && cols->cell[cols->order[q + 1]] == cols->cell[j]) q++;
      int at = static_cast<int>(std::find(cols->order, cols->order + cols->n, j) - cols->order);
      std::swap(cols->order[at], cols->order[q]);
      cols->cell[j] = q;
      cols->ncells++;
      const std::vector<int> cb = cellsof(*cols), rbf = cellsof(*rows);
      tvk::WorkTimer timer;
      tvk::worktimerinit(&timer, 0);
      tvk::worktimerstart(&timer, &counter);
      if (spent) tvk::worktimersetbudget(&timer, -1.0);
      const std::vector<int> work(gr.g.colrow + gr.g.colbeg[j], gr.g.colrow + gr.g.colbeg[j] + gr.g.collen[j]);
      int nr = -1, nc = -1;
      ASSERT_EQ(tvk::symmrefine(&gr.g, 1, work.data(), static_cast<int>(work.size()), rows, cols, &s, &timer, &nr,
                                &nc, &counter),
                0);
      ASSERT_EQ(nr, rows->nchanged);
      ASSERT_EQ(nc, cols->nchanged);
      if (spent) {
        EXPECT_EQ(nc, 0) << "a spent budget stops after the rows";
      }
      for (SymmPart *p : {rows, cols}) {
        const std::vector<int> &before = p == rows ? rbf : cb;
        std::vector<int> listed(p->changed, p->changed + p->nchanged);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "listed twice";
        for (int e = 0; e < p->n; e++) {
          const bool inlist = std::binary_search(listed.begin(), listed.end(), e);
          EXPECT_EQ(inlist, p->cell[e] != before[e]);
          EXPECT_EQ(p->flags[e] & (tvk::SYMMF_CHANGED | tvk::SYMMF_QUEUED), 0);
        }
        expectconsistent(*p);
        for (int t = 0; t < p->nchanged; t++) p->cell[p->changed[t]] = p->saved[p->changed[t]];
        EXPECT_EQ(cellsof(*p), before);
      }
    }
  }
}

TEST_F(SymmRefineGraph, MarksSingletonsAndClearsOtherFlags) {
  SymmPart *cols = part(4), *rows = part(3);
  setcolours(cols, {0, 1, 1, 2});
  setcolours(rows, {4, 4, 4});
  std::fill(cols->flags, cols->flags + 4, tvk::SYMMF_QUEUED | tvk::SYMMF_DONE | tvk::SYMMF_TOUCHED);
  std::fill(rows->flags, rows->flags + 3, tvk::SYMMF_SINGLE | tvk::SYMMF_PATH);
  cols->ntouched = 2;
  tvk::symmmarksingletons(cols, rows, &counter);
  EXPECT_EQ(std::vector<int>(cols->flags, cols->flags + 4),
            std::vector<int>({tvk::SYMMF_SINGLE, 0, 0, tvk::SYMMF_SINGLE}));
  EXPECT_EQ(std::vector<int>(rows->flags, rows->flags + 3), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(cols->ncells, 3);
  EXPECT_EQ(rows->ncells, 1);
  EXPECT_EQ(cols->ntouched, 0);
}

}  // namespace
