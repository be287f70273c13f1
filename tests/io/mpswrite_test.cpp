// The MPS writer: whole files of small models compared byte for byte with
// hand-written texts, the fixed columns of short names, default names and
// their warnings, and the failures of the output.
#include "io/mpswrite.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "lp/pwapi.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

// The C library keeps the search path it builds from LOCPATH (used for a
// locally compiled locale); that block is not ours. Weak, so that another
// suite of this program may define it too.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// A column-wise model as a test writes it down.
struct Lp {
  // A test fills in just the fields it needs. The sizes come from lb (columns) and rhs (rows), so
  // ub must be as long as lb and senses as long as rhs, because load passes them on as bare
  // pointers.
  const char *name = "m";
  // 1 minimises and -1 maximises.
  int sense = 1;
  double objcon = 0;
  // obj may be shorter than lb; load pads it with zeros.
  std::vector<double> obj, lb, ub;
  std::string vtype;  // empty: all continuous
  // One list of (row, coefficient) pairs per column. It may be shorter than lb, and the columns
  // beyond its end get no entries.
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::string senses;
  std::vector<double> rhs;
  // An empty list is passed on as null. Any other list needs one name for each column or row, as
  // no length goes with it.
  std::vector<const char *> varnames, constrnames;
  // Parallel arrays, one entry per quadratic objective term; the length of qval gives the number
  // of terms.
  std::vector<int> qrow, qcol;
  std::vector<double> qval;  // twice the user coefficient
};

// Fixture for the writer tests. SetUp gives a started environment and an empty folder; a test then
// calls load, may patch the problem data directly, and calls write to get the file's text. Errors
// and log lines are taken from the model's own env pointer, not from henv.
struct MpsWrite : ::testing::Test {
  TVKenv *henv = nullptr;
  // Filled by load and freed in TearDown. A test that loads more than once has to free the earlier
  // model first.
  tvk::Model *model = nullptr;
  std::string dir;
  std::string logged;

