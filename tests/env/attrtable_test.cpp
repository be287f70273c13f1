// The attribute table, the name map and the exported enumeration calls.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "../runtime/failalloc.h"
#include "attrfixture.h"
#include "env/attributes.h"
#include "runtime/misc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Checks the static attribute table first, then the name map built from it, and last the exported
// calls that count and name attributes. The table tests find rows with a plain search by exact
// spelling, so they do not depend on the map. The map tests go through an index, since findattr
// reaches the map only from there. A missing name gives -1 from the search, so its result may be
// used as a subscript only for names known to be in the table.
int rowof(const char *name) {
  for (int i = 0; i < attrinitrows; i++)
    if (std::strcmp(attrinit[i].name, name) == 0) return i;
  return -1;
}

TEST(AttrTable, CountAndClosingRow) {
  EXPECT_EQ(attrinitrows, 218);
  // One row past the counted ones, readable because the table ends with a closing row. Its flags
  // are -1, a value that no counted row uses.
  const AttrRow &end = attrinit[218];
  EXPECT_STREQ(end.name, "End");
  EXPECT_EQ(end.type, ATTR_INT);
  EXPECT_EQ(end.kind, ATTR_MODEL);
  EXPECT_EQ(end.settable, -1);
  EXPECT_EQ(end.result, -1);
}

TEST(AttrTable, PublicOrderAnchors) {
  // Callers pass these row numbers to TVKgetattrname, so the order is part of the interface: a row
  // inserted in the middle would shift all later ones and fail here.
  struct { int row; const char *name; } anchors[] = {
      {0, "NumConstrs"}, {1, "NumVars"},   {12, "ModelName"}, {24, "LB"},
      {56, "ObjN"},      {85, "MaxCoeff"}, {101, "Runtime"},  {104, "X"},
      {124, "ObjVal"},   {140, "MaxVio"},  {180, "FirstSolNode"},
      {213, "TuneResultCount"}, {217, "MaxMemUsed"},
  };
  for (const auto &a : anchors) EXPECT_STREQ(attrinit[a.row].name, a.name) << "row " << a.row;
}

TEST(AttrTable, TypesAndKindsOfRepresentativeRows) {
  // The type fixes how a value is read through an untyped pointer, so similar names need care:
  // NumNZs is an int but DNumNZs a double, and BarIterCount is an int while IterCount and
  // PDHGIterCount are doubles.
  struct { const char *name; int type; int kind; } rows[] = {
      {"VType", ATTR_CHAR, ATTR_VAR},          {"Sense", ATTR_CHAR, ATTR_CONSTR},
      {"QCSense", ATTR_CHAR, ATTR_QCONSTR},    {"ModelName", ATTR_STR, ATTR_MODEL},
      {"ScenNName", ATTR_STR, ATTR_MODEL},     {"VarName", ATTR_STR, ATTR_VAR},
      {"CTag", ATTR_STR, ATTR_CONSTR},         {"QCName", ATTR_STR, ATTR_QCONSTR},
      {"GenConstrName", ATTR_STR, ATTR_GENCONSTR}, {"IISSOS", ATTR_INT, ATTR_SOS},
      {"IISSOSForce", ATTR_INT, ATTR_SOS},     {"QCRHS", ATTR_DBL, ATTR_QCONSTR},
      {"FuncPieceError", ATTR_DBL, ATTR_GENCONSTR}, {"FuncPieces", ATTR_INT, ATTR_GENCONSTR},
      {"BarPi", ATTR_DBL, ATTR_CONSTR},        {"VBasis", ATTR_INT, ATTR_VAR},
      {"NumNZs", ATTR_INT, ATTR_MODEL},        {"DNumNZs", ATTR_DBL, ATTR_MODEL},
      {"ObjPassNStatus", ATTR_INT, ATTR_MODEL}, {"ObjPassNWork", ATTR_DBL, ATTR_MODEL},
      {"ObjN", ATTR_DBL, ATTR_VAR},            {"ScenNRHS", ATTR_DBL, ATTR_CONSTR},
      {"BarIterCount", ATTR_INT, ATTR_MODEL},  {"PDHGIterCount", ATTR_DBL, ATTR_MODEL},
      {"ComplVioIndex", ATTR_INT, ATTR_MODEL}, {"Kappa", ATTR_DBL, ATTR_MODEL},
      {"IterCount", ATTR_DBL, ATTR_MODEL},     {"MaxMemUsed", ATTR_DBL, ATTR_MODEL},
  };
  for (const auto &r : rows) {
    int i = rowof(r.name);
    // Ends the test before a -1 could be used as a subscript.
    ASSERT_GE(i, 0) << r.name;
    EXPECT_EQ(attrinit[i].type, r.type) << r.name;
    EXPECT_EQ(attrinit[i].kind, r.kind) << r.name;
  }
}

