// Parameter sets of the tuning tool: creation, copies, values that differ
// from the base, implications, random picks, fingerprints and printing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "env/log.h"
#include "env/param.h"
#include "env/paramset.h"
#include "envfixture.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "tune/tunelist.h"

namespace {

using tvk::ParamSet;
using tvk::TuneImplication;
using tvk::TuneParam;
using tvk::TuneParamList;

// A list over made-up entries; the set routines other than printing never
// look at the entry numbers.
struct List {
  std::vector<TuneParam> params;
  std::vector<TuneImplication> imps;
  TuneParamList list{};

  List(std::vector<TuneParam> p, std::vector<TuneImplication> i = {}) : params(std::move(p)), imps(std::move(i)) {
    list = TuneParamList{};
    list.params = params.data();
    list.count = static_cast<int32_t>(params.size());
    list.implications = imps.data();
    list.numimplications = static_cast<int32_t>(imps.size());
  }
  const TuneParamList *operator->() const { return &list; }
  const TuneParamList *get() const { return &list; }
};

// weight, base; low 0.
TuneParam tp(double weight, double base, double low = 0, int entry = 0) {
  TuneParam p{};
  p.entry = entry;
  p.type = tvk::PARAM_INT;
  p.lower = low;
  p.weight = weight;
  p.base = base;
  return p;
}

struct ParamSets : LoggedEnv {
  ParamSet *set = nullptr;
  void TearDown() override {
    tvk::freeparamset(env, &set);
    LoggedEnv::TearDown();
  }
  void make(const List &l, int models = 1) { ASSERT_EQ(tvk::newparamset(env, &set, l.get(), models), 0); }
};

TEST_F(ParamSets, NewSetHoldsBaseValuesAndFreshRecords) {
  List l({tp(1, 3), tp(-1, 7), tp(0, -1)});
  make(l, 2);
  EXPECT_EQ(set->values[0], 3);
  EXPECT_EQ(set->values[1], 7);
  EXPECT_EQ(set->values[2], -1);
  EXPECT_EQ(set->tuneint, -1);
  EXPECT_EQ(set->nondefaults, 0);
  EXPECT_EQ(tvk::paramsetnondefaults(set, l.get()), 0);
  ASSERT_EQ(set->modelcount, 2);
  for (int m = 0; m < 2; m++) {
    ASSERT_NE(set->trials[m], nullptr);
    EXPECT_EQ(set->trials[m]->error, 0);
    EXPECT_EQ(set->models[m], nullptr);
  }
  for (double b : set->best) EXPECT_EQ(b, 1e101);
  for (int c : set->counters) EXPECT_EQ(c, 0);
  tvk::RandState r{42};
  EXPECT_EQ(tvk::picknondefault(set, l.get(), &r), -1);

  // The models entries are the tuning tool's blocks, freed with the set.
  set->models[1] = tvk::envmalloc(env, 16);
  tvk::resetparamsetbest(set);
  for (double b : set->best) EXPECT_EQ(b, 1e100);
  tvk::freeparamset(env, &set);
  EXPECT_EQ(set, nullptr);
  tvk::freeparamset(env, &set);  // null is ignored
}

TEST_F(ParamSets, EmptyListAndNoModels) {
  List l({});
  make(l, 0);
  EXPECT_EQ(set->values, nullptr);
  EXPECT_EQ(set->trials, nullptr);
  EXPECT_EQ(set->models, nullptr);
  EXPECT_EQ(tvk::paramsetfingerprint(set, l.get()), 0.0);
  ParamSet *bad = reinterpret_cast<ParamSet *>(1);
  EXPECT_EQ(tvk::newparamset(env, &bad, l.get(), -1), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(bad, nullptr);
}

TEST(ParamSetMemory, EveryRefusalLeavesNothing) {
  TuneParam p[] = {tp(1, 2), tp(1, 3)};
  TuneParamList l{};
  l.params = p;
  l.count = 2;
  // Record, values, three arrays (outcomes, models, logs) and three outcome
  // records: eight blocks.
  for (int grant = 0; grant < 8; grant++) {
    tvktest::FailEnv fe;
    int live = fe.alloc.live;
    fe.alloc.remaining = grant;
    ParamSet *s = reinterpret_cast<ParamSet *>(1);
    EXPECT_EQ(tvk::newparamset(fe.env, &s, &l, 3), TVK_ERROR_OUT_OF_MEMORY) << grant;
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(fe.alloc.live, live) << grant;
  }
  tvktest::FailEnv fe;
  fe.alloc.remaining = 8;
  ParamSet *s = nullptr;
  ASSERT_EQ(tvk::newparamset(fe.env, &s, &l, 3), 0);
  tvk::freeparamset(fe.env, &s);
}

TEST_F(ParamSets, SettersKeepTheNonDefaultCount) {
  List l({tp(1, 0), tp(1, 5)});
  make(l);
  struct Step {
    int pos;
    double value;
    int expected;
  } steps[] = {
      {0, 1, 1},  // differs now
      {0, 2, 1},  // differed before and after
      {1, 4, 2},
      {0, 0, 1},  // back to the base value
      {1, 5, 0},
      {1, 5, 0},  // equal before and after
  };
  for (const Step &s : steps) {
    tvk::setparamsetvalue(set, s.pos, s.value, l->params[s.pos].base);
    EXPECT_EQ(set->values[s.pos], s.value);
    EXPECT_EQ(set->nondefaults, s.expected) << s.pos << " " << s.value;
  }
}

TEST_F(ParamSets, RecountSkipsParametersThatAreNotTuned) {
  List l({tp(1, 0), tp(-1, 0), tp(0, 0)});
  make(l);
  for (int i = 0; i < 3; i++) tvk::setparamsetvalue(set, i, 1, 0);
  EXPECT_EQ(set->nondefaults, 3);
  EXPECT_EQ(tvk::paramsetnondefaults(set, l.get()), 2);  // weight 0 still counts, -1 does not
}

TEST_F(ParamSets, CopyTakesValuesFingerprintAndCount) {
  List l({tp(1, 0), tp(1, 0), tp(1, 0)});
  make(l);
  ParamSet *other = nullptr;
  ASSERT_EQ(tvk::newparamset(env, &other, l.get(), 1), 0);
  for (int i = 0; i < 3; i++) tvk::setparamsetvalue(set, i, i + 1, 0);
  set->tunevalue = 2.5;
  set->tuneint = 9;
  tvk::copyparamset(set, other, 2);
  EXPECT_EQ(other->values[0], 1);
  EXPECT_EQ(other->values[1], 2);
  EXPECT_EQ(other->values[2], 0);  // beyond the count
  EXPECT_EQ(other->tunevalue, 2.5);
  EXPECT_EQ(other->nondefaults, 3);
  EXPECT_EQ(other->tuneint, -1);
  EXPECT_EQ(other->best[0], 1e101);
  tvk::freeparamset(env, &other);
}

TEST_F(ParamSets, ImplicationsAreCheckedAndApplied) {
  // a = position 0, b = position 1: a at 1 implies b at 0.
  List l({tp(1, 0), tp(1, 0)}, {{0, 1, 1, 0}});
  make(l);
  tvk::setparamsetvalue(set, 0, 1, 0);
  tvk::setparamsetvalue(set, 1, 2, 0);
  EXPECT_EQ(set->nondefaults, 2);
  EXPECT_EQ(tvk::paramsetviolates(env, set, l.get()), 1);
  tvk::applyimplications(set, l.get());
  EXPECT_EQ(set->values[1], 0);
  EXPECT_EQ(set->nondefaults, 1);
  EXPECT_EQ(tvk::paramsetviolates(env, set, l.get()), 0);

  // a away from the trigger value: nothing is implied.
  tvk::setparamsetvalue(set, 0, 3, 0);
  tvk::setparamsetvalue(set, 1, 2, 0);
  EXPECT_EQ(tvk::paramsetviolates(env, set, l.get()), 0);
  tvk::applyimplications(set, l.get());
  EXPECT_EQ(set->values[1], 2);
}

TEST_F(ParamSets, ImplicationWeights) {
  // b with weight 0 is never changed; the rule still binds while a is
  // weighted, and stops binding when neither is.
  List l({tp(1, 0), tp(0, 0)}, {{0, 1, 1, 0}});
  make(l);
  tvk::setparamsetvalue(set, 0, 1, 0);
  tvk::setparamsetvalue(set, 1, 2, 0);
  tvk::applyimplications(set, l.get());
  EXPECT_EQ(set->values[1], 2);
  EXPECT_EQ(tvk::paramsetviolates(env, set, l.get()), 1);
  l.params[0].weight = 0;
  EXPECT_EQ(tvk::paramsetviolates(env, set, l.get()), 0);
}

TEST_F(ParamSets, ImplicationsApplyInListOrder) {
  // 0 at 1 implies 1 at 4, which implies 2 at 6; listed in that order the
  // second rule sees the first one's result.
  List l({tp(1, 0), tp(1, 0), tp(1, 0)}, {{0, 1, 1, 4}, {1, 2, 4, 6}});
  make(l);
  tvk::setparamsetvalue(set, 0, 1, 0);
  tvk::applyimplications(set, l.get());
  EXPECT_EQ(set->values[1], 4);
  EXPECT_EQ(set->values[2], 6);
  EXPECT_EQ(set->nondefaults, 3);

  List rev({tp(1, 0), tp(1, 0), tp(1, 0)}, {{1, 2, 4, 6}, {0, 1, 1, 4}});
  ParamSet *other = nullptr;
  ASSERT_EQ(tvk::newparamset(env, &other, rev.get(), 1), 0);
  tvk::setparamsetvalue(other, 0, 1, 0);
  tvk::applyimplications(other, rev.get());
  EXPECT_EQ(other->values[1], 4);
  EXPECT_EQ(other->values[2], 0);
  EXPECT_EQ(tvk::paramsetviolates(env, other, rev.get()), 1);
  tvk::freeparamset(env, &other);
}

TEST_F(ParamSets, PickChoosesAmongTunedValuesThatDiffer) {
  List l({tp(1, 0), tp(1, 0), tp(1, 0), tp(0, 0)});
  make(l);
  tvk::setparamsetvalue(set, 1, 1, 0);
  tvk::setparamsetvalue(set, 3, 1, 0);
  tvk::RandState r{7}, copy{7};
  std::set<int> seen;
  for (int k = 0; k < 64; k++) {
    int draw = tvk::randint(&copy);
    int pos = tvk::picknondefault(set, l.get(), &r);
    EXPECT_EQ(pos, draw % 2 == 0 ? 1 : 3);
    seen.insert(pos);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 3}));
}