  // Static, because the log callback is a plain function pointer; the fixture comes back through
  // the data pointer that load sets. Messages are joined without a separator, so each expected log
  // text carries its own line ends.
  static int capture(char *msg, void *data) {
    static_cast<MpsWrite *>(data)->logged += msg;
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tvkmpswXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // The model goes before the environment it was created from. The folder is removed last, with an
  // error code so that a failed removal cannot throw out of the teardown.
  void TearDown() override {
    tvk::freemodelinternal(&model);
    TVKfreeenv(henv);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Flattens the per-column lists into start, length, index and value arrays and hands them to the
  // model loader. Uses ASSERT, so a failed load ends this function but not the calling test.
  void load(const Lp &lp) {
    int n = static_cast<int>(lp.lb.size()), m = static_cast<int>(lp.rhs.size());
    std::vector<int64_t> beg;
    std::vector<int> len, ind;
    std::vector<double> val;
    // For smalllp the column lengths 3, 2, 1, 0, 1 give the starts 0, 3, 5, 6, 6; an empty column
    // shares its start with the next one.
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      // The conditional yields a temporary in both cases, and binding it to the reference keeps it
      // alive for the loop body.
      const auto &c = j < static_cast<int>(lp.cols.size()) ? lp.cols[j] : std::vector<std::pair<int, double>>{};
      for (auto [r, v] : c) ind.push_back(r), val.push_back(v);
      len.push_back(static_cast<int>(c.size()));
    }
    std::vector<double> obj = lp.obj;
    obj.resize(static_cast<size_t>(n), 0.0);
    // The cast only fits the loader's char ** parameter. The strings remain those of the test,
    // mostly literals, and must not be written to.
    auto names = [](const std::vector<const char *> &v) { return v.empty() ? nullptr : const_cast<char **>(v.data()); };
    ASSERT_EQ(tvk::loadmodelcore(reinterpret_cast<tvk::Env *>(henv), &model, 1, 1, lp.name, n, m, lp.sense, lp.objcon,
                                 obj.data(), lp.senses.data(), lp.rhs.data(), beg.data(), len.data(), ind.data(),
                                 val.data(), lp.lb.data(), lp.ub.data(), lp.vtype.empty() ? nullptr : lp.vtype.data(),
                                 static_cast<int>(lp.qval.size()), lp.qrow.data(), lp.qcol.data(), lp.qval.data(),
                                 names(lp.varnames), names(lp.constrnames), 1, 0),
              0);
    // Set after the load, so that messages of the load itself do not end up in logged and a test
    // can compare the text of the write exactly.
    model->env->OutputFlag = 1;
    model->env->LogToConsole = 0;
    model->env->logcb = capture;
    model->env->logcbdata = this;
  }
  tvk::ProblemData *pd() { return model->pdata; }
  std::string path(const char *file) { return dir + "/" + file; }
  // Binary mode keeps every byte for the exact comparisons. A file that cannot be opened gives an
  // empty string, which then shows up as a text mismatch.
  static std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes the model to dir/file and returns the text.
  std::string write(const char *file = "out.mps") {
    // opened reports separately from the return code whether the output file was opened. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    int opened = 0;
    int rc = tvk::writemps(model, path(file).c_str(), &opened);
    EXPECT_EQ(rc, 0) << TVKgeterrormsg(reinterpret_cast<TVKenv *>(model->env));
    EXPECT_EQ(opened, 1);
    return slurp(path(file));
  }
};

// Stands for no bound. As an upper bound it gives no line for an ordinary continuous column, but a
// semi-continuous column shows it as 1e+100.
const double INF = 1e100;

// The headers COLUMNS, RHS and BOUNDS appear even with nothing below them, and an objective
// constant of zero adds no RHS line.
TEST_F(MpsWrite, AnEmptyModelHasOnlyTheFixedSections) {
  Lp lp;
  lp.name = "empty";
  load(lp);
  EXPECT_EQ(write(),
            "NAME empty\n"
            "ROWS\n"
            " N  OBJ\n"
            "COLUMNS\n"
            "RHS\n"
            "BOUNDS\n"
            "ENDATA\n");
}

// Rows of all three senses, an objective constant, a column without
// entries, and a ranged row as a range column carries it (its name is
// longer than 8 characters and pushes its lines on).
Lp smalllp() {
  Lp lp;
  lp.name = "small";
  lp.objcon = 5.5;
  // 1/3 needs 17 significant digits to read back as the same double and is written as
  // 3.3333333333333331e-01, while -2.5 keeps its short form.
  lp.obj = {1, 1.0 / 3, -2.5, 0, 0};
  lp.lb = {0, -INF, 0, 0, 0};
  lp.ub = {INF, 4, 10, INF, 2};
  lp.varnames = {"x", "y", "z", "w", "MPS_Rgcap"};
  // The empty fourth list is column w. With no entry and no cost it would not appear under COLUMNS
  // at all, so the writer gives it an objective entry of 0.
  lp.cols = {{{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, -1}}, {{2, 1}}, {}, {{2, 1}}};
  lp.senses = "<>=";
  lp.rhs = {4, 1, 3};
  lp.constrnames = {"lim", "need", "cap"};
  return lp;
}

// The objective constant 5.5 stands negated on the OBJ line of RHS, as MPS subtracts that value.
// Column y, with bounds -INF and 4, needs MI before UP; x and w have the default bounds 0 and
// infinity and get no line.
TEST_F(MpsWrite, ALinearModelIsWrittenAsTheUserGaveIt) {
  load(smalllp());
  EXPECT_EQ(write(),
            "NAME small\n"
            "ROWS\n"
            " N  OBJ\n"
            " L  lim     \n"
            " G  need    \n"
            " E  cap     \n"
            "COLUMNS\n"
            "    x         OBJ       1\n"
            "    x         lim       1\n"
            "    x         need      1\n"
            "    x         cap       1\n"
            "    y         OBJ       3.3333333333333331e-01\n"
            "    y         lim       2\n"
            "    y         need      -1\n"
            "    z         OBJ       -2.5\n"
            "    z         cap       1\n"
            "    w         OBJ       0\n"
            "    MPS_Rgcap  cap       1\n"
            "RHS\n"
            "    RHS1      OBJ       -5.5\n"
            "    RHS1      lim       4\n"
            "    RHS1      need      1\n"
            "    RHS1      cap       3\n"
            "BOUNDS\n"
            " MI BND1      y       \n"
            " UP BND1      y         4\n"
            " UP BND1      z         10\n"
            " UP BND1      MPS_Rgcap  2\n"
            "ENDATA\n");
}

// Checks positions rather than whole text: the written file is split into sections again and each
// data line is tested against the column numbers of the fixed layout.
TEST_F(MpsWrite, ShortNamesStandInTheFixedColumns) {
  load(smalllp());
  std::istringstream text(write());
  std::string line, section;
  int checked = 0;
  while (std::getline(text, line)) {
    if (line[0] != ' ') {
      section = line;
      continue;
    }
    if (line.find("MPS_Rgcap") != std::string::npos) continue;  // longer than the field
    // Takes 1-based, inclusive columns and cuts trailing blanks: field(15, 22) of the line for x
    // in lim reads 8 characters from offset 14 and gives "lim". A field of blanks gives an empty
    // string, since npos + 1 is 0.
    auto field = [&](size_t from, size_t to) {
      std::string f = line.substr(from - 1, to - from + 1);
      return f.substr(0, f.find_last_not_of(' ') + 1);
    };
    if (section == "COLUMNS") {
      // Works because the names left after the skip above are single letters: the field must hold
      // that one letter and nothing else.
      EXPECT_EQ(field(5, 12), std::string(1, line[4])) << line;
      EXPECT_NE(field(15, 22), "") << line;
      EXPECT_NE(line[24], ' ') << line;
    } else if (section == "RHS") {
      EXPECT_EQ(field(5, 8), "RHS1");
      EXPECT_NE(line[24], ' ') << line;
    } else if (section == "BOUNDS") {
      EXPECT_EQ(field(5, 8), "BND1");
      // The bounded columns left here are y and z, hence a length of one. The MI line has no value
      // but is padded to column 22, so the field can still be cut out.
      EXPECT_EQ(field(15, 22).size(), 1u) << line;
      EXPECT_NE(line[1], ' ');
    } else if (section == "ROWS") {
      EXPECT_NE(line[1], ' ');
      EXPECT_NE(line[4], ' ');
    }
    checked++;
  }
  // Guards against a loop that matches nothing: 4 lines in ROWS, 10 in COLUMNS (4 for x, 3 for y,
  // 2 for z, 1 for w), 4 in RHS and 3 in BOUNDS.
  EXPECT_EQ(checked, 21);
}

// Costs and quadratic terms keep the signs the user gave, with OBJSENSE MAX in front; only the
// constant changes sign, from 1 to -1 in RHS, as it does when minimising.
TEST_F(MpsWrite, AMaximisationShowsTheUsersSignsAndItsQuadraticObjective) {
  Lp lp;
  lp.name = "qp";
  lp.sense = -1;
  lp.objcon = 1;
  lp.obj = {2, 3};
  lp.lb = {0, 0};
  lp.ub = {INF, INF};
  lp.varnames = {"x", "y"};
  lp.cols = {{{0, 1}}, {{0, 1}}};
  lp.senses = ">";
  lp.rhs = {2};
  lp.constrnames = {"r1"};
  // Objective terms -x^2 + 4xy.
  lp.qrow = {0, 0};
  lp.qcol = {0, 1};
  // QUADOBJ holds one triangle of a symmetric matrix Q in x'Qx/2. The diagonal -2 is written as it
  // is and means -x^2; the 8 for xy is halved to 4, which counts twice in Q and so gives 4xy.
  lp.qval = {-2, 8};
  load(lp);
  EXPECT_EQ(write(),
            "NAME qp\n"
            "OBJSENSE\n"
            "    MAX\n"
            "ROWS\n"
            " N  OBJ\n"
            " G  r1      \n"
            "COLUMNS\n"
            "    x         OBJ       2\n"
            "    x         r1        1\n"
            "    y         OBJ       3\n"
            "    y         r1        1\n"
            "RHS\n"
            "    RHS1      OBJ       -1\n"
            "    RHS1      r1        2\n"
            "BOUNDS\n"
            "QUADOBJ\n"
            "    x         x         -2\n"
            "    x         y         4\n"
            "ENDATA\n");
}

// Each name is a letter for its case followed by the column's index, so that an expected line can
// be matched with the entries of vtype, lb and ub at that index.
TEST_F(MpsWrite, EveryBoundClassAndIntegerRunsGetTheirLines) {
  Lp lp;
  lp.name = "bnd";
  lp.varnames = {"c0", "b1", "b2", "i3", "i4", "m5", "n6", "s7", "s8", "f9", "l10", "g11", "x12"};
  lp.vtype = "CBBIICCSSCCNC";
  // The lower bounds select special lines: b2 is fixed at 1 and gets FX before BV, so its bounds
  // are not lost to the binary default; m5 has no lower bound but a finite upper one and gets MI
  // and UP; f9 has neither and gets FR.
  lp.lb = {0, 0, 1, 0, 2, -INF, 0, 0, 2, -INF, 3, 0, 1.5};
  // i3 has no upper bound and gets LI 0, since some MPS readers give an integer column without a
  // bound line the upper bound 1. n6 has an upper bound of -5 below its lower bound 0; the
  // explicit LO 0 keeps a reader from taking the lower bound as minus infinity.
  lp.ub = {INF, 1, 1, INF, 10, 4, -5, INF, 2, INF, INF, 5, 2.5};
  load(lp);
  EXPECT_EQ(write(),
            "NAME bnd\n"
            "ROWS\n"
            " N  OBJ\n"
            "COLUMNS\n"
            "    c0        OBJ       0\n"
            "    MARKER    'MARKER'                 'INTORG'\n"
            "    b1        OBJ       0\n"
            "    b2        OBJ       0\n"
            "    i3        OBJ       0\n"
            "    i4        OBJ       0\n"
            "    MARKER    'MARKER'                 'INTEND'\n"
            "    m5        OBJ       0\n"
            "    n6        OBJ       0\n"
            "    s7        OBJ       0\n"
            "    s8        OBJ       0\n"
            "    f9        OBJ       0\n"
            "    l10       OBJ       0\n"
            "    MARKER    'MARKER'                 'INTORG'\n"
            "    g11       OBJ       0\n"
            "    MARKER    'MARKER'                 'INTEND'\n"
            "    x12       OBJ       0\n"
            "RHS\n"
            "BOUNDS\n"
            " BV BND1      b1      \n"
            " FX BND1      b2        1\n"
            " BV BND1      b2      \n"
            " LI BND1      i3        0\n"
            " LO BND1      i4        2\n"
            " UP BND1      i4        10\n"
            " MI BND1      m5      \n"
            " UP BND1      m5        4\n"
            " LO BND1      n6        0\n"
            " UP BND1      n6        -5\n"
            " SC BND1      s7        1e+100\n"
            " LO BND1      s8        2\n"
            " SC BND1      s8        2\n"
            " FR BND1      f9      \n"
            " LO BND1      l10       3\n"
            " SC BND1      g11       5\n"
            " LO BND1      x12       1.5\n"
            " UP BND1      x12       2.5\n"
            "ENDATA\n");
}

// The closing marker is otherwise written when a non-integer column follows. Here the integer
// column is the last one, so the end of COLUMNS has to close the run.
TEST_F(MpsWrite, AnIntegerRunOpenAtTheEndIsClosed) {
  Lp lp;
  lp.varnames = {"a", "b"};
  lp.vtype = "CI";
  lp.lb = {0, 0};
  lp.ub = {1, 3};
  load(lp);
  std::string text = write();
  EXPECT_NE(text.find("    b         OBJ       0\n"
                      "    MARKER    'MARKER'                 'INTEND'\n"
                      "RHS\n"),
            std::string::npos)
      << text;
}

// Default names: REW files and IgnoreNames drop every name and the NAME
// line; names come back after the call.
TEST_F(MpsWrite, RewFilesAndIgnoreNamesUseDefaultNames) {
  Lp lp = smalllp();
  // Leaves out w and MPS_Rgcap. The default column names carry the index and the number of
  // constraint entries, not counting the objective: C0(3), C1(2), C2(1).
  lp.cols.resize(3);
  lp.lb.resize(3);
  lp.ub.resize(3);
  lp.obj.resize(3);
  lp.varnames.resize(3);
  load(lp);
  const char *expected =
      "ROWS\n"
      " N  OBJ\n"
      " L  c0      \n"
      " G  c1      \n"
      " E  c2      \n"
      "COLUMNS\n"
      "    C0(3)     OBJ       1\n"
      "    C0(3)     c0        1\n"
      "    C0(3)     c1        1\n"
      "    C0(3)     c2        1\n"
      "    C1(2)     OBJ       3.3333333333333331e-01\n"
      "    C1(2)     c0        2\n"
      "    C1(2)     c1        -1\n"
      "    C2(1)     OBJ       -2.5\n"
      "    C2(1)     c2        1\n"
      "RHS\n"
      "    RHS1      OBJ       -5.5\n"
      "    RHS1      c0        4\n"
      "    RHS1      c1        1\n"
      "    RHS1      c2        3\n"
      "BOUNDS\n"
      " MI BND1      C1(2)   \n"
      " UP BND1      C1(2)     4\n"
      " UP BND1      C2(1)     10\n"
      "ENDATA\n";
  // Kept as pointers, so that the comparisons after the writes show the very same arrays back in
  // place and not merely equal names.
  char **vars = pd()->varnames, **rows = pd()->constrnames;
  // The ending is matched without regard to case.
  for (const char *file : {"a.rew", "b.REW"}) EXPECT_EQ(write(file), expected) << file;
  model->env->IgnoreNames = 1;
  EXPECT_EQ(write("c.mps"), expected);
  EXPECT_EQ(pd()->varnames, vars);
  EXPECT_EQ(pd()->constrnames, rows);
  EXPECT_STREQ(pd()->varnames[1], "y");
  // Default names that were asked for give no warning, unlike names that have to be replaced.
  EXPECT_EQ(logged, "");
}

// The cases are a blank, a duplicate and a colon. The names of a whole kind are replaced when one
// of them is unusable, while the other kind keeps its own: a bad column name leaves row lim as it
// is, and a bad row name leaves column x.
TEST_F(MpsWrite, BadNamesOfAKindAreReplacedWithAWarning) {
  struct Case {
    std::vector<const char *> vars, rows;
    const char *log;
    const char *firstcol, *firstrow;
  } cases[] = {
      {{"my x", "y", "z", "w", "r"},
       {"lim", "need", "cap"},
       "Warning: variable name \"my x\" has a space\n"
       "Warning: default variable names used to write mps file\n",
       "C0(3)",
       "lim"},
      {{"x", "x", "z", "w", "r"},
       {"lim", "need", "cap"},
       "Warning: variables 0 and 1 have the same name \"x\"\n"
       "Warning: default variable names used to write mps file\n",
       "C0(3)",
       "lim"},
      {{"x", "y", "z", "w", "r"},
       {"lim", "a:b", "cap"},
       "Warning: constraint name \"a:b\" has a colon\n"
       "Warning: default constraint names used to write mps file\n",
       "x",
       "c0"},
  };
  for (const Case &c : cases) {
    Lp lp = smalllp();
    lp.varnames = c.vars;
    lp.constrnames = c.rows;
    load(lp);
    char **vars = pd()->varnames, **rows = pd()->constrnames;
    std::string text = write();
    EXPECT_EQ(logged, c.log);
    // Searching from the section header ties the name to the first column. The row check can
    // search for L alone, as lim is the model's single '<' row.
    EXPECT_NE(text.find(std::string("COLUMNS\n    ") + c.firstcol + " "), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(" L  ") + c.firstrow + " "), std::string::npos) << text;
    EXPECT_NE(text.find("NAME small\n"), std::string::npos);
    EXPECT_EQ(pd()->varnames, vars);
    EXPECT_EQ(pd()->constrnames, rows);
    // The next load needs an empty model pointer, and capture appends, so both are reset before
    // the next case.
    tvk::freemodelinternal(&model);
    logged.clear();
  }
}

