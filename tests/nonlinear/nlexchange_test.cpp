// Nonlinear-constraint records where they leave a model in other forms:
// folded into the model fingerprint, counted in the coefficient statistics
// of the optimize log, and turned into general constraints in a model copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "derived/derived.h"
#include "model/gcget.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlreplay.h"
#include "nonlinear/nlstats.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// Builds small models, mostly from LP text, and checks what becomes of their nonlinear records
// after a write and read, a fold into the fingerprint, a coefficient scan, a copy or a replay.
// Tests get a model from read() or TVKnewmodel, and those kept in models are freed by TearDown.
// records() and gcsaid() turn internal records and copied general constraints into the same plain
// struct, so the two sides can be compared field by field. Log tests pass the fixture as callback
// data, and capture() appends the messages to log.
struct NlExchange : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> models;
  std::string dir = ::testing::TempDir();
  std::string log;
  // OutputFlag goes to 0 between creating and starting the environment, so the start itself is
  // already quiet.
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  // Models go before the environment they were created in. This also runs after a failed ASSERT,
  // so a test should put a model in the list as soon as it has one.
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  std::string file(const std::string &name, const std::string &text) {
    // The directory from TempDir() already ends in a separator, so the name is appended as is.
    std::string path = dir + name;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned. An existing file of that name is overwritten.
    std::ofstream(path) << text;
    return path;
  }
  TVKmodel *read(const std::string &path) {
    TVKmodel *m = nullptr;
    // A failed read is reported but does not stop the test; the caller has to check the result for
    // null.
    EXPECT_EQ(TVKreadmodel(env, path.c_str(), &m), 0) << TVKgeterrormsg(env);
    if (m) models.push_back(m);
    return m;
  }
  TVKmodel *readtext(const std::string &name, const std::string &text) { return read(file(name, text)); }
  // The public handle and the internal Model are the same pointer, which lets tests mix API calls
  // with direct looks at pdata.
  static Model *model(TVKmodel *m) { return reinterpret_cast<Model *>(m); }
  static ProblemData *pd(TVKmodel *m) { return model(m)->pdata; }
  int fingerprint(TVKmodel *m) {
    int v = 0;
    EXPECT_EQ(TVKgetintattr(m, "Fingerprint", &v), 0) << TVKgeterrormsg(env);
    return v;
  }
  static int capture(char *msg, void *data) {
    static_cast<NlExchange *>(data)->log += msg;
    return 0;
  }
};

// x, y, z, w are columns 0..3 (the objective names them first).
std::string lpmodel(const std::string &gencons) {
  // The text passed in must end with a newline, because "End" follows it directly. The bound x >=
  // 0 keeps x ^ 2.5 defined.
  return "Minimize\n x + y + z + w\nSubject To\n c: x + y >= 1\nBounds\n 0 <= x <= 3\n 0 <= y <= 5\n z free\n"
         " w free\nGeneral Constraints\n" +
         gencons + "End\n";
}

// The FuncNonlinear value in these lines carries the sense: -2 is read as '=', -3 as '<' and -4 as
// '>'. This one says y <= exp(x).
const char *EXPLINE = " e: ( FuncNonlinear=-3 ) y = EXP ( x )\n";
const char *POLYLINE = " p: ( FuncNonlinear=-2 ) z = POLY ( 2 x ^ 3 - 1 x + 4 )\n";
// Nodes are written as (operation, value, parent index), with -1 for the root. VARIABLE y hangs
// under node 2, the SIN, so the record is z >= x * sin(y).
const char *NLLINE =
    " n: ( FuncNonlinear=-4 ) z = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x , 0 ) ( SIN , 0 , 0 ) "
    "( VARIABLE , y , 2 )\n";
const char *POWLINE = " w: ( FuncNonlinear=-2 ) w = POW ( x ^ 2.5 )\n";

// The order matters: the records get indices 0 to 3 as e, p, n, w, and the copy test looks up the
// name "w" at index 3.
std::string base() { return lpmodel(std::string(EXPLINE) + POLYLINE + NLLINE + POWLINE); }

