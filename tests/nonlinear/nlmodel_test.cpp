// Nonlinear-constraint records in a model: read from LP and MPS files,
// written and read back unchanged, queued across updates, renumbered or
// refused when columns are deleted, and indexed by column.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "nonlinear/nlcopy.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlquery.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// What a record says, for comparing records of two models.
struct Said {
  int type;
  char sense;
  int resvar, argvar;
  double param;
  std::vector<double> coefs;
  std::vector<int> ops, parents;
  std::vector<double> data;
  std::string name;
  // Doubles are compared exactly, so a coefficient or exponent that changes at all on its way
  // through a file makes the records unequal.
  bool operator==(const Said &) const = default;
};

// Copies everything out of the record into owned vectors and strings, so the result stays valid
// after the model changes or is freed. A null name becomes an empty string, and a record without a
// polynomial or an expression leaves those vectors empty.
Said said(const NlConstr *r) {
  Said s{r->type, r->sense, r->resvar, r->argvar, r->param, {}, {}, {}, {}, r->name ? r->name : ""};
  if (r->poly) s.coefs.assign(r->poly->coefs, r->poly->coefs + r->poly->ncoefs);
  if (r->expr) {
    s.ops.assign(r->expr->opcode, r->expr->opcode + r->expr->nnodes);
    s.parents.assign(r->expr->parent, r->expr->parent + r->expr->nnodes);
    s.data.assign(r->expr->data, r->expr->data + r->expr->nnodes);
  }
  return s;
}

struct NlModel : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> models;
  std::string dir = ::testing::TempDir();
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    // Models go before the environment they were created in.
    for (TVKmodel *m : models) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  // Registers the model for TearDown, so tests must not free it themselves. On failure it records
  // the error and may return null, which is why callers assert on the result before using it.
  TVKmodel *read(const std::string &path) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, path.c_str(), &m), 0) << TVKgeterrormsg(env);
    if (m) models.push_back(m);
    return m;
  }
  static ProblemData *pd(TVKmodel *m) { return reinterpret_cast<Model *>(m)->pdata; }
  // Sees only records already applied to the model; queued ones do not show until TVKupdatemodel
  // has run.
  static std::vector<Said> records(TVKmodel *m) {
    std::vector<Said> out;
    for (int k = 0; k < pd(m)->numnlconstrs; ++k) out.push_back(said(pd(m)->nlconstrs[k]));
    return out;
  }
  std::string file(const char *name, const std::string &text) {
    std::string path = dir + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller reads it.
    std::ofstream(path) << text;
    return path;
  }
};

// The four constraints become records 0 to 3 in this order: e, p, n, w. Tests refer to them by
// these indexes and to x, y, z as columns 0, 1, 2, so reordering the text changes the expected
// values.
const char *LPTEXT =
    "Minimize\n x + y + z\nSubject To\n c: x + y >= 1\nBounds\n 0 <= x <= 3\n 0 <= y <= 5\n z free\n"
    "General Constraints\n"
    " e: ( FuncNonlinear=-3 ) y = EXP ( x )\n"
    " p: ( FuncNonlinear=-2 ) z = POLY ( 2 x ^ 3 - 1 x + 4 )\n"
    " n: ( FuncNonlinear=-4 ) z = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x , 0 ) ( SIN , 0 , 0 ) "
    "( VARIABLE , y , 2 )\n"
    " w: ( FuncNonlinear=-2 ) y = POW ( x ^ 2.5 )\n"
    "End\n";

TEST_F(NlModel, FilesReadIntoRecordsAndRoundTrip) {
  TVKmodel *m = read(file("nl.lp", LPTEXT));
  ASSERT_NE(m, nullptr);
  std::vector<Said> got = records(m);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].type, FT_EXP);
  EXPECT_EQ(got[0].sense, '<');
  EXPECT_EQ(got[0].resvar, 1);
  EXPECT_EQ(got[0].argvar, 0);
  EXPECT_EQ(got[1].type, FT_POLY);
  // Coefficients run from the highest power down with gaps filled by zero: 2x^3 - x + 4 has no x^2
  // term, hence the 0 in second place.
  EXPECT_EQ(got[1].coefs, (std::vector<double>{2, 0, -1, 4}));
  EXPECT_EQ(got[2].type, NLTYPE_EXPR);
  EXPECT_EQ(got[2].sense, '>');
  // An expression record has no single argument column; its columns sit in the tree, and -1 marks
  // the field as unused.
  EXPECT_EQ(got[2].argvar, -1);
  EXPECT_EQ(got[2].ops, (std::vector<int>{OP_MULTIPLY, OP_VARIABLE, OP_SIN, OP_VARIABLE}));
  // In a VARIABLE node the data entry is a column index: node 1 reads x, column 0, and node 3
  // reads y, column 1.
  EXPECT_EQ(got[2].data[1], 0);
  EXPECT_EQ(got[2].data[3], 1);
  EXPECT_EQ(got[3].type, FT_POW);
  EXPECT_EQ(got[3].param, 2.5);
  EXPECT_EQ(got[3].name, "w");
  for (const char *ext : {"back.lp", "back.mps"}) {
    SCOPED_TRACE(ext);
    std::string path = dir + ext;
    ASSERT_EQ(TVKwrite(m, path.c_str()), 0) << TVKgeterrormsg(env) << " / " << TVKgetmerrormsg(m);
    TVKmodel *again = read(path);
    ASSERT_NE(again, nullptr);
    // Compared with the snapshot taken before any write, so a change made to the model by writing
    // it cannot hide a difference.
    EXPECT_EQ(records(again), got);
  }
  // The names were hidden only while writing.
  EXPECT_STREQ(pd(m)->nlconstrs[0]->name, "e");
}