TEST_F(MpsWrite, LazyRowsFollowInTheirGroupsAfterTheOtherRows) {
  Lp lp;
  lp.varnames = {"x"};
  lp.lb = {0};
  lp.ub = {INF};
  lp.cols = {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}};
  lp.senses = "<<<<<";
  lp.rhs = {1, 2, 3, 4, 5};
  lp.constrnames = {"r0", "r1", "r2", "r3", "r4"};
  load(lp);
  // The array becomes part of the model, so it comes from the environment's allocator and is
  // filled by copy instead of pointing at the local one.
  model->lazy = tvk::envzalloc<int32_t>(model->env, 5);
  // One value per row: 0 leaves r0 and r3 in ROWS, 1 puts r4 under LAZYCONS, 2 puts r2 under
  // LAZYCONS 2, and -1 puts r1 under USERCUTS.
  int32_t lazy[] = {0, -1, 2, 0, 1};
  std::memcpy(model->lazy, lazy, sizeof lazy);
  std::string text = write();
  EXPECT_NE(text.find("ROWS\n"
                      " N  OBJ\n"
                      " L  r0      \n"
                      " L  r3      \n"
                      "LAZYCONS\n"
                      " L  r4      \n"
                      "LAZYCONS 2\n"
                      " L  r2      \n"
                      "USERCUTS\n"
                      " L  r1      \n"
                      "COLUMNS\n"),
            std::string::npos)
      << text;
  // The right-hand sides stay in row order.
  EXPECT_NE(text.find("    RHS1      r0        1\n"
                      "    RHS1      r1        2\n"),
            std::string::npos);
}