// The records of a model as plain values, names left out.
struct Said {
  int type;
  char sense;
  int resvar, argvar;
  double param;
  std::vector<double> coefs, data;
  std::vector<int> ops, parents;
  // Doubles are compared exactly, with no tolerance, so a coefficient that changes in its last bit
  // on the way through a file makes the records differ.
  bool operator==(const Said &) const = default;
};

std::vector<Said> records(TVKmodel *m) {
  std::vector<Said> out;
  ProblemData *p = reinterpret_cast<Model *>(m)->pdata;
  for (int k = 0; k < p->numnlconstrs; ++k) {
    const NlConstr *r = p->nlconstrs[k];
    // The vectors stay empty when a record has no polynomial or expression, so a payload appearing
    // on one side alone also shows up as a difference.
    Said s{r->type, r->sense, r->resvar, r->argvar, r->param, {}, {}, {}, {}};
    if (r->poly) s.coefs.assign(r->poly->coefs, r->poly->coefs + r->poly->ncoefs);
    if (r->expr) {
      s.data.assign(r->expr->data, r->expr->data + r->expr->nnodes);
      s.ops.assign(r->expr->opcode, r->expr->opcode + r->expr->nnodes);
      s.parents.assign(r->expr->parent, r->expr->parent + r->expr->nnodes);
    }
    out.push_back(s);
  }
  return out;
}

TEST_F(NlExchange, WrittenAndReadBackKeepsRecordsAndFingerprint) {
  TVKmodel *m = readtext("fp.lp", base());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(pd(m)->numnlconstrs, 4);
  int want = fingerprint(m);
  for (const char *ext : {"fpback.lp", "fpback.mps"}) {
    // The extension selects the format, so the same records pass through both the LP and the MPS
    // writer and reader.
    SCOPED_TRACE(ext);
    std::string path = dir + ext;
    ASSERT_EQ(TVKwrite(m, path.c_str()), 0) << TVKgeterrormsg(env);
    TVKmodel *again = read(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(records(again), records(m));
    EXPECT_EQ(fingerprint(again), want);
  }
}

// Each variant changes one thing of the base model's records; only a
// rename leaves the model's mathematics alone.
TEST_F(NlExchange, FingerprintFollowsRecordContentNotNames) {
  struct Case {
    const char *what;
    std::string text;
    bool same;
  };
  std::string renamed = base();
  // The search includes the leading space and the colon, so just the label is replaced and not an
  // "e" elsewhere in the text.
  renamed.replace(renamed.find(" e:"), 3, " other_name:");
  std::string swapped = lpmodel(std::string(POLYLINE) + EXPLINE + NLLINE + POWLINE);
  std::string param = base();
  param.replace(param.find("2.5"), 3, "2.6");
  std::string sense = base();
  // Turns y <= exp(x) into y = exp(x). The replaced text is 16 characters long and occurs in the
  // first record alone.
  sense.replace(sense.find("FuncNonlinear=-3"), 16, "FuncNonlinear=-2");
  std::string coef = base();
  // Changes the constant term of the polynomial from 4 to 5; the powers and the other coefficients
  // stay.
  coef.replace(coef.find("- 1 x + 4"), 9, "- 1 x + 5");
  std::string column = base();
  // The parent index 2 is kept, so the tree has the same shape and sin(y) becomes sin(w).
  column.replace(column.find("( VARIABLE , y , 2 )"), 20, "( VARIABLE , w , 2 )");
  std::string dropped = lpmodel(std::string(EXPLINE) + POLYLINE + NLLINE);
  const Case cases[] = {
      {"renamed", renamed, true},          {"two records swapped", swapped, false},
      {"parameter", param, false},         {"sense", sense, false},
      {"polynomial coefficient", coef, false}, {"expression column", column, false},
      {"record left out", dropped, false},
  };
  TVKmodel *b = readtext("fpbase.lp", base());
  ASSERT_NE(b, nullptr);
  int fb = fingerprint(b);
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *m = readtext("fpcase" + std::to_string(i++) + ".lp", c.text);
    ASSERT_NE(m, nullptr);
    if (c.same)
      EXPECT_EQ(fingerprint(m), fb);
    else
      EXPECT_NE(fingerprint(m), fb);
  }
}

