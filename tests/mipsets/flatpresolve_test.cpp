// The flat presolve record: the block layout of a small hand-made record
// worked out by hand, every reduction kind surviving a write and a read,
// the primal postsolve of a read-back record against a hand computation,
// blocks cut short or altered refused without reading past their end, and
// presolve records of MIP instances read back giving bit-for-bit the same
// postsolved optimum and crush.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../presolve/mipdata.h"
#include "env/env.h"
#include "mipsets/flatpresolve.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using namespace tvk;
using Bytes = std::vector<unsigned char>;

constexpr int BAD = TVK_ERROR_INVALID_ARGUMENT;

struct FlatPresolve : ::testing::Test {
  TVKenv *h = nullptr;
  Env *env = nullptr;
  std::vector<PresolveRec *> recs;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<Env *>(h);
  }
  void TearDown() override {
    for (PresolveRec *r : recs) freepresolverec(env, &r);
    TVKfreeenv(h);
  }

  // An empty record: 6 mapped columns (kept 0, 2, 4 as presolved 0, 1, 2),
  // 3 mapped rows (kept 0 and 2), 4 presolved columns of which the last is
  // a split-row slack.
  PresolveRec *newrec() {
    PresolveRec *r = envzalloc<PresolveRec>(env, 1);
    recs.push_back(r);
    r->presolvestatus = 0;
    r->origcols = r->mapcols = 6;
    r->origrows = r->maprows = 3;
    r->precols = 4;
    r->prerows = 2;
    r->keptcols = 3;
    r->totalcols = 4;
    r->nsplit = 1;
    r->counters[4] = 3;
    r->restarthint = 4;
    r->objconst = 2.5;
    r->infinity = 1e30;
    r->nred = -1;
    r->arena = arenanew(env, 4096);
    r->colmap = envalloc<int32_t>(env, 6);
    r->rowmap = envalloc<int32_t>(env, 3);
    const int32_t cm[] = {0, -1, 1, -2, 2, -1}, rm[] = {0, -1, 1};
    std::memcpy(r->colmap, cm, sizeof cm);
    std::memcpy(r->rowmap, rm, sizeof rm);
    return r;
  }
  template <class T> T *array(PresolveRec *r, std::vector<T> v) {
    if (v.empty()) return nullptr;
    T *a = static_cast<T *>(arenaalloc(env, r->arena, (v.size() * sizeof(T) + 7) & ~size_t{7}));
    std::memcpy(a, v.data(), v.size() * sizeof(T));
    return a;
  }
  // Appends a record as the oldest one, so records are given newest first.
  template <class P> P *add(PresolveRec *r, int type, P value) {
    auto *rr = static_cast<ReductionRec *>(arenaalloc(env, r->arena, sizeof(ReductionRec)));
    auto *p = static_cast<P *>(arenaalloc(env, r->arena, (sizeof(P) + 7) & ~size_t{7}));
    *p = value;
    rr->type = type;
    rr->payload = p;
    rr->next = nullptr;
    ReductionRec **at = &r->head;
    while (*at) at = &(*at)->next;
    *at = rr;
    return p;
  }

  // Newest first: x0 = 2 x0 + 1; a singleton row (the LP postsolve's only);
  // x2 = x2 + 2 x4 - 1; x1 = 3 + 0.5 x0 - x2; x3 = 4.5.
  PresolveRec *handlog() {
    PresolveRec *r = newrec();
    add(r, RED_COLXFORM, RedColXform{0, 1.0, 2.0});
    add(r, RED_SINGLETON, RedSingleton{4, 1, 1, 2.0, 3.0});
    add(r, RED_COLXFORM2, RedColXform2{2, 4, 1.0, 2.0, -1.0});
    RedSubst s{};
    s.col = 1;
    s.constant = 3.0;
    s.cnt = 2;
    s.cols = array<int32_t>(r, {0, 2});
    s.vals = array<double>(r, {0.5, -1.0});
    add(r, RED_SUBST, s);
    RedFixCol f{};
    f.col = 3;
    f.val = 4.5;
    add(r, RED_FIXCOL, f);
    return r;
  }

  // One record of every kind the flat form keeps, with valid indices.
  PresolveRec *everykind() {
    PresolveRec *r = handlog();
    RedRows cb{1, 1, -7.0, 2, 3, array<int32_t>(r, {0, 1, 3}), array<int32_t>(r, {0, 2}),
               array<int32_t>(r, {0, 2, 4}), array<double>(r, {1, -2, 3}), array<double>(r, {0.5, 1.5})};
    add(r, RED_COLBYROWS, cb);
    RedRows dv{5, 1 + 8, 0.0, 2, 2, array<int32_t>(r, {0, 1, 2}), array<int32_t>(r, {-1, -1}),
               array<int32_t>(r, {2, 4}), array<double>(r, {1, 1}), array<double>(r, {0, 0})};
    add(r, RED_DEFVAR, dv);
    add(r, RED_MERGECOLS, RedMergeCols{4, 5, 0.0, 0.0, 5.0, 3.0, 2.0, 1});
    add(r, RED_SLACKCOL, RedSlackCol{2, 5, -1.0});
    add(r, RED_SEMIIND, RedSemiInd{4, 3});
    RedParRow pr{1, 2, 0, 2, 6.0, 3.0, 0.5, array<int32_t>(r, {0, 4}), array<double>(r, {1, 2})};
    add(r, RED_PARROW, pr);
    RedEqSlack es{3, 4.0, 1, array<int32_t>(r, {2}), array<double>(r, {1.5})};
    add(r, RED_EQSLACK, es);
    RedQuadDef qd{5, 1, 1, 0.25, array<int32_t>(r, {0}), array<double>(r, {2.0}), array<int32_t>(r, {2}),
                  array<int32_t>(r, {4}), array<double>(r, {-1.0})};
    add(r, RED_QUADDEF, qd);
    add(r, RED_COMPLPAIR, RedComplPair{0, 2});
    add(r, RED_SYMMAGG, RedSymmAgg{4, 2, array<int32_t>(r, {4, 5})});
    RedRowFill rf{1, 2, 9.0, array<int32_t>(r, {0, 2, -1}), array<double>(r, {1, 2, 3}),
                  array<double>(r, {0.0, 0.0}), array<double>(r, {4.0, 1e30})};
    add(r, RED_ROWFILL, rf);
    add(r, RED_COMPLBLOCK, RedComplBlock{1, 4});
    r->complblock = 1;
    RedDerived dr{3,
                  -1.0,
                  7.0,
                  'I',
                  -1,
                  0.0,
                  2,
                  array<int32_t>(r, {0, 2, 3}),
                  array<int32_t>(r, {-1, -1}),
                  array<char>(r, {'<', '='}),
                  array<double>(r, {5.0, 2.0}),
                  array<int32_t>(r, {3, 0, 3}),
                  array<double>(r, {1, 1, -1})};
    add(r, RED_DERIVED, dr);
    RedXor xr{array<int32_t>(r, {1, 3, 5}), 3, 1, array<int32_t>(r, {2}), 1, -1, array<int32_t>(r, {0, 2}),
              array<int32_t>(r, {1, 3}), array<double>(r, {1, 1}), array<double>(r, {1.0})};
    add(r, RED_XOR, xr);
    add(r, RED_COLDEF, RedColDef{5, 2, array<int32_t>(r, {0, 2}), array<double>(r, {1.0, -3.0}), 2.5});
    return r;
  }

  Bytes write(const PresolveRec *r) {
    Bytes b(presolverecsize(r));
    EXPECT_EQ(writepresolverec(r, b.data()), 0);
    return b;
  }
  // Reads from a heap block of exactly the bytes given, so that a read past
  // the end is one past the allocation.
  int read(const Bytes &b, PresolveRec **out) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size() + (b.empty() ? 1 : 0)]);
    if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
    int rc = readpresolverec(env, exact.get(), b.size(), out);
    if (*out) recs.push_back(*out);
    return rc;
  }
  static int32_t word(const Bytes &b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }
  static void setword(Bytes &b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
  std::vector<int> types(const PresolveRec *r) {
    std::vector<int> t;
    for (const ReductionRec *q = r->head; q; q = q->next) t.push_back(q->type);
    return t;
  }
};