TEST_F(MpsWrite, SosSetsAreNamedByTheirIndex) {
  Lp lp;
  lp.varnames = {"x0", "x1", "x2"};
  lp.lb = {0, 0, 0};
  lp.ub = {1, 1, 1};
  load(lp);
  tvk::Env *e = model->env;
  tvk::ProblemData *p = pd();
  // The sets are stored straight into the problem data. sosbeg has one entry more than there are
  // sets, and set k owns the members from sosbeg[k] up to, but not including, sosbeg[k + 1].
  p->numsos = 2;
  p->sostype = tvk::envalloc<int32_t>(e, 2);
  p->sosbeg = tvk::envalloc<int32_t>(e, 3);
  p->sosind = tvk::envalloc<int32_t>(e, 4);
  p->soswt = tvk::envalloc<double>(e, 4);
  // Set 0 is of type 1 over x0 and x1, set 1 of type 2 over x1 and x2; x1 belongs to both, with
  // weight 2 in the first and 1.5 in the second.
  int32_t type[] = {1, 2}, beg[] = {0, 2, 4}, ind[] = {0, 1, 1, 2};
  double wt[] = {1, 2, 1.5, 3};
  std::memcpy(p->sostype, type, sizeof type);
  std::memcpy(p->sosbeg, beg, sizeof beg);
  std::memcpy(p->sosind, ind, sizeof ind);
  std::memcpy(p->soswt, wt, sizeof wt);
  std::string text = write();
  EXPECT_NE(text.find("BOUNDS\n"
                      " UP BND1      x0        1\n"
                      " UP BND1      x1        1\n"
                      " UP BND1      x2        1\n"
                      "SOS\n"
                      " S1 s0\n"
                      "    x0           1\n"
                      "    x1           2\n"
                      " S2 s1\n"
                      "    x1           1.5\n"
                      "    x2           3\n"
                      "ENDATA\n"),
            std::string::npos)
      << text;
}