// The fold of one record by hand, with the running state wrapping in
// unsigned 64 bits: negative parents and large states must not trap or
// differ from the modular result.
TEST_F(NlExchange, RecordFoldIsModularArithmetic) {
  TVKmodel *m = readtext("fold.lp", lpmodel(" n: ( FuncNonlinear=-2 ) z = NL : ( SIN , 0 , -1 ) ( VARIABLE , y , 0 )\n"
                                            " w: ( FuncNonlinear=-2 ) w = POW ( x ^ 2.5 )\n"));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(pd(m)->numnlconstrs, 2);
  // Zero is mapped to 0 explicitly, so -0.0 and 0.0 fold alike although their bit patterns differ.
  // Other values contribute the bits of the scaled double, so the factor must match the library's
  // exactly.
  auto bits = [](double v) {
    double y = v * 1.9554777523817772;
    uint64_t b = 0;
    std::memcpy(&b, &y, sizeof b);
    return v != 0 ? b : 0;
  };
  // The second start lies just below 2^64, so the very first multiplication by 31 already wraps.
  for (uint64_t start : {uint64_t{0}, ~uint64_t{0} - 12345}) {
    uint64_t h = start;
    // A parent of -1 converts to 2^64 - 1, so adding it is the same as subtracting 1 modulo 2^64.
    auto add = [&](int64_t v) { h = h * 31 + static_cast<uint64_t>(v); };
    // Unlike the integer step, this also adds the top 12 bits of the old state. A zero therefore
    // still changes the hash differently from add(0) once the state is large.
    auto real = [&](double v) { h = h * 31 + (h >> 52) + bits(v); };
    // z = sin(y): type 6, '=', '=', resultant 2, argument -1.
    add(6), add('='), add('='), add(2), add(-1), add(2);
    // A node folds its operation, its parent and then its value. The column of a VARIABLE is
    // stored as a double, so y enters as real(1.0) and not as add(1).
    add(OP_SIN), add(-1), real(0.0);
    add(OP_VARIABLE), add(0), real(1.0);
    // w = x^2.5: type 14, resultant 3, argument 0, then a.
    add(14), add('='), add('='), add(3), add(0), real(2.5);
    // The argument is both input and output: the fold continues from the value passed in, here the
    // same start as the hand computation.
    uint64_t got = start;
    ASSERT_EQ(hashnlconstrs(model(m), &got), 0);
    EXPECT_EQ(got, h) << "from " << start;
  }
}

