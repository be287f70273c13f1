// Orbits of the stored generators under a bound vector, on records made
// by hand from permutations, and the allocation of records and generator
// chains. The enumeration test builds the whole group of small random
// generators and checks every merged pair against the orbits of the
// subgroup that keeps the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "env/env.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"
#include "../quietenv.h"

using namespace tvk;

namespace {

using Perm = std::vector<int32_t>;  // image of every column

Perm identity(int n) {
  Perm p(static_cast<size_t>(n));
  std::iota(p.begin(), p.end(), 0);
  return p;
}

// The permutation of n columns with the given cycles.
Perm fromcycles(int n, const std::vector<std::vector<int32_t>> &cycles) {
  Perm p = identity(n);
  for (const auto &c : cycles)
    for (size_t k = 0; k < c.size(); k++) p[c[k]] = c[(k + 1) % c.size()];
  return p;
}

bool isinvolution(const Perm &p) {
  for (size_t a = 0; a < p.size(); a++)
    if (p[p[a]] != static_cast<int32_t>(a)) return false;
  return true;
}

std::vector<std::vector<int32_t>> cyclesof(const Perm &p) {
  std::vector<std::vector<int32_t>> out;
  std::vector<bool> seen(p.size());
  for (size_t a = 0; a < p.size(); a++) {
    if (seen[a] || p[a] == static_cast<int32_t>(a)) continue;
    std::vector<int32_t> c;
    for (int32_t x = static_cast<int32_t>(a); !seen[x]; x = p[x]) {
      seen[x] = true;
      c.push_back(x);
    }
    out.push_back(c);
  }
  return out;
}

// Orbit classes of a group given by generators: per column its class id
// (the smallest column of the class).
std::vector<int32_t> orbitsof(int n, const std::vector<Perm> &gens) {
  std::vector<int32_t> id = identity(n);
  bool changed = true;
  while (changed) {
    changed = false;
    for (const Perm &g : gens)
      for (int a = 0; a < n; a++) {
        int32_t m = std::min(id[a], id[g[a]]);
        if (id[a] != m || id[g[a]] != m) {
          id[a] = id[g[a]] = m;
          changed = true;
        }
      }
  }
  return id;
}

// A record from permutations: the non-involutions become cycle generators
// (first), the involutions swap pairs; orbits are those of the group.
SymmetryRec *makerecord(Env *env, int n, const std::vector<Perm> &gens) {
  std::vector<Perm> cyc, inv;
  for (const Perm &g : gens) (isinvolution(g) ? inv : cyc).push_back(g);
  int64_t nent = 0, ncyc = 0;
  for (const Perm &g : cyc)
    for (const auto &c : cyclesof(g)) nent += static_cast<int64_t>(c.size()), ncyc++;
  for (const Perm &g : inv) nent += 2 * static_cast<int64_t>(cyclesof(g).size());
  int ng = static_cast<int>(gens.size()), nc = static_cast<int>(cyc.size());
  SymmetryRec *rec = newsymmetryrec(env, ng, ng, nc, nent, ncyc, n);
  if (!rec) return nullptr;
  int g = 0, e = 0, c = 0;
  for (const Perm &p : cyc) {
    rec->kinds[g] = SYMM_CYCLES;
    rec->genbeg[g] = e;
    rec->gencycbeg[g] = c;
    for (const auto &cy : cyclesof(p)) {
      rec->cycbeg[c++] = e;
      for (int32_t x : cy) rec->entries[e++] = x;
    }
    g++;
  }
  rec->gencycbeg[nc] = c;
  rec->cycbeg[c] = e;
  for (const Perm &p : inv) {
    rec->kinds[g] = SYMM_INVOLUTION;
    rec->genbeg[g] = e;
    for (const auto &cy : cyclesof(p)) {
      rec->entries[e++] = cy[0];
      rec->entries[e++] = cy[1];
    }
    g++;
  }
  rec->genbeg[ng] = e;
  std::vector<int32_t> id = orbitsof(n, gens);
  int pos = 0;
  for (int a = 0; a < n; a++) {
    if (id[a] != a) continue;
    int start = pos;
    for (int b = 0; b < n; b++)
      if (id[b] == a) {
        rec->orbitstart[b] = start;
        rec->orbitcols[pos++] = b;
      }
  }
  return rec;
}

struct StabTest : tvktest::QuietInternalEnv {
  // Labels of the record's columns under the bounds, blocks the record's
  // own orbits.
  std::vector<int32_t> labels(const SymmetryRec *rec, const std::vector<double> &bound, int *count,
                              double *work = nullptr) {
    int n = rec->ncols;
    std::vector<int32_t> out(static_cast<size_t>(n), -7);
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    EXPECT_EQ(symmstabilizerorbits(env, rec, n, out.data(), bound.data(), rec->orbitstart, rec->orbitcols, count,
                                   &counter),
              0);
    if (work) *work = counter.work;
    return out;
  }
};

struct StabCase {
  const char *what;
  int n;
  std::vector<std::vector<std::vector<int32_t>>> gens;  // each generator as cycles
  std::vector<double> bound;
  std::vector<int32_t> expect;  // per column the smallest column of its class
  bool merges;                  // count > 0
};

TEST_F(StabTest, LabelsOfTheBoundKeepingSubgroup) {
  const std::vector<StabCase> cases = {
      {"equal bounds keep the record's orbits", 7, {{{0, 1, 2, 3}}, {{4, 5}}, {{5, 6}}},
       {2, 2, 2, 2, 1, 1, 1}, {0, 0, 0, 0, 4, 4, 4}, true},
      {"8-cycle 1,0,1,0,...: shift by two", 8, {{{0, 1, 2, 3, 4, 5, 6, 7}}},
       {1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, true},
      {"4-cycle 1,0,1,0 contributes nothing", 4, {{{0, 1, 2, 3}}}, {1, 0, 1, 0}, {0, 1, 2, 3}, false},
      {"6-cycle 1,1,0,1,1,0 contributes nothing", 6, {{{0, 1, 2, 3, 4, 5}}},
       {1, 1, 0, 1, 1, 0}, {0, 1, 2, 3, 4, 5}, false},
      {"a value other than 0 and 1 gives the full cycle", 4, {{{0, 1, 2, 3}}}, {2, 0, 2, 0}, {0, 1, 2, 3}, false},
      {"two swaps of a 1 with a 0 whose product keeps the bounds", 3, {{{0, 1}}, {{0, 2}}},
       {1, 0, 0}, {0, 1, 1}, true},
      {"a keeping involution merges, a breaking one alone does not", 5, {{{0, 1}}, {{2, 3}, {1, 4}}},
       {0, 0, 1, 1, 5}, {0, 0, 2, 3, 4}, true},
      {"the power that keeps a broken cycle still turns a constant one", 7, {{{0, 1, 2, 3}, {4, 5, 6}}},
       {1, 0, 1, 0, 3, 3, 3}, {0, 1, 2, 3, 4, 4, 4}, true},
  };
  for (const StabCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Perm> perms;
    for (const auto &g : c.gens) perms.push_back(fromcycles(c.n, g));
    SymmetryRec *rec = makerecord(env, c.n, perms);
    ASSERT_NE(rec, nullptr);
    int count = -1;
    double work = 0;
    std::vector<int32_t> got = labels(rec, c.bound, &count, &work);
    // A class takes the position in orbitcols of its first member, which
    // is its smallest column in these records.
    std::vector<int32_t> expect(static_cast<size_t>(c.n)), pos(static_cast<size_t>(c.n));
    for (int k = 0; k < c.n; k++) pos[rec->orbitcols[k]] = k;
    for (int j = 0; j < c.n; j++) expect[j] = pos[c.expect[j]];
    EXPECT_EQ(got, expect);
    EXPECT_EQ(count > 0, c.merges);
    EXPECT_GT(work, 0.0);
    freesymmetry(env, &rec);
  }
}

TEST_F(StabTest, CellsLimitMergesAndContinuousGeneratorsAreIgnored) {
  // The 8-cycle under 1,0,1,...: cells that split {0, 2} from {4, 6} keep
  // those apart.
  SymmetryRec *rec = makerecord(env, 8, {fromcycles(8, {{0, 1, 2, 3, 4, 5, 6, 7}})});
  ASSERT_NE(rec, nullptr);
  std::vector<double> bound = {1, 0, 1, 0, 1, 0, 1, 0};
  std::vector<int32_t> cell = {0, 1, 0, 1, 2, 1, 2, 1}, order = {0, 2, 1, 3, 5, 7, 4, 6};
  std::vector<int32_t> out(8);
  int count = 0;
  ASSERT_EQ(symmstabilizerorbits(env, rec, 8, out.data(), bound.data(), cell.data(), order.data(), &count, nullptr),
            0);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 2, 0, 2, 6, 2, 6, 2}));
  // The same cycle stored as a generator of continuous columns only.
  rec->nsimple = 0;
  std::vector<double> flat(8, 0.0);
  ASSERT_EQ(symmstabilizerorbits(env, rec, 8, out.data(), flat.data(), rec->orbitstart, rec->orbitcols, &count,
                                 nullptr),
            0);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(count, 0);
  freesymmetry(env, &rec);
}