TEST_F(FlatPresolve, RecordWithoutReductionsIsItsFixedPart) {
  PresolveRec *r = newrec();
  // 116 + 4 C + 4 R, a flag for the absent crush status, 20 for the tail.
  EXPECT_EQ(presolverecsize(r), 116u + 4 * 6 + 4 * 3 + 4 + 20);
  r->invcolmap = envalloc<int32_t>(env, 6);
  const int32_t inv[] = {0, 2, 4, -1};
  std::memcpy(r->invcolmap, inv, sizeof inv);
  EXPECT_EQ(presolverecsize(r), 116u + 4 * 6 + 4 * 3 + 4 * 4 + 4 + 20);
  Bytes b = write(r);
  uint64_t L;
  std::memcpy(&L, b.data(), 8);
  EXPECT_EQ(L, b.size());
  // The leading counts from offset 8, the presolve counts from 36, the
  // restart hint at 104; the row map from 112, then the column
  // map, the flag and the inverse map, the crush flag and the tail.
  EXPECT_EQ(word(b, 8 + 4 * 3), 6);
  EXPECT_EQ(word(b, 8 + 4 * 5), 4);
  EXPECT_EQ(word(b, 36 + 4 * 4), 3);
  EXPECT_EQ(word(b, 36 + 4 * 5), 3);
  EXPECT_EQ(word(b, 36 + 4 * 6), 4);
  EXPECT_EQ(word(b, 104), 4);
  EXPECT_EQ(word(b, 112 + 4 * 2), 1);
  EXPECT_EQ(word(b, 112 + 12 + 4 * 3), -2);
  EXPECT_EQ(word(b, 112 + 12 + 24), 1);
  EXPECT_EQ(word(b, 112 + 12 + 24 + 4 + 4 * 2), 4);
  EXPECT_EQ(word(b, 112 + 12 + 24 + 4 + 16), 0);
  EXPECT_EQ(word(b, 112 + 12 + 24 + 4 + 16 + 4), -1);
  double tail[2];
  std::memcpy(tail, b.data() + b.size() - 16, 16);
  EXPECT_EQ(tail[0], 2.5);
  EXPECT_EQ(tail[1], 1e30);

  PresolveRec *back = nullptr;
  ASSERT_EQ(read(b, &back), 0);
  EXPECT_EQ(back->head, nullptr);
  EXPECT_EQ(back->mapcols, 6);
  EXPECT_EQ(back->keptcols, 3);
  EXPECT_EQ(back->objconst, 2.5);
  ASSERT_NE(back->invcolmap, nullptr);
  // Read into room for every mapped column.
  EXPECT_EQ(std::vector<int32_t>(back->invcolmap, back->invcolmap + 6), (std::vector<int32_t>{0, 2, 4, -1, -1, -1}));
  EXPECT_EQ(write(back), b);
}