// The coefficient range as the optimize log prints it, for models whose
// constants are counted by hand.
TEST_F(NlExchange, OptimizeLogShowsNonlinearConstantRange) {
  struct Case {
    const char *what;
    std::string gencons;
    const char *line;  // null: no such line
  };
  // The line prints smallest and largest magnitude with one digit, so -0.03 and 30 give [3e-02,
  // 3e+01]. A plain function record counts as 1, while exponents add nothing; with an exponent as
  // the sole constant the line is missing altogether.
  const Case cases[] = {
      // 3 x + 0.5: both constants sit under arithmetic.
      {"affine expression",
       " a: ( FuncNonlinear=-2 ) z = NL : ( PLUS , 0 , -1 ) ( MULTIPLY , 0 , 0 ) ( CONSTANT , 3 , 1 ) "
       "( VARIABLE , x , 1 ) ( CONSTANT , 0.5 , 0 )\n",
       "  NLCon coe range  [5e-01, 3e+00]"},
      // exp(2 x): the 2 scales the argument.
      {"scaled exponential",
       " a: ( FuncNonlinear=-2 ) z = NL : ( EXP , 0 , -1 ) ( MULTIPLY , 0 , 0 ) ( CONSTANT , 2 , 1 ) "
       "( VARIABLE , x , 1 )\n",
       "  NLCon coe range  [2e+00, 2e+00]"},
      // x ^ 7 as an expression plus 4 x: the exponent is no coefficient.
      {"exponent left out",
       " a: ( FuncNonlinear=-2 ) z = NL : ( PLUS , 0 , -1 ) ( POW , 0 , 0 ) ( VARIABLE , x , 1 ) "
       "( CONSTANT , 7 , 1 ) ( MULTIPLY , 0 , 0 ) ( CONSTANT , 4 , 4 ) ( VARIABLE , y , 4 )\n",
       "  NLCon coe range  [4e+00, 4e+00]"},
      {"function record only", EXPLINE, "  NLCon coe range  [1e+00, 1e+00]"},
      {"polynomial and function", std::string(" p: ( FuncNonlinear=-2 ) z = POLY ( 30 x ^ 2 - 0.03 x + 7 )\n") +
                                      EXPLINE,
       "  NLCon coe range  [3e-02, 3e+01]"},
      {"constants only under functions",
       " a: ( FuncNonlinear=-2 ) z = NL : ( POW , 0 , -1 ) ( VARIABLE , x , 0 ) ( CONSTANT , 2 , 0 )\n", nullptr},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *m = readtext("stats" + std::to_string(i++) + ".lp", lpmodel(c.gencons));
    ASSERT_NE(m, nullptr);
    TVKenv *me = TVKgetenv(m);
    // Console output is switched off before OutputFlag is raised, so the log reaches the callback
    // without also filling the test's console.
    ASSERT_EQ(TVKsetintparam(me, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(m, capture, this), 0);
    ASSERT_EQ(TVKsetintparam(me, "OutputFlag", 1), 0);
    log.clear();
    // The solve itself may stop later; the statistics come first.
    (void)TVKoptimize(m);
    // Checked first, so that a missing coefficient line in the null case means it was left out and
    // not that no statistics were printed.
    ASSERT_NE(log.find("Coefficient statistics:\n"), std::string::npos) << log;
    std::vector<std::string> found;
    std::istringstream in(log);
    // Collects all lines with this prefix; comparing the whole list also catches a line printed
    // twice.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("  NLCon coe range", 0) == 0) found.push_back(line);
    if (c.line)
      EXPECT_EQ(found, std::vector<std::string>{c.line}) << log;
    else
      EXPECT_TRUE(found.empty()) << log;
  }
}

// General constraints of a model count too: an NL general constraint and a
// polynomial one.
TEST_F(NlExchange, RangeCoversGeneralConstraints) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "g", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  const int op[] = {OP_MINUS, OP_CONSTANT, OP_VARIABLE};
  const int parent[] = {-1, 0, 0};
  // The expression is 0.004 - column 1. Its constant supplies the low end of the range and the
  // polynomial's 900 the high end, so skipping either constraint would change a result.
  const double data[] = {0, 0.004, 1};
  ASSERT_EQ(TVKaddgenconstrNL(m, nullptr, 0, 3, op, data, parent), 0);
  const double p[] = {900, 2};
  ASSERT_EQ(TVKaddgenconstrPoly(m, nullptr, 1, 2, 2, p, "FuncNonlinear=1"), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  double hi = 0, lo = 0;
  ASSERT_EQ(nlconstantrange(model(m), &hi, &lo), 0);
  EXPECT_DOUBLE_EQ(hi, 900);
  EXPECT_DOUBLE_EQ(lo, 0.004);
}

// A general constraint as read back from the copy, in record terms.
Said gcsaid(TVKmodel *m, int k) {
  Model *mm = reinterpret_cast<Model *>(m);
  int32_t type = -1;
  EXPECT_EQ(getgenconstrtypes(mm, k, 1, nullptr, &type), 0);
  // The sense is set to '=' here, since a one-sided record has its side in a separate row. For an
  // expression argvar stays -1 and param 0, as in the record.
  Said s{type, '=', -1, -1, 0, {}, {}, {}, {}};
  if (type == GC_NL) {
    int n = 0, *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    EXPECT_EQ(getgenconstrnl(mm, k, &s.resvar, &n, &op, &data, &parent), 0);
    s.ops.assign(op, op + n);
    s.parents.assign(parent, parent + n);
    s.data.assign(data, data + n);
    return s;
  }
  int n = 0, nonlinear = 0;
  double *c = nullptr;
  EXPECT_EQ(getgenconstrfunc(mm, k, &s.argvar, &s.resvar, &s.param, &n, &c, nullptr, nullptr, nullptr, nullptr,
                             &nonlinear),
            0);
  EXPECT_EQ(nonlinear, 1);
  if (n > 0) s.coefs.assign(c, c + n);
  return s;
}

// The copy of a model with records states every record as a general
// constraint; one-sided records keep their side through a helper column
// and a row, and signed powers become expressions.
TEST_F(NlExchange, CopyAsGeneralConstraintsKeepsEveryConstraint) {
  std::string text = base();
  // A replace of length 0 inserts: the signed power becomes the fifth record, just before "End".
  text.replace(text.find("End\n"), 0, " s: ( FuncNonlinear=-2 ) y = SIGNPOW ( z ^ 1.5 )\n");
  TVKmodel *m = readtext("copy.lp", text);
  ASSERT_NE(m, nullptr);
  std::vector<Said> src = records(m);
  ASSERT_EQ(src.size(), 5u);
  Model *copy = nullptr;
  ASSERT_EQ(copymodelcore(model(m), nullptr, &copy, 0, 0, 1, 0, 1), 0) << TVKgeterrormsg(env);
  TVKmodel *hc = reinterpret_cast<TVKmodel *>(copy);
  models.push_back(hc);
  ProblemData *c = copy->pdata;
  EXPECT_EQ(c->numnlconstrs, 0);
  // Records e (<) and n (>) are one-sided: each adds one column and one row.
  ASSERT_EQ(c->numvars, 4 + 2);
  ASSERT_EQ(c->numconstrs, 1 + 2);
  ASSERT_EQ(c->numgenconstrs, 5);
  // The model has columns 0 to 3, so helpers start at 4: record e gets column 4 and record n
  // column 5.
  int helper = 4;
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const Said &r = src[k];
    Said g = gcsaid(hc, k);
    int y = r.resvar;
    if (r.sense != '=') {
      y = helper++;
      // The row resultant - helper (sense) 0.
      int nz = 0, beg[2], ind[2];
      double val[2];
      // Row 0 is the linear constraint c, so helper 4 belongs to row 1 and helper 5 to row 2.
      int row = 1 + (y - 4);
      ASSERT_EQ(TVKgetconstrs(hc, &nz, beg, ind, val, row, 1), 0);
      ASSERT_EQ(nz, 2);
      // Sorted by column, as the order of the entries within a row is not part of what is tested.
      std::vector<std::pair<int, double>> terms{{ind[0], val[0]}, {ind[1], val[1]}};
      std::sort(terms.begin(), terms.end());
      std::vector<std::pair<int, double>> wantterms{{r.resvar, 1.0}, {y, -1.0}};
      std::sort(wantterms.begin(), wantterms.end());
      EXPECT_EQ(terms, wantterms);
      char sense = 0;
      // Starts at 1 so that a call that leaves it unwritten cannot pass for a right-hand side of
      // 0.
      double rhs = 1;
      ASSERT_EQ(TVKgetcharattrelement(hc, "Sense", row, &sense), 0);
      ASSERT_EQ(TVKgetdblattrelement(hc, "RHS", row, &rhs), 0);
      EXPECT_EQ(sense, r.sense);
      EXPECT_EQ(rhs, 0.0);
      double lb = 0, ub = 0;
      ASSERT_EQ(TVKgetdblattrelement(hc, "LB", y, &lb), 0);
      ASSERT_EQ(TVKgetdblattrelement(hc, "UB", y, &ub), 0);
      // The helper must be free: x * sin(y) goes negative for y near 5, and a lower bound of 0
      // would cut off those points.
      EXPECT_LE(lb, -1e100);
      EXPECT_GE(ub, 1e100);
    }
    EXPECT_EQ(g.resvar, y);
    if (r.type == NLTYPE_EXPR) {
      EXPECT_EQ(g.type, GC_NL);
      EXPECT_EQ(g.ops, r.ops);
      EXPECT_EQ(g.parents, r.parents);
      EXPECT_EQ(g.data, r.data);
    } else if (r.type == FT_SIGNPOW) {
      // signpow(z, 1.5) with z column 2.
      EXPECT_EQ(g.type, GC_NL);
      // The power moves from the record's parameter into a CONSTANT node, the second child of the
      // root; the argument column becomes the VARIABLE node before it.
      EXPECT_EQ(g.ops, (std::vector<int>{OP_SIGNPOW, OP_VARIABLE, OP_CONSTANT}));
      EXPECT_EQ(g.parents, (std::vector<int>{-1, 0, 0}));
      ASSERT_EQ(g.data.size(), 3u);
      EXPECT_EQ(g.data[1], 2.0);
      EXPECT_EQ(g.data[2], 1.5);
    } else {
      EXPECT_EQ(g.type, r.type);
      EXPECT_EQ(g.argvar, r.argvar);
      EXPECT_EQ(g.coefs, r.coefs);
      if (r.type == FT_POW) {
        EXPECT_EQ(g.param, 2.5);
      }
    }
  }
  // The names come along.
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(hc, "GenConstrName", 3, &name), 0);
  EXPECT_STREQ(name, "w");
}

}  // namespace