// Quadratic and bilinear constraints as the model layer stores them.
TEST_F(MpsWrite, QuadraticAndBilinearConstraintsHaveRowsTermsAndSections) {
  Lp lp;
  lp.name = "qc";
  lp.varnames = {"x", "y", "z"};
  lp.lb = {0, 0, 0};
  lp.ub = {INF, INF, INF};
  load(lp);
  tvk::Env *e = model->env;
  tvk::ProblemData *p = pd();
  // These helpers copy a list into a block from the environment's allocator, as the arrays become
  // the model's own.
  auto ints = [e](std::vector<int32_t> v) {
    auto *a = tvk::envalloc<int32_t>(e, v.size());
    std::memcpy(a, v.data(), v.size() * sizeof(int32_t));
    return a;
  };
  auto dbls = [e](std::vector<double> v) {
    auto *a = tvk::envalloc<double>(e, v.size());
    std::memcpy(a, v.data(), v.size() * sizeof(double));
    return a;
  };
  // Copies no terminating zero: the senses are an array with one character per constraint, not a
  // string.
  auto chars = [e](const char *s) {
    auto *a = tvk::envalloc<char>(e, std::strlen(s));
    std::memcpy(a, s, std::strlen(s));
    return a;
  };
  // x + 2y + 3x^2 + 4xy <= 5 and z + 2xy = 1.
  p->numqconstrs = 1;
  p->qclbeg = ints({0, 2});
  p->qclind = ints({0, 1});
  p->qclval = dbls({1, 2});
  p->qcqbeg = ints({0, 2});
  p->qcqrow = ints({0, 0});
  p->qcqcol = ints({0, 1});
  // Coefficients are stored here as the user gives them, not doubled as in Lp::qval. QCMATRIX
  // lists both halves of the symmetric matrix, so 4xy becomes 2 for (x, y) and 2 for (y, x), while
  // 3x^2 stays 3.
  p->qcqval = dbls({3, 4});
  p->qcsense = chars("<");
  p->qcrhs = dbls({5});
  p->numbilinear = 1;
  p->bilinbeg = ints({0, 1});
  p->bilinind = ints({2});
  p->bilinval = dbls({1});
  p->bilinvar1 = ints({0});
  p->bilinvar2 = ints({1});
  // A bilinear term has a single product, so BILINEAR shows it once with its full coefficient 2,
  // not split in halves.
  p->bilincoef = dbls({2});
  p->bilinsense = chars("=");
  p->bilinrhs = dbls({1});
  std::string text = write();
  EXPECT_EQ(text,
            "NAME qc\n"
            "ROWS\n"
            " N  OBJ\n"
            " L  qc0     \n"
            " E  bilin0  \n"
            "COLUMNS\n"
            "    x         OBJ       0\n"
            "    x         qc0       1\n"
            "    y         OBJ       0\n"
            "    y         qc0       2\n"
            "    z         OBJ       0\n"
            "    z         bilin0    1\n"
            "RHS\n"
            "    RHS1      qc0       5\n"
            "    RHS1      bilin0    1\n"
            "BOUNDS\n"
            "QCMATRIX   qc0     \n"
            "    x         x         3\n"
            "    x         y         2\n"
            "    y         x         2\n"
            "BILINEAR   bilin0  \n"
            "    x         y         2\n"
            "ENDATA\n");
}