TEST_F(FlatPresolve, LpOnlyReductionKeepsItsCodeAndPostsolveIsTheHandOne) {
  PresolveRec *r = handlog();
  ASSERT_EQ(buildpresolvearrays(env, r), 0);
  Bytes b = write(r);
  // The singleton row is the second reduction: 4 bytes of code after the
  // 24 of the column transform, directly after the tail.
  size_t first = 112 + 12 + 24 + 4 + 4 + 4 + 16;
  EXPECT_EQ(word(b, first), RED_COLXFORM);
  EXPECT_EQ(word(b, first + 24), RED_SINGLETON);
  EXPECT_EQ(word(b, first + 28), RED_COLXFORM2);
  EXPECT_EQ(b.size(), first + 24 + 4 + 36 + (20 + 24) + 16);

  PresolveRec *back = nullptr;
  ASSERT_EQ(read(b, &back), 0);
  EXPECT_EQ(types(back), (std::vector<int>{RED_COLXFORM, RED_COLXFORM2, RED_SUBST, RED_FIXCOL}));
  // The index existed, so it is built again, oldest first.
  ASSERT_EQ(back->nred, 4);
  EXPECT_EQ(back->redtype[0], RED_FIXCOL);
  EXPECT_EQ(back->redtype[3], RED_COLXFORM);

  // Presolved (1, 2, 3, 4): x0 = 1, x2 = 2, x4 = 3 kept; then newest first
  // x0 = 2 * 1 + 1 = 3, x2 = 2 + 2 * 3 - 1 = 7, x1 = 3 + 1.5 - 7, x3 = 4.5.
  const double y[] = {1, 2, 3, 4};
  std::vector<double> x(6, 0.0);
  ASSERT_EQ(uncrushsolrec(env, back, y, x.data(), 6), 0);
  EXPECT_EQ(x, (std::vector<double>{3, -2.5, 7, 4.5, 3, 0}));
}

