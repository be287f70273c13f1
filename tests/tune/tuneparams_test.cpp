// The tunable parameters: the environment's own descriptions, the list of a
// tuning run, its probabilities, random moves and the baseline adjustments.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../env/envfixture.h"
#include "../runtime/failalloc.h"
#include "env/env.h"
#include "env/param.h"
#include "env/paramset.h"
#include "runtime/numeric.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace {

// The fixture holds one bare environment under two types: h is the public handle and env the same
// object as the internal structure. A test can therefore call the C interface through h and read
// the fields behind it through env.
class TuneSpecs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so the tests need no null check of
    // env. TearDown still runs in that case.
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
  }
  void TearDown() override {
    // The descriptions go first, because the call that releases them needs the environment that
    // TVKfreeenv destroys.
    tvk::freeusertuneparams(env);
    TVKfreeenv(h);
  }
  // Turns a name into its index in the environment's parameter table. Descriptions are looked up
  // by this index and not by name, and the same index selects the slot in tunespecmap.
  int entry(const char *name) { return tvk::findparam(env, name); }
  std::string msg() { return TVKgeterrormsg(h); }
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
};

TEST_F(TuneSpecs, RegisteringKeepsCopiesAndReplacesPerParameter) {
  double v[3] = {1, 2, 3}, w[3] = {0.5, 0.25, 0.25};
  // A range of -1e100 to 1e100 sets no limit of its own. It is stored as given and is cut to the
  // parameter's range when the list of a run is built.
  ASSERT_EQ(tvk::addusertuneparam(env, "Cuts", 2, v, nullptr, -1e100, 1e100, 0), 0);
  ASSERT_EQ(tvk::addusertuneparam(env, "mipgap", 3, v, w, 0, 1, 3), 0);  // names match as everywhere
  v[0] = 99;  // the stored values are copies
  EXPECT_EQ(env->numtunespecs, 2);
  const tvk::UserTuneParam *c = tvk::getusertuneparam(env, entry("Cuts"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->entry, entry("Cuts"));
  ASSERT_EQ(c->count, 2);
  EXPECT_EQ(c->values[0], 1);
  // Missing weights are stored as a null pointer, not filled in with equal shares. Shares are
  // worked out later, in settunevalues.
  EXPECT_EQ(c->weights, nullptr);
  const tvk::UserTuneParam *g = tvk::getusertuneparam(env, entry("MIPGap"));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->count, 3);
  EXPECT_EQ(g->weights[1], 0.25);
  EXPECT_EQ(g->max, 1);
  EXPECT_EQ(g->weight, 3);

  double v2[1] = {7};
  // The same array serves as value and weight. The value 7 lies above the maximum 5 and is still
  // stored as 7 below, so registration does not clamp; that happens when the list is built.
  ASSERT_EQ(tvk::addusertuneparam(env, "Cuts", 1, v2, v2, 0, 5, 1), 0);
  EXPECT_EQ(env->numtunespecs, 2);  // replaced, not added
  // The description has to be looked up again, because replacing it may have released the one the
  // old pointer refers to.
  c = tvk::getusertuneparam(env, entry("Cuts"));
  ASSERT_EQ(c->count, 1);
  EXPECT_EQ(c->values[0], 7);
  ASSERT_NE(c->weights, nullptr);
  EXPECT_EQ(c->max, 5);

  // Every other entry maps to no tuning description.
  for (int e = 0; e < env->paramindex->count; e++)
    if (e != entry("Cuts") && e != entry("MIPGap")) {
      EXPECT_EQ(env->tunespecmap[e], -1) << e;
    }
}

TEST_F(TuneSpecs, WhatTuningSkips) {
  struct Case {
    const char *name;
    int skipped;
  } cases[] = {{"MIPGap", 0},         {"Cuts", 0},         {"SolutionNumber", 1} /* noecho */,
               {"ServerTimeout", 1} /* beforestart */,     {"LogFile", 1} /* localonly */,
               {"ComputeServer", 1} /* a server kind */,   {"EndPublic", 1} /* a marker */,
               {"Seed", 1},         {"TimeLimit", 1},     {"OutputFlag", 1},
               {"tunetimelimit", 1} /* the Tune prefix */, {"TORV_PAR_TUNETOL", 1},
               {"TORV_PAR_MIPLIM", 0}, {"Threads", 0}};
  // Both sides are reduced to zero or nonzero, so the test does not depend on which nonzero number
  // the function returns. The name in the message tells which row of the table failed.
  for (const Case &c : cases) EXPECT_EQ(tvk::isnontunableparam(env, entry(c.name)) != 0, c.skipped != 0) << c.name;
  // Valid indices run from 0 to count - 1. Both -1 and count lie just outside and are reported as
  // not tunable instead of being used to read the table.
  EXPECT_NE(tvk::isnontunableparam(env, -1), 0);
  EXPECT_NE(tvk::isnontunableparam(env, env->paramindex->count), 0);
}