namespace {

using namespace tvk;

// Replayed additions: the decoded arguments of a recorded call, in call
// order, become pending records that the next update commits.
TEST_F(NlExchange, ReplayedAdditionsRecreateRecords) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "r", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  Model *mm = model(m);
  // z = x * sin(y), no name.
  const int32_t nltype = NLTYPE_EXPR, nlres = 2, nlarg = -1, nodes = 4;
  const char eq = '=', le = '<';
  const int32_t op[] = {OP_MULTIPLY, OP_VARIABLE, OP_SIN, OP_VARIABLE};
  const int32_t parent[] = {-1, 0, 0, 2};
  const double data[] = {0, 0, 0, 1};
  // The first five entries are name, type, sense, resultant and argument; the rest depends on the
  // type. Here the parents come before the data, the reverse of TVKaddgenconstrNL.
  const void *nlargs[] = {nullptr, &nltype, &eq, &nlres, &nlarg, &nodes, op, parent, data};
  ASSERT_EQ(replaynlconstr(mm, nlargs), 0);
  // y <= x^2 - 2 as POLY (1, 0, -2), named.
  const int32_t polytype = FT_POLY, polyres = 1, polyarg = 0, ncoef = 3;
  // Coefficients run from the highest power down: 1, 0, -2 is x^2 + 0x - 2.
  const double coefs[] = {1, 0, -2};
  const void *polyargs[] = {"q", &polytype, &le, &polyres, &polyarg, &ncoef, coefs};
  ASSERT_EQ(replaynlconstr(mm, polyargs), 0);
  // Not a nonlinear-constraint type: nothing is queued.
  const int32_t badtype = 7;
  // The list ends after the five common entries, so the type has to be rejected before any
  // type-dependent entry is read.
  const void *badargs[] = {nullptr, &badtype, &eq, &polyres, &polyarg};
  EXPECT_EQ(replaynlconstr(mm, badargs), TVK_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::vector<Said> got = records(m);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Said{NLTYPE_EXPR, '=', 2, -1, 0, {}, {0, 0, 0, 1}, {OP_MULTIPLY, OP_VARIABLE, OP_SIN, OP_VARIABLE},
                          {-1, 0, 0, 2}}));
  EXPECT_EQ(got[1], (Said{FT_POLY, '<', 1, 0, 0, {1, 0, -2}, {}, {}, {}}));
  EXPECT_EQ(pd(m)->nlconstrs[0]->name, nullptr);
  EXPECT_STREQ(pd(m)->nlconstrs[1]->name, "q");
}