TEST_F(FlatPresolve, EveryKeptKindSurvivesWriteAndRead) {
  PresolveRec *r = everykind();
  std::vector<int> want = types(r);
  want.erase(want.begin() + 1);  // the singleton row
  Bytes b = write(r);
  PresolveRec *back = nullptr;
  ASSERT_EQ(read(b, &back), 0);
  EXPECT_EQ(types(back), want);
  EXPECT_EQ(back->nred, -1);
  EXPECT_EQ(back->complblock, 1);
  // Written again the block is the first one without the singleton's code.
  Bytes again = write(back);
  Bytes expect = b;
  size_t first = 112 + 12 + 24 + 4 + 4 + 4 + 16 + 24;
  expect.erase(expect.begin() + static_cast<long>(first), expect.begin() + static_cast<long>(first) + 4);
  uint64_t L = expect.size();
  std::memcpy(expect.data(), &L, 8);
  EXPECT_EQ(again, expect);
  // The bound walk and the primal walk run on the read-back record.
  const double y[] = {1, 0, 2, 1};
  std::vector<double> x1(6, 0.0), x2(6, 0.0);
  ASSERT_EQ(uncrushsolrec(env, r, y, x1.data(), 6), 0);
  ASSERT_EQ(uncrushsolrec(env, back, y, x2.data(), 6), 0);
  EXPECT_EQ(std::memcmp(x1.data(), x2.data(), sizeof(double) * 6), 0);
}

TEST_F(FlatPresolve, BlockCutShortIsRefusedAtEveryLength) {
  Bytes b = write(everykind());
  for (size_t len = 0; len < b.size(); len++) {
    SCOPED_TRACE(len);
    // Cut short with its length word kept, and with the length word telling
    // the truth about the cut: neither reads past the bytes it has.
    Bytes cut(b.begin(), b.begin() + static_cast<long>(len));
    PresolveRec *back = nullptr;
    EXPECT_EQ(read(cut, &back), BAD);
    EXPECT_EQ(back, nullptr);
    if (len >= 8) {
      uint64_t L = len;
      std::memcpy(cut.data(), &L, 8);
      int rc = read(cut, &back);
      // Only a cut between two reductions leaves a sound, shorter block.
      if (rc == 0) {
        EXPECT_NE(back, nullptr);
      } else {
        EXPECT_EQ(rc, BAD);
      }
    }
  }
}

