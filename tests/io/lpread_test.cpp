// The LP reader: tokens, sections and every statement form on small
// hand-written files, the models it builds, its messages and warnings, and
// its behaviour on hostile input and without memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "iotest.h"
#include "env/env.h"
#include "io/lp.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstrrec.h"
#include "torvek_c.h"

namespace {

// Reads small LP texts with tvk::lpreadmodel and checks the model they build, the exact log or the
// message of the refusal. The fixture's read() puts a text into m.lp and reads it into m, while
// failure() is for texts that must be refused and returns the log. The helpers then look at the
// model through the public attribute calls or directly in its pending data. Most tests walk
// through one section of the format, with a table of good or bad statements, and the last ones
// cover damaged streams, failing allocations and random input.
constexpr int READ_ERROR = TVK_ERROR_FILE_READ;
constexpr double INF = 1e100;  // infinite bounds as the attributes give them

// Adds lookups by name to the reader fixture. They use EXPECT, so a failed lookup marks the test
// as failed and goes on with a value that no good lookup gives, such as index -1 or NaN.
class LpRead : public tvktest::ModelReaderTest {
 protected:
  // The base class gets the reader under test and the name of the file it writes, which is why the
  // expected messages name m.lp in the test's folder.
  LpRead() : ModelReaderTest(tvk::lpreadmodel, "m.lp") {}
  bool logged(const std::string &text) const { return log().find(text) != std::string::npos; }
  int intattr(const char *name) const {
    int v = -1;
    EXPECT_EQ(TVKgetintattr(hm(), name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) const {
    // NaN is equal to nothing, itself included, so an attribute that cannot be read also fails the
    // comparison that follows.
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(hm(), name, &v), 0) << name;
    return v;
  }
  int col(const char *name) const {
    int j = -1;
    EXPECT_EQ(TVKgetvarbyname(hm(), name, &j), 0);
    return j;
  }
  int row(const char *name) const {
    int i = -1;
    EXPECT_EQ(TVKgetconstrbyname(hm(), name, &i), 0);
    return i;
  }
  std::string varname(int j) const { return pd()->varnames[j]; }
  // A row's coefficients by column name, as the user gave them.
  std::map<std::string, double> terms(int i) const {
    std::map<std::string, double> t;
    // Asks for each column in turn and leaves zeros out, so the map cannot tell a stored zero from
    // a missing entry. Tests that care about this compare numnz as well.
    for (int j = 0; j < pd()->numvars; j++) {
      double v = 0;
      EXPECT_EQ(TVKgetcoeff(hm(), i, j, &v), 0);
      if (v != 0) t[varname(j)] = v;
    }
    return t;
  }
  std::map<std::pair<std::string, std::string>, double> qobj() const {
    int n = 0;
    // The first call passes null arrays to learn the number of terms, and the second fills them.
    // One element more than needed keeps the data pointers usable when there are no terms.
    EXPECT_EQ(TVKgetq(hm(), &n, nullptr, nullptr, nullptr), 0);
    std::vector<int> r(n + 1), c(n + 1);
    std::vector<double> v(n + 1);
    EXPECT_EQ(TVKgetq(hm(), &n, r.data(), c.data(), v.data()), 0);
    std::map<std::pair<std::string, std::string>, double> q;
    // Terms of the same pair are added up, but the pair keeps its order: (x, y) and (y, x) are
    // different keys, so a test must name them as the model stores them.
    for (int k = 0; k < n; k++) q[{varname(r[k]), varname(c[k])}] += v[k];
    return q;
  }
  const tvk::GenConstr *gc(int g) const { return pd()->genconstrs[g]; }
};

using Terms = std::map<std::string, double>;

// ---- The format's own example -------------------------------------------------------------

TEST_F(LpRead, ExampleFileOfTheFormat) {
  ASSERT_EQ(read("\\ a comment line\n"
                 "Maximize\n"
                 "obj: 3 x + 2 y - z + [ - x ^ 2 - 2 x * y ] / 2\n"
                 "Subject To\n"
                 "c1: x + y + z <= 10\n"
                 "c2: b = 1 -> x - y >= 2\n"
                 "Bounds\n"
                 "-infinity <= z <= 5\n"
                 "Binaries\n"
                 "b\n"
                 "General Constraints\n"
                 "g1: w = MAX ( x , y , 3 )\n"
                 "End\n"),
            0)
      << log();
  EXPECT_EQ(log(), "");
  // Columns are numbered by first appearance: x, y and z in the objective, b in the indicator c2,
  // and w in the general constraint. The indexes 0 to 4 used below follow from this.
  EXPECT_EQ(varnames(), (std::vector<std::string>{"x", "y", "z", "b", "w"}));
  EXPECT_EQ(intattr("ModelSense"), -1);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattr(hm(), "ModelName", &name), 0);
  // The label of the objective becomes the name of the model.
  EXPECT_STREQ(name, "obj");
  EXPECT_EQ(elem("Obj", 0), 3);
  EXPECT_EQ(elem("Obj", 1), 2);
  EXPECT_EQ(elem("Obj", 2), -1);
  using Q = std::map<std::pair<std::string, std::string>, double>;
  // The block is halved while it is read: -x^2 gives -0.5 and -2 x*y gives -1.
  EXPECT_EQ(qobj(), (Q{{{"x", "x"}, -0.5}, {{"x", "y"}, -1}}));
  // Only c1 is a linear row. c2 has an arrow and is counted with the general constraints, although
  // it stands under Subject To.
  ASSERT_EQ(pd()->numconstrs, 1);
  EXPECT_EQ(terms(0), (Terms{{"x", 1}, {"y", 1}, {"z", 1}}));
  EXPECT_EQ(chr("Sense", 0), '<');
  EXPECT_EQ(elem("RHS", 0), 10);
  EXPECT_EQ(elem("LB", 2), -INF);
  EXPECT_EQ(elem("UB", 2), 5);
  EXPECT_EQ(chr("VType", 3), 'B');
  EXPECT_EQ(elem("UB", 3), 1);
  ASSERT_EQ(pd()->numgenconstrs, 2);
  // Indicators from the constraints section come first, in file order.
  const tvk::GenConstr *ind = gc(0);
  EXPECT_EQ(ind->type, tvk::GC_INDICATOR);
  EXPECT_STREQ(ind->name, "c2");
  EXPECT_EQ(ind->binvar, 3);
  EXPECT_EQ(ind->binval, 1);
  EXPECT_EQ(ind->sense, '>');
  EXPECT_EQ(ind->rhs, 2);
  ASSERT_EQ(ind->nvars, 2);
  EXPECT_EQ(ind->ind[0], 0);
  EXPECT_EQ(ind->val[1], -1);
  const tvk::GenConstr *mx = gc(1);
  EXPECT_EQ(mx->type, tvk::GC_MAX);
  EXPECT_STREQ(mx->name, "g1");
  EXPECT_EQ(mx->resvar, 4);
  ASSERT_EQ(mx->nvars, 2);
  EXPECT_EQ(mx->vars[0], 0);
  EXPECT_EQ(mx->vars[1], 1);
  // The number among the operands is not a variable; it goes into the constant, which leaves the
  // two variables x and y.
  EXPECT_EQ(mx->constant, 3);
}

// ---- Tokens and keywords ------------------------------------------------------------------

TEST_F(LpRead, ColonsCaretsAndTwoWordKeywords) {
  // "c1:x" is a label and a name; "c2 :" a label with its colon apart; a
  // caret stands alone; "subject tox" is the keyword and x.
  ASSERT_EQ(read("MINIMIZE\n [ x^2 ]\nsubject tox + y <= 1\nc1:x + y >= 0\nc2 : y <= 3\r\nEND\n"), 0) << log();
  // The first row comes from the rest of the keyword line, "x + y <= 1", and has no label. So c1
  // is row 1 and c2 is row 2.
  ASSERT_EQ(pd()->numconstrs, 3);
  EXPECT_EQ(terms(0), (Terms{{"x", 1}, {"y", 1}}));
  EXPECT_EQ(row("c1"), 1);
  EXPECT_EQ(row("c2"), 2);
  EXPECT_EQ(terms(2), (Terms{{"y", 1}}));
  EXPECT_EQ(qobj().size(), 1u);
  // Two blanks keep the words apart: no keyword, and the objective's
  // terms run into them.
  EXPECT_NE(failure("Minimize\n obj: x\nSubject  To\n c1: x <= 1\n").find("Malformed term in expression"),
            std::string::npos);
  // Every spelling and case of the keywords.
  for (const char *kw : {"General Constraints", "GENERAL CONSTRAINTS", "General constraint", "gencons", "g.c."}) {
    // These files have no "end", and the spelling under test is the only thing that changes. If a
    // spelling were not a keyword, its words would run into the objective.
    ASSERT_EQ(read(std::string("Minimize\n x\n") + kw + "\n g: w = ABS ( x )\n"), 0) << kw << log();
    EXPECT_EQ(pd()->numgenconstrs, 1) << kw;
  }
  // Here "end" is the last text of the file, without a line end behind it, and must still be seen.
  for (const char *kw : {"subject to", "Such That", "st", "S.T.", "st."}) {
    ASSERT_EQ(read(std::string("min\n x\n") + kw + "\n c: x >= 1\nend"), 0) << kw << log();
    EXPECT_EQ(pd()->numconstrs, 1) << kw;
  }
  // A comment behind statement text; its line end still ends the right-
  // hand side.
  ASSERT_EQ(read("Minimize \\ the cost\n x\nSubject To\n c: x <= 4 \\ the cap\n"), 0) << log();
  EXPECT_EQ(elem("RHS", 0), 4);
}

TEST_F(LpRead, TokensAreBoundedAndLinesAreNot) {
  // 255 characters are the longest token allowed. The same name with a "w" behind it has 256 and
  // is refused.
  std::string longest(255, 'v');
  ASSERT_EQ(read("Minimize\n " + longest + "\n"), 0) << log();
  EXPECT_EQ(varname(0), longest);
  std::string log1 = failure("Minimize\n x\n + " + longest + "w\n");
  EXPECT_NE(log1.find("Error reading LP format file " + dir + "/m.lp at line 2\n"), std::string::npos) << log1;
  EXPECT_NE(log1.find("\nToken contains more than 255 characters\n"), std::string::npos) << log1;
  // A label's colon counts.
  EXPECT_NE(failure("Minimize\n x\nSubject To\n " + std::string(255, 'r') + ": x <= 1\n").find("Token contains"),
            std::string::npos);
  // One line of 60000 terms.
  std::string big = "Minimize\n";
  // The line has more than half a million characters, while each of its tokens stays short.
  for (int j = 0; j < 60000; j++) big += " + x" + std::to_string(j);
  ASSERT_EQ(read(big + "\nEnd\n"), 0) << log().substr(0, 500);
  EXPECT_EQ(pd()->numvars, 60000);
  EXPECT_EQ(elem("Obj", 59999), 1);
}

TEST_F(LpRead, EmptyFilesGiveEmptyModels) {
  // A file without any statement is a model without rows and columns and not an error, but the
  // first real token must be a keyword, as the check after the loop shows.
  for (const char *text : {"", "\\ only a comment\n\\ and another", "end", "END\n"}) {
    ASSERT_EQ(read(text), 0) << text << log();
    EXPECT_EQ(pd()->numvars, 0);
    EXPECT_EQ(pd()->numconstrs, 0);
  }
  EXPECT_NE(failure(" x + y\n").find("LP format file must begin with a keyword"), std::string::npos);
}

// ---- Sections ----------------------------------------------------------------------------------

TEST_F(LpRead, SectionOrder) {
  // The cases show that Binaries, Generals and Semis may mix and repeat, but nothing earlier may
  // follow them. After "End" a section counts as part of a scenario, which explains the scenario
  // messages for plain sections there.
  struct Case {
    const char *text;
    const char *error;  // null: reads
  } cases[] = {
      {"Subject To\n c: x <= 1\nMinimize\n x\n", "Unexpected symbol"},
      {"Minimize\n x\nBinaries\n x\nBounds\n x <= 1\n", "Unexpected symbol"},
      {"Minimize\n x\nGenerals\n x\nBinaries\n y\nGenerals\n z\n", nullptr},
      {"Minimize\n x\nSemis\n x\nGenerals\n y\nBinaries\n z\n", nullptr},
      {"Minimize\n x\nSOS\n S1 :: x:1\nBinaries\n x\n", "Unexpected symbol"},
      {"Minimize multi-objectives\n o0: Priority=1 Weight=1 AbsTol=0 RelTol=0\n x\nMaximize\n x\n",
       "Unexpected symbol"},
      {"Minimize\n x\nGeneral Constraints\n g: w = ABS ( x )\nMinimize\n x\n", "Unexpected symbol"},
      {"Minimize\n x\nEnd\nSubject To\n c: x <= 1\n",
       "Scenario section appears twice or in wrong order (Objective -> Constraints -> Bounds)\n"},
      {"Minimize\n x\nEnd\nBinaries\n x\n", "Unexpected symbol"},
      {"Minimize\n x\nEnd\nMaximize\n x\n",
       "Objective sense of scenario needs to match with the objective sense of the original model\n"},
      // The text after "end" is not read.
      {"Minimize\n x\nEnd\nsome ! text < that = is > never [ read\n", nullptr},
      // No "end": the file reads to its end.
      {"Minimize\n x\nSubject To\n c: x <= 1\nBounds\n x >= 0.5\n", nullptr},
  };
  for (const Case &c : cases) {
    if (!c.error) {
      EXPECT_EQ(read(c.text), 0) << c.text << log();
      continue;
    }
    // The message must fill a line of its own. Table entries that themselves end in a line end ask
    // for an empty line behind the message too.
    EXPECT_NE(failure(c.text).find(std::string("\n") + c.error + "\n"), std::string::npos) << c.text << log();
  }
  // "multi-objectives" counts only on the keyword's own line.
  ASSERT_EQ(read("Minimize\nmulti-objectives + x\n"), 0) << log();
  // On a line of its own the word is an ordinary name and becomes the first column.
  EXPECT_EQ(varnames(), (std::vector<std::string>{"multi-objectives", "x"}));
  EXPECT_EQ(pd()->numobj, 0);
}

TEST_F(LpRead, RepeatedSectionsAddUpAndWarn) {
  ASSERT_EQ(read("Minimize\n x\nSubject To\n c: x <= 1\nSubject To\n d: x >= 0\nLazy Constraints\n l1: x <= 5\n"
                 "User Cuts\n u1: x <= 6\n"),
            0);
  // c, d, l1 and u1 all become rows of one matrix, in file order; the lazy values below tell them
  // apart.
  EXPECT_EQ(pd()->numconstrs, 4);
  // Only the second "Subject To" and "User Cuts" give a warning. "Lazy Constraints" follows a
  // constraints section without one.
  EXPECT_EQ(log(),
            "Warning: Duplicate section found (read 'Subject To') - Is a variable name equal to an LP file format "
            "keyword?\n"
            "Warning: Duplicate section found (read 'User Cuts') - Is a variable name equal to an LP file format "
            "keyword?\n");
  EXPECT_EQ(m->lazy[2], 1);
  EXPECT_EQ(m->lazy[3], -1);
  // Twelve repetitions: ten warnings, the last with the notice.
  std::string text = "Minimize\n x\n";
  // The 13 sections make 12 repetitions. Ten give a warning and one more line tells that the rest
  // is omitted. The sections themselves are all read, so the last bound, 13, is the one that
  // stays.
  for (int k = 0; k < 13; k++) text += "Bounds\n x <= " + std::to_string(k + 1) + "\n";
  ASSERT_EQ(read(text), 0);
  EXPECT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.back(), "Warning: Further warnings of this type will be omitted.\n");
  EXPECT_EQ(elem("UB", 0), 13);
}