// The rows marked settable, by element kind.
const char *const settableRows[] = {
    "ModelSense", "NumStart", "ObjNPriority", "NumObj", "NumScenarios", "ObjCon", "ObjNCon",
    "ObjNWeight", "ObjNRelTol", "ObjNAbsTol", "ModelName", "ObjNName", "ScenNName",
    "VType", "BranchPriority", "VarHintPri", "Partition", "PoolIgnore", "VBasis", "IISLBForce",
    "IISUBForce", "LB", "UB", "Obj", "Start", "PStart", "VarHintVal", "ObjN", "ScenNLB",
    "ScenNUB", "ScenNObj", "VDualNorm", "VTag", "VarName",
    "Sense", "Lazy", "CBasis", "IISConstrForce", "RHS", "DStart", "ScenNRHS", "CDualNorm", "CTag",
    "ConstrName",
    "IISSOSForce",
    "QCSense", "IISQConstrForce", "QCRHS", "QCTag", "QCName",
    "FuncPieces", "FuncNonlinear", "IISGenConstrForce", "FuncPieceError", "FuncPieceLength",
    "FuncPieceRatio", "GenConstrName",
};

TEST(AttrTable, SettableExactlyForRowsWithASetter) {
  std::set<std::string> marked(std::begin(settableRows), std::end(settableRows));
  // A set drops duplicates, so the size also proves that no name is listed twice.
  ASSERT_EQ(marked.size(), 57u);
  for (int i = 0; i < attrinitrows; i++) {
    const AttrRow &r = attrinit[i];
    bool want = marked.count(r.name) > 0;
    EXPECT_EQ(r.settable, want ? 1 : 0) << r.name;
    // The flag and the setter must agree in both directions: no settable row without a function,
    // and no function on a row marked read-only.
    EXPECT_EQ(r.setter != nullptr, want) << r.name;
  }
}

TEST(AttrTable, ResultFlags) {
  const char *result[] = {
      "BarIterCount", "NLBarIterCount", "ConcurrentWinner", "BoundVioIndex", "ComplVioIndex",
      "MaxCoeff", "MinQCRHS", "ObjVal", "ObjBound", "ObjBoundC", "PoolObjBound", "MIPGap",
      "IterCount", "IterCount0", "NodeCount", "OpenNodeCount", "TOpen", "PDHGIterCount",
      "MaxVio", "IntVio", "ComplVioSum", "Kappa", "KappaExact", "N2Kappa", "X", "PoolNX", "Xn",
      "BarX", "RC", "VDualNorm", "VBasis", "IISLB", "IISUB", "SAObjLow", "SAUBUp", "UnbdRay",
      "PreFixVal", "VarPreStat", "CBasis", "IISConstr", "BarPi", "Slack", "Pi", "CDualNorm",
      "SARHSLow", "FarkasDual", "IISSOS", "QCSlack", "QCPi", "IISQConstr", "IISGenConstr",
  };
  const char *plain[] = {
      "NumVars", "SolCount", "FirstSolNode", "Status", "Runtime", "Work", "ObjNVal", "PoolObjVal",
      "PoolNObjVal", "TuneResultCount", "BarStatus", "PoolNMaxVio", "PoolNBoundVioIndex",
      "IISLBForce", "Lazy", "ScenNX", "HasDualNorm", "MemUsed",
  };
  // This flag decides which entries a reset clears. A row wrongly left at 0 would keep its old
  // address after its record is freed.
  for (const char *n : result) EXPECT_EQ(attrinit[rowof(n)].result, 1) << n;
  for (const char *n : plain) EXPECT_EQ(attrinit[rowof(n)].result, 0) << n;
  int count = 0;
  // Adding up the flags counts the rows because each is 0 or 1. The closing row, with -1, lies
  // outside the loop and must stay there. The expected total is 15 + 55 + 18 + 9 + 1 + 3 + 1 =
  // 102.
  for (int i = 0; i < attrinitrows; i++) count += attrinit[i].result;
  // Model: 3 counters and 12 quality indices (int); 16 coefficient statistics,
  // 11 objective and counter values, 25 quality measures and 3 condition
  // numbers (double). Then 4 + 14 per variable, 2 + 7 per constraint, 1 SOS,
  // 1 + 2 quadratic, 1 general.
  EXPECT_EQ(count, (3 + 12) + (16 + 11 + 25 + 3) + (4 + 14) + (2 + 7) + 1 + (1 + 2) + 1);
}