TEST_F(MpsWrite, PiecewiseLinearObjectivesAreWrittenAsTheirPoints) {
  Lp lp;
  lp.name = "pwl";
  lp.objcon = 10;
  lp.obj = {1, 1};
  lp.varnames = {"x", "y"};
  lp.lb = {0, 1};
  lp.ub = {2, 3};
  lp.cols = {{{0, 1}}, {{0, 1}}};
  lp.senses = "<";
  lp.rhs = {4};
  lp.constrnames = {"r"};
  load(lp);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  // The repeated x value 1 is a jump from 5 down to 2. Both points must reach the file in this
  // order, or the jump would be lost.
  double x0[] = {0, 1, 1, 2}, y0[] = {0, 5, 2, 2}, x1[] = {1, 3}, y1[] = {2, 8};
  ASSERT_EQ(TVKsetpwlobj(h, 0, 4, x0, y0), 0);
  ASSERT_EQ(TVKsetpwlobj(h, 1, 2, x1, y1), 0);
  // The two calls above only queue their points. The test applies them to the problem data itself
  // and then empties the queue, in place of a full model update.
  ASSERT_EQ(tvk::applypwlpending(model, 0), 0);
  tvk::clearpendingchanges(model->env, model->pending);
  // y reduced to the linear cost 3y - 1; neither the cost nor the offset
  // appears outside PWLOBJ.
  ASSERT_EQ(pd()->obj[1], 3.0);
  EXPECT_EQ(write(),
            "NAME pwl\n"
            "ROWS\n"
            " N  OBJ\n"
            " L  r       \n"
            "COLUMNS\n"
            "    x         r         1\n"
            "    y         r         1\n"
            "RHS\n"
            "    RHS1      OBJ       -10\n"
            "    RHS1      r         4\n"
            "BOUNDS\n"
            " UP BND1      x         2\n"
            " LO BND1      y         1\n"
            " UP BND1      y         3\n"
            "PWLOBJ\n"
            "    x         0  0\n"
            "    x         1  5\n"
            "    x         1  2\n"
            "    x         2  2\n"
            "    y         1  2\n"
            "    y         3  8\n"
            "ENDATA\n");
}