// ---- Expressions --------------------------------------------------------------------------------

TEST_F(LpRead, TermsSignsAndCoefficients) {
  ASSERT_EQ(read("Minimize\n - -3 x + -y - 2.5 z + 0 w + 2 x\nSubject To\n c: x + 5 <= 7\n"), 0) << log();
  EXPECT_EQ(varnames(), (std::vector<std::string>{"x", "y", "z", "w", "5"}));
  // Signs multiply and terms of one variable add up: - -3 x is 3 x, and 2 x more makes 5.
  EXPECT_EQ(elem("Obj", 0), 5);
  EXPECT_EQ(elem("Obj", 1), -1);
  EXPECT_EQ(elem("Obj", 2), -2.5);
  // A coefficient of 0 still creates the column, which is why w is in the list of names above.
  EXPECT_EQ(elem("Obj", 3), 0);
  // A number on the left-hand side is a variable, and said to be one.
  EXPECT_EQ(terms(0), (Terms{{"x", 1}, {"5", 1}}));
  EXPECT_EQ(elem("RHS", 0), 7);
  EXPECT_EQ(log(),
            "Warning: Numeric variable name in LP file ('5') - often the result\n"
            "         of a constant term in the left-hand side of a constraint.\n\n");
  // Two names, or two numbers, may not follow each other without a sign between them, and nan does
  // not pass as a coefficient.
  for (const char *bad : {"Minimize\n x y\n", "Minimize\n 2 3 x\n", "Minimize\n x + 2 3 y\n", "Minimize\n x + nan y\n"})
    EXPECT_NE(failure(bad).find("\nMalformed term in expression\n"), std::string::npos) << bad;
  EXPECT_NE(failure("Minimize\n x\n <= 3\n").find("\nObjective function contains sense '<'\n\n"), std::string::npos);
}

TEST_F(LpRead, ConstraintSensesAndRightHandSides) {
  // Covers signs with and without a blank before the number, and a statement spread over three
  // lines. Rows d and e both use "==", but the warning comes once for the file. In g the value
  // 1e200 is beyond infinity and is given back as 1e100.
  ASSERT_EQ(read("Minimize\n x\nSubject To\n a: x <= -5\n b: x >= - 2\n c: x = + 3\n d: x == 4\n e: x == 1\n"
                 " f: x\n <=\n 6\n g: x > 1e200\n h: x < 7\n"),
            0)
      << log();
  std::vector<char> senses = {'<', '>', '=', '=', '=', '<', '>', '<'};
  std::vector<double> rhs = {-5, -2, 3, 4, 1, 6, 1e100, 7};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(chr("Sense", i), senses[i]) << i;
    EXPECT_EQ(elem("RHS", i), rhs[i]) << i;
  }
  EXPECT_EQ(log(), "Warning: At least one constraint uses '==' instead of '=' as sense.\n");
  // The name of an unlabelled row is the model's default.
  ASSERT_EQ(read("Minimize\n x\nSubject To\n c: x <= 1\n x >= 0\n"), 0);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(hm(), "ConstrName", 1, &name), 0);
  // Default names count from zero, so the second row is R1 even though the first one has a label.
  EXPECT_STREQ(name, "R1");
  // A sign and its number must stand on one line, so "-" with the 2 on the next line is refused,
  // although a line end between sense and number is allowed. "x <= 2" at the very end of the file
  // also fails, as the right-hand side needs a line end behind it.
  struct Bad {
    const char *body, *error;
  } bad[] = {
      {" c: x >= 2 y\n", "Unrecognized constraint RHS or sense"},
      {" c: x <= 2 3\n", "Unrecognized constraint RHS or sense"},
      {" c: x =< 2\n", "Unrecognized constraint RHS or sense"},
      {" c: x <== 2\n", "Unrecognized constraint RHS or sense"},
      {" c: x <= -\n 2\n", "Unrecognized constraint RHS or sense"},
      {" c: x <= 2", "Unrecognized constraint RHS or sense"},
      {" c: x + y\n", "Incomplete constraint"},
      {" c: x + y\nBounds\n", "Incomplete constraint"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(std::string("Minimize\n x\nSubject To\n") + b.body).find(std::string("\n") + b.error + "\n"),
              std::string::npos)
        << b.body << log();
}