TEST(AttrTable, GettersAndStatisticsFunctions) {
  const char *nogetter[] = {
      "NumConstrs", "NumVars", "NumSOS", "NumQConstrs", "NumGenConstrs", "NumQNZs", "NumQCNZs",
      "NumIntVars", "NumBinVars", "NumPWLObjVars", "ModelName", "VType", "Sense", "QCRHS",
      "QCSense", "QCName", "VarName", "ConstrName", "Runtime", "Work", "RunVTime", "ObjVal",
      "ObjBound", "ObjBoundC", "PoolObjBound", "MIPGap", "IterCount", "IterCount0", "NodeCount",
      "OpenNodeCount", "TOpen", "BarIterCount", "NLBarIterCount", "PDHGIterCount", "TuneResultCount",
  };
  // Rows without a getter that are read through an address bound in the index, either when it is
  // built or after a solve.
  std::set<std::string> none(std::begin(nogetter), std::end(nogetter));
  int coef = 0, quality = 0;
  for (int i = 0; i < attrinitrows; i++) {
    const AttrRow &r = attrinit[i];
    bool stat = r.stat != nullptr;
    if (r.stat == coeffstatsfunc) coef++;
    if (r.stat == qualitystatsfunc) quality++;
    // Each row has one way to its value: a statistics function, a bound address or a getter. A row
    // with a statistics function must therefore have no getter.
    bool want = !stat && none.count(r.name) == 0;
    EXPECT_EQ(r.getter != nullptr, want) << r.name;
  }
  EXPECT_EQ(coef, 16);
  EXPECT_EQ(quality, 25 + 12);
  // The ranges rely on table order. MaxCoeff is row 85 and Runtime row 101, so the 16 coefficient
  // rows fill the space between them.
  for (int i = rowof("MaxCoeff"); i <= rowof("MinQCRHS"); i++) EXPECT_EQ(attrinit[i].stat, coeffstatsfunc);
  for (int i = rowof("MaxVio"); i <= rowof("ComplVioSum"); i++) EXPECT_EQ(attrinit[i].stat, qualitystatsfunc);
  for (int i = rowof("BoundVioIndex"); i <= rowof("ComplVioIndex"); i++)
    EXPECT_EQ(attrinit[i].stat, qualitystatsfunc);
  // These look like quality measures but have no statistics function, so by the rule above they
  // need a getter.
  for (const char *n : {"Kappa", "KappaExact", "N2Kappa", "PoolNMaxVio"}) EXPECT_EQ(attrinit[rowof(n)].stat, nullptr);
}