// Each refusal must leave the environment as it was, which the two checks at the end confirm for
// the whole series. The error code separates an unknown name from a known parameter that may not
// be tuned.
TEST_F(TuneSpecs, RefusedRegistrations) {
  double v[1] = {1};
  EXPECT_EQ(tvk::addusertuneparam(env, "Nope", 1, v, nullptr, 0, 1, 0), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Unknown parameter: 'Nope'");
  EXPECT_EQ(tvk::addusertuneparam(env, "ResultFile", 1, v, nullptr, 0, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Parameter cannot be tuned: 'ResultFile'");
  EXPECT_EQ(tvk::addusertuneparam(env, "ObjNumber", 1, v, nullptr, 0, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Parameter cannot be tuned: 'ObjNumber'");
  // A null value array is refused because the count is 2. With a count of 0 it is accepted, which
  // other tests use to register a range without candidates.
  EXPECT_EQ(tvk::addusertuneparam(env, "Cuts", 2, nullptr, nullptr, 0, 1, 0), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tvk::addusertuneparam(env, "Cuts", -1, v, nullptr, 0, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  // A client of a remote server forwards the registration first; without
  // a session it cannot.
  env->remoterole = 1;
  // The arguments are valid, so the network error can come only from the role set above. The role
  // goes back to 0 afterwards, so that the remaining calls and the teardown work on a local
  // environment again.
  EXPECT_EQ(tvk::addusertuneparam(env, "Cuts", 1, v, nullptr, 0, 1, 0), TVK_ERROR_NETWORK);
  env->remoterole = 0;
  EXPECT_EQ(env->numtunespecs, 0);
  EXPECT_EQ(tvk::getusertuneparam(env, entry("Cuts")), nullptr);
}

// ---- The list of a tuning run ----------------------------------------------

using tvk::TuneParam;
using tvk::TuneParamList;

// Cuts text at its newlines. An empty line inside the text becomes an empty string, but a newline
// at the very end adds nothing, so the size equals the number of printed lines and back() is the
// last table row.
std::vector<std::string> splitlines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(TuneTablePrint, PublicRowsWithClassTexts) {
  // Capturing must start before the table is printed, and GetCapturedStdout both ends it and
  // returns the text.
  testing::internal::CaptureStdout();
  EXPECT_EQ(TVKtuneparamsPrint(), 0);
  std::vector<std::string> lines = splitlines(testing::internal::GetCapturedStdout());
  // Four heading lines and 41 rows make 45. The check is fatal because the lines below index into
  // the vector.
  ASSERT_EQ(lines.size(), 4u + 41u);
  EXPECT_EQ(lines[0], "Model type order");
  EXPECT_EQ(lines[1], "\tLP, QP, QCP, MILP, MIQP, MIQCP");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Name                           Model   Typ      Min      Max  Default");
  std::map<std::string, std::string> byname;
  // The key is the text before the first blank, that is the parameter name, and the value is the
  // whole row with its column spacing.
  for (size_t i = 4; i < lines.size(); i++) byname[lines[i].substr(0, lines[i].find(' '))] = lines[i];
  // A name printed twice would collapse into one key, so 41 keys mean 41 different names. The size
  // is checked before the lookups below because operator[] adds an empty row for a missing name.
  EXPECT_EQ(byname.size(), 41u);
  EXPECT_EQ(lines[4], "Presolve                       LP*     Int       -1        2       -1");
  EXPECT_EQ(lines.back(), "MultiObjPre                    LP*     Int       -1        2       -1");
  // The star means this class and those after it in the model type order printed above: a MILP*
  // row also applies to MIQP and MIQCP.
  EXPECT_EQ(byname["Heuristics"], "Heuristics                     MILP*   Dbl        0        1     0.05");
  EXPECT_EQ(byname["CutPasses"], "CutPasses                      MILP*   Int       -1    2e+09       -1");
  EXPECT_EQ(byname["PreQLinearize"], "PreQLinearize                  MIQP*   Int       -1        2       -1");
  // The last class is a class of its own: no star.
  EXPECT_EQ(byname["PreMIQCPForm"], "PreMIQCPForm                   MIQCP   Int       -1        2       -1");
  EXPECT_EQ(byname["MIQCPMethod"], "MIQCPMethod                    MIQCP   Int       -1        1       -1");
  EXPECT_EQ(byname.count("EndPublic"), 0u);
  EXPECT_EQ(byname.count("Quad"), 0u);  // internal rows stay out
}

// Adds the list of a tuning run to an environment whose log can be read back. The fixture owns the
// list. Tests change it in place, and its entries refer to parameters by their index in the
// environment.
struct TuneListTest : LoggedEnv {
  TuneParamList *list = nullptr;
  void TearDown() override {
    // The list is released before the base class takes down the environment, which the call needs.
    // It receives the address of the pointer and sets it to null.
    tvk::freetuneparams(env, &list);
    LoggedEnv::TearDown();
  }
  // Builds a new list from the settings and descriptions present at this moment, so changes to
  // them must come first. The old list is freed, which makes references obtained from param() and
  // indices into it stale.
  void build() {
    tvk::freetuneparams(env, &list);
    ASSERT_EQ(tvk::buildtuneparams(env, &list), 0);
    // A fatal check inside a helper leaves only the helper. The test that called build() goes on,
    // with the failure recorded.
    ASSERT_NE(list, nullptr);
  }
  // Returns a reference into the list, so a test can also change a weight through it. For an
  // unknown name it records a failure and falls back to entry 0, which keeps the reference valid
  // while the list has an entry.
  TuneParam &param(const char *name) {
    int i = tvk::findtuneparam(list, name);
    EXPECT_GE(i, 0) << name;
    return list->params[i < 0 ? 0 : i];
  }
  // The chance that a random move picks this parameter. The name must be in the list, since an
  // index of -1 lies outside probs. The number is current only after a call that computes
  // probabilities, such as tuneprobabilities, fixusertuneparams or adapttuneparams.
  double prob(const char *name) { return list->probs[tvk::findtuneparam(list, name)]; }
  // Copies the candidates so that they compare as a vector. A count of 0 gives an empty vector,
  // which stands for a parameter without a candidate list; the count must not be negative.
  std::vector<double> values(const TuneParam &p) { return std::vector<double>(p.values, p.values + p.nvalues); }
  // These are the shares of the candidates within one parameter. They are separate from
  // list->probs, which chooses between parameters.
  std::vector<double> probs(const TuneParam &p) { return std::vector<double>(p.probs, p.probs + p.nvalues); }
  void setint(const char *name, int v) { ASSERT_EQ(TVKsetintparam(h, name, v), 0) << name; }
};

TEST_F(TuneListTest, PublicRowsClippedToTheParameterRanges) {
  build();
  // The list has the same 41 rows, in the same order, as the printed table: Presolve first and
  // MultiObjPre last.
  ASSERT_EQ(list->count, 41);
  EXPECT_EQ(list->userlist, 0);
  EXPECT_STREQ(list->params[0].name, "Presolve");
  EXPECT_STREQ(list->params[40].name, "MultiObjPre");
  EXPECT_EQ(tvk::findtuneparam(list, "Quad"), -1);
  EXPECT_EQ(tvk::findtuneparam(list, "EndPublic"), -1);
  for (int i = 0; i < list->count; i++) {
    const TuneParam &p = list->params[i];
    const tvk::ParamEntry &pe = env->paramindex->entries[p.entry];
    EXPECT_STREQ(pe.name, p.name);
    EXPECT_EQ(p.type, pe.type) << p.name;
    EXPECT_EQ(p.def, pe.def) << p.name;
    // def is the built-in default, and base is the value a candidate set starts from. They agree
    // here because nothing was set; a parameter set by the user has its own value as base instead.
    EXPECT_EQ(p.base, pe.def) << p.name;
    // A row's range is the overlap of the table's range and the parameter's own, so it can be
    // narrower than the parameter allows but not wider.
    EXPECT_GE(p.lower, pe.min) << p.name;
    EXPECT_LE(p.upper, pe.max) << p.name;
  }
  // The table narrows Method ([-1,6] here) to [-1,2]; the parameter narrows
  // PreDual, whose table row says [-1,1] too.
  EXPECT_EQ(param("Method").upper, 2);
  EXPECT_EQ(param("PreDual").upper, 1);
  EXPECT_EQ(param("PreMIQCPForm").lowclass, tvk::TUNE_MIQCP);
  EXPECT_EQ(param("PreQLinearize").lowclass, tvk::TUNE_MIQP);
  EXPECT_EQ(param("Heuristics").type, tvk::PARAM_DBL);
  EXPECT_EQ(param("Presolve").weight, 100);
  // A weight of 0 keeps the row in the list but out of the random draw. The baseline rules can
  // raise it later, as they do for NoRelHeurTime.
  EXPECT_EQ(param("NoRelHeurTime").weight, 0);

  // The fixed candidate lists.
  EXPECT_EQ(values(param("PrePasses")), (std::vector<double>{-1, 1, 2, 3, 5}));
  EXPECT_EQ(values(param("Heuristics")), (std::vector<double>{0, 0.001, 0.05, 0.2, 0.5}));
  for (double q : probs(param("RINS"))) EXPECT_DOUBLE_EQ(q, 0.2);
  EXPECT_EQ(values(param("VarBranch")), (std::vector<double>{-1, 0, 1, 3}));
  // The shares add up to 1 and belong to the values by position, so the third candidate, 1, is
  // drawn twice as often as each of the others.
  EXPECT_EQ(probs(param("VarBranch")), (std::vector<double>{0.2, 0.2, 0.4, 0.2}));
  EXPECT_EQ(probs(param("MIPFocus")), (std::vector<double>{0.2, 0.3, 0.4, 0.1}));
  EXPECT_EQ(probs(param("DegenMoves")), (std::vector<double>{0.3, 0.5, 0.1, 0.1}));
  // No candidate list means that a move draws from the range between lower and upper.
  EXPECT_EQ(param("Cuts").nvalues, 0);
}

TEST_F(TuneListTest, AllRowsWhenInternalTuningIsOn) {
  // The switch has to be on before build(), because it decides which rows are taken into the list.
  setint("TORV_PAR_TUNEALLPARAMS", 1);
  build();
  // Every row of the table names a parameter this build has.
  EXPECT_EQ(list->count, 41 + 112);
  EXPECT_EQ(tvk::findtuneparam(list, "EndPublic"), -1);
  EXPECT_EQ(tvk::findtuneparam(list, "End"), -1);
  // The internal rows follow the 41 public ones, so they occupy indices 41 to 152. The markers
  // between and behind them take no index.
  EXPECT_STREQ(list->params[41].name, "Quad");
  EXPECT_STREQ(list->params[152].name, "TORV_PAR_PRESYMMPASSES");
  // NLPHeur: the table's default 1 is not used, the range [0,1] is.
  EXPECT_EQ(param("NLPHeur").def, env->paramindex->entries[param("NLPHeur").entry].def);
  EXPECT_EQ(param("NLPHeur").lower, 0);
  EXPECT_EQ(param("TORV_PAR_PRESYMMPASSES").lower, -2);
  EXPECT_EQ(param("TORV_PAR_FORCESOCP").lowclass, tvk::TUNE_LPONLY);
  EXPECT_EQ(param("TORV_PAR_MIPLIM").type, tvk::PARAM_DBL);
  EXPECT_EQ(values(param("CutPasses")), (std::vector<double>{-1, 1, 3, 5, 10}));
}

TEST_F(TuneListTest, UserDescriptionsReplaceTheTable) {
  // The weights are relative: 1, 0 and 3 add up to 4 and become the shares 0.25, 0 and 0.75
  // checked below.
  double v[3] = {0, 1, 7}, w[3] = {1, 0, 3};
  ASSERT_EQ(tvk::addusertuneparam(env, "Cuts", 3, v, w, -5, 1, 4), 0);
  // The overlap of [5,9] with the parameter's own [-1,2] is empty. Registration accepts this, and
  // only the build drops the entry with a line in the log.
  ASSERT_EQ(tvk::addusertuneparam(env, "Presolve", 0, nullptr, nullptr, 5, 9, 1), 0);  // outside [-1,2]
  ASSERT_EQ(tvk::addusertuneparam(env, "PrePasses", 0, nullptr, nullptr, -1e100, 1e100, 2), 0);
  ASSERT_EQ(tvk::addusertuneparam(env, "MIPGap", 0, nullptr, nullptr, 0.5, 0.5, 2), 0);  // empty
  build();
  EXPECT_EQ(list->userlist, 1);
  // As soon as one description is registered, the table's rows are no longer used. Of the four
  // registered parameters two are dropped, and the remaining ones keep the order of registration.
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(log(),
            "Ignore parameter Presolve for tuning with parameter range [5,9]\n"
            "Ignore parameter MIPGap for tuning with parameter range [0.5,0.5]\n");

  const TuneParam &c = list->params[0];
  EXPECT_STREQ(c.name, "Cuts");
  // Class 0 takes the place of the table's class. The table offers Cuts from MILP on, while a
  // user's entry is not held back by the class of the model.
  EXPECT_EQ(c.lowclass, 0);
  EXPECT_EQ(c.lower, -1);  // the parameter's own minimum
  EXPECT_EQ(c.upper, 1);   // the user's maximum
  EXPECT_EQ(c.weight, 4);
  EXPECT_EQ(c.base, -1);
  // Clamping 7 to the maximum 1 makes it equal to the second candidate. The duplicate is not
  // merged and keeps its own share, so the two entries with value 1 have the shares 0 and 0.75.
  EXPECT_EQ(values(c), (std::vector<double>{0, 1, 1}));  // 7 clamped
  EXPECT_EQ(probs(c), (std::vector<double>{0.25, 0, 0.75}));

  // No fixed list: PrePasses draws from its whole range.
  const TuneParam &pp = list->params[1];
  EXPECT_STREQ(pp.name, "PrePasses");
  // The five candidates the table has for PrePasses are not taken over for a user's entry without
  // values.
  EXPECT_EQ(pp.nvalues, 0);
  EXPECT_EQ(pp.upper, env->paramindex->entries[pp.entry].max);
}

// An implication says that once parameter a has the trigger value, parameter b is tied to the
// implied value, so trying others for b would gain nothing. Its two ends are stored as indices
// into the list.
TEST_F(TuneListTest, ImplicationsInTableOrder) {
  build();
  ASSERT_EQ(tvk::buildimplications(env, list), 0);
  ASSERT_EQ(list->numimplications, 22);
  // Writes implication k as "a=trigger>b=implied", so one string compares both ends and both
  // values. The casts to int lose nothing for the entries tested, whose values are whole numbers.
  auto at = [&](int k) {
    const tvk::TuneImplication &m = list->implications[k];
    return std::string(list->params[m.a].name) + "=" + std::to_string(int(m.trigger)) + ">" +
           list->params[m.b].name + "=" + std::to_string(int(m.implied));
  };
  EXPECT_EQ(at(0), "Method=2>NormAdjust=-1");
  EXPECT_EQ(at(1), "Method=0>NormAdjust=-1");
  EXPECT_EQ(at(2), "Method=2>SimplexPricing=-1");
  EXPECT_EQ(at(3), "Cuts=0>CutPasses=-1");
  EXPECT_EQ(at(10), "Cuts=0>LiftProjectCuts=-1");
  // The implied value need not be the automatic -1: without presolve, Aggregate is tied to 1.
  EXPECT_EQ(at(13), "Presolve=0>Aggregate=1");
  EXPECT_EQ(at(17), "Heuristics=0>MinRelNodes=-1");
  EXPECT_EQ(at(21), "Aggregate=0>AggFill=-1");

  // A list without one end of an implication leaves it out.
  tvk::freetuneparams(env, &list);
  double v[1] = {0};
  ASSERT_EQ(tvk::addusertuneparam(env, "Method", 1, v, nullptr, -1, 2, 1), 0);
  ASSERT_EQ(tvk::addusertuneparam(env, "SimplexPricing", 0, nullptr, nullptr, -1, 3, 1), 0);
  build();
  ASSERT_EQ(tvk::buildimplications(env, list), 0);
  // NormAdjust is not in this list, so its two Method implications drop out. The remaining one has
  // trigger 2 although the only candidate for Method is 0: what counts is that both parameters are
  // listed, not which values can be drawn.
  ASSERT_EQ(list->numimplications, 1);
  EXPECT_EQ(at(0), "Method=2>SimplexPricing=-1");
}

TEST_F(TuneListTest, UserSettingsAreFixedWithWhatTheyImply) {
  // The settings must be made before build() and the implications built before fixusertuneparams,
  // which follows them from each parameter the user has set.
  setint("Presolve", 0);  // implies six presolve settings
  setint("Cuts", 2);      // implies nothing
  ASSERT_EQ(TVKsetdblparam(h, "Heuristics", 0), 0);
  build();
  ASSERT_EQ(tvk::buildimplications(env, list), 0);
  ASSERT_EQ(tvk::fixusertuneparams(env, list, 0, tvk::TUNE_MILP), 0);
  // The 13 names are Presolve with the six settings it implies, Cuts alone, and Heuristics with
  // the four settings that Heuristics 0 implies.
  for (const char *n : {"Presolve", "PrePasses", "AggFill", "Aggregate", "PreDepRow", "PreDual", "PreSparsify", "Cuts",
                        "Heuristics", "MinRelNodes", "PumpPasses", "ZeroObjNodes", "RINS"}) {
    // Weight -1 marks a fixed entry and differs from 0: the baseline rules may raise an entry of
    // weight 0 but leave a fixed one alone. Neither is drawn.
    EXPECT_EQ(param(n).weight, -1) << n;
    EXPECT_EQ(prob(n), 0) << n;
  }
  EXPECT_EQ(param("Presolve").base, 0);
  EXPECT_EQ(param("Cuts").base, 2);
  EXPECT_EQ(param("CutPasses").weight, 50);  // Cuts 2 triggers nothing
  EXPECT_EQ(param("Method").weight, 60);
  EXPECT_EQ(param("MultiObjMethod").weight, 0);  // a single objective
  EXPECT_EQ(param("MultiObjPre").weight, 0);

  // Every candidate starts from the base values, so the user's values hold.
  tvk::ParamSet *s = nullptr;
  // The set's values stand in the order of the list, so an index from findtuneparam selects the
  // right one.
  ASSERT_EQ(tvk::newparamset(env, &s, list, 0), 0);
  EXPECT_EQ(s->values[tvk::findtuneparam(list, "Presolve")], 0);
  EXPECT_EQ(s->values[tvk::findtuneparam(list, "Cuts")], 2);
  EXPECT_EQ(s->values[tvk::findtuneparam(list, "Heuristics")], 0);
  // The set was created from the current list, so it goes before build() replaces that list.
  tvk::freeparamset(env, &s);

  // Fixing changes the weights in place. A fresh list is needed to see that with the flag for
  // several objectives, now 1, the MultiObj entries keep their weight.
  build();
  ASSERT_EQ(tvk::buildimplications(env, list), 0);
  ASSERT_EQ(tvk::fixusertuneparams(env, list, 1, tvk::TUNE_MILP), 0);
  EXPECT_EQ(param("MultiObjMethod").weight, 100);
  EXPECT_GT(prob("MultiObjPre"), 0);
}

// An entry that applies to the model class gets its weight divided by the sum of the weights of
// all such entries; the others get 0. Changing the class moves entries in and out of that sum.
TEST_F(TuneListTest, ProbabilitiesFollowTheModelClass) {
  setint("TORV_PAR_TUNEALLPARAMS", 1);
  build();
  // Each column stands for sample parameters of one group and says whether they can be drawn for
  // the class. The group lponly holds for LP alone, while the group qp holds for every class
  // except LP.
  struct Case {
    int tuneclass;
    bool milp, miqp, miqcp, lponly, qp;
  } cases[] = {
      {tvk::TUNE_LP, false, false, false, true, false},   {tvk::TUNE_QP, false, false, false, false, true},
      {tvk::TUNE_QCP, false, false, false, false, true},  {tvk::TUNE_MILP, true, false, false, false, true},
      {tvk::TUNE_MIQP, true, true, false, false, true},   {tvk::TUNE_MIQCP, true, true, true, false, true},
  };
  for (const Case &c : cases) {
    // The same list is used for one class after another. The probabilities are computed anew from
    // the weights, so the order of the cases does not matter.
    tvk::tuneprobabilities(list, c.tuneclass);
    double sum = 0;
    for (int i = 0; i < list->count; i++) sum += list->probs[i];
    EXPECT_NEAR(sum, 1, 1e-12) << c.tuneclass;
    EXPECT_EQ(prob("Cuts") > 0, c.milp) << c.tuneclass;
    EXPECT_EQ(prob("PreQLinearize") > 0, c.miqp) << c.tuneclass;
    EXPECT_EQ(prob("PreMIQCPForm") > 0, c.miqcp) << c.tuneclass;
    EXPECT_EQ(prob("TORV_PAR_QCAGG") > 0, c.miqcp) << c.tuneclass;
    EXPECT_EQ(prob("TORV_PAR_FORCESOCP") > 0, c.lponly) << c.tuneclass;
    EXPECT_EQ(prob("NLPHeur") > 0, c.qp) << c.tuneclass;
    // Both entries apply to every class here and are divided by the same sum, so the ratio of
    // their weights, 100 to 60, survives whatever else is in the list.
    EXPECT_DOUBLE_EQ(prob("Presolve") / prob("Method"), 100.0 / 60.0) << c.tuneclass;
    EXPECT_EQ(prob("ObjScale"), 0) << c.tuneclass;  // weight 0
  }

  // The public rows: for LP the fourteen rows of class LP with a weight,
  // for MIQCP all but the two of weight 0.
  setint("TORV_PAR_TUNEALLPARAMS", 0);
  build();
  tvk::tuneprobabilities(list, tvk::TUNE_LP);
  // tunable counts the entries that can be drawn, not the length of the list, which stays 41. For
  // MIQCP it is 41 - 2 = 39.
  EXPECT_EQ(list->tunable, 14);
  tvk::tuneprobabilities(list, tvk::TUNE_MIQCP);
  EXPECT_EQ(list->tunable, 39);
}

TEST_F(TuneListTest, RandomMovesOverARange) {
  // Three entries come from the user, and Symmetry alone has a weight. Its range [-1,2] holds four
  // whole numbers, which the draws below must all reach.
  ASSERT_EQ(tvk::addusertuneparam(env, "Symmetry", 0, nullptr, nullptr, -1, 2, 1), 0);
  ASSERT_EQ(tvk::addusertuneparam(env, "Heuristics", 0, nullptr, nullptr, 0, 1, 0), 0);
  ASSERT_EQ(tvk::addusertuneparam(env, "CutPasses", 0, nullptr, nullptr, -1e100, 1e100, 0), 0);
  build();
  tvk::tuneprobabilities(list, tvk::TUNE_LP);
  ASSERT_EQ(list->tunable, 1);
  // The fixed seed makes the sequence of draws the same in each run of the test.
  tvk::RandState rand{7};
  std::map<double, int> seen;
  for (int k = 0; k < 400; k++) {
    // The start value -2 is neither an index nor the -1 that reports an empty draw, so it shows
    // whether the function wrote a result.
    int e = -2;
    double v = 0;
    tvk::randomtunemove(list, &rand, &e, &v);
    ASSERT_EQ(e, 0);  // the only entry with a weight
    seen[v]++;
  }
  // Four different values, together with the four found below, mean that nothing outside the range
  // and nothing between whole numbers was drawn.
  EXPECT_EQ(seen.size(), 4u);
  for (double v : {-1.0, 0.0, 1.0, 2.0}) EXPECT_GT(seen[v], 0) << v;

  // A double range draws two-decimal values inside it; the widest integer
  // range still gives values inside it.
  list->params[0].weight = 0;
  for (int pick : {1, 2}) {
    // The comparison gives weight 1 to the picked entry and 0 to the others. Entry 1 is Heuristics
    // with a double range, entry 2 is CutPasses with whole numbers up to 2e9.
    for (int i = 0; i < list->count; i++) list->params[i].weight = i == pick;
    // A weight changed by hand has no effect on the draw until the probabilities are computed
    // again.
    tvk::tuneprobabilities(list, tvk::TUNE_LP);
    const TuneParam &p = list->params[pick];
    for (int k = 0; k < 200; k++) {
      int e;
      double v;
      tvk::randomtunemove(list, &rand, &e, &v);
      ASSERT_EQ(e, pick);
      EXPECT_GE(v, p.lower);
      EXPECT_LE(v, p.upper);
      // A value such as 0.37 is not exact in binary, so 100 times it may miss 37 by a rounding
      // error; hence the tolerance. Whole numbers pass in any case.
      EXPECT_NEAR(v * 100, std::round(v * 100), 1e-6) << v;
    }
  }

  // Nothing to draw from.
  for (int i = 0; i < list->count; i++) list->params[i].weight = 0;
  tvk::tuneprobabilities(list, tvk::TUNE_LP);
  // Starting at 0, a valid index, makes sure that the -1 below is written by the call. The value v
  // is not read, as there is no move.
  int e = 0;
  double v;
  tvk::randomtunemove(list, &rand, &e, &v);
  EXPECT_EQ(e, -1);
}

TEST_F(TuneListTest, RandomMovesFollowTheCandidateWeights) {
  build();
  // With all other weights at 0, the two parameters share the draw 50 to 100, so VarBranch should
  // get one third of the moves and MIPFocus two thirds.
  for (int i = 0; i < list->count; i++)
    if (std::string(list->params[i].name) != "VarBranch" && std::string(list->params[i].name) != "MIPFocus")
      list->params[i].weight = 0;
  tvk::tuneprobabilities(list, tvk::TUNE_MILP);  // VarBranch 50, MIPFocus 100
  int vb = tvk::findtuneparam(list, "VarBranch"), mf = tvk::findtuneparam(list, "MIPFocus");
  tvk::RandState rand{2024};
  const int draws = 30000;
  std::map<double, int> vbvalues, mfvalues;
  int vbcount = 0;
  for (int k = 0; k < draws; k++) {
    int e;
    double v;
    tvk::randomtunemove(list, &rand, &e, &v);
    ASSERT_TRUE(e == vb || e == mf) << e;
    if (e == vb) {
      vbcount++;
      vbvalues[v]++;
    } else {
      mfvalues[v]++;
    }
  }
  // Each share within five standard deviations of its probability.
  auto near = [](int hits, int n, double p) {
    double sd = std::sqrt(p * (1 - p) / n);
    EXPECT_NEAR(double(hits) / n, p, 5 * sd) << p;
  };
  near(vbcount, draws, 1.0 / 3);
  const double vbv[] = {-1, 0, 1, 3}, vbw[] = {0.2, 0.2, 0.4, 0.2};
  // The shares of the candidates hold within one parameter, so they are measured against vbcount
  // and not against all draws. MIPFocus below uses the remaining draws in the same way.
  for (int k = 0; k < 4; k++) near(vbvalues[vbv[k]], vbcount, vbw[k]);
  const double mfw[] = {0.2, 0.3, 0.4, 0.1};
  // The candidates of MIPFocus are 0 to 3, so the index k itself is the key of the map.
  for (int k = 0; k < 4; k++) near(mfvalues[k], draws - vbcount, mfw[k]);
  // A candidate never drawn would already have failed above with a share of 0. A size of 4 adds
  // that no other value turned up.
  EXPECT_EQ(vbvalues.size(), 4u);
  EXPECT_EQ(mfvalues.size(), 4u);
}

TEST_F(TuneListTest, CandidateValuesAndTheirWeights) {
  build();
  TuneParam &p = param("Symmetry");  // range [-1, 2]
  // With the range [-1,2], -5 becomes -1, 9 becomes 2 and 1 stays, whichever weights go with them.
  const double vals[] = {-5, 1, 9};
  // In mixed, -1 counts as 0, which leaves a sum of 2 and the shares 0, 1, 0. In zero there is no
  // sum to divide by, so the candidates share equally, as they do without weights.
  const double zero[] = {0, 0, 0}, mixed[] = {-1, 2, 0}, plain[] = {1, 1, 2}, unnormal[] = {0.5, 0.5, 0.5};
  struct Case {
    const char *what;
    const double *weights;
    std::vector<double> probs;
  } cases[] = {
      {"none", nullptr, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"all zero", zero, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"negative counts as zero", mixed, {0, 1, 0}},
      {"relative", plain, {0.25, 0.25, 0.5}},
      {"scaled to one", unnormal, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
  };
  for (const Case &c : cases) {
    // Each call replaces the candidates the entry had before, so the cases can share one entry.
    ASSERT_EQ(tvk::settunevalues(env, &p, 3, vals, c.weights), 0) << c.what;
    EXPECT_EQ(values(p), (std::vector<double>{-1, 1, 2})) << c.what;  // clamped into the range
    for (int k = 0; k < 3; k++) EXPECT_NEAR(p.probs[k], c.probs[k], 1e-12) << c.what << " " << k;
  }
  // A count of 0 or -1 drops both arrays although vals is not null. nvalues keeps the number
  // passed, so the two cases remain distinguishable afterwards.
  ASSERT_EQ(tvk::settunevalues(env, &p, 0, vals, nullptr), 0);
  EXPECT_EQ(p.nvalues, 0);
  EXPECT_EQ(p.values, nullptr);
  ASSERT_EQ(tvk::settunevalues(env, &p, -1, vals, nullptr), 0);
  EXPECT_EQ(p.nvalues, -1);
  EXPECT_EQ(p.probs, nullptr);

  // By name: any case, and nothing for a name the list lacks.
  ASSERT_EQ(tvk::settunevaluesbyname(env, list, "sYMMETRY", 1, vals + 1, nullptr), 0);
  EXPECT_EQ(values(p), (std::vector<double>{1}));
  // A name missing from the list returns 0 and not an error, so a caller may name parameters that
  // a given list does not contain.
  EXPECT_EQ(tvk::settunevaluesbyname(env, list, "Quad", 1, vals, nullptr), 0);
  // The whole name has to match; the beginning of a name finds nothing.
  EXPECT_EQ(tvk::findtuneparam(list, "Symmetr"), -1);
}

TEST_F(TuneListTest, BaseSettingsAddWhatTheListLacks) {
  setint("Threads", 3);  // set by the user here: not added
  build();
  // A second environment plays the part of the base settings. What is set in it differs from what
  // the user set in the environment being tuned, and the two are compared.
  TVKenv *sh = nullptr;
  ASSERT_EQ(TVKemptyenv(&sh), 0);
  tvk::Env *settings = reinterpret_cast<tvk::Env *>(sh);
  ASSERT_EQ(TVKsetintparam(sh, "Threads", 2), 0);
  ASSERT_EQ(TVKsetintparam(sh, "Cuts", 2), 0);      // already listed
  ASSERT_EQ(TVKsetintparam(sh, "Seed", 5), 0);      // never tuned
  ASSERT_EQ(TVKsetdblparam(sh, "MIPGap", 0.01), 0);
  ASSERT_EQ(TVKsetintparam(sh, "BarOrder", 1), 0);
  ASSERT_EQ(TVKsetintparam(sh, "NodeMethod", -1), 0);  // the default
  ASSERT_EQ(tvk::addbasesettingparams(env, list, settings), 0);
  // Two of the six settings are added to the 41 rows, MIPGap and BarOrder. Each of the others is
  // left out for a different reason: set by the user, already listed, not tunable, or equal to the
  // default.
  ASSERT_EQ(list->count, 43);
  // Adding entries can enlarge the array, so a reference taken from param() beforehand should not
  // be used afterwards.
  EXPECT_LE(list->count, list->capacity);
  for (int i = 41; i < 43; i++) {
    const TuneParam &p = list->params[i];
    const tvk::ParamEntry &pe = env->paramindex->entries[p.entry];
    // With weight 0 the added entries are never drawn at random. Their range is the parameter's
    // full range because no table row narrows it.
    EXPECT_EQ(p.weight, 0) << p.name;
    EXPECT_EQ(p.lowclass, 0) << p.name;
    EXPECT_EQ(p.lower, pe.min) << p.name;
    EXPECT_EQ(p.upper, pe.max) << p.name;
  }
  EXPECT_GE(tvk::findtuneparam(list, "MIPGap"), 41);
  EXPECT_GE(tvk::findtuneparam(list, "BarOrder"), 41);
  // A second time there is nothing left to add.
  ASSERT_EQ(tvk::addbasesettingparams(env, list, settings), 0);
  EXPECT_EQ(list->count, 43);
  TVKfreeenv(sh);
}

// ---- The baseline rules ------------------------------------------------------

struct Baseline : TuneListTest {
  std::vector<tvk::RunOutcome> outs;
  std::vector<tvk::RunDetail> dets;
  // Two unremarkable runs: nothing but the time rule applies.
  void SetUp() override {
    // The base class must come first, since build() inside reset() needs its environment.
    TuneListTest::SetUp();
    reset();
  }
  // Rebuilding the list undoes the weights and candidates changed by an earlier adapt(), and the
  // runs return to values that trigger nothing.
  void reset() {
    build();
    outs.assign(2, tvk::RunOutcome{0, TVK_OPTIMAL, 10, 0, 0, 0});
    dets.assign(2, tvk::RunDetail{});
    for (auto &d : dets) {
      // Each number keeps clear of its rule: a mean of 100 nodes is not below 10, a first solution
      // at node 1000 is not below 300, and a search counter of 10 is neither small nor above 20.
      d.nodecount = 100;
      d.firstsolnode = 1000;
      d.searchcounter = 10;
    }
  }
  // The function takes arrays of pointers, so the helper collects the addresses of the runs. They
  // stay valid during the call because outs and dets are not resized.
  int adapt(int numericfails = 0, int tuneclass = tvk::TUNE_MILP) {
    std::vector<tvk::RunOutcome *> o;
    std::vector<tvk::RunDetail *> d;
    for (auto &x : outs) o.push_back(&x);
    for (auto &x : dets) d.push_back(&x);
    return tvk::adapttuneparams(env, list, int(outs.size()), o.data(), d.data(), numericfails, tuneclass);
  }
};

TEST_F(Baseline, QuietRunsOnlyOfferTimeWithoutRelaxation) {
  // Run times of 10 and 0 give a mean of 5. The candidates for NoRelHeurTime are 0, a quarter, a
  // half and nine tenths of it, before rounding.
  outs[1].runtime = 0;  // mean 5
  ASSERT_EQ(adapt(), 0);
  // Without symmetry found and without time spent on it, the entry leaves the draw, although the
  // table gives it a weight.
  EXPECT_EQ(param("Symmetry").weight, 0);
  EXPECT_EQ(param("MinRelNodes").weight, 10);
  EXPECT_EQ(param("Method").weight, 60);
  EXPECT_EQ(param("MIPFocus").weight, 100);
  EXPECT_EQ(param("Cuts").weight, 80);
  EXPECT_EQ(values(param("Heuristics")).size(), 5u);
  EXPECT_EQ(probs(param("CutPasses")), (std::vector<double>(5, 0.2)));
  EXPECT_EQ(param("NoRelHeurTime").weight, 80);
  // 0, 1.25, 2.5 and 4.5 rounded half away from zero.
  EXPECT_EQ(values(param("NoRelHeurTime")), (std::vector<double>{0, 1, 3, 5}));
  EXPECT_GT(prob("NoRelHeurTime"), 0);
  EXPECT_EQ(prob("Symmetry"), 0);
}

TEST_F(Baseline, EachRuleOnItsTrigger) {
  struct Case {
    // The lambdas capture nothing, so they convert to plain function pointers and receive the
    // fixture as an argument.
    const char *what;
    void (*change)(Baseline &);
    void (*check)(Baseline &);
  } cases[] = {
      {"symmetry found", [](Baseline &b) { b.dets[1].symmetry = 3; },
       [](Baseline &b) {
         EXPECT_EQ(b.values(b.param("Symmetry")), (std::vector<double>{-1, 2}));
         EXPECT_EQ(b.param("Symmetry").weight, 110);
       }},
      {"symmetry time above one percent", [](Baseline &b) { b.dets[0].phases[19] = 0.5, b.dets[1].phases[19] = 2; },
       [](Baseline &b) {
         // Phase entry 19 is a percentage: 0.5 and 2 average 1.25, above one percent, and the
         // single candidate becomes 0. The next case averages exactly 1, which is not above the
         // limit.
         EXPECT_EQ(b.values(b.param("Symmetry")), (std::vector<double>{0}));
         EXPECT_EQ(b.param("Symmetry").weight, 110);
       }},
      {"symmetry time one percent", [](Baseline &b) { b.dets[0].phases[19] = 1, b.dets[1].phases[19] = 1; },
       [](Baseline &b) { EXPECT_EQ(b.param("Symmetry").weight, 0); }},
      {"early first solution", [](Baseline &b) { b.dets[0].firstsolnode = 0, b.dets[1].firstsolnode = 599; },
       [](Baseline &b) {
         for (const char *n : {"MinRelNodes", "PumpPasses", "ZeroObjNodes"}) EXPECT_EQ(b.param(n).weight, 0) << n;
         EXPECT_EQ(b.param("RINS").weight, 50);
       }},
      {"first solution at 300", [](Baseline &b) { b.dets[0].firstsolnode = 0, b.dets[1].firstsolnode = 600; },
       [](Baseline &b) { EXPECT_EQ(b.param("MinRelNodes").weight, 10); }},
      {"few nodes", [](Baseline &b) { b.dets[0].nodecount = 0, b.dets[1].nodecount = 19; },
       [](Baseline &b) {
         EXPECT_EQ(b.param("Method").weight, 300);
         EXPECT_EQ(b.param("NormAdjust").weight, 100);
         EXPECT_EQ(b.values(b.param("CutPasses")), (std::vector<double>{-1, 1, 3, 5, 10}));
         // The values stay the same and only their shares move: half of the draws now go to the
         // second candidate, 1.
         EXPECT_EQ(b.probs(b.param("CutPasses")), (std::vector<double>{0.2, 0.5, 0.1, 0.1, 0.1}));
       }},
      {"ten nodes", [](Baseline &b) { b.dets[0].nodecount = 0, b.dets[1].nodecount = 20; },
       [](Baseline &b) { EXPECT_EQ(b.param("Method").weight, 60); }},
      {"search counter 2", [](Baseline &b) { b.dets[0].searchcounter = 1, b.dets[1].searchcounter = 3; },
       [](Baseline &b) { EXPECT_EQ(b.param("MIPFocus").weight, 200); }},
      {"search counter 20", [](Baseline &b) { b.dets[0].searchcounter = 20, b.dets[1].searchcounter = 20; },
       [](Baseline &b) { EXPECT_EQ(b.param("MIPFocus").weight, 100); }},
      {"search counter 21", [](Baseline &b) { b.dets[0].searchcounter = 21, b.dets[1].searchcounter = 21; },
       [](Baseline &b) { EXPECT_EQ(b.param("MIPFocus").weight, 200); }},
      {"all infeasible", [](Baseline &b) { b.outs[0].status = b.outs[1].status = TVK_INFEASIBLE; },
       [](Baseline &b) {
         for (const char *n : {"MinRelNodes", "PumpPasses", "ZeroObjNodes"}) EXPECT_EQ(b.param(n).weight, 0) << n;
         for (const char *n : {"Heuristics", "RINS"}) {
           // The rule needs every run to be infeasible. Then 0 is the only candidate left for both
           // settings; with one infeasible run, as in the next case, the lists and weights stay.
           EXPECT_EQ(b.values(b.param(n)), (std::vector<double>{0})) << n;
           EXPECT_EQ(b.param(n).weight, 100) << n;
         }
       }},
      {"one infeasible", [](Baseline &b) { b.outs[0].status = TVK_INFEASIBLE; },
       [](Baseline &b) {
         EXPECT_EQ(b.param("RINS").weight, 50);
         EXPECT_EQ(b.values(b.param("Heuristics")).size(), 5u);
       }},
  };
  for (const Case &c : cases) {
    // The checks sit in shared lambdas, so a failure names the case only through this trace.
    SCOPED_TRACE(c.what);
    reset();
    c.change(*this);
    ASSERT_EQ(adapt(), 0);
    c.check(*this);
  }
}

TEST_F(Baseline, NumericTroubleRaisesTheNumericSettings) {
  // One numeric failure is enough, even though both runs were optimal.
  ASSERT_EQ(adapt(1), 0);
  for (const char *n : {"Cuts", "Aggregate", "AggFill"}) EXPECT_EQ(param(n).weight, 200) << n;
  for (const char *n : {"NumericFocus", "ScaleFlag"}) EXPECT_EQ(param(n).weight, 300) << n;
  EXPECT_EQ(param("IntegralityFocus").weight, 100);
}

TEST_F(Baseline, FixedEntriesUserListsAndContinuousModelsStayAsTheyAre) {
  setint("Symmetry", 2);
  build();
  ASSERT_EQ(tvk::fixusertuneparams(env, list, 0, tvk::TUNE_MILP), 0);
  // This would raise Symmetry to 110 if the entry were not fixed. The numeric failure passed below
  // still raises Cuts, so the rules did run.
  dets[0].symmetry = 1;
  ASSERT_EQ(adapt(1), 0);
  EXPECT_EQ(param("Symmetry").weight, -1);
  EXPECT_EQ(prob("Symmetry"), 0);
  EXPECT_EQ(param("Cuts").weight, 200);

  build();
  // For a continuous model no rule applies. Even the time rule, which applies to quiet MILP runs,
  // leaves NoRelHeurTime at 0.
  ASSERT_EQ(adapt(1, tvk::TUNE_QCP), 0);
  EXPECT_EQ(param("Cuts").weight, 80);
  EXPECT_EQ(param("NoRelHeurTime").weight, 0);

  ASSERT_EQ(tvk::addusertuneparam(env, "Cuts", 0, nullptr, nullptr, -1, 3, 5), 0);
  build();
  ASSERT_EQ(adapt(1), 0);
  // Numeric trouble would raise Cuts to 200 in a list from the table. In a user's list the
  // registered weight 5 stands.
  EXPECT_EQ(param("Cuts").weight, 5);
}

// ---- Memory shortage ----------------------------------------------------------

TEST(TuneListMemory, EveryFailedBuildFreesWhatItTook) {
  for (int path = 0; path < 2; path++) {
    SCOPED_TRACE(path ? "user list" : "table");
    bool built = false;
    // Each round allows one more allocation than the last, so every allocation of the build gets
    // its turn to be the first that fails. The loop ends with the first build that succeeds.
    for (int grant = 0; !built && grant < 1000; grant++) {
      tvktest::FailEnv fe;
      if (path) {
        double v[2] = {0, 1};
        // The descriptions are registered before the limit is set, so the shortage hits the build
        // and not the preparation.
        ASSERT_EQ(tvk::addusertuneparam(fe.env, "Cuts", 2, v, v, -1, 3, 1), 0);
        ASSERT_EQ(tvk::addusertuneparam(fe.env, "Method", 2, v, nullptr, -1, 3, 1), 0);
      }
      // The count is taken after the registrations, so the comparison at the end of the round
      // covers just what the build took.
      int live = fe.alloc.live;
      fe.alloc.remaining = grant;
      // The pointer starts with a value that is not null, so the null expected after a failure
      // must have been written by the call.
      TuneParamList *list = reinterpret_cast<TuneParamList *>(1);
      int rc = tvk::buildtuneparams(fe.env, &list);
      fe.alloc.remaining = -1;
      if (rc == 0) {
        built = true;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, path ? 2 : 41);
        EXPECT_EQ(tvk::buildimplications(fe.env, list), 0);
        tvk::freetuneparams(fe.env, &list);
        EXPECT_EQ(list, nullptr);
      } else {
        EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << grant;
        EXPECT_EQ(list, nullptr) << grant;
      }
      // The count must return to its start on both paths: after a failure by the build's own
      // release, after success through freetuneparams, which also has to free the implications.
      EXPECT_EQ(fe.alloc.live, live) << grant;
    }
    // Without this check the test would also pass if no build had succeeded within the 1000
    // rounds.
    EXPECT_TRUE(built);
  }
}

TEST(TuneListMemory, ImplicationsAndBaseSettingsReportShortage) {
  tvktest::FailEnv fe, settings;
  TuneParamList *list = nullptr;
  ASSERT_EQ(tvk::buildtuneparams(fe.env, &list), 0);
  // This is the one setting that differs from its default, so exactly one entry can be added and
  // the count goes from 41 to 42.
  ASSERT_EQ(TVKsetintparam(reinterpret_cast<TVKenv *>(settings.env), "BarOrder", 1), 0);
  fe.alloc.remaining = 0;
  EXPECT_EQ(tvk::buildimplications(fe.env, list), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(tvk::addbasesettingparams(fe.env, list, settings.env), TVK_ERROR_OUT_OF_MEMORY);
  // The failed call leaves the list at its old length and usable, which is why the same call can
  // succeed once the limit is lifted.
  EXPECT_EQ(list->count, 41);
  fe.alloc.remaining = -1;
  EXPECT_EQ(tvk::addbasesettingparams(fe.env, list, settings.env), 0);
  EXPECT_EQ(list->count, 42);
  tvk::freetuneparams(fe.env, &list);
}

}  // namespace