TEST_F(LpRead, RowsGroupRepeatedColumnsAndDropSmallCoefficients) {
  ASSERT_EQ(read("Minimize\n x\nSubject To\n c1: x + y - x <= 1\n c2: x + 3 y - y <= 3\n"), 0);
  // In c1 the two x cancel and only y is left; in c2 3 y - y becomes 2 y. That makes 1 + 2 = 3
  // nonzeros.
  EXPECT_EQ(terms(0), (Terms{{"y", 1}}));
  EXPECT_EQ(terms(1), (Terms{{"x", 1}, {"y", 2}}));
  EXPECT_EQ(pd()->numnz, 3);
  EXPECT_EQ(log(),
            "Warning: row 0 (name \"c1\") contains 1 repeated variable(s) in constraints, grouped them, 1 cancellation\n"
            "Warning: row 1 (name \"c2\") contains 1 repeated variable(s) in constraints, grouped them, 0 cancellation\n"
            "Warning: lp file contains 2 repeated variable(s) in constraints, grouped them, 1 cancellation\n");
  ASSERT_EQ(read("Minimize\n x\nSubject To\n c1: x + 1e-14 y <= 1\n"), 0);
  // The small coefficient of y is dropped from the row, but y keeps its column.
  EXPECT_EQ(pd()->numvars, 2);
  EXPECT_EQ(terms(0), (Terms{{"x", 1}}));
  EXPECT_EQ(log(),
            "Warning: row 0 (name \"c1\") contains 1 small (<= 1e-13) coefficient(s), ignored\n"
            "Warning: lp file contains 1 small (<= 1e-13) coefficient(s), ignored\n");
  // Ten row warnings of a kind at most.
  std::string text = "Minimize\n x\nSubject To\n";
  // Each of the 12 rows names x twice. Ten rows are reported, then comes one line about skipping
  // and one with the total for the file, which makes 12 log lines. The total still counts all 12
  // rows.
  for (int i = 0; i < 12; i++) text += " x + x <= " + std::to_string(i) + "\n";
  ASSERT_EQ(read(text), 0);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[9], "Warning: row 9 (name \"\") contains 1 repeated variable(s) in constraints, grouped them, 0 "
                      "cancellation\n");
  EXPECT_EQ(lines[10], "skipping further warning of this kind\n");
  EXPECT_EQ(lines[11], "Warning: lp file contains 12 repeated variable(s) in constraints, grouped them, 0 cancellation\n");
  EXPECT_EQ(terms(11), (Terms{{"x", 2}}));
}