TEST_F(NlModel, QueuedRecordsKeepTheirOrderAcrossUpdates) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "q", 4, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  Model *model = reinterpret_cast<Model *>(m);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // No records copied: no pending changes are opened.
  EXPECT_EQ(addnlconstrcopies(model, 0, nullptr, nullptr), 0);
  EXPECT_EQ(model->pending == nullptr || model->pending->nlconstrs == nullptr, true);
  NlConstrArgs none;
  ASSERT_EQ(queuenewnlconstr(model, "a", FT_EXP, '=', 1, 0, none), 0);
  ASSERT_EQ(queuenewnlconstr(model, "b", FT_LOG, '=', 2, 0, none), 0);
  // Queueing alone leaves the applied records untouched; the count moves only with the update
  // below.
  EXPECT_EQ(pd(m)->numnlconstrs, 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  NlConstrArgs half;
  half.a = 0.5;
  // The refused record must leave nothing in the queue: the next update is expected to end with
  // exactly three records, with c straight after b.
  EXPECT_EQ(queuenewnlconstr(model, "s", FT_SIGNPOW, '=', 3, 0, half), TVK_ERROR_NOT_SUPPORTED);
  ASSERT_EQ(queuenewnlconstr(model, "c", FT_SIN, '=', 3, 0, none), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(pd(m)->numnlconstrs, 3);
  EXPECT_STREQ(pd(m)->nlconstrs[0]->name, "a");
  EXPECT_STREQ(pd(m)->nlconstrs[1]->name, "b");
  EXPECT_STREQ(pd(m)->nlconstrs[2]->name, "c");
  EXPECT_EQ(nlconstrsize(pd(m)), 6);
}

TEST_F(NlModel, DeletingAColumnRenumbersOrRefusesWithoutChange) {
  TVKmodel *m = read(file("del.lp", LPTEXT));
  ASSERT_NE(m, nullptr);
  std::vector<Said> before = records(m);
  // x is used by every record: deleting it is refused and nothing moves.
  int x = 0;
  // The deletion is only queued here and succeeds; the refusal comes from the update.
  EXPECT_EQ(TVKdelvars(m, 1, &x), 0);
  EXPECT_EQ(TVKupdatemodel(m), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_NE(std::strstr(TVKgeterrormsg(env), "Nonlinear constraint 0 became invalid after removal of variable"),
            nullptr)
      << TVKgeterrormsg(env);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(records(m), before);
  // A column that no record uses: the others move down by one.
  std::string withu = LPTEXT;
  // Replacing zero characters inserts the new section ahead of the constraints. It declares u as a
  // fourth column that no record mentions.
  withu.replace(withu.find("General Constraints"), 0, "Generals\n u\n");
  TVKmodel *m2 = read(file("del2.lp", withu));
  ASSERT_NE(m2, nullptr);
  ASSERT_EQ(TVKgetintattr(m2, "NumVars", &n), 0);
  ASSERT_EQ(n, 4);
  int u = -1;
  // The index is looked up by name, so the expected shift below holds wherever u lands among the
  // columns.
  ASSERT_EQ(TVKgetvarbyname(m2, "u", &u), 0);
  std::vector<Said> want = records(m2);
  for (Said &s : want) {
    // The comparison counts as 0 or 1, so only columns after u move. With u = 1, column 2 would
    // become 1 and column 0 would stay.
    auto shift = [&](int &j) { j -= j > u; };
    shift(s.resvar);
    if (s.argvar >= 0) shift(s.argvar);
    // Only VARIABLE nodes hold a column index in data; other nodes' values must survive the
    // deletion unchanged.
    for (size_t k = 0; k < s.ops.size(); ++k)
      if (s.ops[k] == OP_VARIABLE) s.data[k] -= s.data[k] > u;
  }
  ASSERT_EQ(TVKdelvars(m2, 1, &u), 0);
  ASSERT_EQ(TVKupdatemodel(m2), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(records(m2), want);
}

TEST_F(NlModel, ColumnMapsListEveryUse) {
  TVKmodel *m = read(file("map.lp", LPTEXT));
  ASSERT_NE(m, nullptr);
  ProblemData *p = pd(m);
  Env *e = reinterpret_cast<Model *>(m)->env;
  int32_t *rs, *rl, *as, *al;
  // Yields two start/list pairs, the first by result column and the second by argument column. The
  // caller owns all four arrays and frees them with envfreearray.
  ASSERT_EQ(mapnlconstrcols(e, p->numvars, p->numnlconstrs, p->nlconstrs, &rs, &rl, &as, &al), 0);
  // Column j's records lie from st[j] up to but not including st[j + 1], so the start array needs
  // one entry more than there are columns.
  auto list = [](const int32_t *st, const int32_t *l, int j) { return std::vector<int>(l + st[j], l + st[j + 1]); };
  // Columns x, y, z are 0, 1, 2 in the file's order of first use.
  EXPECT_EQ(list(rs, rl, 1), (std::vector<int>{0, 3}));
  EXPECT_EQ(list(rs, rl, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(list(as, al, 0), (std::vector<int>{0, 1, 2, 3}));
  // y is an argument only inside the expression of n, so this entry shows that trees are searched
  // as well as argvar.
  EXPECT_EQ(list(as, al, 1), (std::vector<int>{2}));
  envfreearray(e, rs);
  envfreearray(e, rl);
  envfreearray(e, as);
  envfreearray(e, al);
  // An expression reading one column twice lists its record twice there.
  NlConstr *rec = nullptr;
  // The tree for column 2 plus itself: a PLUS root with parent -1 and two VARIABLE children, both
  // with data 2.
  const int32_t op[] = {OP_PLUS, OP_VARIABLE, OP_VARIABLE};
  const int32_t parent[] = {-1, 0, 0};
  const double data[] = {0, 2, 2};
  NlConstrArgs args;
  args.n = 3;
  args.opcode = op;
  args.parent = parent;
  args.data = data;
  // This record belongs to no model, so the test has to release it itself with freenlconstr.
  ASSERT_EQ(createnlconstr(e, &rec, nullptr, NLTYPE_EXPR, '=', 0, -1, args), 0);
  ASSERT_EQ(mapnlconstrcols(e, 3, 1, &rec, &rs, &rl, &as, &al), 0);
  EXPECT_EQ(list(as, al, 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(list(rs, rl, 0), (std::vector<int>{0}));
  envfreearray(e, rs);
  envfreearray(e, rl);
  envfreearray(e, as);
  envfreearray(e, al);
  freenlconstr(e, &rec);
}

}  // namespace

namespace {

// A model holding records meets every call that takes a model: each
// answers or refuses with an error code, and copies carry the records.
TEST_F(NlModel, EveryCallOnAModelWithRecordsAnswersOrRefuses) {
  TVKmodel *m = read(file("calls.lp", LPTEXT));
  ASSERT_NE(m, nullptr);
  // Accepts success or a code from 10001 to 10040; any other value counts as a failure.
  auto refusedcleanly = [](int rc) { return rc == 0 || (rc >= 10001 && rc <= 10040); };
  TVKmodel *copy = TVKcopymodel(m);
  ASSERT_NE(copy, nullptr);
  models.push_back(copy);
  EXPECT_EQ(records(copy), records(m));
  for (auto make : {TVKrelaxmodel, TVKfixmodel, TVKpresolvemodel}) {
    TVKmodel *derived = nullptr;
    int rc = make(m, &derived);
    EXPECT_TRUE(refusedcleanly(rc)) << rc;
    // A refused call may leave the pointer null; whatever was produced is handed to TearDown even
    // if the return code was an error.
    if (derived) models.push_back(derived);
  }
  // Only the return code matters here, not whether a solution was found.
  EXPECT_TRUE(refusedcleanly(TVKoptimize(m)));
  for (const char *ext : {"w.lp", "w.mps", "w.opb", "w.json", "w.hnt", "w.mst"}) {
    std::string path = dir + ext;
    EXPECT_TRUE(refusedcleanly(TVKwrite(m, path.c_str()))) << ext;
  }
  // After all the calls above, the source model must still hold its four records.
  EXPECT_EQ(records(m).size(), 4u);
}

}  // namespace