TEST_F(ParamSets, PickReportsTheListLengthWhenTheCountNamesNoTunedValue) {
  // A value of a parameter that is not tuned is in the count but cannot
  // be picked; draws that land on it give the list length.
  List l({tp(1, 0), tp(-1, 0)});
  make(l);
  tvk::setparamsetvalue(set, 0, 1, 0);
  tvk::setparamsetvalue(set, 1, 1, 0);
  tvk::RandState r{3}, copy{3};
  for (int k = 0; k < 32; k++) {
    int draw = tvk::randint(&copy);
    EXPECT_EQ(tvk::picknondefault(set, l.get(), &r), draw % 2 == 0 ? 0 : 2);
  }
}

TEST_F(ParamSets, FingerprintFollowsTheValues) {
  List l({tp(1, 0, 0), tp(1, 0, -1)});
  make(l);
  tvk::setparamsetvalue(set, 0, 1, 0);
  tvk::setparamsetvalue(set, 1, 2, 0);
  // 1 / (1 - 0 + 0 + 0.1) + 2 / (2 + 1 + 1 + 0.1)
  EXPECT_DOUBLE_EQ(tvk::paramsetfingerprint(set, l.get()), 1 / 1.1 + 2 / 4.1);

  ParamSet *other = nullptr;
  ASSERT_EQ(tvk::newparamset(env, &other, l.get(), 1), 0);
  tvk::setparamsetvalue(other, 0, 1, 0);
  tvk::setparamsetvalue(other, 1, 2, 0);
  EXPECT_EQ(tvk::paramsetfingerprint(other, l.get()), tvk::paramsetfingerprint(set, l.get()));
  // The two values swapped give another number: positions weigh in.
  tvk::setparamsetvalue(other, 0, 2, 0);
  tvk::setparamsetvalue(other, 1, 1, 0);
  EXPECT_NE(tvk::paramsetfingerprint(other, l.get()), tvk::paramsetfingerprint(set, l.get()));
  tvk::freeparamset(env, &other);
}