TEST_F(FlatPresolve, AlteredCountsIndicesAndSensesAreRefused) {
  // Each case alters one field of the in-memory record, which the writer
  // copies as it is.
  struct Case {
    const char *what;
    std::function<void(PresolveRec *)> alter;
  };
  auto find = [](PresolveRec *r, int type) {
    for (ReductionRec *q = r->head; q; q = q->next)
      if (q->type == type) return q->payload;
    return static_cast<void *>(nullptr);
  };
  const Case cases[] = {
      {"kept column past the presolved ones", [](PresolveRec *r) { r->colmap[2] = 4; }},
      {"kept row past the presolved ones", [](PresolveRec *r) { r->rowmap[2] = 2; }},
      {"more kept than presolved columns", [](PresolveRec *r) { r->keptcols = 5; }},
      {"negative presolved count", [](PresolveRec *r) { r->precols = -1; }},
      {"fixed column past the map", [&](PresolveRec *r) { static_cast<RedFixCol *>(find(r, RED_FIXCOL))->col = 6; }},
      {"substitution term past the map",
       [&](PresolveRec *r) { static_cast<RedSubst *>(find(r, RED_SUBST))->cols[1] = 6; }},
      {"negative substitution count", [&](PresolveRec *r) { static_cast<RedSubst *>(find(r, RED_SUBST))->cnt = -1; }},
      {"huge term count", [&](PresolveRec *r) { static_cast<RedSubst *>(find(r, RED_SUBST))->cnt = 1 << 30; }},
      {"block starts out of order",
       [&](PresolveRec *r) { static_cast<RedRows *>(find(r, RED_COLBYROWS))->beg[1] = 5; }},
      {"block row past the rows", [&](PresolveRec *r) { static_cast<RedRows *>(find(r, RED_COLBYROWS))->rows[0] = 3; }},
      {"unknown minmax kind", [&](PresolveRec *r) { static_cast<RedRows *>(find(r, RED_COLBYROWS))->kind = 2; }},
      {"merged column past the map",
       [&](PresolveRec *r) { static_cast<RedMergeCols *>(find(r, RED_MERGECOLS))->gone = -1; }},
      {"slack row past the rows", [&](PresolveRec *r) { static_cast<RedSlackCol *>(find(r, RED_SLACKCOL))->row = 3; }},
      {"indicator past the presolved columns",
       [&](PresolveRec *r) { static_cast<RedSemiInd *>(find(r, RED_SEMIIND))->prescol = 4; }},
      {"split slack past the presolved columns",
       [&](PresolveRec *r) { static_cast<RedParRow *>(find(r, RED_PARROW))->slack = 1; }},
      {"equality slack before the columns",
       [&](PresolveRec *r) { static_cast<RedEqSlack *>(find(r, RED_EQSLACK))->prescol = -1; }},
      {"product column past the map",
       [&](PresolveRec *r) { static_cast<RedQuadDef *>(find(r, RED_QUADDEF))->qcol[0] = 9; }},
      {"aggregated column past the map",
       [&](PresolveRec *r) { static_cast<RedSymmAgg *>(find(r, RED_SYMMAGG))->cols[1] = 6; }},
      {"fill column past the map",
       [&](PresolveRec *r) { static_cast<RedRowFill *>(find(r, RED_ROWFILL))->cols[2] = 6; }},
      {"block end past the map",
       [&](PresolveRec *r) { static_cast<RedComplBlock *>(find(r, RED_COMPLBLOCK))->end = 7; }},
      {"row sense not a sense",
       [&](PresolveRec *r) { static_cast<RedDerived *>(find(r, RED_DERIVED))->senses[1] = 'x'; }},
      {"column type not a type", [&](PresolveRec *r) { static_cast<RedDerived *>(find(r, RED_DERIVED))->type = 0; }},
      {"parity list empty", [&](PresolveRec *r) { static_cast<RedXor *>(find(r, RED_XOR))->m = 0; }},
      {"parity row past the rows", [&](PresolveRec *r) { static_cast<RedXor *>(find(r, RED_XOR))->rows[0] = 3; }},
      {"defining column past the map",
       [&](PresolveRec *r) { static_cast<RedColDef *>(find(r, RED_COLDEF))->cols[1] = 6; }},
      {"unknown reduction code", [](PresolveRec *r) { r->head->next->type = 99; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveRec *r = everykind();
    c.alter(r);
    // A count beyond the record's own arrays is only written as far as the
    // block holds it: write what the sizes say from a zeroed, large block.
    uint64_t L = presolverecsize(r);
    Bytes b(std::min<uint64_t>(L, 1u << 20), 0);
    if (L <= b.size()) {
      ASSERT_EQ(writepresolverec(r, b.data()), 0);
    } else {
      Bytes whole = write(everykind());
      b = whole;
      // The huge count: the substitution record's count word.
      for (size_t at = 0; at + 4 <= b.size(); at++)
        if (word(b, at) == RED_SUBST && word(b, at + 4) == 2 && word(b, at + 8) == 1) {
          setword(b, at + 4, 1 << 30);
          break;
        }
    }
    PresolveRec *back = nullptr;
    EXPECT_EQ(read(b, &back), BAD);
    EXPECT_EQ(back, nullptr);
  }
}

TEST_F(FlatPresolve, EveryWordAlteredReadsSoundOrIsRefused) {
  PresolveRec *r = everykind();
  Bytes b = write(r);
  const double y[] = {1, 0, 2, 1};
  for (size_t at = 8; at + 4 <= b.size(); at += 4) {
    for (int32_t v : {-1, 6, 1 << 30}) {
      Bytes c = b;
      setword(c, at, v);
      PresolveRec *back = nullptr;
      int rc = read(c, &back);
      // An altered kind may name an expression, which this build refuses.
      ASSERT_TRUE(rc == 0 || rc == BAD || rc == TVK_ERROR_NOT_SUPPORTED) << at << " " << v << " " << rc;
      if (rc) continue;
      // What is accepted postsolves within its maps: the presolved values
      // it reads are those its column map names.
      int used = 0;
      for (int j = 0; j < back->mapcols; j++) used = std::max(used, back->colmap[j] + 1);
      std::vector<double> x(static_cast<size_t>(back->mapcols) + 1, 0.0), yy(static_cast<size_t>(used) + 1);
      for (int k = 0; k < used; k++) yy[static_cast<size_t>(k)] = y[k % 4];
      EXPECT_EQ(uncrushsolrec(env, back, yy.data(), x.data(), back->mapcols), 0);
    }
  }
}

// Presolve records of MIP instances: the peer's optimum crushed into the
// presolved model and postsolved through the record and through its
// read-back copy gives the same bits, and the crush through the copy too.
TEST_F(FlatPresolve, MipRecordsReadBackPostsolveBitForBit) {
  const char *names[] = {"fcnf_random_n20_d4_tight", "j3041_1", "sudoku", "A-1", "etDecsi", "issue-2446",
                         "bppc8-02", "mis_n40_sd137_planar_uniform"};
  int ran = 0;
  for (const char *name : names) {
    SCOPED_TRACE(name);
    TVKmodel *m = tvktest::readmipinstance(h, name);
    tvktest::PeerSolution sol = tvktest::readpeersolution(name);
    if (!m || !sol.found) {
      TVKfreemodel(m);
      continue;
    }
    ran++;
    tvktest::ModelData d = tvktest::modeldata(m);
    std::vector<double> x = tvktest::completesolution(m, sol);
    // Dual reductions may move the optimum to another one; without them the
    // crushed optimum postsolves to itself.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "DualReductions", 0), 0);
    Model *model = reinterpret_cast<Model *>(m);
    WorkCounter counter;
    workcounterinit(&counter, 0);
    int status = -1;
    ASSERT_EQ(presolvemip(model, 1, nullptr, &counter, &status), 0);
    PresolveRec *rec = model->presolverec;
    ASSERT_NE(rec, nullptr);
    Bytes plain = write(rec);
    int pn = model->presolved ? model->presolved->pdata->numvars : 0;
    std::vector<double> y(static_cast<size_t>(pn) + 1, 0.0), y2(y);
    if (model->presolved) {
      ASSERT_EQ(crushsol(model->env, rec, nullptr, model->presolved, x.data(), y.data(), nullptr, -4, nullptr), 0);
    }
    // After the crush the record carries its caches: both forms read back.
    Bytes cached = write(rec);
    for (const Bytes *b : {&plain, &cached}) {
      PresolveRec *back = nullptr;
      ASSERT_EQ(read(*b, &back), 0);
      EXPECT_EQ(presolveobjconst(env, back), presolveobjconst(env, rec));
      std::vector<double> x1(static_cast<size_t>(d.n), 0.0), x2(x1);
      ASSERT_EQ(uncrushsolrec(env, rec, y.data(), x1.data(), d.n), 0);
      ASSERT_EQ(uncrushsolrec(env, back, y.data(), x2.data(), d.n), 0);
      EXPECT_EQ(std::memcmp(x1.data(), x2.data(), sizeof(double) * x1.size()), 0);
      // The postsolved point is the peer's optimum (checked from the data).
      for (int j = 0; j < d.n; j++) EXPECT_NEAR(x1[j], x[j], 1e-6 * std::max(1.0, std::fabs(x[j]))) << j;
      if (model->presolved) {
        ASSERT_EQ(crushsol(model->env, back, nullptr, model->presolved, x.data(), y2.data(), nullptr, -4, nullptr),
                  0);
        EXPECT_EQ(std::memcmp(y.data(), y2.data(), sizeof(double) * static_cast<size_t>(pn)), 0);
      }
    }
    TVKfreemodel(m);
    if (HasFailure()) return;
  }
  if (ran == 0) GTEST_SKIP() << "no MIP instances here";
}

}  // namespace