TEST_F(NlExchange, ReplayedListGrowsByAFifth) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "g", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  Model *mm = model(m);
  const int32_t type = FT_POW, res = 1, arg = 0;
  const char eq = '=';
  std::vector<int> capacities;
  for (int k = 0; k < 129; ++k) {
    // Lives for one pass of the loop while the replayed list points to it, so the record must take
    // over the value during the call.
    const double a = 2 + k;
    const void *args[] = {nullptr, &type, &eq, &res, &arg, &a};
    ASSERT_EQ(replaynlconstr(mm, args), 0);
    capacities.push_back(mm->pending->nlconstrs->capacity);
  }
  // Room for 128 from the first; the 129th grows it to 1.2 * 128 + 1.
  EXPECT_EQ(capacities[0], 128);
  // The 128th record fills the list exactly without growing it.
  EXPECT_EQ(capacities[127], 128);
  // 1.2 * 128 + 1 is 154.6, cut down to 154.
  EXPECT_EQ(capacities[128], 154);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(pd(m)->numnlconstrs, 129);
  // The distinct exponents 2 to 130 show that growing the list neither lost nor reordered the
  // records queued before it.
  for (int k = 0; k < 129; ++k) EXPECT_EQ(pd(m)->nlconstrs[k]->param, 2 + k);
}

}  // namespace
