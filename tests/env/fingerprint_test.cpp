// Model fingerprints: the folding order over a hand-built model, the values
// it never takes, and what does and does not change it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "env/fingerprint.h"
#include "model/warmstart.h"
#include "modelfixture.h"

using namespace tvk;

namespace {

// One step of the expected folding: an integer or a real.
struct Step {
  bool real;
  double x;
  int64_t v;
};
Step I(int64_t v) { return {false, 0, v}; }
Step R(double x) { return {true, x, 0}; }

// The folding as its definition states it: integers are added after a
// multiplication by 31; reals add the state's top 12 bits and the bit
// pattern of the value times 1.9554777523817772 (nothing for a zero).
uint64_t fold(uint64_t s, const std::vector<Step> &steps) {
  for (const Step &st : steps) {
    if (!st.real) {
      s = 31 * s + static_cast<uint64_t>(st.v);
      continue;
    }
    uint64_t pattern = 0;
    if (st.x != 0.0) {
      double scaled = st.x * 1.9554777523817772;
      std::memcpy(&pattern, &scaled, 8);
    }
    s = 31 * s + (s >> 52) + pattern;
  }
  return s;
}

uint32_t finish(uint64_t s) {
  uint32_t v = static_cast<uint32_t>((s & 0xffffffffu) + (s >> 32));
  return v == 0 ? 1 : v;
}

void append(std::vector<Step> &to, const std::vector<Step> &more) { to.insert(to.end(), more.begin(), more.end()); }

struct Fingerprint : DataModel {
  uint32_t value() {
    uint32_t v = 0xdeadbeef;
    EXPECT_EQ(computefingerprint(model, &v), 0);
    EXPECT_NE(v, 0u);
    return v;
  }
  // The sample's folds up to and including its quadratic constraints.
  static std::vector<Step> samplesteps() {
    return {
        // header
        R(-4), I(-1), R(0), I(0), I(1), I(3), I(2), R(4.0), I(1), I(2), I(0), I(1), I(0), I(0),
        // objective and quadratic term
        R(-1), R(2), R(-3), R(-6), I(0), I(1),
        // matrix: the '>' row c0 is negated back
        R(1), I(0), R(1), I(0), R(1), I(1), R(2), I(1),
        // rows
        I('>'), R(1), I('<'), R(6),
        // columns
        R(0), R(1), I('B'), R(-2), R(5), I('I'), R(-1e30), R(8), I('C'),
        // SOS
        I(2), R(1), I(0), R(2), I(1),
        // quadratic constraint
        R(1), I(0), R(1), I(1), I(1), I('<'), R(9),
    };
  }
};

TEST_F(Fingerprint, EmptyModelFoldsOnlyTheHeader) {
  // Objective constant 0 and sense 1, then twelve zero counts: the state is
  // 31^12 = 787662783788549761 = 0x0aee5720_ee830681, whose halves add to
  // 0xf9715da1.
  EXPECT_EQ(value(), 0xf9715da1u);
}

TEST_F(Fingerprint, SampleFoldsEveryBlockInOrder) {
  loadsample();
  EXPECT_EQ(value(), finish(fold(0, samplesteps())));
}

TEST_F(Fingerprint, KeptArraysStartsAndWarmStartFollowTheModelData) {
  loadsample();
  model->lazy = arr<int32_t>({0, 3});
  model->nmipstarts = 1;
  model->mipstarts = envzalloc<double *>(model->env, 1);
  model->mipstarts[0] = arr<double>({1, 1e101, 2});
  model->branchpriority = arr<int32_t>({5, 0, 0});
  model->varhintval = arr<double>({0.5, 1e101, 1});
  model->iisconstrforce = arr<int32_t>({1, -1});
  model->iissosforce = arr<int32_t>({0});
  WarmStart *ws = model->warmstart = envzalloc<WarmStart>(model->env, 1);
  ws->count = 5;
  ws->startkind = 2;
  ws->start = arr<double>({0.25, -1, 2, 7, 8});
  ws->basisstate = 2;
  ws->basis = arr<int32_t>({0, -1, -2, 0, -1});
  ws->dualnorms = arr<double>({1.5, 0, 0, 2.5, 0});

  std::vector<Step> steps = samplesteps();
  append(steps, {I(1), I(0), I(3)});                                  // Lazy
  append(steps, {I(2), R(1), R(1e101), R(2)});                        // MIP start
  append(steps, {I(3), I(5), I(0), I(0)});                            // BranchPriority
  append(steps, {I(4), R(0.5), I(0), R(1e101), I(0), R(1), I(0)});    // hints, no priorities
  append(steps, {I(9), I(1), I(-1)});                                 // IISConstrForce
  append(steps, {I(10), I(0)});                                       // IISSOSForce
  append(steps, {R(0.25), R(-1), R(2), R(7), R(8)});                  // primal and dual start
  append(steps, {I(0), I(-1), I(-2), I(0), I(-1), R(1.5), R(2.5)});   // basis, norms of basic entries
  EXPECT_EQ(value(), finish(fold(0, steps)));

  // A basic entry without a positive norm: the norms are dropped and not folded.
  model->fingerprint = 0;
  ws->dualnorms[3] = 0;
  steps.resize(steps.size() - 2);
  EXPECT_EQ(value(), finish(fold(0, steps)));
  EXPECT_EQ(ws->dualnorms, nullptr);
}

TEST_F(Fingerprint, WarmStartKindSelectsTheParts) {
  loadsample();
  WarmStart *ws = model->warmstart = envzalloc<WarmStart>(model->env, 1);
  ws->count = 5;
  ws->start = arr<double>({0.25, -1, 2, 7, 8});
  struct Case {
    int kind;
    int count;
    std::vector<Step> folds;
  } cases[] = {
      {2, 5, {R(0.25), R(-1), R(2), R(7), R(8)}},
      {3, 5, {R(0.25), R(-1), R(2)}},
      // Covering every variable and constraint, the primal part is folded for any kind.
      {1, 5, {R(0.25), R(-1), R(2)}},
      {4, 5, {R(0.25), R(-1), R(2), R(7), R(8)}},
      // Not covering them: only the kinds that name a part.
      {3, 4, {R(0.25), R(-1), R(2)}},
      {1, 4, {}},
      {0, 4, {}},
      // A record shorter than the model has no dual part to give.
      {2, 4, {R(0.25), R(-1), R(2)}},
      {4, 4, {}},
      {2, 0, {}},  // a stale record holds nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.count);
    ws->startkind = c.kind;
    ws->count = c.count;
    std::vector<Step> steps = samplesteps();
    append(steps, c.folds);
    EXPECT_EQ(value(), finish(fold(0, steps)));
  }
}

TEST_F(Fingerprint, NeverZero) {
  // One force value is the last fold: choose it so that the halves of the
  // state would add to zero.
  loadsample();
  model->iisconstrforce = arr<int32_t>({0, 0});
  std::vector<Step> steps = samplesteps();
  append(steps, {I(9), I(0)});
  uint64_t a = 31 * fold(0, steps);  // before the last entry is added
  int64_t pick = 0;
  bool found = false;
  for (int64_t hi = static_cast<int64_t>(a >> 32) - 1; hi <= static_cast<int64_t>(a >> 32) + 1 && !found; hi++) {
    uint64_t h = static_cast<uint64_t>(hi) & 0xffffffffu;
    uint64_t target = (h << 32) | ((0x100000000ull - h) & 0xffffffffu);
    int64_t d = static_cast<int64_t>(target - a);
    if (d >= INT32_MIN && d <= INT32_MAX) {
      pick = d;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  model->iisconstrforce[1] = static_cast<int32_t>(pick);
  steps.push_back(I(pick));
  uint64_t s = fold(0, steps);
  ASSERT_EQ(static_cast<uint32_t>((s & 0xffffffffu) + (s >> 32)), 0u);
  EXPECT_EQ(value(), 1u);
}

TEST_F(Fingerprint, NegatedRowsAreSeenAsTheUserWroteThem) {
  loadsample();
  uint32_t stored = value();
  // The same '>' row kept as written, with the marker saying nothing is negated.
  pd->gtmarker = 0;
  pd->vval[0] = pd->vval[1] = 1;
  pd->rhs[0] = 1;
  EXPECT_EQ(value(), stored);
}

TEST_F(Fingerprint, WhatChangesItAndWhatDoesNot) {
  loadsample();
  uint32_t base = value();
  auto same = [&](const char *what) { EXPECT_EQ(value(), base) << what; };
  auto differs = [&](const char *what) { EXPECT_NE(value(), base) << what; };

  pd->obj[0] = 0.0;
  uint32_t zero = value();
  pd->obj[0] = -0.0;
  EXPECT_EQ(value(), zero) << "a zero of either sign";
  pd->obj[0] = -1;

  pd->obj[1] = 2.0000000001;
  differs("an objective coefficient");
  pd->obj[1] = 2;

  pd->ub[2] = 8.5;
  differs("a bound");
  pd->ub[2] = 8;

  // Names, tags and the model name are not part of the content.
  pd->varnames[0] = const_cast<char *>("other");
  pd->vartags[1] = const_cast<char *>("tag");
  pd->modelname = arr<char>({'m', '\0'});
  same("names and tags");

  model->lazy = arr<int32_t>({0, 0});
  same("all-zero Lazy values");
  model->branchpriority = arr<int32_t>({0, 0, 0});
  differs("all-zero branch priorities");
  envfreep(model->env, &model->branchpriority);

  model->varhintpri = arr<int32_t>({4, 4, 4});
  same("hint priorities without hint values");
  envfreep(model->env, &model->varhintpri);

  model->iisgenconstrforce = arr<int32_t>({0});
  differs("a force array of no general constraint still folds its marker");
  envfreep(model->env, &model->iisgenconstrforce);

  model->nmipstarts = 1;
  model->mipstarts = envzalloc<double *>(model->env, 1);
  model->mipstarts[0] = arr<double>({1e101, 1e101, 1e101});
  differs("a MIP start of undefined values");
}

TEST_F(Fingerprint, EmptyColumnsFoldAZero) {
  // Two variables, one row; the one nonzero sits in column 0 or column 1.
  pd->numvars = 2;
  pd->numconstrs = 1;
  pd->numnz = 1;
  pd->obj = arr<double>({0, 0});
  pd->lb = arr<double>({0, 0});
  pd->ub = arr<double>({1, 1});
  pd->vtype = arr<char>({'C', 'C'});
  pd->rhs = arr<double>({1});
  pd->sense = arr<char>({'<'});
  pd->vind = arr<int32_t>({0});
  pd->vval = arr<double>({3});
  pd->vbeg = arr<int64_t>({0, 1, 1});
  pd->vlen = arr<int32_t>({1, 0});
  uint32_t first = value();
  std::vector<Step> head = {R(0), I(1), R(0), I(0), I(0), I(2), I(1), R(1.0), I(0), I(0), I(0), I(0), I(0), I(0),
                            R(0), R(0)};
  std::vector<Step> tail = {I('<'), R(1), R(0), R(1), I('C'), R(0), R(1), I('C')};
  std::vector<Step> steps = head;
  append(steps, {R(3), I(0), I(0)});
  append(steps, tail);
  EXPECT_EQ(first, finish(fold(0, steps)));

  pd->vbeg[1] = 0;
  pd->vlen[0] = 0;
  pd->vlen[1] = 1;
  steps = head;
  append(steps, {I(0), R(3), I(0)});
  append(steps, tail);
  EXPECT_EQ(value(), finish(fold(0, steps)));
  EXPECT_NE(value(), first);
}

}  // namespace