// Printing reads the real parameter index.
struct PrintedSets : ParamSets {
  std::vector<int> posmap;
  std::vector<TuneParam> params;
  TuneParamList list{};

  void SetUp() override {
    ParamSets::SetUp();
    posmap.assign(static_cast<size_t>(env->paramindex->count), -1);
  }
  int entry(const char *name) {
    int e = tvk::findparam(env, name);
    EXPECT_GE(e, 0) << name;
    return e;
  }
  // Makes the list and the set; each parameter at its default.
  void build(std::vector<const char *> names) {
    for (const char *n : names) {
      int e = entry(n);
      const tvk::ParamEntry &pe = env->paramindex->entries[e];
      posmap[static_cast<size_t>(e)] = static_cast<int>(params.size());
      TuneParam p = tp(1, pe.def, pe.min, e);
      p.type = pe.type;
      params.push_back(p);
    }
    list = TuneParamList{};
    list.params = params.data();
    list.count = static_cast<int32_t>(params.size());
    ASSERT_EQ(tvk::newparamset(env, &set, &list, 1), 0);
  }
  int value(const char *name, double v) {
    int pos = posmap[static_cast<size_t>(entry(name))];
    tvk::setparamsetvalue(set, pos, v, params[static_cast<size_t>(pos)].base);
    return pos;
  }
};