TEST_F(MpsWrite, PiecesWithoutPointsAreWrittenAsDerivedPoints) {
  Lp lp;
  lp.name = "pieces";
  lp.sense = -1;
  lp.varnames = {"x"};
  lp.lb = {0};
  lp.ub = {4};
  load(lp);
  // In minimisation form: x on [0, 1], x + 5 on [1, 4]; the file shows the
  // maximised function -x, -x - 5.
  int beg[] = {0}, cnt[] = {2};
  // Each piece is slope * x + icpt up to its end, the first one starting at the lower bound 0. The
  // end points are (0, 0), (1, 1), (1, 6) and (4, 9); maximisation flips the values to 0, -1, -6
  // and -9.
  double slope[] = {1, 1}, icpt[] = {0, 5}, end[] = {1, 4};
  ASSERT_EQ(tvk::loadpwlobj(model, beg, cnt, slope, icpt, end, 0), 0);
  std::string text = write();
  EXPECT_NE(text.find("BOUNDS\n"
                      " UP BND1      x         4\n"
                      "PWLOBJ\n"
                      "    x         0  0\n"
                      "    x         1  -1\n"
                      "    x         1  -6\n"
                      "    x         4  -9\n"
                      "ENDATA\n"),
            std::string::npos)
      << text;
}

TEST_F(MpsWrite, ScenariosListTheirChanges) {
  Lp lp;
  lp.name = "scen";
  lp.varnames = {"x", "y"};
  lp.lb = {0, 0};
  lp.ub = {INF, INF};
  lp.cols = {{{0, 1}}, {{0, 1}}};
  lp.senses = "<";
  lp.rhs = {4};
  lp.constrnames = {"r"};
  load(lp);
  tvk::Env *e = model->env;
  tvk::ProblemData *p = pd();
  // Marks an entry that a scenario leaves as it is. It lies beyond the values used for infinity,
  // so a bound changed to infinite can be told from an unchanged one.
  const double unchanged = 1e101;
  for (tvk::ArraySet **s : {&p->scenlb, &p->scenub, &p->scenobj}) ASSERT_EQ(tvk::arraysetnew(e, s, 2, 2, unchanged), 0);
  ASSERT_EQ(tvk::arraysetnew(e, &p->scenrhs, 1, 2, unchanged), 0);
  int x[] = {0}, xy[] = {0, 1}, r[] = {0};
  // In scenario 0, x gets both bounds 1 and is written as a single FX line, and the lower bound
  // -1e30 of y counts as infinite and gives MI. In scenario 1, x gets 2 and 5 as LO and UP, and
  // the upper bound 1e30 of y gives PL.
  double three[] = {3}, lb0[] = {1, -1e30}, ub0[] = {1}, six[] = {6}, lb1[] = {2}, ub1[] = {5, 1e30};
  // The third argument is the scenario, followed by the number of changes, their column or row
  // indices and the new values. A section without changes is left out, so scenario 0 has no RHS.
  ASSERT_EQ(tvk::arraysetsetrow(e, p->scenobj, 0, 1, x, three), 0);
  ASSERT_EQ(tvk::arraysetsetrow(e, p->scenlb, 0, 2, xy, lb0), 0);
  ASSERT_EQ(tvk::arraysetsetrow(e, p->scenub, 0, 1, x, ub0), 0);
  ASSERT_EQ(tvk::arraysetsetrow(e, p->scenrhs, 1, 1, r, six), 0);
  ASSERT_EQ(tvk::arraysetsetrow(e, p->scenlb, 1, 1, x, lb1), 0);
  ASSERT_EQ(tvk::arraysetsetrow(e, p->scenub, 1, 2, xy, ub1), 0);
  p->numscen = 2;
  p->scennames = tvk::envalloc<char *>(e, 2);
  p->scennames[0] = const_cast<char *>("s0");
  p->scennames[1] = const_cast<char *>("");
  std::string text = write();
  EXPECT_NE(text.find("BOUNDS\n"
                      "SCENARIOS 2\n"
                      " NAME s0\n"
                      " COLUMNS\n"
                      "    x         OBJ       3\n"
                      " BOUNDS\n"
                      "    FX BND1   x         1\n"
                      "    MI BND1   y       \n"
                      " NAME 1\n"
                      " RHS\n"
                      "    RHS1      r         6\n"
                      " BOUNDS\n"
                      "    LO BND1   x         2\n"
                      "    UP BND1   x         5\n"
                      "    PL BND1   y       \n"
                      "ENDATA\n"),
            std::string::npos)
      << text;
}

TEST_F(MpsWrite, FunctionDataEndsWithTheParameterOrThePowers) {
  Lp lp;
  // An empty model is enough: it is loaded because opening the output file takes a model.
  load(lp);
  struct Case {
    int type;
    // Coefficients run from the highest power down to the constant: {2, 0, -1.5} gives "2  2" and
    // "0  -1.5", and the zero in between is dropped. If all are zero, one "0  0" line remains so
    // that the function still has a term.
    std::vector<double> coef;
    double a;
    const char *text;
  } cases[] = {
      {9, {0, 0, 0}, 0, "  y\n    0  0\n"},
      {9, {2, 0, -1.5}, 0, "  y\n    2  2\n    0  -1.5\n"},
      {11, {}, 0.5, "  y\n    0.5\n"},
      {19, {}, 3, "  y\n    3\n"},
      {15, {}, 7, "  y\n"},
  };
  for (const Case &c : cases) {
    std::string p = path("func.txt");
    tvk::GFile *f = tvk::gfileopen(nullptr, model, p.c_str());
    ASSERT_NE(f, nullptr);
    char buf[32];
    EXPECT_EQ(tvk::writefuncdata(f, buf, "y", c.type, static_cast<int>(c.coef.size()), c.coef.data(), c.a), 0);
    // The file is closed before it is read, since output may still sit in the buffer until then.
    ASSERT_EQ(tvk::gfileclose(nullptr, f), 0);
    EXPECT_EQ(slurp(p), c.text) << c.type;
  }
}