TEST(AttrTable, NoNamesCollideAfterNormalisation) {
  std::set<std::string> seen;
  char norm[NAME_BUF];
  // Includes the closing row, so no attribute may normalise to the same name as "End".
  for (int i = 0; i <= attrinitrows; i++) {
    normalizename(attrinit[i].name, norm);
    // The second member is false when the name was already present. Lookups ignore case and inner
    // underscores, so two rows that differ only in these could not be told apart.
    EXPECT_TRUE(seen.insert(norm).second) << attrinit[i].name;
  }
}

TEST(AttrTable, PlaceholderSettersReportUnsupported) {
  Env *env = nullptr;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Model m{};
  // The environment is all the placeholders need, because that is where they record the error
  // code.
  m.env = env;
  double v = 0;
  // The shared placeholders of rows whose functions are still to come.
  EXPECT_EQ(unbuiltattrget(&m, 0, 0, -1, nullptr, &v), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(env->errorcode, TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(unbuiltattrset(&m, 0, -1, nullptr, &v), TVK_ERROR_NOT_SUPPORTED);
  for (int r = 0; r < attrinitrows; r++) {
    // Calls only rows that still use the placeholder; a real getter would need more than this bare
    // model. The loop stays correct as rows receive their own functions.
    if (attrinit[r].getter == unbuiltattrget) {
      EXPECT_EQ(attrinit[r].getter(&m, 0, 0, -1, nullptr, &v), TVK_ERROR_NOT_SUPPORTED);
    }
  }
  envrecordfree(&env);
}

using AttrNameMap = AttrModel;

TEST_F(AttrNameMap, CountAndLookupIgnoreCaseAndLaterUnderscores) {
  EXPECT_EQ(env->numattrs, 218);
  ASSERT_EQ(buildattrindex(&model), 0);
  int numvars = rowof("NumVars"), iter = rowof("IterCount");
  // All spellings reduce to the same name, since underscores after the first character are
  // dropped.
  for (const char *n : {"NumVars", "numvars", "Num_Vars", "NUMVARS", "N_u_m_v_a_r_s"})
    EXPECT_EQ(findattr(&model, n), numvars) << n;
  for (const char *n : {"iter_count", "ITERCOUNT", "IterCount"}) EXPECT_EQ(findattr(&model, n), iter) << n;
  // A leading underscore is kept, so this is a different name. "End" is unknown as well, because
  // the closing row is not entered in the map.
  EXPECT_EQ(findattr(&model, "_IterCount"), -1);
  EXPECT_EQ(findattr(&model, "End"), -1);
  EXPECT_EQ(findattr(&model, "NoSuchAttr"), -1);
  EXPECT_EQ(findattr(&model, nullptr), -1);
  EXPECT_EQ(findattr(&model, "MaxMemUsed"), 217);
}

TEST_F(AttrNameMap, LookupNeedsAnIndexWithAMap) {
  EXPECT_EQ(findattr(&model, "NumVars"), -1);  // no index yet
  ASSERT_EQ(buildattrindex(&model), 0);
  // The index only borrows the map, so clearing the pointer loses no memory: the environment still
  // holds it.
  model.attrindex->map = nullptr;
  EXPECT_EQ(findattr(&model, "NumVars"), -1);
  EXPECT_EQ(findattr(nullptr, "NumVars"), -1);
}

TEST_F(AttrNameMap, RebuildingReplacesTheMap) {
  // Kept only to compare addresses. After the rebuild the old map must not be read through it.
  StrMap *before = env->attrmaps[0];
  ASSERT_EQ(buildattrnamemap(env), 0);
  EXPECT_NE(env->attrmaps[0], nullptr);
  EXPECT_NE(env->attrmaps[0], before);
  EXPECT_EQ(env->numattrs, 218);
}

TEST(AttrNameMapMemory, EveryRefusedAllocationLeavesNoMap) {
  int grant = 0;
  // Allows one more allocation each round until the build succeeds, so every allocation in it is
  // refused once. The loop has no fixed limit and ends only with a success.
  for (;; grant++) {
    tvktest::FailEnv fe;
    ASSERT_NE(fe.env, nullptr);
    int live = fe.alloc.live;
    fe.alloc.remaining = grant;
    int rc = buildattrnamemap(fe.env);
    // Lifts the limit before anything else runs, so the checks and the cleanup are not refused
    // memory.
    fe.alloc.remaining = -1;
    if (rc == 0) {
      EXPECT_EQ(fe.env->numattrs, 218);
      break;
    }
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << grant;
    EXPECT_EQ(fe.env->attrmaps[0], nullptr);
    EXPECT_EQ(fe.env->numattrs, 0);
    EXPECT_EQ(fe.alloc.live, live) << "leak after " << grant << " grants";
  }
  // The first success must need more than one allocation; otherwise fewer than two failing rounds
  // would have been tested.
  EXPECT_GT(grant, 1);
}

using AttrApi = AttrModel;

TEST_F(AttrApi, NumberOfAttributes) {
  EXPECT_EQ(TVKgetnumattributes(handle()), 218);
  EXPECT_EQ(TVKgetnumattributes(nullptr), -1);
  model.optimizing = 1;  // the strict check refuses a busy model
  EXPECT_EQ(TVKgetnumattributes(handle()), -1);
  // Inside a callback the busy model is accepted again, so both flags together give the count.
  model.incallback = 1;
  EXPECT_EQ(TVKgetnumattributes(handle()), 218);
  model.optimizing = model.incallback = 0;
  env->state = ENV_CREATED;
  EXPECT_EQ(TVKgetnumattributes(handle()), -1);
  env->state = ENV_STARTED;
  // Each check spoils one field and restores it afterwards, so a refusal has a single cause and
  // TearDown gets a proper model.
  model.tag = 0;
  EXPECT_EQ(TVKgetnumattributes(handle()), -1);
  model.tag = MODEL_TAG;
}

TEST_F(AttrApi, NamesInTableOrder) {
  char *name = nullptr;
  EXPECT_EQ(TVKgetattrname(handle(), 0, &name), 0);
  EXPECT_STREQ(name, "NumConstrs");
  EXPECT_EQ(TVKgetattrname(handle(), 124, &name), 0);
  EXPECT_STREQ(name, "ObjVal");
  EXPECT_EQ(TVKgetattrname(handle(), 217, &name), 0);
  EXPECT_STREQ(name, "MaxMemUsed");
  // Successful calls must leave the model's error message empty.
  EXPECT_STREQ(TVKgetmerrormsg(handle()), "");
}

TEST_F(AttrApi, NameErrors) {
  char *name = const_cast<char *>("stale");
  // 218 is the first number past the end. It would reach the closing row of the table, which must
  // not be handed out as an attribute.
  for (int bad : {218, -1, 1000000}) {
    // Planted again before each call, because a failing call has to overwrite the caller's pointer
    // with null and not leave an old name in it.
    name = const_cast<char *>("stale");
    EXPECT_EQ(TVKgetattrname(handle(), bad, &name), TVK_ERROR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(name, nullptr);
    EXPECT_STRNE(TVKgetmerrormsg(handle()), "");
  }
  EXPECT_EQ(TVKgetattrname(handle(), 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  name = const_cast<char *>("stale");
  // Even without a model the output is cleared, so that must happen before or apart from the model
  // check.
  EXPECT_EQ(TVKgetattrname(nullptr, 0, &name), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(name, nullptr);

  model.optimizing = 1;
  name = const_cast<char *>("stale");
  EXPECT_EQ(TVKgetattrname(handle(), 0, &name), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(name, nullptr);
  model.optimizing = 0;

  env->state = ENV_CREATED;
  // Only the code is checked here; the pointer is already null from the call before.
  EXPECT_EQ(TVKgetattrname(handle(), 0, &name), TVK_ERROR_ENV_NOT_STARTED);
  env->state = ENV_STARTED;

  model.tag = 0x12345678u;
  name = const_cast<char *>("stale");
  // A wrong tag counts as an invalid argument, unlike a null model, which gives the null-argument
  // code.
  EXPECT_EQ(TVKgetattrname(handle(), 0, &name), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(name, nullptr);
  model.tag = MODEL_TAG;
}

}  // namespace