TEST_F(PrintedSets, DefaultSetPrintsOneLineBetweenBlankLines) {
  build({"Method", "Heuristics"});
  lines.clear();
  ASSERT_EQ(tvk::printparamset(env, set, posmap.data(), nullptr), 0);
  EXPECT_EQ(log(), "\n\tDefault parameters\n\n");
}

TEST_F(PrintedSets, FixedParametersFirstThenChangedOnes) {
  build({"Method", "Heuristics", "MIPFocus", "Presolve"});
  ASSERT_EQ(TVKsetintparam(h, "Threads", 4), 0);   // fixed, not in the list
  ASSERT_EQ(TVKsetintparam(h, "Presolve", 2), 0);  // fixed and in the list
  value("Presolve", 2);
  value("Heuristics", 0.25);
  value("Method", 2.9);     // an int parameter prints truncated
  value("MIPFocus", 0);     // at its default: not printed
  lines.clear();
  ASSERT_EQ(tvk::printparamset(env, set, posmap.data(), nullptr), 0);
  // Table order within each pass: Method before Heuristics, Presolve
  // before Threads.
  EXPECT_EQ(log(), "\n\tPresolve 2 (fixed)\n\tThreads 4 (fixed)\n\tMethod 2\n\tHeuristics 0.25\n\n");

  // A fixed parameter in the list prints the set's value, even at its
  // default.
  value("Presolve", -1);
  tvk::LogBuffer *buf = nullptr;
  ASSERT_EQ(tvk::newlogbuffer(env, &buf), 0);
  lines.clear();
  ASSERT_EQ(tvk::printparamset(env, set, posmap.data(), buf), 0);
  EXPECT_EQ(std::string(buf->text), "\n\tPresolve -1 (fixed)\n\tThreads 4 (fixed)\n\tMethod 2\n\tHeuristics 0.25\n\n");
  EXPECT_TRUE(lines.empty());
  tvk::freelogbuffer(env, &buf);
}

TEST_F(PrintedSets, ParametersTuningNeverReportsAreSkipped) {
  build({"Method"});
  ASSERT_EQ(TVKsetintparam(h, "SolutionNumber", 3), 0);  // no echo: never reported
  ASSERT_EQ(TVKsetstrparam(h, "ResultFile", "out.sol"), 0);  // a string
  lines.clear();
  ASSERT_EQ(tvk::printparamset(env, set, posmap.data(), nullptr), 0);
  EXPECT_EQ(log(), "\n\tDefault parameters\n\n");
}

}  // namespace