TEST_F(LpRead, QuadraticBlocks) {
  using Q = std::map<std::pair<std::string, std::string>, double>;
  // The divisor may touch the bracket or stand apart, even over several lines; each spelling must
  // halve the term once.
  for (const char *half : {"[ x ^ 2 ] / 2", "[ x ^ 2 ]/2", "[ x ^ 2 ]/ 2", "[ x ^ 2 ] /2", "[ x ^ 2 ]\n/\n2"}) {
    ASSERT_EQ(read(std::string("Minimize\n ") + half + "\nEnd\n"), 0) << half << log();
    EXPECT_EQ(qobj(), (Q{{{"x", "x"}, 0.5}})) << half;
  }
  ASSERT_EQ(read("Minimize\n [ x ^ 2 ]\nEnd"), 0);
  EXPECT_EQ(qobj(), (Q{{{"x", "x"}, 1}}));
  ASSERT_EQ(read("Maximize\n y - [ 2 x * y + 3 y ^ 2 - y * x ] / 2\nEnd"), 0);
  // Inside the block 2 x*y - y*x leaves 1, and the minus and the half make it -0.5; 3 y^2 becomes
  // -1.5. The key is (y, x) because y comes first in the file and so has the lower column index.
  EXPECT_EQ(qobj(), (Q{{{"y", "x"}, -0.5}, {{"y", "y"}, -1.5}}));
  // In constraints, parsing goes on after a block; the terms are not halved
  // twice or doubled.
  ASSERT_EQ(read("Minimize\n x\nSubject To\n q1: x + [ x ^ 2 + 2 x * y ] <= 4\n q2: [ x ^ 2 ] / 2 + y >= -1\n"), 0)
      << log();
  // A row with a block becomes a quadratic constraint, even where it has linear terms, so no
  // linear rows are left.
  EXPECT_EQ(pd()->numconstrs, 0);
  ASSERT_EQ(pd()->numqconstrs, 2);
  int nl = 0, nq = 0, li[4], qr[4], qc[4];
  double lv[4], qv[4];
  ASSERT_EQ(TVKgetqconstr(hm(), 0, &nl, li, lv, &nq, qr, qc, qv), 0);
  EXPECT_EQ(nl, 1);
  EXPECT_EQ(lv[0], 1);
  ASSERT_EQ(nq, 2);
  // The sum 1 + 2 is compared so that the order of the two terms does not matter.
  EXPECT_EQ(qv[0] + qv[1], 3);
  ASSERT_EQ(TVKgetqconstr(hm(), 1, &nl, li, lv, &nq, qr, qc, qv), 0);
  EXPECT_EQ(nl, 1);
  EXPECT_EQ(li[0], 1);
  ASSERT_EQ(nq, 1);
  EXPECT_EQ(qv[0], 0.5);
  EXPECT_EQ(pd()->qcsense[1], '>');
  // Tiny objective terms are dropped by the reader; the same in a
  // constraint is handed to the model, whose add call judges it.
  ASSERT_EQ(read("Minimize\n [ 1e-14 x ^ 2 + y ^ 2 ]\nSubject To\n c: [ 1e-14 x ^ 2 ] <= 1\n"), 0);
  EXPECT_EQ(qobj(), (Q{{{"y", "y"}, 1}}));
  EXPECT_EQ(log(),
            "Warning: lp file contains small (< 1e-13) quadratic objective coefficients, ignored\n"
            "Warning: zero or small (< 1e-13) coefficients in quadratic constraints, ignored\n");
  // A block must have something behind it: files that stop right after "]" or "/ 2" are refused,
  // while the good cases above go on with "End" or another section. A block also takes only
  // squares and products, so a plain linear term in it is an error.
  struct Bad {
    const char *text, *error;
  } bad[] = {
      {"Minimize\n [x ^ 2 ]\nEnd", "Missing space after opening bracket in quadratic expression"},
      {"Minimize\n [ x ^ 3 ]\nEnd", "Malformed quadratic term in expression"},
      {"Minimize\n [ x + y ]\nEnd", "Malformed quadratic term in expression"},
      {"Minimize\n [ 2 x ]\nEnd", "Malformed quadratic term in expression"},
      {"Minimize\n [ a x * y ]\nEnd", "Malformed quadratic term in expression"},
      {"Minimize\n [ x ^ 2 ] / 3\nEnd", "Unrecognized token in quadratic expression"},
      {"Minimize\n [ x ^ 2 ]", "Quadratic expression terminated too early"},
      {"Minimize\n [ x ^ 2 ] / 2", "Quadratic expression terminated too early"},
      {"Minimize\n [ x ^ 2", "Quadratic expression terminated too early"},
      {"Minimize multi-objectives\n o: Priority=1 Weight=1 AbsTol=0 RelTol=0\n [ x ^ 2 ]\nEnd",
       "Multi-objective supports only linear objectives not quadratic (or piecewise-linear)"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(b.text).find(std::string("\n") + b.error + "\n"), std::string::npos) << b.text << log();
}

// ---- Indicators, lazy constraints, cones ----------------------------------------------------------

TEST_F(LpRead, IndicatorConstraints) {
  ASSERT_EQ(read("Minimize\n x\nSubject To\n i1: b = 0 -> x + y + x - y <= 1\n 3 = 1 -> x >= 2\nBinaries\n b\n"), 0);
  EXPECT_EQ(pd()->numconstrs, 0);
  ASSERT_EQ(pd()->numgenconstrs, 2);
  const tvk::GenConstr *g = gc(0);
  EXPECT_EQ(g->binval, 0);
  // In x + y + x - y the y cancels and x adds up to 2, so one operand is left. Both repeated names
  // count in the warning, but only y as a cancellation.
  ASSERT_EQ(g->nvars, 1);
  EXPECT_EQ(g->ind[0], 0);
  EXPECT_EQ(g->val[0], 2);
  // A number before "=" is taken as the name of the binary variable, here "3", and the log says
  // so.
  EXPECT_EQ(gc(1)->binvar, col("3"));
  EXPECT_NE(log().find("Warning: indicator constraint i1 contains 2 repeated variable(s), grouped them, 1 "
                       "cancellation\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("Warning: read number '3' as indicator variable name\n"), std::string::npos);
  // The value behind "=" must be 0 or 1, the only sense is "=", and the part after the arrow must
  // be a complete linear constraint.
  struct Bad {
    const char *body, *error;
  } bad[] = {
      {" i: b > 1 -> x <= 1\n", "Invalid sense in indicator expression (expected '=')"},
      {" i: b = 2 -> x <= 1\n", "Invalid binary value in indicator expression (expected '1' or '0')"},
      {" i: b = 1 -> [ x ^ 2 ] <= 1\n", "Indicator constraint has to be linear"},
      {" i: b = 1 -> x + y\n", "Incomplete constraint"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(std::string("Minimize\n x\nSubject To\n") + b.body).find(std::string("\n") + b.error + "\n"),
              std::string::npos)
        << b.body << log();
}

TEST_F(LpRead, LazyConstraintsAndUserCuts) {
  ASSERT_EQ(read("Minimize\n x\nSubject To\n c: x <= 9\nLazy Constraints\n l1: x <= 1\nLazy Constraints 2\n"
                 " l2: x <= 2\nlazy constraints 3\n l3: x <= 3\nUser Cuts\n u: x <= 4\n q: [ x ^ 2 ] <= 5\n"),
            0);
  // c, l1, l2, l3 and u are rows. The cut q has a quadratic block, so it goes to the quadratic
  // constraints and loses its mark.
  ASSERT_EQ(pd()->numconstrs, 5);
  // An ordinary row has 0, a plain lazy section gives 1, a number behind the keyword gives that
  // number, and a user cut has -1.
  std::vector<int> want = {0, 1, 2, 3, -1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(m->lazy[i], want[i]) << i;
  EXPECT_EQ(pd()->numqconstrs, 1);
  EXPECT_NE(log().find("Lazy constraints and user cuts must be linear - ignoring lazy designation\n"), std::string::npos);
}

TEST_F(LpRead, Cones) {
  ASSERT_EQ(read("Minimize\n t + s\nCones\n k1: t x y\n k2: s\n y\n t\n z\nEnd\n"), 0);
  ASSERT_EQ(pd()->numcones, 2);
  // t and s are columns 0 and 1 from the objective; x, y and z are created here as 2, 3 and 4. k1
  // is 0, 2, 3 and k2 starts with 1, 3, 0, with its members spread over four lines. The last
  // member, z, is not compared.
  EXPECT_EQ(std::vector<int>(pd()->coneind, pd()->coneind + 6), (std::vector<int>{0, 2, 3, 1, 3, 0}));
  EXPECT_EQ(pd()->conebeg[1], 3);
  EXPECT_NE(log().find("Warning: unknown variable 'x' in cone section\n"), std::string::npos);
  // Without labels, statements run together into one cone.
  ASSERT_EQ(read("Minimize\n t\nCones\n t x\n y\nEnd\n"), 0);
  EXPECT_EQ(pd()->numcones, 1);
}

// ---- Bounds and types -------------------------------------------------------------------------------

TEST_F(LpRead, EveryBoundForm) {
  // Each line starts from the default bounds 0 and infinity and changes only what it names. So "x
  // <= -5" leaves the lower bound at 0 above the upper one, and "free" after "x <= 5" keeps the 5.
  // "=<" fixes x at the value. Numbers from 1e30 on are infinite and come back as 1e100.
  struct Case {
    const char *lines;
    double lb, ub;
  } cases[] = {
      {"x free", -INF, INF},           {"x Free", -INF, INF},          {"x <= 5", 0, 5},
      {"x <= -5", 0, -5},              {"x >= -2", -2, INF},           {"x = 3", 3, 3},
      {"2 <= x", 2, INF},              {"7 >= x", 0, 7},               {"4 = x", 4, 4},
      {"-1 <= x <= 6", -1, 6},         {"-infinity <= x <= 6", -INF, 6}, {"x >= -INF", -INF, INF},
      {"x <= +Infinity", 0, INF},      {"x <= 1e31", 0, INF},          {"x >= -1e30", -INF, INF},
      {"x <= 5\n x free", -INF, 5},    {"x >= 1\n x <= 2", 1, 2},      {"x =< 5", 5, 5},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(read(std::string("Minimize\n x\nBounds\n ") + c.lines + "\nEnd\n"), 0) << c.lines << log();
    EXPECT_EQ(elem("LB", 0), c.lb) << c.lines;
    EXPECT_EQ(elem("UB", 0), c.ub) << c.lines;
  }
  // Covers missing senses, tokens left over, words in place of numbers, and nan on either side of
  // the name.
  for (const char *bad : {"x", "x <= 5 6", "1 <= x <= 2 3", "x <= abc", "x ! 5", "x 5", "x <= nan", "NaN <= x",
                          "-nan <= x <= 1", "x = nan"})
    EXPECT_NE(failure(std::string("Minimize\n x\nBounds\n ") + bad + "\n").find("\nUnrecognized variable bound\n"),
              std::string::npos)
        << bad;
  // A bound of a variable named nowhere before creates it; the line named
  // is the counter less one.
  ASSERT_EQ(read("Minimize\n y\nBounds\n x <= 5\n"), 0);
  EXPECT_EQ(log(), "Warning: unknown variable 'x' in bounds section (line 3)\n");
  // y is column 0 from the objective, so the new x is column 1.
  EXPECT_EQ(elem("UB", 1), 5);
}

// A number that is not a number, or a coefficient that is not finite, is
// refused wherever it stands; the sums of a variable's objective terms
// must stay finite too.
TEST_F(LpRead, NumbersTheModelCannotTake) {
  const std::string scen = "Minimize\n x + y\nSubject To\n c: x + y <= 4\nEnd\nScenario s\n";
  // 1e308 x + 1e308 x fails because the sum is beyond the largest double, about 1.8e308, although
  // each number is finite. 1.5e308 is finite as well, but it is refused in a quadratic block.
  struct Bad {
    std::string text;
    const char *error;  // the message line; empty: none
  } bad[] = {
      {"Minimize\n 2 x + inf y\n", "Infinite coefficient in expression"},
      {"Maximize\n 1e308 x + 1e308 x\n", "Infinite coefficient in expression"},
      {"Minimize\n x\nSubject To\n c: -1e999 x >= 1\n", "Infinite coefficient in expression"},
      {"Minimize\n x\nSubject To\n c: y = 1 -> 1e400 x >= 1\n", "Infinite coefficient in expression"},
      {"Minimize multi-objectives\n o: Priority=1 Weight=1 AbsTol=0 RelTol=0\n inf x\n",
       "Infinite coefficient in expression"},
      {"Minimize\n [ 1.5e308 x ^ 2 ]\nEnd\n", "Infinite coefficient in quadratic expression"},
      {"Minimize\n x\nSubject To\n q: [ x * y + inf x ^ 2 ] <= 1\n", "Infinite coefficient in quadratic expression"},
      {"Minimize\n x\nGeneral Constraints\n g: y = POLY ( inf x ^ 2 )\n", "Infinite coefficient in expression"},
      {"Minimize\n x\nGeneral Constraints\n g: y = NL : ( CONSTANT , nan , -1 )\n",
       "Invalid data value in general constraint NL, read 'nan'"},
      {"Minimize\n x\nGeneral Constraints\n g: ( FuncPieceError=nan ) y = EXP ( x )\n",
       "Invalid value in general function options, read \"nan\""},
      {scen + "Minimize\n x 1e400\n", ""},
      {scen + "Bounds\n x <= nan\n", ""},
  };
  for (const Bad &b : bad) {
    std::string lg = failure(b.text);
    // These texts are short enough to be read to their end before the error is reported, so the
    // line named is the number of line ends in the text. A case with an empty message checks only
    // that no message line stands before the neighbours.
    if (b.error[0])
      EXPECT_NE(lg.find(std::string(" at line ") + std::to_string(std::count(b.text.begin(), b.text.end(), '\n')) +
                        "\n" + b.error + "\n"),
                std::string::npos)
          << b.text << lg;
    else
      EXPECT_EQ(lg.find("\n\nNeighboring"), std::string::npos) << b.text << lg;
  }
}

TEST_F(LpRead, TypeSections) {
  // Binaries lower an upper bound above 1 and keep a lower one.
  ASSERT_EQ(read("Minimize\n a + b + c + d + e\nBounds\n a <= 0\n b <= 3\nBinaries\n a b\nGenerals\n c d\n"
                 "Semi-continuous\n d e q\n"),
            0);
  // a keeps its upper bound of 0, while the 3 of b is lowered to 1. A binary section thus cuts a
  // bound down but does not widen it.
  EXPECT_EQ(elem("UB", 0), 0);
  EXPECT_EQ(elem("UB", 1), 1);
  std::string types;
  for (int j = 0; j < pd()->numvars; j++) types += chr("VType", j);
  // d is in Generals and then in Semi-continuous, and the two together make the type N; e is only
  // semi-continuous and gets S. The unknown q is created with type S as the last column.
  EXPECT_EQ(types, "BBINSS");
  EXPECT_EQ(log(), "Warning: unknown variable 'q' in semi-continuous section\n");
}

// ---- SOS and piecewise-linear objectives ---------------------------------------------------------------

TEST_F(LpRead, SosStatements) {
  ASSERT_EQ(read("Minimize\n x + y + z\nSOS\n s1: S1 :: x:1 y:2\n s2: S2:: x : 1\n z: 3\n S1 :: y : 4 z:5\n"), 0)
      << log();
  ASSERT_EQ(pd()->numsos, 3);
  // The third statement has no label; its "S1 ::" ends the second one, whose last member "z: 3"
  // stands on a line of its own. The members are x and y, then x and z, then y and z, which gives
  // the index list below.
  EXPECT_EQ(std::vector<int>(pd()->sostype, pd()->sostype + 3), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(std::vector<int>(pd()->sosind, pd()->sosind + 6), (std::vector<int>{0, 1, 0, 2, 1, 2}));
  EXPECT_EQ(std::vector<double>(pd()->soswt, pd()->soswt + 6), (std::vector<double>{1, 2, 1, 3, 4, 5}));
  // Without "::" a statement is only told apart where it is the last.
  ASSERT_EQ(read("Minimize\n x\nSOS\n S2 x:0.5 q:1.5\n"), 0) << log();
  EXPECT_EQ(pd()->numsos, 1);
  EXPECT_EQ(pd()->sostype[0], 2);
  // The type must be a capital S1 or S2, so a small "s1" does not count.
  for (const char *bad : {" s1: s1 :: x:1\n", " s1: :: x:1\n"})
    EXPECT_NE(failure(std::string("Minimize\n x\nSOS\n") + bad).find("\nMissing type for SOS constraint\n"),
              std::string::npos);
  // A member is a name, a colon and a number. Blanks may stand around the colon, but no line end
  // before the number.
  for (const char *bad : {" S1 :: :x 1\n", " S1 :: x 1\n", " S1 :: x: abc\n", " S1 :: x:\n 1\n"})
    EXPECT_NE(failure(std::string("Minimize\n x\nSOS\n") + bad).find("\nMalformed SOS term\n"), std::string::npos)
        << bad;
}

TEST_F(LpRead, PiecewiseLinearObjectives) {
  ASSERT_EQ(read("Minimize\n __pwl(x) + 2 __pwl(y) + z\nSubject To\n c: x + y + z <= 4\nPWLObj\n"
                 " x: (0, 0) (1,2) ( 2 , 3 ) (3 ,5) (4, 6 )\n y: (0,1)\n (2, 0)\n"),
            0)
      << log();
  int n = 0;
  double px[8], py[8];
  ASSERT_EQ(TVKgetpwlobj(hm(), 0, &n, px, py), 0);
  // The points of x are written with blanks in different places, and each form must give the same
  // kind of pair. The points of y also go over two lines.
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::vector<double>(px, px + 5), (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(std::vector<double>(py, py + 5), (std::vector<double>{0, 2, 3, 5, 6}));
  ASSERT_EQ(TVKgetpwlobj(hm(), 1, &n, px, py), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(elem("Obj", 2), 1);
  // A line end may stand between two points but not within one, and a point needs its comma and
  // both numbers. __pwl( is reserved for the objective and refused in a row.
  struct Bad {
    const char *text, *error;
  } bad[] = {
      {"Minimize\n __pwl(x\n", "\"__pwl(\" has no closing parenthesis or is missing a variable name"},
      {"Minimize\n __pwl()\n", "\"__pwl(\" has no closing parenthesis or is missing a variable name"},
      {"Minimize\n x\nSubject To\n c: __pwl(x) <= 1\n",
       "Invalid variable name \"__pwl(\" found outside of objective section"},
      {"Minimize\n x\nPWLObj\n x: (1 2)\n", "Malformed PWL term"},
      {"Minimize\n x\nPWLObj\n x: (1, )\n", "Malformed PWL term"},
      {"Minimize\n x\nPWLObj\n x: (1,\n 2)\n", "Malformed PWL term"},
      {"Minimize\n x\nPWLObj\n (1, 2)\n", "Malformed PWL term"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(b.text).find(std::string("\n") + b.error + "\n"), std::string::npos) << b.text << log();
}

// ---- Objective constants and several objectives -----------------------------------------------------------

TEST_F(LpRead, ObjectiveConstants) {
  ASSERT_EQ(read("Minimize\n 2 x + 3 Constant\nSubject To\n c: x >= 1\nBounds\n Constant = 1\nEnd\n"), 0);
  // The name Constant, fixed at 1, turns its term 3 into the constant of the objective, and the
  // column disappears from the model.
  EXPECT_EQ(dblattr("ObjCon"), 3);
  EXPECT_EQ(varnames(), (std::vector<std::string>{"x"}));
  // Not fixed at 1, or in a row: an ordinary variable.
  ASSERT_EQ(read("Minimize\n 2 x + 3 Constant\n"), 0);
  EXPECT_EQ(pd()->numvars, 2);
  EXPECT_EQ(dblattr("ObjCon"), 0);
  ASSERT_EQ(read("Minimize\n 3 Constant\nSubject To\n c: Constant >= 0\nBounds\n Constant = 1\n"), 0);
  // The row uses the variable, so it has to stay as a column although it is fixed at 1.
  EXPECT_EQ(pd()->numvars, 1);
}

TEST_F(LpRead, SeveralObjectives) {
  ASSERT_EQ(read("Maximize multi-objectives\n"
                 " o0: Priority=2 Weight=1 AbsTol=0 RelTol=0\n x + y\n"
                 " o1: Priority= 1.7 Weight =-2 AbsTol = 0.5 RelTol= 0.25\n 2 y + 4 Constant1 + z\n"
                 " Priority = 3 Weight=1 AbsTol=0 RelTol=0 x\n"
                 "Subject To\n c: x + y <= 3\nBounds\n Constant1 = 1\nEnd\n"),
            0)
      << log();
  EXPECT_EQ(intattr("NumObj"), 3);
  // Constant1 came before z in the file, but it is turned into a constant and removed, so z moves
  // up to index 2.
  EXPECT_EQ(varnames(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(intattr("ModelSense"), -1);
  struct Want {
    const char *name;
    int priority;
    double weight, abstol, reltol, con;
    // The second objective has priority 1 because 1.7 loses its fraction. The third has no label,
    // so its name is empty, and its terms follow on the line of its settings.
    std::vector<double> obj;
  } want[] = {{"o0", 2, 1, 0, 0, 0, {1, 1, 0}}, {"o1", 1, -2, 0.5, 0.25, 4, {0, 2, 1}}, {"", 3, 1, 0, 0, 0, {1, 0, 0}}};
  for (int o = 0; o < 3; o++) {
    // ObjNumber on the model's environment selects the objective that the ObjN attributes speak
    // of, so it must be set before they are read.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(hm()), "ObjNumber", o), 0);
    char *name = nullptr;
    ASSERT_EQ(TVKgetstrattr(hm(), "ObjNName", &name), 0);
    EXPECT_STREQ(name, want[o].name) << o;
    EXPECT_EQ(intattr("ObjNPriority"), want[o].priority) << o;
    EXPECT_EQ(dblattr("ObjNWeight"), want[o].weight) << o;
    EXPECT_EQ(dblattr("ObjNAbsTol"), want[o].abstol) << o;
    EXPECT_EQ(dblattr("ObjNRelTol"), want[o].reltol) << o;
    EXPECT_EQ(dblattr("ObjNCon"), want[o].con) << o;
    for (int j = 0; j < 3; j++) EXPECT_EQ(elem("ObjN", j), want[o].obj[j]) << o << " " << j;
  }
  const std::string head = "Minimize multi-objectives\n";
  // The four settings must come in a fixed order and all be there. A number must stand on the line
  // of its "=", and a keyword must be spelled in full.
  struct Bad {
    const char *body, *error;
  } bad[] = {
      {" o0 Priority=1 Weight=1 AbsTol=0 RelTol=0\n x\n", "Missing ':' after objective name"},
      {" o0: Weight=1 AbsTol=0 RelTol=0\n x\n", "Missing 'Priority' keyword"},
      {" o0: Priority=one Weight=1 AbsTol=0 RelTol=0\n x\n", "Invalid integer value after 'Priority' keyword"},
      {" o0: Priority=\n 1 Weight=1 AbsTol=0 RelTol=0\n x\n", "Missing integer value after 'Priority' keyword"},
      {" o0: Prioritx=1 Weight=1 AbsTol=0 RelTol=0\n x\n", "Missing 'Priority' keyword"},
      {" o0: Priority1 Weight=1 AbsTol=0 RelTol=0\n x\n", "Missing '=' after 'Priority' keyword"},
      {" o0: Priority 1 Weight=1 AbsTol=0 RelTol=0\n x\n", "Missing '=' after 'Priority' keyword"},
      {" o0: Priority=1 Weight=1 AbsTol=0\n x\n", "Missing 'RelTol' keyword"},
      {" o0: Priority=1 Weight=nan AbsTol=0 RelTol=0\n x\n", "Invalid double value after 'Weight' keyword"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(head + b.body).find(std::string("\n") + b.error + "\n"), std::string::npos) << b.body << log();
}

// ---- General constraints ---------------------------------------------------------------------------

TEST_F(LpRead, GeneralConstraintsOfEveryKind) {
  ASSERT_EQ(read("Minimize\n x + y + w\nGeneral Constraints\n"
                 " g1: w = MAX ( x , 3 , y , 7 )\n"
                 " g2: w = MIN ( 3 )\n"
                 " g3: w = NORM ( inf ) ( x , y )\n"
                 " g4: w = NORM( 2 ) ( x\n , y )\n"
                 " g5: y = POLY ( 2 x ^ 3 - x + 4 )\n"
                 " g6: y = LOG_10 ( x )\n"
                 " g7: y = LOG_10(x)\n"
                 " g8: y = NL : ( PLUS , 0 , -1 ) ( VARIABLE , x , 0 )\n ( CONSTANT , 2 , 0 )\n"
                 " g9: ( FuncPieces=2 FuncPieceLength = 0.5\n FuncPieceError= 0.1 FuncNonlinear =1 ) y = EXP ( x )\n"
                 " g10: (FuncPieceRatio=0.25) y = EXPA ( 2 ^ x)\n"
                 " g11: y = POW ( x ^ 0.5 )\n"
                 " g12: y = PWL ( x ) : (0, 1) (1, 2) (2, 0)\n"
                 " g13: b = AND ( c , d )\n"
                 " g14: b = OR ( c , d )\n"
                 " g15: w = ABS ( x )\n"
                 " g16: y = SIN(x)\n"
                 " g17: y = LOGISTIC ( x)\n"),
            0)
      << log();
  ASSERT_EQ(pd()->numgenconstrs, 17);
  const tvk::GenConstr *g = gc(0);
  EXPECT_EQ(g->type, tvk::GC_MAX);
  // The constants 3 and 7 are folded into one, the larger for MAX, so only x and y are left as
  // operands.
  ASSERT_EQ(g->nvars, 2);
  EXPECT_EQ(g->vars[0], col("x"));
  EXPECT_EQ(g->vars[1], col("y"));
  EXPECT_EQ(g->constant, 7);
  EXPECT_EQ(gc(1)->type, tvk::GC_MIN);
  // MIN of a single number has no variables at all and is still accepted, as the constant is
  // finite.
  EXPECT_EQ(gc(1)->nvars, 0);
  EXPECT_EQ(gc(1)->constant, 3);
  // The infinity norm is stored as 1e100 in the field that holds 2 for the Euclidean norm.
  EXPECT_EQ(gc(2)->which, 1e100);
  EXPECT_EQ(gc(3)->which, 2);
  EXPECT_EQ(gc(3)->nvars, 2);
  g = gc(4);
  EXPECT_EQ(g->type, tvk::GC_POLY);
  // The coefficients are stored from the highest degree down with gaps filled by zeros: 2 x^3 - x
  // + 4 gives 2, 0, -1, 4.
  EXPECT_EQ(std::vector<double>(g->coeffs, g->coeffs + g->ncoeffs), (std::vector<double>{2, 0, -1, 4}));
  EXPECT_EQ(g->xvar, col("x"));
  EXPECT_EQ(g->yvar, col("y"));
  EXPECT_EQ(gc(5)->type, tvk::GC_LOGA);
  // The base is part of the function's name. The two spellings, with and without a blank before
  // the bracket, must give the same constraint.
  EXPECT_EQ(gc(5)->a, 10);
  EXPECT_EQ(gc(6)->a, 10);
  EXPECT_EQ(gc(6)->xvar, col("x"));
  g = gc(7);
  EXPECT_EQ(g->type, tvk::GC_NL);
  ASSERT_EQ(g->nnodes, 3);
  // Each bracket holds an operation, a value and the index of its parent. PLUS has the parent -1
  // and is the root; the other two hang on node 0, so the tree stands for x + 2. For VARIABLE the
  // value is the column index, kept as a double.
  EXPECT_EQ(std::vector<int>(g->opcode, g->opcode + 3), (std::vector<int>{TVK_OPCODE_PLUS, TVK_OPCODE_VARIABLE,
                                                                          TVK_OPCODE_CONSTANT}));
  EXPECT_EQ(std::vector<double>(g->data, g->data + 3), (std::vector<double>{0, static_cast<double>(col("x")), 2}));
  EXPECT_EQ(std::vector<int>(g->parent, g->parent + 3), (std::vector<int>{-1, 0, 0}));
  g = gc(8);
  EXPECT_EQ(g->type, tvk::GC_EXP);
  EXPECT_EQ(g->FuncPieces, 2);
  EXPECT_EQ(g->FuncPieceLength, 0.5);
  EXPECT_EQ(g->FuncPieceError, 0.1);
  // An option that the statement does not name keeps the value -1.
  EXPECT_EQ(g->FuncPieceRatio, -1);
  EXPECT_EQ(g->FuncNonlinear, 1);
  EXPECT_EQ(gc(9)->type, tvk::GC_EXPA);
  EXPECT_EQ(gc(9)->a, 2);
  EXPECT_EQ(gc(9)->FuncPieceRatio, 0.25);
  // For POW the number is the exponent behind the caret, while for EXPA above it is the base
  // before it.
  EXPECT_EQ(gc(10)->a, 0.5);
  g = gc(11);
  EXPECT_EQ(g->type, tvk::GC_PWL);
  EXPECT_EQ(g->xvar, col("x"));
  EXPECT_EQ(g->yvar, col("y"));
  EXPECT_EQ(std::vector<double>(g->ypts, g->ypts + g->npts), (std::vector<double>{1, 2, 0}));
  EXPECT_EQ(gc(12)->type, tvk::GC_AND);
  EXPECT_EQ(gc(13)->type, tvk::GC_OR);
  EXPECT_EQ(gc(14)->argvar, col("x"));
  EXPECT_EQ(gc(15)->type, tvk::GC_SIN);
  EXPECT_EQ(gc(16)->type, tvk::GC_LOGISTIC);
  EXPECT_STREQ(gc(16)->name, "g17");
}

TEST_F(LpRead, GeneralConstraintMessages) {
  // Each statement breaks one rule: the blanks around commas and brackets, the order of exponents,
  // the number of operands or the form of an option. The message quotes the token at fault, or
  // <EOF> where the input ends first.
  struct Bad {
    const char *statement, *error;
  } bad[] = {
      {"g: w = MAX ( )", "Error, read general MIN or MAX constraint with no operands and no finite constant"},
      {"g: w = NORM ( 3 ) ( x )", "Unrecognized norm"},
      {"g: w = NORM ( 1 ( x )", "Norm missing closing bracket"},
      {"g: w = NORM ( 1 ) x )", "Norm missing opening bracket"},
      {"g: y = POLY ( x ^ 1 + x ^ 2 )", "Exponents need to be ordered decreasingly, read \"2\" as exponent but last "
                                        "one was 1"},
      {"g: y = POLY ( x ^ -1 )", "Expected positive integer exponent, read \"-1\""},
      {"g: y = POLY ( x ^ 2 + z )", "Expected variable 0, found token \"z\" = -1"},
      {"g: y = POLY ( x ^ 2000000000 )", "Polynomial degree 2000000000 too large"},
      {"g: y = LOG_0 ( x )", "Last line broken, invalid value or missing base, read \"0\""},
      {"g: y = NL : ( plus , 0 , -1 )", "Unknown opcode ' plus ' in general constraint NL"},
      {"g: y = NL : ( PLUS 0 , -1 )", "Expected separator ' , ' in general constraint NL, read '0'"},
      {"g: y = NL : ( CONSTANT , 2x , -1 )", "Invalid data value in general constraint NL, read '2x'"},
      {"g: y = NL : ( CONSTANT , 2 , 0.5 )", "Invalid parent value in general constraint NL, read '0.5'"},
      {"g: y = NL : ( CONSTANT , 2 , 0 ]", "Expected closing ' ) ' in general constraint NL, read ']'"},
      {"g: y = NL ( PLUS , 0 , -1 )", "Missing separator ' : ' in general constraint, read '('"},
      {"g: w = ABS ( x , y )", "General ABS constraint can only have one operand variable, read 'y'"},
      {"g: w = ABS ( )", "Error, read general ABS constraint with no operands"},
      {"g: w = MAX ( x y )", "Missing separator ' , ' or end ' ) ' in general constraint, read 'y'"},
      {"g: w = MAX ( x", "Missing separator ' , ' or end ' ) ' in general constraint, read '<EOF>'"},
      {"g: w = MAX x , y )", "Missing ' ( ' in general constraint, read 'x'"},
      {"g: w = INDICATOR ( x )", "Parsing of this general constraint type not implemented"},
      {"g: w = FOO ( x )", "Missing general function type specifier, read FOO"},
      {"g: w MAX ( x )", "Last line broken or missing '=', a space or a resultant variable, read MAX"},
      {"g: y = PWL ( x ) : (0, 1)", "Error, less than 2 points for PWL constraint"},
      {"g: y = PWL ( x ) (0, 1) (1, 2)", "Missing separator ' : ' in general constraint, read '(0,'"},
      {"g: y = EXP x", "Missing '(', read x"},
      {"g: y = EXP ( x", "General function broken, missing closing bracket"},
      {"g: y = POW ( x ^ a )", "Cannot parse general function constraint, found \"a\" expected a (valid) number"},
      {"g: y = POW ( x ^ 2", "General function broken, missing closing bracket"},
      {"g: ( FuncFoo=1 ) y = EXP ( x )", "Invalid general function options or missing closing bracket, read FuncFoo=1"},
      {"g: ( FuncPieces=1 FuncPieces=2 ) y = EXP ( x )", "General function options appears multiple times, read "
                                                          "FuncPieces=2"},
      {"g: ( FuncPieces 2 ) y = EXP ( x )", "Missing '=' after general function option keyword, read FuncPieces"},
      {"g: ( FuncPieces= ) y = EXP ( x )", "Missing value after '=' in general function options, read \")\""},
      {"g: ( FuncPieces=2", "General function broken, too few tokens"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(std::string("Minimize\n x + y\nGeneral Constraints\n ") + b.statement + "\n")
                  .find(std::string("\n") + b.error + "\n"),
              std::string::npos)
        << b.statement << log();
  // Names that read as numbers are variables, with a warning.
  ASSERT_EQ(read("Minimize\n x\nGeneral Constraints\n g: 3 = ABS ( 4 )\n"), 0);
  EXPECT_NE(log().find("Warning: read number '3' as resultant variable\n"), std::string::npos);
  EXPECT_NE(log().find("Warning: read number '4' as operand variable\n"), std::string::npos);
  // A polynomial of a constant takes the resultant as its argument.
  ASSERT_EQ(read("Minimize\n y\nGeneral Constraints\n g: y = POLY ( 2 x ^ 2 + 0 x + 5 )\n h: y = POLY ( 4 )\n"), 0);
  EXPECT_NE(log().find("Read zero coefficient in general function polynomial\n"), std::string::npos);
  EXPECT_NE(log().find("Warning: Missing variable in general polynomial function\n"), std::string::npos);
  // POLY ( 4 ) names no variable, so y serves as the argument too, and the log has a warning about
  // it.
  EXPECT_EQ(gc(1)->xvar, col("y"));
  // The zero term gives a warning, but its place in the list must stay, or 5 would become the
  // coefficient of x.
  EXPECT_EQ(std::vector<double>(gc(0)->coeffs, gc(0)->coeffs + gc(0)->ncoeffs), (std::vector<double>{2, 0, 5}));
}

// Nonlinear statements become records of the model; freeing the model
// frees them.
TEST_F(LpRead, NonlinearStatementsBecomeRecords) {
  // This test uses an environment of its own, because its allocator counts live blocks. The count
  // is taken after the start, so it holds only what the environment itself keeps.
  tvktest::FailEnv fe;
  TVKenv *ch = reinterpret_cast<TVKenv *>(fe.env);
  ASSERT_EQ(TVKsetintparam(ch, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(ch), 0);
  int live = fe.alloc.live;
  // The negative values of FuncNonlinear stand for senses: -2 is "=", -3 is "<" and -4 is ">".
  // Each case uses another function, so the type of the record is checked too.
  struct Case {
    const char *statement;
    int type;
    char sense;
  } cases[] = {{"g: ( FuncNonlinear=-3 ) y = EXP ( x )", 10, '<'},
               {"g: (FuncNonlinear=-2) y = POLY ( 2 x ^ 2 )", 9, '='},
               {"g: ( FuncNonlinear=-4 ) y = NL : ( VARIABLE , x , -1 )", 6, '>'}};
  for (const Case &c : cases) {
    tvk::Model *model = nullptr;
    std::string path = file(std::string("Minimize\n x\nGeneral Constraints\n ") + c.statement + "\n");
    ASSERT_EQ(tvk::lpreadmodel(fe.env, path.c_str(), &model), 0) << c.statement;
    // The statement becomes a nonlinear record in place of a general constraint, so one count is 1
    // and the other is 0.
    ASSERT_EQ(model->pdata->numnlconstrs, 1) << c.statement;
    EXPECT_EQ(model->pdata->nlconstrs[0]->type, c.type);
    EXPECT_EQ(model->pdata->nlconstrs[0]->sense, c.sense);
    EXPECT_EQ(model->pdata->numgenconstrs, 0);
    tvk::freemodelinternal(&model);
    EXPECT_EQ(fe.alloc.live, live) << c.statement;
  }
}

// ---- Scenarios -------------------------------------------------------------------------------------

TEST_F(LpRead, Scenarios) {
  ASSERT_EQ(read("Minimize\n x + 2 y + z\nSubject To\n c1: x + y <= 4\n c2: y + z >= 1\n c1: x <= 9\n"
                 "Bounds\n y <= 5\nEnd\n"
                 "Scenario first\nMinimize\n obj: x 3\n z\n 0\nSubject To\n c2 : >= 2.5\nBounds\n x <= 1\n y free\n"
                 " 2 <= z <= 7\nScenario second\n"
                 "Scenario third\nSubject To\n c1: <= 6\nEnd\n"),
            0)
      << log();
  // "Scenario second" has no sections but still counts.
  EXPECT_EQ(intattr("NumScenarios"), 3);
  // Selects the scenario on the model's environment and reads one element. The choice stays in
  // force after the call.
  auto scen = [&](int s, const char *attr, int k) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(hm()), "ScenarioNumber", s), 0);
    return elem(attr, k);
  };
  EXPECT_EQ(scen(0, "ScenNObj", 0), 3);
  // An objective section of a scenario is a list of names and values without signs between them,
  // and a value may follow on the next line: z gets 0.
  EXPECT_EQ(scen(0, "ScenNObj", 2), 0);
  EXPECT_EQ(scen(0, "ScenNRHS", 1), 2.5);
  EXPECT_EQ(scen(0, "ScenNUB", 0), 1);
  // Scenario bounds keep the stored infinity.
  EXPECT_EQ(scen(0, "ScenNLB", 1), -1e30);
  EXPECT_EQ(scen(0, "ScenNUB", 1), 1e30);
  EXPECT_EQ(scen(0, "ScenNLB", 2), 2);
  EXPECT_EQ(scen(0, "ScenNUB", 2), 7);
  // Rows of one name: the first is meant.
  EXPECT_EQ(scen(2, "ScenNRHS", 0), 6);
  char *name = nullptr;
  // This call relies on scenario 2 still being selected by the check above, so the two must stay
  // in this order.
  ASSERT_EQ(TVKgetstrattr(hm(), "ScenNName", &name), 0);
  EXPECT_STREQ(name, "third");
  // The input may end inside a scenario's section.
  ASSERT_EQ(read("Minimize\n x\nSubject To\n c: x <= 1\nScenario s\nBounds\n x <= 0.5\n"), 0) << log();
  EXPECT_EQ(scen(0, "ScenNUB", 0), 0.5);
  // The base has an ordinary, a lazy and a user cut row, so that the table can show that a
  // scenario may change only the first kind.
  const std::string base = "Minimize\n x + y\nSubject To\n c1: x + y <= 4\nLazy Constraints\n l: x <= 3\n"
                           "User Cuts\n u: y <= 3\nEnd\nScenario s\n";
  // A scenario may name a variable once in the objective and a row once in the constraints, and
  // may set each bound once. The sense must be given and must match the row, and sections come in
  // the order objective, constraints, bounds, each at most once.
  struct Bad {
    const char *body, *error;
  } bad[] = {
      {"Minimize\n q 1\n", "Unknown variable q in scenario 1 objective\n"},
      {"Minimize\n x 1 x 2\n", "Objective of variable x appears twice in scenario 1\n"},
      {"Minimize\n x\n", "Missing objective coefficient for a variable in scenario 1\n"},
      {"Maximize\n x 1\n", "Objective sense of scenario needs to match with the objective sense of the original "
                           "model\n"},
      {"Subject To\n c2: <= 1\n", "Unknown row c2 in scenario 1\n"},
      {"Subject To\n l: <= 1\n", "Lazy row l in scenario 1 not allowed\n"},
      {"Subject To\n u: <= 1\n", "User cut u in scenario 1 not allowed\n"},
      {"Subject To\n c1: <= 1\n c1: <= 2\n", "Right hand side of constraint c1 appears twice in scenario 1\n"},
      {"Subject To\n c1: >= 1\n", "Constraint sense < does not match scenario constraint sense > of row c1\n"},
      {"Subject To\n c1: 1\n", "Expected constraint sense in scen 1 row c1\n"},
      {"Bounds\n x <= 3\n x free\n", "Variable x appears twice in scenario 1\n"},
      {"Bounds\n x <= 3\n x <= 2\n", "Upper bound of variable x appears twice in scenario 1\n"},
      {"Bounds\n x >= 3\n 1 <= x <= 2\n", "Lower bound of variable x appears twice in scenario 1\n"},
      {"Bounds\n q <= 3\n", "Unknown column q in scenario 1\n"},
      {"Bounds\n x <= 3 4\n", "Wrong format in scenario bound section of scenario 1\n"},
      {"Bounds\n x <= 1\nSubject To\n c1: <= 1\n",
       "Scenario section appears twice or in wrong order (Objective -> Constraints -> Bounds)\n"},
      {"Subject To\n c1: <= 1\nSubject To\n", "Scenario section appears twice or in wrong order (Objective -> "
                                              "Constraints -> Bounds)\n"},
      {"Binaries\n x\n", "Unexpected section in scenario"},
      {"x 1\n", "Wrong line in scenario section, expected next scenario or objective, constraints, or bounds "
                "scenario section\n"},
  };
  for (const Bad &b : bad)
    EXPECT_NE(failure(base + b.body).find(std::string("\n") + b.error + "\n"), std::string::npos) << b.body << log();
  // A value that does not read leaves only the line and the neighbours.
  std::string lg = failure(base + "Minimize\n x abc\n");
  // The bad value gives no message of its own; the check below makes sure that no empty line
  // stands in its place.
  EXPECT_NE(lg.find("at line"), std::string::npos);
  EXPECT_EQ(lg.find("\n\nNeighboring"), std::string::npos) << lg;
}

// ---- Reports, the read entry and the stream ------------------------------------------------------------

TEST_F(LpRead, FormatErrorsNameTheFileLineAndNeighbours) {
  // The window holds ten tokens, line ends among them, so the line named
  // may lie past the statement at fault.
  std::string lg = failure("Minimize\n x +\n + y\n z\n w\n v\n");
  // Ten tokens from the first "+" reach to "v", with four line ends among them. With the one after
  // Minimize that makes 5, although the fault is in the second line. Line ends are left out of the
  // neighbours.
  EXPECT_EQ(lg, "Error reading LP format file " + dir +
                    "/m.lp at line 5\nMalformed term in expression\nNeighboring tokens: \" + + y z w v \"\n\n");
  lg = failure("Minimize x y\n a\n b\n c\n d\n e\n f\n g\n");
  EXPECT_EQ(lg.substr(0, lg.find('\n')), "Error reading LP format file " + dir + "/m.lp at line 4");
  // Neighbours stop with the token that passes 44 characters.
  lg = failure("Minimize\n x + " + std::string(40, 'a') + " " + std::string(40, 'b') + " c\n");
  // The sign and the first long name stay within 44 characters, so the second one is still added.
  // It passes the mark and keeps "c" out.
  EXPECT_NE(lg.find("Neighboring tokens: \" + " + std::string(40, 'a') + " " + std::string(40, 'b') + " \"\n"),
            std::string::npos)
      << lg;
  // A file that does not open.
  tvk::freemodelinternal(&m);
  // The reader is called directly here, without read(), so the old model is freed and the old log
  // cleared by hand.
  lines.clear();
  EXPECT_EQ(tvk::lpreadmodel(env, (dir + "/missing.lp").c_str(), &m), READ_ERROR);
  EXPECT_EQ(log(), "Error reading LP format file " + dir + "/missing.lp at line 0\n\n");
}

TEST_F(LpRead, ReadEntryTakesEveryLpFileType) {
  // The ending selects the reader, and upper case counts as well.
  for (const char *name : {"m.lp", "m.rlp", "m.ilp", "m.dlp", "m.LP"}) {
    file("Minimize\n x + y\nSubject To\n c: x + y >= 1\n", name);
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKreadmodel(h, (dir + "/" + name).c_str(), &model), 0) << name << TVKgeterrormsg(h);
    int n = 0;
    EXPECT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
    EXPECT_EQ(n, 2);
    TVKfreemodel(model);
  }
  EXPECT_NE(log().find("Read LP format model from file " + dir + "/m.LP\n"), std::string::npos);
  file("Minimize\n x y\n", "bad.lp");
  TVKmodel *model = nullptr;
  EXPECT_EQ(TVKreadmodel(h, (dir + "/bad.lp").c_str(), &model), READ_ERROR);
  // A refused file must leave the caller's pointer null, with nothing to free.
  EXPECT_EQ(model, nullptr);
}

// The shell's "command -v" ends with 0 if the tool is found; its output is thrown away.
bool onpath(const char *tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A compressed stream that fails after its text is refused, also when its
// "end" came before the damage: the tool tells whether the file was whole
// and sound only at the end of the stream, which is read for that.
TEST_F(LpRead, StreamFailuresAfterTheText) {
  if (!onpath("gzip")) GTEST_SKIP() << "gzip is not installed";
  std::string tail;
  // The filler is only comments, so the model is complete long before the place where the file is
  // cut, and the failure can come only from the stream.
  for (int k = 0; k < 20000; k++) tail += "\\ filler text " + std::to_string(k) + "\n";
  for (bool withend : {true, false}) {
    std::string plain = dir + "/t.lp";
    std::ofstream(plain) << "Minimize\n x + y\nSubject To\n c: x + y >= 1\n" << (withend ? "End\n" : "") << tail;
    // gzip replaces t.lp by t.lp.gz, so no plain file is left behind.
    ASSERT_EQ(std::system(("gzip -f '" + plain + "'").c_str()), 0);
    // Cut the compressed file short: the tool fails at its end.
    std::string gz = plain + ".gz";
    // With a third of the file gone, the compressed stream lacks its end, which the tool reports
    // only when it gets there.
    std::filesystem::resize_file(gz, std::filesystem::file_size(gz) * 2 / 3);
    tvk::freemodelinternal(&m);
    lines.clear();
    EXPECT_EQ(tvk::lpreadmodel(env, gz.c_str(), &m), READ_ERROR) << withend;
    EXPECT_EQ(m, nullptr);
    EXPECT_TRUE(logged("\nUnable to read file " + gz + "\n")) << log();
    std::filesystem::remove(gz);
  }
}

// ---- Without memory --------------------------------------------------------------------------------

// Every allocation of a read fails in turn, for files holding every
// section: the read reports the lack of memory and holds nothing.
TEST(LpReadMemory, OutOfMemoryAnywhereFreesEverything) {
  // mkdtemp writes the final name into the array, so this cannot be a pointer to a literal.
  char tmpl[] = "/tmp/tvklpoomXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // Two files are needed, since several objectives allow neither quadratic nor piecewise-linear
  // terms. The first holds nearly all sections with one objective, the second the settings of
  // several.
  const char *texts[] = {
      "Maximize\n obj: 3 x + 2 y - z + [ - x ^ 2 - 2 x * y ] / 2 + __pwl(p) + 2 Constant\nSubject To\n"
      " c1: x + y + z - x <= 10\n c2: b = 1 -> x - y >= 2\n q: x + [ x ^ 2 ] <= 4\nLazy Constraints\n l: x <= 3\n"
      "User Cuts\n u: y <= 3\nCones\n k: t x y\nBounds\n -infinity <= z <= 5\n Constant = 1\nBinaries\n b\n"
      "Generals\n g\nSemi-continuous\n s g\nSOS\n s1: S1 :: x:1 y:2\nPWLObj\n p: (0, 0) (1, 2)\n"
      "General Constraints\n g1: w = MAX ( x , y , 3 )\n g2: w = POLY ( 2 x ^ 2 + 1 )\n"
      " g3: w = NL : ( PLUS , 0 , -1 ) ( VARIABLE , x , 0 ) ( CONSTANT , 2 , 0 )\n g4: w = PWL ( x ) : (0, 0) (1, 1)\n"
      " g5: (FuncPieces=2) w = LOG_2 ( s )\nEnd\nScenario a\nMaximize\n x 1\nSubject To\n c1: <= 9\nBounds\n"
      " x <= 4\nScenario b\nBounds\n y free\n",
      "Minimize multi-objectives\n o0: Priority=2 Weight=1 AbsTol=0 RelTol=0\n x + y\n"
      " o1: Priority=1 Weight=1 AbsTol=0.5 RelTol=0\n 2 y + 4 Constant1\nSubject To\n c: x + y <= 3\n"
      "Bounds\n Constant1 = 1\nEnd\n",
  };
  for (const char *text : texts) {
    std::string path = dir + "/m.lp";
    std::ofstream(path) << text;
    // The lower limit of 40 keeps the test from passing on a read that ends early and hardly
    // allocates.
    EXPECT_GT(tvktest::failingreads(path, tvk::lpreadmodel, "Out of memory in LP reader"), 40);
  }
  std::filesystem::remove_all(dir);
}

// ---- Hostile input ---------------------------------------------------------------------------------

TEST_F(LpRead, RandomBytesNeverCrash) {
  // The seed is fixed, so a round that fails can be run again with the same bytes.
  std::mt19937 rng(20241119);
  for (int k = 0; k < 300; k++) {
    std::string text(rng() % 3000, '\0');
    for (char &ch : text) ch = static_cast<char>(rng());
    // Random bytes hardly ever begin with a keyword, so a third of the texts get a valid start
    // that takes the reader into the constraints.
    if (k % 3 == 0) text = "Minimize\n x\nSubject To\n" + text;
    int rc = read(text);
    // A read may succeed, refuse the file or pass on an error of the model's own calls. Lack of
    // memory is left out of the range, as no allocation is made to fail here. A model must exist
    // exactly when the code is 0.
    EXPECT_TRUE(rc == 0 || rc == READ_ERROR || (rc > TVK_ERROR_OUT_OF_MEMORY && rc <= TVK_ERROR_MODEL_MODIFICATION))
        << rc;
    EXPECT_EQ(rc == 0, m != nullptr);
  }
}

TEST_F(LpRead, TokenSoupNeverCrashes) {
  // The words are mostly valid tokens, so the texts get deeper into the sections than random bytes
  // do. The line end is in the list twice to make short statements more frequent.
  const char *words[] = {"Minimize", "Maximize", "multi-objectives", "Subject To", "Bounds", "Binaries", "Generals",
                         "Semis", "SOS", "PWLObj", "General Constraints", "Scenario", "End", "Lazy Constraints",
                         "User Cuts", "Cones", "x", "y", "z", "c1:", "c2:", ":", "::", "S1", "S2", "x:1", "+", "-",
                         "<=", ">=", "=", "->", "[", "]", "]/2", "/", "2", "^", "*", "1", "-3.5", "1e30", "inf",
                         "free", "(", ")", ",", "(0,", "1)", "MAX", "NL", "PLUS", "VARIABLE", "POLY", "LOG_2",
                         "PWL", "NORM", "Priority=1", "Weight=1", "AbsTol=0", "RelTol=0", "__pwl(x)", "Constant",
                         "(FuncPieces=1)", "\n", "\n", "\n", "\\ c"};
  std::mt19937 rng(11);
  int ok = 0;
  for (int k = 0; k < 2000; k++) {
    std::string text = "Minimize\n x + y\n";
    int n = 1 + rng() % 40;
    // One word in four is followed by a line end, the others by a blank, because many rules of the
    // format depend on where a line ends.
    for (int t = 0; t < n; t++) text += std::string(words[rng() % std::size(words)]) + (rng() % 4 ? " " : "\n");
    int rc = read(text);
    EXPECT_TRUE(rc == 0 || rc == READ_ERROR || (rc > TVK_ERROR_OUT_OF_MEMORY && rc <= TVK_ERROR_MODEL_MODIFICATION))
        << rc << "\n" << text;
    EXPECT_EQ(rc == 0, m != nullptr);
    ok += rc == 0;
  }
  // Some texts must read without an error; otherwise the loop would test nothing but refusals.
  EXPECT_GT(ok, 0);
}

}  // namespace