// All elements of the group generated by gens (small groups only).
std::vector<Perm> closure(int n, const std::vector<Perm> &gens) {
  std::set<Perm> seen = {identity(n)};
  std::vector<Perm> todo = {identity(n)};
  while (!todo.empty()) {
    Perm p = todo.back();
    todo.pop_back();
    for (const Perm &g : gens) {
      Perm q(static_cast<size_t>(n));
      for (int a = 0; a < n; a++) q[a] = g[p[a]];
      if (seen.insert(q).second) todo.push_back(q);
    }
  }
  return {seen.begin(), seen.end()};
}

TEST_F(StabTest, MergedColumnsShareAnOrbitOfTheBoundKeepingSubgroup) {
  std::mt19937 rng(77);
  int checked = 0, merged = 0;
  for (int trial = 0; trial < 300; trial++) {
    int n = 4 + static_cast<int>(rng() % 3);
    std::vector<Perm> gens;
    int ngens = 1 + static_cast<int>(rng() % 3);
    for (int g = 0; g < ngens; g++) {
      Perm p = identity(n);
      if (rng() % 2) {
        std::shuffle(p.begin(), p.end(), rng);
      } else {
        for (int k = 0; k + 1 < n; k += 2)
          if (rng() % 3) std::swap(p[k], p[k + 1 + rng() % (n - k - 1)]);
      }
      if (p != identity(n)) gens.push_back(p);
    }
    if (gens.empty()) continue;
    std::vector<double> bound(static_cast<size_t>(n));
    for (double &b : bound) b = static_cast<double>(rng() % (trial % 3 == 0 ? 3 : 2));
    SymmetryRec *rec = makerecord(env, n, gens);
    ASSERT_NE(rec, nullptr);
    int count = 0;
    std::vector<int32_t> got = labels(rec, bound, &count);
    std::vector<Perm> keep;
    for (const Perm &p : closure(n, gens)) {
      bool ok = true;
      for (int a = 0; a < n && ok; a++) ok = bound[a] == bound[p[a]];
      if (ok) keep.push_back(p);
    }
    std::vector<int32_t> truth = orbitsof(n, keep);
    for (int a = 0; a < n; a++)
      for (int b = a + 1; b < n; b++)
        if (got[a] == got[b]) {
          EXPECT_EQ(truth[a], truth[b]) << "trial " << trial << " columns " << a << ", " << b;
          merged++;
        }
    // A stored generator that keeps the bounds merges its pairs.
    for (const Perm &g : gens) {
      bool ok = true;
      for (int a = 0; a < n && ok; a++) ok = bound[a] == bound[g[a]];
      if (!ok) continue;
      for (int a = 0; a < n; a++) EXPECT_EQ(got[a], got[g[a]]) << "trial " << trial;
    }
    checked++;
    freesymmetry(env, &rec);
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(merged, 50);
}

TEST_F(StabTest, RecordAndChainAllocation) {
  SymmetryRec *rec = newsymmetryrec(env, 3, 2, 1, 7, 2, 5);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ngens, 3);
  EXPECT_EQ(rec->nsimple, 2);
  EXPECT_EQ(rec->ncyclegens, 1);
  // One block carved in order: entries, kinds, genbeg, gencycbeg, cycbeg,
  // orbitstart, orbitcols.
  EXPECT_EQ(rec->kinds, rec->entries + 7);
  EXPECT_EQ(rec->genbeg, rec->kinds + 3);
  EXPECT_EQ(rec->gencycbeg, rec->genbeg + 4);
  EXPECT_EQ(rec->cycbeg, rec->gencycbeg + 2);
  EXPECT_EQ(rec->orbitstart, rec->cycbeg + 3);
  EXPECT_EQ(rec->orbitcols, rec->orbitstart + 5);
  for (int k = 0; k < 5; k++) EXPECT_EQ(rec->orbitcols[k], 0);
  EXPECT_EQ(rec->lbmode, 0);
  freesymmetry(env, &rec);
  EXPECT_EQ(rec, nullptr);
  freesymmetry(env, &rec);
  freesymmetry(env, nullptr);

  // Generators without moved rows carry no row arrays; a chain frees whole.
  SymmGenerator *head = nullptr, **tail = &head;
  for (int cols : {3, 1, 0}) {
    SymmGenerator *g = newsymmgenerator(env, cols, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->rowfrom, nullptr);
    EXPECT_EQ(g->rowto, nullptr);
    EXPECT_EQ(g->skiplarge, &g->next);
    EXPECT_EQ(g->skipnoninv, &g->next);
    EXPECT_EQ(g->colfrom != nullptr, cols > 0);
    *tail = g;
    tail = &g->next;
  }
  SymmGenerator *rows = newsymmgenerator(env, 2, 3);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->colto, rows->colfrom + 2);
  EXPECT_EQ(rows->rowfrom, rows->colfrom + 4);
  EXPECT_EQ(rows->rowto, rows->rowfrom + 3);
  *tail = rows;
  freesymmchain(env, &head);
  EXPECT_EQ(head, nullptr);
  freesymmchain(env, &head);
  freesymmchain(env, nullptr);
}

}  // namespace