TEST_F(MpsWrite, OutputThatCannotBeOpenedOrCompletedIsAWriteError) {
  load(smalllp());
  int opened = 0;
  // The parent folders do not exist and the writer must not create them; the error message has to
  // name the full path.
  std::string bad = dir + "/missing/dir/out.mps";
  EXPECT_EQ(tvk::writemps(model, bad.c_str(), &opened), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(opened, 0);
  EXPECT_NE(std::string(TVKgeterrormsg(reinterpret_cast<TVKenv *>(model->env))).find(bad), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(bad));
  // A device that takes no byte fails at the flush of the close.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(tvk::writemps(model, "/dev/full", &opened), TVK_ERROR_FILE_WRITE);
    // Together with the return code this separates the two failures: 0 means that the file never
    // opened, 1 that it opened but could not be completed.
    EXPECT_EQ(opened, 1);
  }
  // The model is as before: its names are back.
  EXPECT_STREQ(pd()->varnames[0], "x");
}

// ---------------------------------------------------------------------------
// A host locale with a decimal comma does not reach the file.

bool hascomma(locale_t loc) { return std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0; }

// Adds a locale with a decimal comma to the fixture, taken from the installed ones if possible and
// otherwise compiled into a temporary folder. Finding none is not a failure: comma stays null and
// the test is skipped.
struct MpsWriteLocale : MpsWrite {
  locale_t comma = static_cast<locale_t>(0);
  std::string locdir;

  void SetUp() override {
    MpsWrite::SetUp();
    for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
      // newlocale only creates the object and leaves the current locale alone; the test switches
      // to it later. A locale that turns out to have no comma is freed before the next name is
      // tried.
      locale_t loc = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(0));
      if (loc && hascomma(loc)) {
        comma = loc;
        return;
      }
      if (loc) freelocale(loc);
    }
    compilelocal();
  }
  // From the system's locale sources into a temporary directory; no network.
  void compilelocal() {
    char tmpl[] = "/tmp/tvklocXXXXXX";
    if (!mkdtemp(tmpl)) return;
    locdir = tmpl;
    std::string cmd = "localedef -i de_DE -f UTF-8 " + locdir + "/de_DE.UTF-8 >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    // localedef exits with 1 when it gave warnings but still wrote the locale, so only higher
    // codes count as failure.
    if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) > 1) return;
    // Must be set before newlocale, which looks there for the compiled locale. It affects the
    // whole process, so TearDown removes it again.
    setenv("LOCPATH", locdir.c_str(), 1);
    locale_t loc = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (loc && hascomma(loc))
      comma = loc;
    else if (loc)
      freelocale(loc);
  }
  void TearDown() override {
    // The thread has to leave the comma locale before that is freed, as freeing a locale still in
    // use is undefined. This also restores the thread if an assertion ended the test early.
    uselocale(LC_GLOBAL_LOCALE);
    if (comma) freelocale(comma);
    if (!locdir.empty()) {
      unsetenv("LOCPATH");
      std::error_code ec;
      std::filesystem::remove_all(locdir, ec);
    }
    MpsWrite::TearDown();
  }
};

TEST_F(MpsWriteLocale, NumbersUseADecimalPoint) {
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed or can be compiled locally";
  Lp lp;
  lp.varnames = {"x"};
  lp.obj = {0.25};
  lp.lb = {1.5};
  // Lies below the lower bound, which does not matter as the model is never solved; the value is
  // there to bring the exponent form into the check.
  lp.ub = {1e-7};
  load(lp);
  // Switches the calling thread only, and after the load, so that the write alone runs under the
  // comma locale.
  uselocale(comma);
  char probe[16];
  // Shows that the comma is really in force; otherwise the checks below would pass without testing
  // anything.
  std::snprintf(probe, sizeof probe, "%g", 1.5);
  ASSERT_STREQ(probe, "1,5");
  std::string text = write();
  EXPECT_NE(text.find("    x         OBJ       0.25\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" LO BND1      x         1.5\n"
                      " UP BND1      x         1e-07\n"),
            std::string::npos)
      << text;
  // The host's locale is back after the call.
  std::snprintf(probe, sizeof probe, "%g", 1.5);
  EXPECT_STREQ(probe, "1,5");
}

}  // namespace
