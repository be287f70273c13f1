// The MPS reader: what parsemps collects from hand-written files of every
// section, its messages, and the models readmps builds, on small texts and
// on the Netlib instances.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "env/env.h"
#include "iotest.h"
#include "io/mpsread.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstrrec.h"
#include "torvek_c.h"

namespace {

using tvk::MpsData;
using tvktest::netlibdir;

// Refusals are told apart by their text, not by this code: tests compare msg(), the error message
// kept by the environment, and log(), the printed lines, which can carry more detail than the
// message.
constexpr int READ_ERROR = TVK_ERROR_FILE_READ;

// Fixture around one MpsData that is reused from parse to parse. Pointers taken from d are valid
// until the next parse(), so a test that compares two readings copies the first one out. load()
// builds a model instead and leaves d alone.
class Mps : public tvktest::ReaderTest {
 protected:
  MpsData d{};
  // True exactly while d holds the result of a successful parse(), which has to be freed. After a
  // refusal it is false, so nothing here frees d: the reader is expected to release what it had
  // collected itself, which OutOfMemoryAnywhereFreesEverything checks by counting blocks.
  bool parsed = false;

  void TearDown() override {
    // freempsdata takes env, so the data goes first and the base class's tear-down follows.
    if (parsed) tvk::freempsdata(env, &d);
    ReaderTest::TearDown();
  }
  // Supplies a default name, so that tests which need one file at a time don't have to choose one.
  // The qualified call is needed: this method hides the inherited one, and an unqualified call
  // would recurse without end.
  std::string file(const std::string &text, const std::string &name = "m.mps") { return ReaderTest::file(text, name); }
  // Parses the text into d; the previous result is freed.
  int parse(const std::string &text) {
    if (parsed) tvk::freempsdata(env, &d);
    // Log lines gather over calls; clearing them here lets log() hold the output of the coming
    // parse alone, so tests can compare it with exact text.
    lines.clear();
    TVKgeterrormsg(h);
    int rc = tvk::parsemps(env, file(text).c_str(), &d);
    // Set from the return code of this very call. A test must not look into d after a refused
    // parse, since ownership is recorded for rc 0 alone.
    parsed = rc == 0;
    return rc;
  }
  // Reads the file and goes on to build the model. On success the caller owns *m and frees it with
  // freemodelinternal, usually through a ModelGuard.
  int load(const std::string &text, tvk::Model **m) {
    lines.clear();
    return tvk::mpsreadmodel(env, file(text).c_str(), m);
  }
  std::string msg() const { return TVKgeterrormsg(h); }
  int col(const char *name) const {
    // Linear search that returns the first match, so of two columns with the same name the earlier
    // index comes back. An unknown name gives -1, which must be ruled out before the result is
    // used as an index.
    for (int j = 0; j < d.numcols; j++)
      if (std::strcmp(d.colnames[j], name) == 0) return j;
    return -1;
  }
  int row(const char *name) const {
    for (int i = 0; i < d.numrows; i++)
      if (std::strcmp(d.rownames[i], name) == 0) return i;
    return -1;
  }
  // The coefficient of column j in row i, NaN when there is no entry.
  double coef(int j, int i) const {
    // Entries of column j occupy the positions colbeg[j] up to, but not including, colbeg[j + 1].
    // NaN as the answer for "no entry" keeps an absent entry apart from a stored zero; as NaN
    // equals nothing, tests for absence have to use std::isnan rather than EXPECT_EQ.
    for (int64_t e = d.colbeg[j]; e < d.colbeg[j + 1]; e++)
      if (d.rowind[e] == i) return d.val[e];
    return NAN;
  }
  // The start behind the last column is the total number of entries. The objective is a row like
  // the others here, so its entries count too: BASIC has three each for x, y and z and none for w,
  // which gives 9.
  int64_t numnz() const { return d.colbeg[d.numcols]; }
};

// A small model used by several tests, in free layout:
//   min  x + 2 y - z + 0 w,  c1: x + y <= 4,  c2: y - z >= 1,  c3: x + z = 3
const char BASIC[] =
    "NAME basic\n"
    "ROWS\n"
    " N obj\n"
    " L c1\n"
    " G c2\n"
    " E c3\n"
    "COLUMNS\n"
    "    x obj 1 c1 1\n"
    "    x c3 1\n"
    "    y obj 2 c1 1\n"
    "    y c2 1\n"
    "    z obj -1 c2 -1\n"
    "    z c3 1\n"
    "    w\n"
    "RHS\n"
    "    rhs c1 4 c2 1\n"
    "    rhs c3 3\n"
    "BOUNDS\n"
    " UP bnd x 10\n"
    "ENDATA\n";

// A fixed-layout data line: type in columns 2-3, names in 5-12, 15-22 and
// 40-47, values from 25 and 50.
std::string fx(const std::string &type, const std::string &n1, const std::string &n2, const std::string &v1 = "",
               const std::string &n3 = "", const std::string &v2 = "") {
  // Starts from 80 blanks and overwrites in place, so a field's position does not depend on the
  // texts before it. A text longer than its field is partly overwritten by the next non-empty
  // field, because the fields are put from left to right.
  std::string line(80, ' ');
  // Takes the column counted from 1, as the format describes it, and turns it into an offset. An
  // empty text replaces zero characters and leaves the blanks standing.
  auto put = [&](int col, const std::string &t) { line.replace(col - 1, t.size(), t); };
  put(2, type);
  put(5, n1);
  put(15, n2);
  put(25, v1);
  put(40, n3);
  put(50, v2);
  // Drops the trailing blanks, so that a line without values ends after its last field. For an
  // all-blank line find_last_not_of gives npos, npos + 1 wraps to 0, and the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

std::string withbody(const std::string &rows, const std::string &columns, const std::string &rest) {
  return "NAME t\nROWS\n" + rows + "COLUMNS\n" + columns + rest + "ENDATA\n";
}

// Two columns x, y and the rows obj, c1 (L), c2 (G), c3 (E), all with
// entries; `rest` holds the sections after COLUMNS.
std::string sample(const std::string &rest) {
  return withbody(" N obj\n L c1\n G c2\n E c3\n",
                  "    x obj 1 c1 1\n    x c2 1\n    x c3 1\n    y c1 1\n    y c2 2\n", rest);
}

// ---- Layout ---------------------------------------------------------------------------

TEST_F(Mps, FreeLayoutCollectsRowsColumnsAndEntries) {
  ASSERT_EQ(parse(BASIC), 0) << msg();
  EXPECT_STREQ(d.modelname, "basic");
  EXPECT_EQ(d.objsense, 1);
  ASSERT_EQ(d.numrows, 4);
  EXPECT_EQ(d.numobj, 1);
  // Row types N, L, G, E are stored as N, <, >, =. The objective keeps index 0, so constraint c1
  // is row 1 here, whereas the finished model counts constraints from 0.
  EXPECT_EQ(std::string(d.rowsense, 4), "N<>=");
  EXPECT_STREQ(d.rownames[0], "obj");
  EXPECT_STREQ(d.rownames[3], "c3");
  ASSERT_EQ(d.numcols, 4);
  EXPECT_EQ(numnz(), 9);
  EXPECT_EQ(coef(col("x"), 0), 1);
  EXPECT_EQ(coef(col("x"), 3), 1);
  EXPECT_EQ(coef(col("y"), 0), 2);
  EXPECT_EQ(coef(col("z"), 2), -1);
  // The line with nothing but the name w still makes a column; its slice of the entries is empty.
  EXPECT_EQ(d.colbeg[col("w") + 1] - d.colbeg[col("w")], 0);
  EXPECT_EQ(d.rhs[1], 4);
  EXPECT_EQ(d.rhs[2], 1);
  EXPECT_EQ(d.rhs[3], 3);
  EXPECT_EQ(d.rhs[0], 0);
  EXPECT_EQ(d.ub[col("x")], 10);
  // A column without bound lines runs from 0 to 1e30, the value that stands for infinity in the
  // parsed bounds.
  EXPECT_EQ(d.ub[col("y")], 1e30);
  EXPECT_EQ(d.lb[col("z")], 0);
  EXPECT_EQ(std::string(d.vtype, 4), "CCCC");
  EXPECT_EQ(log(), "");
}

TEST_F(Mps, CrlfAndTabsReadAsPlainLines) {
  std::string text = BASIC, crlf, tabs;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (char c : text) tabs += c;
  // The searched text is 10 characters long and is replaced by its tabbed form, which mixes blanks
  // and tabs as separators. If BASIC changes so that the line is no longer found, find gives npos
  // and replace throws.
  size_t p = tabs.find("    y c2 1");
  tabs.replace(p, 10, " \ty\tc2\t1");
  ASSERT_EQ(parse(BASIC), 0);
  // A copy, because the next parse() frees d.val. Comparing the whole value array also shows that
  // the order of the entries is kept.
  std::vector<double> want(d.val, d.val + numnz());
  ASSERT_EQ(parse(crlf), 0) << msg();
  EXPECT_EQ(std::vector<double>(d.val, d.val + numnz()), want);
  EXPECT_STREQ(d.rownames[3], "c3");
  EXPECT_STREQ(d.colnames[3], "w");
  EXPECT_EQ(d.ub[0], 10);
  ASSERT_EQ(parse(tabs), 0) << msg();
  EXPECT_EQ(std::vector<double>(d.val, d.val + numnz()), want);
}

TEST_F(Mps, FixedLayoutNamesMayHoldBlanks) {
  std::string text = "NAME          FIXED\nROWS\n N  COST\n E  ROW 1\n L  ROW 2\nCOLUMNS\n" +
                     fx("", "MY COL", "COST", "1.5", "ROW 1", "2.") + fx("", "MY COL", "ROW 2", "-1.") +
                     fx("", "B", "ROW 1", "3.") + "RHS\n" + fx("", "RHS 1", "ROW 1", "7.", "ROW 2", "8.") +
                     "RANGES\n" + fx("", "RNG 1", "ROW 2", "2.") + "BOUNDS\n" + fx("UP", "BND 1", "MY COL", "4.") +
                     fx("MI", "BND 1", "B") + "ENDATA\n";
  // Several names here contain a blank, so splitting at blanks would give too many fields. The
  // lines can be understood only by column position, and the empty log below shows that the reader
  // does so without a warning.
  ASSERT_EQ(parse(text), 0) << msg() << log();
  EXPECT_EQ(log(), "");
  int c = col("MY COL"), b = col("B");
  ASSERT_GE(c, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(coef(c, 0), 1.5);
  EXPECT_EQ(coef(c, row("ROW 1")), 2);
  EXPECT_EQ(coef(c, row("ROW 2")), -1);
  EXPECT_EQ(coef(b, row("ROW 1")), 3);
  EXPECT_EQ(d.rhs[row("ROW 1")], 7);
  EXPECT_EQ(d.rhs[row("ROW 2")], 8);
  EXPECT_EQ(d.ub[c], 4);
  EXPECT_EQ(d.lb[b], -1e30);
  // A ranged row gets an extra column whose name is MPS_Rg followed by the row name, blank
  // included. Existence is all that is checked here; RangesMakeTwoSidedRows checks the numbers.
  EXPECT_GE(col("MPS_RgROW 2"), 0);
}

TEST_F(Mps, FreeLineThatMisnamesIsReadAgainInFixedLayout) {
  // Free fields would make "1" and "100" the row names and "AZ" a value,
  // and "A" and "1" the bounded columns.
  std::string text = "NAME\nROWS\n N  OBJ\n L  AZ 100\n L  A   22 1\nCOLUMNS\n" +
                     fx("", "A   22 1", "AZ 100", "1.", "OBJ", "1.") + "RHS\n" + fx("", "RHS 1", "AZ 100", "2800.") +
                     "BOUNDS\n" + fx("FX", "BND-1", "A   22 1", "2640.") + "ENDATA\n";
  ASSERT_EQ(parse(text), 0) << msg();
  // The switch to the fixed layout is silent: the names that the free reading could not place
  // leave no warning behind.
  EXPECT_EQ(log(), "");
  EXPECT_EQ(d.rhs[row("AZ 100")], 2800);
  int a = col("A   22 1");
  ASSERT_GE(a, 0);
  EXPECT_EQ(d.lb[a], 2640);
  EXPECT_EQ(d.ub[a], 2640);
}

// ---- Header ---------------------------------------------------------------------------

TEST_F(Mps, ObjectiveSenseForms) {
  // The sense may stand on the header line or on the line after it, in either case, and both the
  // short and the long words are understood. It is stored as -1 for maximise and 1 for minimise.
  struct Case {
    const char *header;
    int sense;
  } cases[] = {{"OBJSENSE\n    max\n", -1}, {"OBJSENSE MINIMIZE\n", 1}, {"OBJSENSE MAXI\n", -1},
               {"OBJSENSE\n    MAXIMIZE\n", -1}, {"OBJSENSE max\n", -1}, {"OBJSENSE MIN\n", 1},
               {"OBJSENSE\n  Maximize\n", -1}, {"objsense MAX\n", -1}};
  for (const Case &c : cases) {
    std::string text = std::string("NAME s\n") + c.header + "ROWS\n N o\nCOLUMNS\n    x o 1\nENDATA\n";
    ASSERT_EQ(parse(text), 0) << c.header << msg();
    EXPECT_EQ(d.objsense, c.sense) << c.header;
  }
}

TEST_F(Mps, HeaderLinesThatSwallowTheRowsLine) {
  // OBJSENSE without value takes the next line as its value, OBJNAME drops
  // the next line: in both the ROWS line is lost and the first row refused.
  for (const char *head : {"OBJSENSE\nROWS\n", "OBJNAME obj\nROWS\n"}) {
    std::string text = std::string("NAME s\n") + head + " N obj\nCOLUMNS\n    x obj 1\nENDATA\n";
    EXPECT_EQ(parse(text), READ_ERROR) << head;
    EXPECT_EQ(msg(), "MPS read error at line 4:\n N obj") << head;
    EXPECT_EQ(log(), "Error at line 4:\n N obj\n") << head;
  }
  // On its own line the objective's name is skipped, whatever it says.
  ASSERT_EQ(parse("OBJNAME\n    anything\nROWS\n N obj\nCOLUMNS\n    x obj 1\nENDATA\n"), 0) << msg();
  EXPECT_STREQ(d.rownames[0], "obj");
  // Without a NAME line the model name stays a null pointer; it does not become an empty string.
  EXPECT_EQ(d.modelname, nullptr);
}

TEST_F(Mps, FilesWithoutRowsOrColumns) {
  // Three stages fail differently: an empty file cannot be read at all and logs nothing, a file of
  // comments and blank lines has no row section, and a file that stops after ROWS has no column
  // section.
  EXPECT_EQ(parse(""), READ_ERROR);
  EXPECT_EQ(msg(), "Unable to read file");
  EXPECT_EQ(log(), "");
  EXPECT_EQ(parse("* only a comment\n\n"), READ_ERROR);
  EXPECT_EQ(msg(), "MPS reader: no row section");
  EXPECT_EQ(log(), "Error: no row section.\n");
  EXPECT_EQ(parse("NAME x\nROWS\n N obj\n"), READ_ERROR);
  EXPECT_EQ(msg(), "MPS reader: no column section");
  EXPECT_EQ(log(), "Error: no column section.\n");
  EXPECT_EQ(parse("NAME x\n ROWS\n"), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 2:\n ROWS");
  // Calls the reader directly because parse() would create the file. `parsed` is false after the
  // refusal above and the call is expected to fail too, so there is nothing to free.
  EXPECT_EQ(tvk::parsemps(env, (dir + "/missing.mps").c_str(), &d), READ_ERROR);
  EXPECT_EQ(msg(), "Unable to open file " + dir + "/missing.mps");
}

// ---- ROWS ---------------------------------------------------------------------------------

TEST_F(Mps, RowTypesInEitherCase) {
  ASSERT_EQ(parse("NAME\nROWS\n n obj\n e a\n l b\n g c\nCOLUMNS\n    x a 1\nENDATA\n"), 0) << msg();
  // Stored in the order of the file, n e l g, and the lower-case letters give the same signs as
  // upper-case ones.
  EXPECT_EQ(std::string(d.rowsense, 4), "N=<>");
  EXPECT_EQ(parse("NAME\nROWS\n N obj\n X bad\nCOLUMNS\n    x obj 1\nENDATA\n"), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 4:\n X bad");
}

TEST_F(Mps, LaterObjectiveRowsAreDroppedWithOneWarning) {
  std::string text = withbody(" N obj\n N other\n L c\n N third\n",
                              "    x obj 1 other 5\n    x third 6 c 1\n    x nosuch 1\n", "");
  ASSERT_EQ(parse(text), 0) << msg();
  // `other` and `third` go away together with their entries. What is left are the rows obj and c
  // with one entry each in x. The unknown row name is silent here, while the file without any
  // objective row below does get a warning for it.
  EXPECT_EQ(d.numrows, 2);
  EXPECT_EQ(d.numobj, 1);
  EXPECT_EQ(numnz(), 2);
  // No warning for the entries on dropped or unknown rows.
  EXPECT_EQ(log(), "Warning: more than one unconstrained row,\n         using the first one as the objective.\n");
}

TEST_F(Mps, FileWithoutObjectiveRow) {
  ASSERT_EQ(parse(withbody(" L c\n", "    x c 1\n    x nosuch 2\n", "RHS\n    r c 5\n")), 0);
  // No N row in the file: the reader still puts a row 0 in front, named with one blank and of
  // sense '=', so that constraints start at index 1 as in other files. numobj == 0 is what tells
  // this placeholder from a real objective.
  EXPECT_EQ(d.numobj, 0);
  EXPECT_EQ(d.rowsense[0], '=');
  EXPECT_STREQ(d.rownames[0], " ");
  EXPECT_EQ(d.rowsense[1], '<');
  EXPECT_EQ(d.rhs[1], 5);
  EXPECT_EQ(log(),
            "Warning: no linear objective.\nWarning: row name nosuch in column section at line 6 not defined.\n");
}

TEST_F(Mps, SeveralObjectivesComeFirstWithTheirNumbers) {
  std::string text = withbody(" N o1 2 1.5 0.1 0.01\n L c1\n N o2 1 0.5 0 0\n G c2\n",
                              "    x o1 1 o2 2\n    x c1 1 c2 1\n", "RHS\n    r o2 3\nENDATA\n");
  ASSERT_EQ(parse(text), 0) << msg();
  EXPECT_EQ(d.numobj, 2);
  ASSERT_EQ(d.numrows, 4);
  // The file order is o1, c1, o2, c2, but the objectives are moved to the front, giving o1, o2,
  // c1, c2. Entries and right-hand sides must follow that move, hence the checks of row 1 for o2
  // further down.
  EXPECT_EQ(std::string(d.rowsense, 4), "NN<>");
  EXPECT_STREQ(d.rownames[1], "o2");
  EXPECT_STREQ(d.rownames[2], "c1");
  // The four numbers after the name are priority, weight, absolute and relative tolerance, in this
  // order. They are indexed by objective, not by row in the file.
  EXPECT_EQ(d.objpri[0], 2);
  EXPECT_EQ(d.objweight[0], 1.5);
  EXPECT_EQ(d.objabstol[0], 0.1);
  EXPECT_EQ(d.objreltol[0], 0.01);
  EXPECT_EQ(d.objpri[1], 1);
  EXPECT_EQ(d.objweight[1], 0.5);
  EXPECT_EQ(coef(0, 1), 2);
  EXPECT_EQ(d.rhs[1], 3);
  EXPECT_EQ(parse(withbody(" N o1 2 1.5 0.1 0.01\n N o2 1 0.5\n", "    x o1 1\n", "")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 4:\n N o2 1 0.5\n"
                   "Missing priority, weight, absolute or relative tolerance in multi-objective line\n");
  EXPECT_EQ(msg(), "MPS read error at line 4:\n N o2 1 0.5");
}

TEST_F(Mps, LazyGroupsRecordTheirFirstConstraint) {
  std::string text = withbody(" N obj\n L c0\nLAZYCONS 2\n L c1\n L c2\nUSERCUTS\n G c3\nLAZYCONS\n E c4\n",
                              "    x c0 1\n", "");
  ASSERT_EQ(parse(text), 0) << msg();
  // Constraints count from 0 without the objective: c0 to c4 are 0 to 4. Slots 0 to 2 belong to
  // LAZYCONS 1 to 3 and slot 3 to USERCUTS. LAZYCONS without a number means 1, so slot 0 starts at
  // c4 = 4, slot 1 at c1 = 1 and slot 3 at c3 = 3. The group for 3 does not occur and keeps
  // 2000000000.
  EXPECT_EQ(d.lazystart[0], 4);
  EXPECT_EQ(d.lazystart[1], 1);
  EXPECT_EQ(d.lazystart[2], 2000000000);
  EXPECT_EQ(d.lazystart[3], 3);
  // Slots in the order of their lines in the file: LAZYCONS 2, USERCUTS, LAZYCONS, then -1 for the
  // place that is not used.
  EXPECT_EQ(std::vector<int>(d.lazyorder, d.lazyorder + 4), (std::vector<int>{1, 3, 0, -1}));
  // `LAZYCONS 1` and a bare `LAZYCONS` are the same group, so the second one is refused as a
  // repetition. USERCUTS may appear once as well, and 4 is beyond the highest level, 3.
  EXPECT_EQ(parse(withbody(" N obj\nLAZYCONS 1\n L a\nLAZYCONS\n L b\n", "    x a 1\n", "")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 6 (second LAZYCONS section with same lazyness):\n LAZYCONS\n");
  EXPECT_EQ(parse(withbody(" N obj\nUSERCUTS\nUSERCUTS\n", "    x obj 1\n", "")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 5 (second USERCUTS section):\n USERCUTS\n");
  EXPECT_EQ(parse(withbody(" N obj\nLAZYCONS 4\n", "    x obj 1\n", "")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 4:\nLAZYCONS 4");
}

// ---- COLUMNS ------------------------------------------------------------------------------

TEST_F(Mps, DuplicateAndZeroEntries) {
  std::string text = withbody(" N obj\n L a\n L b\n", "    x a 1 a 2\n    x b 0 b 3\n    y a 1e-20\n", "");
  ASSERT_EQ(parse(text), 0) << msg();
  EXPECT_EQ(coef(0, 1), 1);  // the first entry stays
  EXPECT_EQ(coef(0, 2), 3);  // a zero does not count as an entry
  // 1e-20 lies below the 1e-13 of the warning and is dropped altogether, so no entry is found
  // rather than one with a tiny value.
  EXPECT_TRUE(std::isnan(coef(1, 1)));
  EXPECT_EQ(log(), "Warning: duplicate nonzeros for column x and row a.\n"
                   "Warning: mps file contains small (< 1e-13) coefficients, ignored\n");
}

TEST_F(Mps, IntegerMarkersAndARepeatedColumnName) {
  std::string cols =
      "    x a 1\n"
      "    M1 'MARKER' 'INTORG'\n"
      "    i a 1\n"
      "    j a 1\n"
      "    M2 'MARKER' 'INTEND'\n"
      "    k a 1\n"
      "    M3 'MARKER' 'BOGUS'\n"
      "    x b 1\n";
  ASSERT_EQ(parse(withbody(" N obj\n L a\n L b\n", cols, "")), 0) << msg();
  ASSERT_EQ(d.numcols, 5);  // x again after k is a second column x
  EXPECT_EQ(std::string(d.vtype, 5), "CIICC");
  // An integer column that has no bound line gets the upper bound 1, unlike the continuous k,
  // which keeps 1e30.
  EXPECT_EQ(d.ub[1], 1);
  EXPECT_EQ(d.ub[3], 1e30);
  EXPECT_STREQ(d.colnames[4], "x");
  EXPECT_EQ(log(), "Warning: marker at line 13 is wrong.\n");
}

TEST_F(Mps, SosMarkersMakeSetsBeforeTheSosSection) {
  std::string cols =
      "    S1 SOS 'MARKER' 'SOSORG'\n"
      "    a obj 1\n"
      "    b obj 1\n"
      "    E 'MARKER' 'SOSEND'\n"
      "    c obj 1\n"
      "    S2 SOS 'MARKER' 'SOSORG'\n"
      "    d obj 1\n"
      "    e obj 1\n"
      "    f obj 1\n"
      "    E 'MARKER' 'SOSEND'\n";
  ASSERT_EQ(parse(withbody(" N obj\n", cols, "SOS\n S1 SOS s3 1\n    c 7\nENDATA\n")), 0) << msg();
  ASSERT_EQ(d.numsos, 3);
  EXPECT_EQ(d.sostype[0], 1);
  EXPECT_EQ(d.sostype[1], 2);
  EXPECT_EQ(d.sostype[2], 1);
  // The columns a to f have the indices 0 to 5. The marker sets come first, {a, b} at positions 0
  // and 1 and {d, e, f} at 2 to 4, then the set of the SOS section, {c}, at 5.
  EXPECT_EQ(std::vector<int>(d.sosbeg, d.sosbeg + 4), (std::vector<int>{0, 2, 5, 6}));
  EXPECT_EQ(std::vector<int>(d.sosind, d.sosind + 6), (std::vector<int>{0, 1, 3, 4, 5, 2}));
  // Members from markers have no weight of their own and are numbered 1, 2, 3 within their set;
  // the member from the SOS section brings its weight 7.
  EXPECT_EQ(std::vector<double>(d.soswt, d.soswt + 6), (std::vector<double>{1, 2, 1, 2, 3, 7}));
}

TEST_F(Mps, ValueWordMakesTheLineFixedLayout) {
  // "inf" begins with a letter: the line is read by columns, and a short
  // one is refused.
  EXPECT_EQ(parse(withbody(" N obj\n", "    x obj inf\n", "")), READ_ERROR);
  EXPECT_EQ(log(), "1: Error at line 5:\n    x obj inf\n");
  // The message holds the line number and the text of the line. The log adds a leading number here
  // and, in the next case, the reason.
  EXPECT_EQ(msg(), "MPS read error at line 5:\n    x obj inf");
  // Read by columns, the value is infinity, which no coefficient may be.
  EXPECT_EQ(parse(withbody(" N obj\n", "    x         obj       inf\n", "")), READ_ERROR);
  EXPECT_EQ(log(), "1: Error at line 5:\n    x         obj       inf\n  coefficient inf is not finite\n");
  EXPECT_EQ(msg(), "MPS read error at line 5:\n    x         obj       inf");
}

// Coefficients must be finite wherever a COLUMNS-style line gives them: in
// COLUMNS (objective and constraint rows alike), in the quadratic and
// bilinear sections and in the objective of a scenario. Bounds and
// right-hand sides may be infinite.
TEST_F(Mps, CoefficientsThatAreNotFinite) {
  const std::string rows = " N obj\n L c\n";  // COLUMNS data from line 6
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {withbody(rows, "    x obj 1 c 1e400\n", ""), 6},
      {withbody(rows, "    x c 1\n    y obj -1e309\n", ""), 7},
      {withbody(rows, "    x c 1\n" + fx("", "y", "c", "-Infinity"), ""), 7},
      {withbody(rows, "    x c 1\n", "QUADOBJ\n    x x 1e999\n"), 8},
      {withbody(rows, "    x c 1\n    y c 1\n", "BILINEAR c\n    x y 1e400\n"), 9},
      {withbody(rows, "    x c 1\n", "SCENARIOS 1\n NAME s\n COLUMNS\n    x obj 1e400\n"), 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), READ_ERROR);
    // rfind with start position 0 can match at the very beginning alone, so this tests for a
    // prefix; the quoted line that follows in the message is left open.
    EXPECT_EQ(msg().rfind("MPS read error at line " + std::to_string(c.line) + ":\n", 0), 0u) << msg();
  }
  // A free reading of unknown names is not traded for a fixed one whose
  // value is infinite: by columns this line names row cccccccc with the
  // value 1e999 (the text after a number is not read).
  ASSERT_EQ(parse(withbody(" N obj\n L cccccccc\n", "    x         cccccccczz1e999 7\n", "")), 0) << msg();
  EXPECT_TRUE(std::isnan(coef(0, 1)));
  EXPECT_EQ(log(), "Warning: row name cccccccczz1e999 in column section at line 6 not defined.\n");
  ASSERT_EQ(parse(withbody(rows, "    x c 1\n", "RHS\n    rhs c 1e400\nBOUNDS\n UP bnd x 1e400\n LO bnd x -inf\n")),
            0)
      << msg();
  // 1e400 overflows to infinity in both places, but a right-hand side is cut to 1e100 while a
  // bound stays a true infinity in the parsed data. The later step to the model brings large
  // bounds to 1e30, see ModelHoldsTheFileInStorageForm.
  EXPECT_EQ(d.rhs[1], 1e100);
  EXPECT_EQ(d.ub[0], INFINITY);
  EXPECT_EQ(d.lb[0], -INFINITY);
}

// ---- RHS and RANGES ---------------------------------------------------------------------------

TEST_F(Mps, RhsKeepsTheFirstNonZeroValue) {
  ASSERT_EQ(parse(sample("RHS\n    r c1 0 c2 3\n    r c1 3 c2 4\n    r c3 1e200 nosuch 1\n")), 0) << msg();
  // c1 is given 0 first, which does not count as a value, so the later 3 is taken without a
  // warning. c2 has 3 already, so 4 is reported as a duplicate and dropped. For c3, 1e200 is cut
  // to 1e100.
  EXPECT_EQ(d.rhs[1], 3);
  EXPECT_EQ(d.rhs[2], 3);
  EXPECT_EQ(d.rhs[3], 1e100);
  EXPECT_EQ(log(), "Warning: duplicate row c2 in rhs section.\n"
                   "Warning: row name nosuch in rhs section not defined.\n");
  ASSERT_EQ(parse(sample("RHS\n    r obj 5\n")), 0);
  // A right-hand side on the objective row is kept with its sign as written. The sign changes only
  // when the model turns it into the objective's constant.
  EXPECT_EQ(d.rhs[0], 5);
}

TEST_F(Mps, RangesMakeTwoSidedRows) {
  // The interval expected for each row type with right-hand side 2 and range 4 or -4. L reaches
  // down from 2 to -2 and G up from 2 to 6, whatever the sign of the range. For E the sign chooses
  // the side: 4 gives [2, 6] and -4 gives [-2, 2].
  struct Case {
    const char *type;
    double rhs, range, lo, hi;
  } cases[] = {{"L", 2, 4, -2, 2},  {"L", 2, -4, -2, 2}, {"G", 2, -4, 2, 6},
               {"G", 2, 4, 2, 6},   {"E", 2, 4, 2, 6},   {"E", 2, -4, -2, 2}};
  for (const Case &c : cases) {
    std::ostringstream text;
    text << "NAME\nROWS\n N obj\n " << c.type << " r1\nCOLUMNS\n    x r1 1\nRHS\n    rhs r1 " << c.rhs
         << "\nRANGES\n    rng r1 " << c.range << "\nENDATA\n";
    ASSERT_EQ(parse(text.str()), 0) << msg();
    ASSERT_EQ(d.numcols, 2);
    int s = col("MPS_Rgr1");
    ASSERT_EQ(s, 1);
    // The row itself becomes an equation and the added column, which follows x, takes up the
    // slack. rangeflag records that the row was ranged, as its sense no longer shows it.
    EXPECT_EQ(d.rowsense[1], '=');
    EXPECT_EQ(d.rangeflag[1], 1);
    EXPECT_EQ(d.lb[s], 0);
    // x + coef * s = rhs with s in [0, ub]: x runs between rhs and rhs - coef * ub.
    double a = d.rhs[1], b = d.rhs[1] - coef(s, 1) * d.ub[s];
    // Whether the right-hand side is the lower or the upper end depends on the sign of the slack's
    // coefficient. Taking min and max tests the interval without fixing how the reader chose that
    // sign.
    EXPECT_EQ(std::min(a, b), c.lo) << c.type << " " << c.range;
    EXPECT_EQ(std::max(a, b), c.hi) << c.type << " " << c.range;
  }
  ASSERT_EQ(parse(sample("RANGES\n    r obj 1 nosuch 1\n    r c1 1\n    r c1 2\n")), 0);
  // x, y and one slack column: the second range for c1 is refused with a warning and must not add
  // another column.
  EXPECT_EQ(d.numcols, 3);
  EXPECT_EQ(log(), "Warning: range row obj for objective isn't supported.\n"
                   "Warning: range row nosuch isn't defined in row section.\n"
                   "Warning: duplicate range row c1.\n");
}

// ---- BOUNDS -------------------------------------------------------------------------------------

TEST_F(Mps, BoundRules) {
  const double inf = 1e30;
  // Pairs worth noting: UP -5 alone also lowers the lower bound to minus infinity, but after an
  // explicit LO 0 that bound stays 0. An integer column starts with upper bound 1, and a LO or MI
  // line lifts it to infinity unless UP came before. A bound that was set already wins over later
  // ones: FX 2 after UP 1 leaves [0, 1]. SC makes a continuous column S and an integer one N.
  struct Case {
    const char *lines;  // bound lines for column x (marker integer when int)
    bool integer;
    double lb, ub;
    char type;
  } cases[] = {
      {"", false, 0, inf, 'C'},
      {" LO b x 2\n", false, 2, inf, 'C'},
      {" UP b x 3\n", false, 0, 3, 'C'},
      {" UP b x -5\n", false, -inf, -5, 'C'},
      {" LO b x 0\n UP b x -5\n", false, 0, -5, 'C'},
      {" FX b x 4\n", false, 4, 4, 'C'},
      {" FX b x\n", false, 0, 0, 'C'},
      {" FR b x\n", false, -inf, inf, 'C'},
      {" MI b x\n", false, -inf, inf, 'C'},
      {" MI b x\n UP b x 3\n", false, -inf, 3, 'C'},
      {" PL b x\n", false, 0, inf, 'C'},
      {" PL b x 7\n", false, 0, inf, 'C'},
      {" BV b x\n", false, 0, 1, 'B'},
      {" UP b x 7\n BV b x\n", false, 0, 1, 'B'},
      {" LI b x 2\n", false, 2, inf, 'I'},
      {" UI b x 9\n", false, 0, 9, 'I'},
      {" SC b x 5\n", false, 0, 5, 'S'},
      {" SI b x 5\n", false, 0, 5, 'N'},
      {"", true, 0, 1, 'I'},
      {" UP b x 10\n", true, 0, 10, 'I'},
      {" LO b x 2\n", true, 2, inf, 'I'},
      {" MI b x\n", true, -inf, inf, 'I'},
      {" UP b x 10\n LO b x 2\n", true, 2, 10, 'I'},
      {" SC b x 5\n", true, 0, 5, 'N'},
      {" up b x 3\n lo b x 1\n", false, 1, 3, 'C'},
      {" LO b x 1\n LO b x 2\n", false, 1, inf, 'C'},
      {" UP b x 1\n FX b x 2\n", false, 0, 1, 'C'},
      {" LO b x 1\n UI b x 3\n UI b x 4\n", false, 1, 3, 'I'},
  };
  for (const Case &c : cases) {
    // Wrapping x in markers is what makes it integer before the bound lines are read, so the same
    // bound text can be tested on both kinds of column.
    std::string cols = c.integer ? "    M 'MARKER' 'INTORG'\n    x obj 1\n    M 'MARKER' 'INTEND'\n" : "    x obj 1\n";
    ASSERT_EQ(parse(withbody(" N obj\n", cols, std::string("BOUNDS\n") + c.lines)), 0) << c.lines << msg();
    EXPECT_EQ(d.lb[0], c.lb) << c.lines;
    EXPECT_EQ(d.ub[0], c.ub) << c.lines;
    EXPECT_EQ(d.vtype[0], c.type) << c.lines;
  }
}

TEST_F(Mps, BoundWarningsAndRefusals) {
  ASSERT_EQ(parse(sample("BOUNDS\n UP b x 1\n UP b x 2\n UP other y 3\n UP b nosuch 1\n")), 0);
  EXPECT_EQ(log(), "Warning: duplicate bounds for column x.\n"
                   "Warning: found different names for bound vectors (b and other), names are ignored\n"
                   "Warning: column name nosuch in bound section not defined\n");
  EXPECT_EQ(d.ub[1], 3);  // the other set name is applied all the same
  EXPECT_EQ(parse(sample("BOUNDS\n LO b x 3\n BV b x\n")), READ_ERROR);
  // The bounds shown are those before the BV line, [3, 1e+30]. BV accepts an earlier upper bound
  // of 7 and replaces it by 1, as the table above shows, but a lower bound of 3 leaves nothing of
  // [0, 1].
  EXPECT_EQ(msg(), "MPS reader: invalid bounds [3, 1e+30] for binary variable x");
  // This refusal is found in the error message alone; nothing is printed.
  EXPECT_EQ(log(), "");
  EXPECT_EQ(parse(sample("BOUNDS\n XX b x 3\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 14:\n XX b x 3\n");
  // Three fields: only an upper-case FX is complete without a value.
  EXPECT_EQ(parse(sample("BOUNDS\n UP b x\n")), READ_ERROR);
  EXPECT_EQ(log(), "2: Error at line 14:\n UP b x\n");
  EXPECT_EQ(parse(sample("BOUNDS\n fx b x\n")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 14:\n fx b x");
}

TEST_F(Mps, BoundLinesWithoutValueInFixedLayout) {
  // A blank set name; a stray value after the name; text after a name
  // with a blank, which the reading up to column 23 drops.
  std::string text = "NAME\nROWS\n N obj\nCOLUMNS\n" + fx("", "col1", "obj", "1") + fx("", "y", "obj", "1") +
                     fx("", "my col", "obj", "1") + "BOUNDS\n" + fx("FR", "", "col1") + fx("MI", "BND", "y", "7") +
                     fx("PL", "BND", "my col", "junk") + fx("FR", "BND", "my col") + "ENDATA\n";
  ASSERT_EQ(parse(text), 0) << msg();
  EXPECT_EQ(d.lb[0], -1e30);
  EXPECT_EQ(d.ub[0], 1e30);
  // The stray 7 after MI is ignored: the lower bound is minus infinity, not 7.
  EXPECT_EQ(d.lb[1], -1e30);
  EXPECT_EQ(d.lb[2], 0);  // PL set the upper bound, so FR is a repetition
  // With the set name blank, col1 is the second word of its line and is noted as the set name,
  // although the bound goes to column col1 all the same. That explains the odd pair of names in
  // the warning.
  EXPECT_EQ(log(), "Warning: found different names for bound vectors (col1 and BND), names are ignored\n"
                   "Warning: duplicate bounds for column my col.\n");
  EXPECT_EQ(parse(sample("BOUNDS\n FR x\n")), READ_ERROR);
  EXPECT_EQ(log(), "3: Error at line 14:\n FR x\n");
}

// ---- Numbers ------------------------------------------------------------------------------------

TEST_F(Mps, HexadecimalBitPatterns) {
  // 0.1 + 0.2 differs from 0.3 in its last bits, so the value shows whether all 64 bits come
  // through. memcpy gives the bit pattern without breaking the aliasing rules, and the width of 16
  // digits keeps leading zeros.
  double v = 0.1 + 0.2;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(bits));
  ASSERT_EQ(parse(sample(std::string("RHS\n    r c1 ") + hex + "\nBOUNDS\n UP b x 0X4008000000000000\n")), 0);
  EXPECT_EQ(d.rhs[1], v);
  // The prefix may be written 0X as well; the digits are the bits of the double, not a hexadecimal
  // integer.
  EXPECT_EQ(d.ub[0], 3.0);
  EXPECT_EQ(parse(sample("RHS\n    r c1 0x7ff8000000000000\n")), READ_ERROR);  // NaN
}

TEST_F(Mps, EnforcedNumericInput) {
  ASSERT_EQ(parse(sample("RHS\n    r c1 abc c2 5\n")), 0);
  // Without enforcement a word that is no number reads as 0 and the line is accepted, so c2 on the
  // same line still gets its 5.
  EXPECT_EQ(d.rhs[1], 0);
  // Stays switched on for the rest of the test, so both loops below run under enforcement.
  env->TORV_PAR_IOENFORCENUMERICINPUT = 1;
  EXPECT_EQ(parse(sample("RHS\n    r c1 abc c2 5\n")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 14:\n    r c1 abc c2 5");
  // All of these are complete numbers. The last two are not zero as written but underflow to it,
  // and they have to be accepted like the others.
  for (const char *zero : {"0", "-0.0", "+.0e5", "0.", "000", "1e-400", "0.5E-999"}) {
    ASSERT_EQ(parse(sample(std::string("RHS\n    r c1 ") + zero + " c2 5\n")), 0) << zero;
    EXPECT_EQ(d.rhs[1], 0) << zero;
  }
  // These also convert to 0 if a parser simply stops at the first bad character. The value alone
  // cannot tell them from a real zero, so the text has to be examined.
  for (const char *bad : {"0x", "0.0.0", "-", "0e", "zero"})
    EXPECT_EQ(parse(sample(std::string("RHS\n    r c1 ") + bad + " c2 5\n")), READ_ERROR) << bad;
}

// ---- Quadratic sections -------------------------------------------------------------------

// Columns x, y and the rows obj, c1, c2; `q` holds the quadratic sections.
std::string qmodel(const std::string &q) {
  return withbody(" N obj\n L c1\n L c2\n", "    x obj 1 c1 1\n    y c1 1 c2 1\n", q);
}

struct QTerm {
  int i, j;
  double v;
  // Exact comparison of the doubles is intended: the values in these tests are small and scale
  // without rounding.
  bool operator==(const QTerm &o) const { return i == o.i && j == o.j && v == o.v; }
};

std::vector<QTerm> qterms(const MpsData &d, int from, int to) {
  std::vector<QTerm> t;
  for (int k = from; k < to; k++) t.push_back({d.qrow[k], d.qcol[k], d.qval[k]});
  return t;
}

TEST_F(Mps, QuadraticScaling) {
  // Stored values: objective entries hold twice the term's coefficient,
  // constraint entries the coefficient itself.
  struct Case {
    // Worked through for one pair: in QUADOBJ, `x y 2` stands for both halves of the matrix in 1/2
    // x'Qx, a term 2xy, stored as 4; `x x 3` is 1.5 x^2, stored as 3. QMATRIX must list both
    // halves and comes to the same 4. QSECTION on a constraint keeps the factor 1/2, so `x x 3` is
    // stored as 1.5. QCMATRIX has no 1/2: 2 + 2 = 4 for xy, and 3 for x^2.
    const char *q;
    std::vector<QTerm> terms;
    int row;  // the constraint of the section, -1 for the objective
  } cases[] = {
      {"QUADOBJ\n    x y 2\n    x x 3\n", {{0, 0, 3}, {0, 1, 4}}, -1},
      {"QUADOBJ\n    x y 1\n    y x 1\n", {{0, 1, 4}}, -1},
      {"QMATRIX\n    x y 2\n    y x 2\n    y y 5\n", {{0, 1, 4}, {1, 1, 5}}, -1},
      {"QSECTION\n    y x 2\n", {{0, 1, 4}}, -1},
      {"QSECTION obj\n    x y 2\n", {{0, 1, 4}}, -1},
      {"QSECTION c1\n    x y 2 x 3\n", {{0, 0, 1.5}, {0, 1, 2}}, 1},
      {"QCMATRIX c2\n    x y 2\n    y x 2\n    x x 3\n", {{0, 0, 3}, {0, 1, 4}}, 2},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(parse(qmodel(c.q)), 0) << c.q << msg();
    // The terms are also expected in sorted order with row <= column, so `y x` is filed under (0,
    // 1) and mirrored entries are merged into one.
    EXPECT_EQ(qterms(d, 0, d.numqnz), c.terms) << c.q;
    if (c.row < 0) {
      // An objective on its own may come without a list of sections; if there is one, its first
      // section has to be row 0, the objective.
      EXPECT_TRUE(d.numqsec == 0 || (d.qsecrow[0] == 0)) << c.q;
    } else {
      ASSERT_EQ(d.numqsec, 1) << c.q;
      EXPECT_EQ(d.qsecrow[0], c.row) << c.q;
      EXPECT_EQ(d.qsecbeg[1], d.numqnz);
    }
  }
}

TEST_F(Mps, QuadraticSectionsInOrder) {
  ASSERT_EQ(parse(qmodel("QUADOBJ\n    x x 1\nQCMATRIX c1\n    y y 2\nQSECTION c2\n    x y 1\n")), 0) << msg();
  ASSERT_EQ(d.numqsec, 3);
  // The objective is section 0 and each constraint section follows in file order; qsecbeg marks
  // where its terms start, with one more element for the end.
  EXPECT_EQ(std::vector<int>(d.qsecrow, d.qsecrow + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::vector<int>(d.qsecbeg, d.qsecbeg + 4), (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(parse(qmodel("QUADOBJ\n    x x 1\nQUADOBJ\n    x x 2\n    y y 1\n")), 0);
  EXPECT_EQ(d.numqsec, 0);
  // Two QUADOBJ sections are added up, 1 + 2 = 3 for x^2, as long as no constraint section
  // follows. With one, the same pair is refused, as the table below shows.
  EXPECT_EQ(qterms(d, 0, d.numqnz), (std::vector<QTerm>{{0, 0, 3}, {1, 1, 1}}));
  // The quadratic objective has to precede the quadratic constraints, however it is spelled:
  // QUADOBJ, QSECTION without a name and QCMATRIX with the objective's name are treated alike.
  struct Case {
    const char *q, *log;
  } refused[] = {
      {"QCMATRIX c1\n    x x 1\nQUADOBJ\n    x x 1\n",
       "Error: quadratic objective must be the first quadrartic part in the MPS format\n"},
      {"QSECTION c1\n    x x 1\nQSECTION\n    x x 1\n",
       "Error: quadratic objective must be the first quadrartic part in the MPS format\n"},
      {"QUADOBJ\n    x x 1\nQCMATRIX obj\n    x x 1\n",
       "Error: quadratic objective must be the first quadrartic part in the MPS format\n"},
      {"QUADOBJ\n    x x 1\nQUADOBJ\n    y y 1\nQCMATRIX c1\n    x x 1\n",
       "Error: two or more quadratic objective sections\n"},
      {"QCMATRIX nosuch\n    x x 1\n", "Error: a quadratic constraint isn't defined in row section.\n"},
      {"QMATRIX\n    x y 2\n    y x 2.5\n", "Error: qmatrix isn't symmetric\n"},
      {"QMATRIX\n    x y 2\n", "Error: qmatrix isn't symmetric\n"},
      {"QCMATRIX c1\n    x x 2\n    x x 2\n", "Error: duplicate quadratic elements\n"},
      {"QUADOBJ\n    x nosuch 2\n", "Error at line 10:\n    x nosuch 2\n  variable name in the quadratic section not found\n"},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(parse(qmodel(c.q)), READ_ERROR) << c.q;
    EXPECT_EQ(log(), c.log) << c.q;
  }
  // Looks at the message of the last case in the table, so the unknown variable name has to stay
  // the last entry there.
  EXPECT_EQ(msg(), "MPS read error at line 10:\n    x nosuch 2");
  EXPECT_EQ(parse(qmodel("QMATRIX\n    x y 2\n    y x 2.5\n")), READ_ERROR);
  EXPECT_EQ(msg(), "Qmatrix isn't symmetric");
  // The two halves may differ a little: a gap of 1e-11 passes as symmetric, 0.5 does not.
  ASSERT_EQ(parse(qmodel("QMATRIX\n    x y 2\n    y x 2.00000000001\n")), 0);
  ASSERT_EQ(parse(qmodel("QCMATRIX c1\nQUADOBJ\n")), READ_ERROR);  // row section first
  ASSERT_EQ(parse(qmodel("QUADOBJ\nQCMATRIX c1\n    x x 1\n")), 0) << msg();
  EXPECT_EQ(log(), "Warning: Empty quadratic constraint section at line 10 after QUADOBJ\n");
}

TEST_F(Mps, BilinearSections) {
  ASSERT_EQ(parse(qmodel("BILINEAR c1\n    x y 3\nBILINEAR c2\n    y y -1\n")), 0) << msg();
  ASSERT_EQ(d.numbilin, 2);
  EXPECT_EQ(d.bilrow[0], 1);
  EXPECT_EQ(d.bilcol1[0], 0);
  EXPECT_EQ(d.bilcol2[0], 1);
  EXPECT_EQ(d.bilcoef[0], 3);
  EXPECT_EQ(d.bilrow[1], 2);
  EXPECT_EQ(d.bilcoef[1], -1);
  // One term per section, no more and no less: the refusals below are a second line, a second term
  // on the same line, and no term at all. Several BILINEAR sections in a row are fine.
  const char *one = "  must specify exactly one quadratic term in the bilinear section\n";
  EXPECT_EQ(parse(qmodel("BILINEAR c1\n    x y 3\n    x x 1\n")), READ_ERROR);
  EXPECT_EQ(log(), std::string("Error at line 11:\n    x x 1\n") + one);
  EXPECT_EQ(parse(qmodel("BILINEAR c1\n    x y 3 x x 1\n")), READ_ERROR);
  EXPECT_EQ(parse(qmodel("BILINEAR c1\nENDATA\n")), READ_ERROR);
  EXPECT_EQ(parse(qmodel("BILINEAR c1\n    x z 3\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 10:\n    x z 3\n  variable name in the bilinear section not found\n");
  EXPECT_EQ(parse(qmodel("BILINEAR obj\n    x y 3\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error: a bilinear constraint isn't defined in row section.\n");
}

// ---- INDICATORS and PWLOBJ -------------------------------------------------------------------------

TEST_F(Mps, IndicatorLines) {
  // The range on c3 makes it unfit as an indicator row. It, the objective and the unknown zz are
  // skipped with a warning, so the first two lines are what remains, the second one written with a
  // lower-case keyword.
  std::string rest = "RANGES\n    r c3 1\nINDICATORS\n IF c1 x 1\n if c2 y 0.5\n IF c3 x 1\n IF obj x 1\n IF zz x 1\n";
  ASSERT_EQ(parse(sample(rest)), 0) << msg();
  ASSERT_EQ(d.numind, 2);
  EXPECT_EQ(d.indrow[0], 1);
  EXPECT_EQ(d.indcol[0], 0);
  EXPECT_EQ(d.indval[0], 1);
  EXPECT_EQ(d.indrow[1], 2);
  EXPECT_EQ(d.indcol[1], 1);
  // The value 0.5 is stored as 0, whereas 2 is refused in the table below.
  EXPECT_EQ(d.indval[1], 0);
  EXPECT_EQ(log(), "Warning: range row as indicator row c3 not supported and will be skipped\n"
                   "Warning: indicator row obj for objective isn't supported and will be skipped\n"
                   "Warning: indicator row zz isn't defined in row section and will be skipped.\n");
  // Unlike an unsuitable row, which is skipped, a wrong keyword, an unknown variable, a bad value
  // or a second indicator on the same row stops the reading.
  struct Case {
    const char *lines, *log;
  } refused[] = {
      {" XF c1 x 1\n", "Error at line 14, expected indicator keyword 'IF'\n XF c1 x 1\n"},
      {" IF c1 w 1\n", "Error at line 14, unknown indicator variable name:\n IF c1 w 1\n"},
      {" IF c1 x 2\n", "Error at line 14, indicator variable value incorrect:\n IF c1 x 2\n"},
      {" IF c1 x\n", "Error at line 14, indicator variable value incorrect:\n IF c1 x\n"},
      {" IF c1 x 1\n IF c1 y 1\n", "Error at line 15, row of an earlier indicator constraint:\n IF c1 y 1\n"},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(parse(sample(std::string("INDICATORS\n") + c.lines)), READ_ERROR) << c.lines;
    EXPECT_EQ(log(), c.log);
  }
  ASSERT_EQ(parse(sample("INDICATORS\n")), 0);
  EXPECT_EQ(log(), "Warning: empty indicator section skipped\n");
  EXPECT_EQ(parse("NAME\nROWS\n N o\nCOLUMNS\n    x o 1\nINDICATORS\n"), READ_ERROR);
  // The file ends right after the section line. There is no next line to quote, so the text after
  // the colon is empty and the number is that of the last line read.
  EXPECT_EQ(log(), "Error at line 6, expected indicator constraint:\n\n");
}

TEST_F(Mps, PiecewiseLinearObjectivePoints) {
  ASSERT_EQ(parse(sample("PWLOBJ\n    y 0 1\n    y 2 3\n    y 4 -1\n    x -1 0\n    x 1 0.5\n")), 0) << msg();
  EXPECT_EQ(d.pwlcnt[0], 2);
  EXPECT_EQ(d.pwlcnt[1], 3);
  // Points are stored in file order, so y with its three points starts at 0 and x follows at 3.
  // pwlbeg and pwlcnt are indexed by column and lead back from x = 0 and y = 1 to their slices.
  EXPECT_EQ(d.pwlbeg[1], 0);
  EXPECT_EQ(d.pwlbeg[0], 3);
  EXPECT_EQ(std::vector<double>(d.pwlx, d.pwlx + 5), (std::vector<double>{0, 2, 4, -1, 1}));
  EXPECT_EQ(std::vector<double>(d.pwly, d.pwly + 5), (std::vector<double>{1, 3, -1, 0, 0.5}));
  // Since a column has one start and one count, its points must stand together. x, then y, then x
  // again cannot be stored that way and is refused.
  EXPECT_EQ(parse(sample("PWLOBJ\n    x 0 1\n    y 0 1\n    x 1 2\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error: objective pieces are separated for a variable\n");
  EXPECT_EQ(msg(), "MPS reader: objective pieces are separated for a variable");
  EXPECT_EQ(parse(sample("PWLOBJ\n    w 0 1\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error the piecewise-linear objective section at line 14\n");
  EXPECT_EQ(msg(), "MPS reader: in the piecewise-linear objective section");
  EXPECT_EQ(parse(sample("PWLOBJ\n    x 0\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error in the piecewise-linear objective section at line 14\n");
  EXPECT_EQ(parse(sample("PWLOBJ\n    x 0 nan\n")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 14:\n    x 0 nan");
}

// ---- SOS section ----------------------------------------------------------------------------------

TEST_F(Mps, SosSectionMembersAndPlace) {
  ASSERT_EQ(parse(sample("SOS\n S1 SOS s1 1\n    set x 1.5\n    y 2\n s2 SOS s2\n    x\nENDATA\n")), 0) << msg();
  ASSERT_EQ(d.numsos, 2);
  EXPECT_EQ(d.sostype[0], 1);
  EXPECT_EQ(d.sostype[1], 2);
  EXPECT_EQ(std::vector<int>(d.sosbeg, d.sosbeg + 3), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(std::vector<int>(d.sosind, d.sosind + 3), (std::vector<int>{0, 1, 0}));
  // A member line may have three words with a set name in front, two, or the column name alone, in
  // which case the weight is 0.
  EXPECT_EQ(std::vector<double>(d.soswt, d.soswt + 3), (std::vector<double>{1.5, 2, 0}));
  // Before RHS, RANGES and BOUNDS: those are read in a second run.
  std::string before = "SETS\n S2 SOS s1\n    x 1\n    y 2\nRHS\n    r c1 4\nBOUNDS\n UP b x 5\n";
  ASSERT_EQ(parse(sample(before)), 0) << msg();
  EXPECT_EQ(d.numsos, 1);
  EXPECT_EQ(d.rhs[1], 4);
  EXPECT_EQ(d.ub[0], 5);
  // With sets from markers as well, every set is kept once.
  std::string cols = "    S1 SOS 'MARKER' 'SOSORG'\n    x obj 1\n    y c1 1\n    E 'MARKER' 'SOSEND'\n";
  ASSERT_EQ(parse(withbody(" N obj\n L c1\n", cols, "SOS\n S1 SOS s\n    y 1\nRHS\n    r c1 1\n")), 0) << msg();
  EXPECT_EQ(d.numsos, 2);
  // The markers contribute x and y, the section contributes y again in a set of its own. If the
  // second run repeated the marker sets, this count would be higher.
  EXPECT_EQ(d.numsosmem, 3);
  EXPECT_EQ(d.rhs[1], 1);
  EXPECT_EQ(parse(sample("SOS\n    x 1\n")), READ_ERROR);  // a member before any set
  EXPECT_EQ(parse(sample("SOS\n S1 SOS s1\n    w 1\n")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 15:\n    w 1\n");
}

// ---- GENCONS ---------------------------------------------------------------------------------------

// Columns r, a, b, "my col" (declared in fixed layout) and one row.
std::string gmodel(const std::string &blocks) {
  return withbody(" N obj\n L c\n", "    r obj 1\n    a c 1\n    b c 1\n" + fx("", "my col", "c", "1"),
                  "GENCONS\n" + blocks);
}

std::vector<int> gints(const MpsData &d, int k) {
  // gcbeg delimits the slice of constraint k in gcint; gcdbl is addressed with the same offsets.
  return std::vector<int>(d.gcint + d.gcbeg[k], d.gcint + d.gcbeg[k + 1]);
}

TEST_F(Mps, GeneralConstraintsWithOperands) {
  std::string blocks =
      " MAX mx name\n    r\n    a\n    my col\n    2.5\n    -1\n"
      " MIN\n    r\n    b\n    4\n    3\n"
      " MAX constants only\n    r\n    3\n    5\n"
      " NORM 2 nm\n    r\n"
      " NORM inf\n    r\n    a\n"
      " AND lonely\n    r\n"
      " OR\n    r\n    a\n    b\n"
      " ABS ab\n    r\n    b\n";
  ASSERT_EQ(parse(gmodel(blocks)), 0) << msg();
  ASSERT_EQ(d.numgencons, 8);
  // Read off the blocks, the codes are 0 for MAX, 1 MIN, 2 ABS, 3 AND, 4 OR and 5 NORM.
  EXPECT_EQ(std::vector<int>(d.gctype, d.gctype + 8), (std::vector<int>{0, 1, 0, 5, 5, 3, 4, 2}));
  EXPECT_STREQ(d.gcname[0], "mx name");
  EXPECT_EQ(d.gcname[1], nullptr);
  // The resultant comes first, then the operands that are variables: r, a and "my col". Constants
  // do not appear in this list. They are folded into one number, the larger of 2.5 and -1 for MAX
  // and the smaller of 4 and 3 for MIN.
  EXPECT_EQ(gints(d, 0), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(d.gcconst[0], 2.5);
  EXPECT_EQ(gints(d, 1), (std::vector<int>{0, 2}));
  EXPECT_EQ(d.gcconst[1], 3);
  EXPECT_EQ(gints(d, 2), (std::vector<int>{0}));
  EXPECT_EQ(d.gcconst[2], 5);
  // For NORM the same field holds the order instead of an operand: 2 for the first, and 1e100 for
  // `inf`. An AND has no use for it and shows 1e30.
  EXPECT_EQ(d.gcconst[3], 2);
  EXPECT_EQ(d.gcconst[4], 1e100);
  EXPECT_EQ(gints(d, 4), (std::vector<int>{0, 1}));
  EXPECT_EQ(d.gcconst[5], 1e30);
  EXPECT_EQ(gints(d, 6), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gints(d, 7), (std::vector<int>{0, 2}));
  EXPECT_EQ(log(), "Warning: resultant variable of general constraint <constants only> depends only on constants\n"
                   "Warning: resultant variable of general constraint <nm> depends only on constants\n"
                   "Warning: general constraint <lonely> has nothing but a resultant variable\n");
}

TEST_F(Mps, GeneralConstraintErrors) {
  struct Case {
    const char *blocks, *log;
  } cases[] = {
      {"    r\n", "Error at line 11, expected general constraint:\n    r\n"},
      {" INDICATOR i\n", "Error at line 11, parsing general constraint type not implemented:\n INDICATOR i\n"},
      {" ABS\n    r\n    a\n    b\n", "Error at line 11, ABS constraint with multiple argument variables:\n ABS\n"},
      {" ABS\n    r\n", "Error at line 11, ABS constraint without argument variable:\n ABS\n"},
      {" AND\n    r\n    1\n", "Error at line 13, general constraint of type AND does not support constants:\n    1\n"},
      {" MAX\n    2\n", "Error at line 12, general constraint has to start with known resultant variable, not with a "
                        "constant:\n    2\n"},
      {" MAX\n    zz\n", "Error at line 12, unknown variable name:\n    zz\n"},
      {" MAX\n    r\n    nan\n", "Error at line 13:\n    nan\n"},
      {" MIN m\n    r\n", "Error, read general MIN or MAX constraint with no operands and no finite constant\n"},
      {" OR o\n", "Error at line 11, no variables nor constants read:\n OR o\n"},
      {" NORM x2 n\n    r\n    a\n", ""},
      {" NORM # n\n    r\n", "Error at line 11:\n NORM # n\n"},
      {" NL\n    r\n", "Error around line 13, NL expression is empty or missing white space\nENDATA\n"},
      {" NL\nENDATA\n", "Error around line 12, NL expression is empty or missing white space\nENDATA\n"},
      {" NL\n    zz\n    CONSTANT 1 -1\n", "Error at line 12, unknown variable name:\n    zz\n"},
      {" NL\n    r\n    CONST 1 -1\n", "Error at line 13, unknown opcode:\n    CONST 1 -1\n"},
      {" NL\n    r\n    CONSTANT one -1\n", "Error at line 13, unknown opcode:\n    CONSTANT one -1\n"},
      {" NL\n    r\n    CONSTANT 1\n", "Error at line 13, expecting a triple of values:\n    CONSTANT 1\n"},
      {" NL\n    r\n    VARIABLE zz -1\n", "Error at line 13, unknown variable name:\n    VARIABLE zz -1\n"},
      {" PWL\n    a\n", "Error at line 12, expecting two variable:\n    a\n"},
      {" PWL\n    a zz\n", "Error at line 12, unknown variable name:\n    a zz\n"},
      {" PWL\n    a b\n    0 x\n", "Error at line 13, expecting a pair of values:\n    0 x\n"},
      {" PWL\n    a b\n    0 1\n", "Error around line 14, less than 2 points in PWL constraint or missing white "
                                    "space\nENDATA\n"},
      {" EXP\nOPTIONS 1 2 3 4\n", "Error at line 12, space at beginning of line in general function constraint "
                                   "section missing.\nOPTIONS 1 2 3 4\n"},
      {" EXP\n    OPTION 1 2 3 4\n", "Error at line 12, expecting general function options:\n    OPTION 1 2 3 4\n"},
      {" EXP\n    OPTIONS 1 2 3\n", "Error at line 12, expecting general function options:\n    OPTIONS 1 2 3\n"},
      {" EXP\n    OPTIONS 1 2 3 4\n", "Error at line 13, space at beginning of line in general function "
                                    "constraint section missing.\nENDATA\n"},
      {" EXP\n    OPTIONS 1 2 3 4\n    a\n", "Error at line 13, expecting two variable in general function "
                                               "constraint section:\n    a\n"},
      {" EXP\n    OPTIONS 1 2 3 4\n    a zz\n", "Error at line 13, unknown variable names in general function "
                                                  "constraint section:\n    a zz\n"},
      {" POW\n    OPTIONS 1 2 3 4\n    a b\n    x\n", "Error at line 14, expecting function base a:\n    x\n"},
      {" POLY\n    OPTIONS 1 2 3 4\n    a b\n    3 1\n    5 2\n", "Error at line 15, wrong term order for "
                                                                  "polynomial function:\n    5 2\n"},
      {" POLY\n    OPTIONS 1 2 3 4\n    a b\n    3 x\n", "Error at line 14, expecting a pair of integer and float "
                                                        "for polynom in general function constraint section:\n    3 x\n"},
      {" POLY\n    OPTIONS 1 2 3 4\n    a b\n    2000000000 1\n", "Error at line 14, degree of polynomial "
                                                                 "function too large:\n    2000000000 1\n"},
      {" EXP\n    OPTIONS 1 2 3 4\n    a b\n    stray\n", "Error at line 14, expected general constraint:\n    stray\n"},
      // Numbers that are not numbers, and coefficients that are not finite.
      {" NL\n    r\n    CONSTANT nan -1\n", "Error at line 13:\n    CONSTANT nan -1\n"},
      {" PWL\n    a b\n    0 1\n    nan 2\n", "Error at line 14:\n    nan 2\n"},
      {" EXP\n    OPTIONS 1 nan 3 4\n    a b\n", "Error at line 12:\n    OPTIONS 1 nan 3 4\n"},
      {" POW\n    OPTIONS 1 2 3 4\n    a b\n    inf\n", "Error at line 14:\n    inf\n"},
      {" POLY\n    OPTIONS 1 2 3 4\n    a b\n    3 1\n    1 -1e400\n", "Error at line 15:\n    1 -1e400\n"},
  };
  for (const Case &c : cases) {
    int rc = parse(gmodel(c.blocks));
    // An empty expected log marks a case that has to be accepted. The check that follows is
    // written for the one such entry, the NORM block with a word as its order; another accepted
    // case would need its own.
    if (!c.log[0]) {
      EXPECT_EQ(rc, 0) << c.blocks << msg();  // a word as norm order is order 0
      EXPECT_EQ(d.gcconst[0], 0);
      continue;
    }
    EXPECT_EQ(rc, READ_ERROR) << c.blocks;
    EXPECT_EQ(log(), c.log) << c.blocks;
  }
  EXPECT_EQ(parse(gmodel(" MAX\n    zz\n")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 12:\n    zz");
  EXPECT_EQ(parse(gmodel(" NL\n    r\n    VARIABLE zz -1\n")), READ_ERROR);
  // For an unknown name inside an expression the message quotes the name alone, while the log line
  // quotes the whole line.
  EXPECT_EQ(msg(), "MPS read error at line 13:\nzz");
  std::string eof = gmodel(" EXP\n    OPTIONS 1 2 3 4\n");
  // Cuts off the ENDATA line that the frame adds, so the file ends where the line with the two
  // variables is due. The quoted text is empty then.
  eof.resize(eof.size() - std::strlen("ENDATA\n"));
  EXPECT_EQ(parse(eof), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 12, expecting two variable:\n\n");
}

TEST_F(Mps, GeneralConstraintExpressionsAndFunctions) {
  std::string blocks =
      " NL expr\n    r G\n    PLUS -1 -1\n    VARIABLE a 0\n    CONSTANT 2.5 0\n"
      " NL\n    r g\n    VARIABLE b -1\n"
      " PWL p\n    a b\n    0 1\n    2 3\n    4 4\n"
      " POLY poly\n    OPTIONS 0 0.01 0.001 -1\n    a b\n    3 2\n    1 5\n    1 6\n"
      " EXPA\n    Options 2 0.1 0.01 0.5 -3\n    a b\n    2.5\n"
      " SIGNPOW sp\n    OPTIONS 0 0 0 0\n    b a\n    3\n";
  ASSERT_EQ(parse(gmodel(blocks)), 0) << msg() << log();
  ASSERT_EQ(d.numgencons, 6);
  EXPECT_EQ(std::vector<int>(d.gctype, d.gctype + 6), (std::vector<int>{6, 6, 8, 9, 11, 19}));
  // Resultant r = 0, then -4 from the G on its line, then 3 nodes; next the opcodes 2, 1, 0 for
  // PLUS, VARIABLE and CONSTANT, and last the parents -1, 0, 0. The second block shows -1 in the
  // place of -4 for a lower-case g.
  EXPECT_EQ(gints(d, 0), (std::vector<int>{0, -4, 3, 2, 1, 0, -1, 0, 0}));
  const double *D = d.gcdbl + d.gcbeg[0];
  // One number per node: -1 as written for PLUS, the column index 1 for the variable a, and the
  // constant 2.5.
  EXPECT_EQ(std::vector<double>(D, D + 3), (std::vector<double>{-1, 1, 2.5}));
  EXPECT_EQ(gints(d, 1), (std::vector<int>{0, -1, 1, 1, -1}));
  EXPECT_EQ(d.gcdbl[d.gcbeg[1]], 2);
  std::vector<int> pw = gints(d, 2);
  EXPECT_EQ(std::vector<int>(pw.begin(), pw.begin() + 3), (std::vector<int>{1, 2, 3}));
  // The first three positions belong to the integers a, b and the point count. The doubles start
  // behind them: three x values and then three y values, not pairs.
  D = d.gcdbl + d.gcbeg[2] + 3;
  EXPECT_EQ(std::vector<double>(D, D + 6), (std::vector<double>{0, 2, 4, 1, 3, 4}));
  std::vector<int> po = gints(d, 3);
  // The variables a and b, 0 pieces, 4 coefficients for degree 3, and -1 because the OPTIONS line
  // has no fifth number.
  EXPECT_EQ(std::vector<int>(po.begin(), po.begin() + 5), (std::vector<int>{1, 2, 0, 4, -1}));
  D = d.gcdbl + d.gcbeg[3];
  // Positions 1 to 3 are piece length, error and ratio. The coefficients follow from position 5,
  // highest degree first: 2 x^3 + 0 x^2 + 6 x + 0. The degrees 2 and 0 are not in the file and are
  // filled with zeros; of the two lines for degree 1 the later one, 6, counts.
  EXPECT_EQ(std::vector<double>(D, D + 9), (std::vector<double>{0, 0.01, 0.001, -1, 0, 2, 0, 6, 0}));
  // Five leading positions plus four coefficients, 5 + 4 = 9.
  EXPECT_EQ(d.gcbeg[4] - d.gcbeg[3], 9);
  D = d.gcdbl + d.gcbeg[4];
  // Functions with a base keep it at position 0, here 2.5, followed by the same three options.
  // `Options` in mixed case is accepted, and its fifth number, -3, ends up last among the integers
  // below.
  EXPECT_EQ(std::vector<double>(D, D + 5), (std::vector<double>{2.5, 0.1, 0.01, 0.5, 0}));
  EXPECT_EQ(gints(d, 4), (std::vector<int>{1, 2, 2, 0, -3}));
  EXPECT_EQ(gints(d, 5), (std::vector<int>{2, 1, 0, 0, -1}));
  EXPECT_EQ(d.gcdbl[d.gcbeg[5]], 3);
  EXPECT_EQ(log(), "");
}

// ---- SCENARIOS ---------------------------------------------------------------------------------------

TEST_F(Mps, ScenarioParts) {
  std::string scen =
      "SCENARIOS 3\n"
      " NAME first\n"
      " COLUMNS\n    x obj 5\n"
      " RHS\n    RHS c1 7 c3 8\n"
      " BOUNDS\n    UP bnd x 3\n    LO bnd y 1e101\n"
      " NAME second\n"
      " NAME third\n"
      " BOUNDS\n    FR bnd y\n    fx bnd x 2\n"
      " RHS\n    rhs c2 -1\n";
  ASSERT_EQ(parse(sample(scen)), 0) << msg();
  ASSERT_EQ(d.numscen, 3);
  EXPECT_STREQ(d.scenname[0], "first");
  EXPECT_STREQ(d.scenname[2], "third");
  // Collects one of the four lists as a vector per scenario, so that a scenario without changes
  // shows up as an empty entry and cannot be confused with its neighbours.
  auto list = [&](int l) {
    std::vector<std::vector<std::pair<int, double>>> out;
    for (int s = 0; s < d.numscen; s++) {
      out.emplace_back();
      for (int64_t t = d.scenbeg[l][s]; t < d.scenbeg[l][s + 1]; t++)
        out.back().emplace_back(d.scenind[l][t], d.scenval[l][t]);
    }
    return out;
  };
  using L = std::vector<std::vector<std::pair<int, double>>>;
  EXPECT_EQ(list(tvk::MPS_SCENOBJ), (L{{{0, 5}}, {}, {}}));
  EXPECT_EQ(list(tvk::MPS_SCENRHS), (L{{{1, 7}, {3, 8}}, {}, {{2, -1}}}));
  // FR on y and fx on x both write into the lower and the upper list, in file order, so y comes
  // before x. The LO value 1e101 of the first scenario leaves no entry.
  EXPECT_EQ(list(tvk::MPS_SCENLB), (L{{}, {}, {{1, -1e30}, {0, 2}}}));
  EXPECT_EQ(list(tvk::MPS_SCENUB), (L{{{0, 3}}, {}, {{1, 1e30}, {0, 2}}}));
}

TEST_F(Mps, ScenarioErrors) {
  struct Case {
    const char *scen, *log;
  } cases[] = {
      {"SCENARIOS 2\n NAME a\n NAME b\n NAME c\nENDATA\n",
       "Error at line 16, scenario section should have finished:\n NAME c\n"},
      {"SCENARIOS 2\n NAME a\nENDATA\n", "Error at line 15, missing scenarios, expected 2 found 1:\nENDATA\n"},
      {"SCENARIOS 1\n NAME a\n RHS\n    r c1 1\n COLUMNS\n    x obj 1\n RHS\n    r c2 1\nENDATA\n",
       "Error at line 19, scenario has multiple RHS sections or missing NAME section:\n RHS\n"},
      {"SCENARIOS 1\n NAME a\n RHS\n    RHS c1 1\n RHS\nENDATA\n", "2: Error at line 17:\n RHS\n"},
      {"SCENARIOS 1\n COLUMNS\nENDATA\n",
       "Error at line 14, scenario has multiple COLUMNS sections or missing NAME section:\n COLUMNS\n"},
      {"SCENARIOS 1\n NAME a\n COLUMNS\n    w obj 1\nENDATA\n",
       "Error at line 16, unknown column in scenario section:\n    w obj 1\n"},
      {"SCENARIOS 1\n NAME a\n COLUMNS\n    x c1 1\nENDATA\n",
       "Error at line 16, unexpected row in column scenario section:\n    x c1 1\n"},
      {"SCENARIOS 1\n NAME a\n COLUMNS\n    x obj 1 obj 2\nENDATA\n",
       "Error at line 16, expected line with VarName OBJNAME Value in scenario section:\n    x obj 1 obj 2\n"},
      {"SCENARIOS 1\n NAME a\n RHS\n    r zz 1\nENDATA\n",
       "Error at line 16, unknown row in scenario section:\n    r zz 1\n"},
      {"SCENARIOS 1\n NAME a\n BOUNDS\n    BV b x\nENDATA\n",
       "Error at line 16, invalid BOUND keyword in scenario section:\n    BV b x\n"},
      {"SCENARIOS 1\n NAME a\n BOUNDS\n    XY b x 1\nENDATA\n",
       "Error at line 16, expected BOUND keyword in scenario section:\n    XY b x 1\n"},
      {"SCENARIOS 1\n NAME a\n BOUNDS\n    UP b x 1\n    FX b x 2\nENDATA\n",
       "Error at line 17, column appears multiple times in scenario BOUNDS section:\n    FX b x 2\n"},
      {"SCENARIOS 1\n NAME a\n BOUNDS\n    UP b w 1\nENDATA\n",
       "Error at line 16, unknown column in scenario section:\n    UP b w 1\n"},
      {"SCENARIOS 1\nNAME a\nENDATA\n", "Error at line 14, space at beginning of line in scenario section missing:\nNAME a\n"},
      {"SCENARIOS 1\n NAME a\n FOO\nENDATA\n", "Error at line 15, unexpected line in scenario section:\n FOO\n"},
      {"SCENARIOS 0\nENDATA\n", "Error reading number of scenarios at line 13\n"},
      {"SCENARIOS\nENDATA\n", "Error reading number of scenarios at line 13\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(parse(sample(c.scen)), READ_ERROR) << c.scen;
    EXPECT_EQ(log(), c.log) << c.scen;
  }
  EXPECT_EQ(parse("NAME\nROWS\n N obj\nCOLUMNS\n    x obj 1\nSCENARIOS 1\n NAME a\n"), READ_ERROR);
  EXPECT_EQ(log(), "Error: end of file inside the scenario section\n");
  EXPECT_EQ(msg(), "MPS reader: end of file inside the scenario section after line 7");
  EXPECT_EQ(parse(sample("SCENARIOS 1\n NAME a\n RHS\n    r zz 1\nENDATA\n")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 16:\n    r zz 1");
  // Two objectives and a scenario section exclude each other, even when the scenario changes
  // nothing.
  std::string multi = withbody(" N o1 1 1.0 0.0 0.0\n N o2 0 1.0 0.0 0.0\n", "    x o1 1\n", "SCENARIOS 1\n NAME a\n");
  EXPECT_EQ(parse(multi), READ_ERROR);
  EXPECT_EQ(msg(), "MPS reader: scenario feature is incompatible with multi-objective feature");
}

// ---- Messages of the line layer -------------------------------------------------------------------

TEST_F(Mps, LinesAndFieldsAreBounded) {
  // 12 characters in front plus 1990 make 2002, which is above the limit of 1999.
  std::string longline = "    x obj 1 " + std::string(1990, 'c') + "\n";
  EXPECT_EQ(parse(withbody(" N obj\n", longline, "")), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 5:\nline longer than 1999 characters");
  // The text in front is 11 characters, so the padding brings the line to exactly 1999, and to
  // 2000 with its newline. The limit therefore does not count the newline.
  std::string justfits = "    x obj 1" + std::string(1999 - 11, ' ') + "\n";
  ASSERT_EQ(justfits.size(), 2000u);
  EXPECT_EQ(parse(withbody(" N obj\n", justfits, "")), 0) << msg();
  std::string longfield = "    " + std::string(500, 'x') + " obj 1\n";
  EXPECT_EQ(parse(withbody(" N obj\n", longfield, "")), READ_ERROR);
  EXPECT_EQ(log(), "Error at line 5, MPS data field longer than 499 characters:\n" + longfield);
  // One character less than the refused field above, so the pair pins down the limit of 499.
  std::string fits = "    " + std::string(499, 'x') + " obj 1\n";
  ASSERT_EQ(parse(withbody(" N obj\n", fits, "")), 0) << msg();
  EXPECT_EQ(std::strlen(d.colnames[0]), 499u);
  EXPECT_EQ(parse("NAME " + std::string(500, 'n') + "\nROWS\n"), READ_ERROR);
  // The length is passed explicitly because a string built from the bare literal would end at the
  // NUL.
  std::string nul = withbody(" N obj\n", std::string("    x obj 1\n    y o\0bj 1\n", 24), "");
  EXPECT_EQ(parse(nul), READ_ERROR);
  EXPECT_EQ(msg(), "MPS read error at line 6:\nthe line holds a NUL character");
}

TEST_F(Mps, SectionOrderAndEnd) {
  std::string noend = "NAME\nROWS\n N obj\nCOLUMNS\n    x obj 1\n";
  EXPECT_EQ(parse(noend), READ_ERROR);
  EXPECT_EQ(log(), "Error: line 5 not right or no ENDATA.\n");
  EXPECT_EQ(msg(), "MPS reader: line 5 not right or no ENDATA");
  EXPECT_EQ(parse(noend + "* trailing comment\n\n"), READ_ERROR);
  // Comments and blank lines are counted: the five lines of the text, the comment and the empty
  // line make 7.
  EXPECT_EQ(msg(), "MPS reader: line 7 not right or no ENDATA");
  EXPECT_EQ(parse(noend + "BOUNDS\n UP b x 1\nRHS\n    r obj 1\nENDATA\n"), READ_ERROR);
  EXPECT_EQ(msg(), "MPS reader: line 8 not right or no ENDATA");
  // Section words are matched over their own width, in either case.
  ASSERT_EQ(parse(noend + "rhsvec\n    r obj 2\nBoundsX\n UP b x 1\nendata now\n"), 0) << msg();
  EXPECT_EQ(d.rhs[0], 2);
  EXPECT_EQ(d.ub[0], 1);
  // Nothing behind ENDATA is looked at, not even a last line without a newline.
  ASSERT_EQ(parse(noend + "ENDATA\nanything after\n  the end"), 0);
}

// ---- Models -------------------------------------------------------------------------------------

struct ModelGuard {
  tvk::Model *m = nullptr;
  ~ModelGuard() { tvk::freemodelinternal(&m); }
};

TEST_F(Mps, ModelHoldsTheFileInStorageForm) {
  std::string text =
      "NAME signs\nOBJSENSE MAX\nROWS\n N obj\n G g1\n L l1\nCOLUMNS\n"
      "    x obj 1 g1 2\n    x l1 1\n    y obj -2 g1 1\n"
      "RHS\n    r obj 4 g1 3\n    r l1 5\nBOUNDS\n UP b x 1e25\n LO b y -1e25\nQUADOBJ\n    x y 2\n    x x 3\n";
  ModelGuard g;
  ASSERT_EQ(load(text + "ENDATA\n", &g.m), 0) << msg();
  const tvk::ProblemData *pd = g.m->pdata;
  ASSERT_EQ(pd->numvars, 2);
  ASSERT_EQ(pd->numconstrs, 2);
  EXPECT_EQ(pd->modelsense, -1);
  // Maximisation is stored as minimisation of the negated objective: x - 2y becomes -x + 2y, and
  // the quadratic terms change sign in the same way.
  EXPECT_EQ(pd->obj[0], -1);
  EXPECT_EQ(pd->obj[1], 2);
  // The entry 4 on the objective row means a constant of -4. Negated for the maximisation it is
  // stored as 4, and the attribute read below turns it back into -4 for the user.
  EXPECT_EQ(pd->objcon, 4);
  double objcon = 0;
  ASSERT_EQ(TVKgetdblattr(reinterpret_cast<TVKmodel *>(g.m), "ObjCon", &objcon), 0);
  EXPECT_EQ(objcon, -4);
  EXPECT_EQ(std::string(pd->sense, 2), "><");
  // The G row 2x + y >= 3 is held with all numbers negated, -2 and -1 against -3, although its
  // sense still reads '>'. Code that uses the stored coefficients has to take both into account.
  EXPECT_EQ(pd->rhs[0], -3);
  EXPECT_EQ(pd->rhs[1], 5);
  EXPECT_EQ(pd->gtmarker, 1);
  ASSERT_EQ(pd->vlen[0], 2);
  EXPECT_EQ(pd->vind[pd->vbeg[0]], 0);
  EXPECT_EQ(pd->vval[pd->vbeg[0]], -2);
  EXPECT_EQ(pd->vval[pd->vbeg[0] + 1], 1);
  EXPECT_EQ(pd->vval[pd->vbeg[1]], -1);
  // 1e25 and -1e25 count as infinite in the model and are set to 1e30 and -1e30.
  EXPECT_EQ(pd->ub[0], 1e30);
  EXPECT_EQ(pd->lb[1], -1e30);
  ASSERT_EQ(pd->numqnz, 2);
  // Keyed by the index pair, so that the test does not depend on the order in which the terms are
  // stored.
  std::map<std::pair<int, int>, double> q;
  for (int t = 0; t < pd->numqnz; t++) q[{pd->qrow[t], pd->qcol[t]}] = pd->qval[t];
  EXPECT_EQ(q[std::make_pair(0, 0)], -3);  // 1.5 x^2, maximised
  EXPECT_EQ(q[std::make_pair(0, 1)], -4);  // 2 x y, maximised
  EXPECT_STREQ(pd->modelname, "signs");
  EXPECT_STREQ(pd->varnames[1], "y");
  EXPECT_STREQ(pd->constrnames[0], "g1");
}

TEST_F(Mps, ModelRowsColumnsAndNames) {
  ModelGuard g;
  ASSERT_EQ(load(sample("RHS\n    r obj 2.5 c2 1\nRANGES\n    r c1 3\n"), &g.m), 0) << msg();
  const tvk::ProblemData *pd = g.m->pdata;
  EXPECT_EQ(pd->numvars, 3);
  EXPECT_EQ(pd->numconstrs, 3);
  EXPECT_EQ(pd->objcon, -2.5);
  EXPECT_STREQ(pd->varnames[2], "MPS_Rgc1");
  EXPECT_EQ(pd->sense[0], '=');
  // The slack column of the ranged row c1 runs from 0 to the range, 3.
  EXPECT_EQ(pd->ub[2], 3);
  // The guard holds one model, so the first is freed here before the next load overwrites the
  // pointer.
  tvk::freemodelinternal(&g.m);
  env->IgnoreNames = 1;
  ASSERT_EQ(load(sample(""), &g.m), 0) << msg();
  pd = g.m->pdata;
  EXPECT_EQ(pd->modelname, nullptr);
  // With names ignored, columns are called C0, C1 and rows R0, R1, R2 by their index, and the
  // model itself has no name.
  EXPECT_STREQ(pd->varnames[0], "C0");
  EXPECT_STREQ(pd->varnames[1], "C1");
  EXPECT_STREQ(pd->constrnames[2], "R2");
  tvk::freemodelinternal(&g.m);
  env->IgnoreNames = 0;
  ASSERT_EQ(load(withbody(" L c\n", "    x c 1\n", "RHS\n    r c 2\n"), &g.m), 0) << msg();
  // The placeholder row 0 that parsemps adds for a file without an objective does not become a
  // constraint; it leaves a zero objective.
  EXPECT_EQ(g.m->pdata->numconstrs, 1);
  EXPECT_EQ(g.m->pdata->obj[0], 0);
  EXPECT_EQ(g.m->pdata->rhs[0], 2);
}

TEST_F(Mps, ModelDropsTinyQuadraticObjectiveTerms) {
  ModelGuard g;
  ASSERT_EQ(load(qmodel("QUADOBJ\n    x x 1e-20\n    y y 2\n"), &g.m), 0) << msg();
  // The parsed data may hold the tiny term, but the model keeps y^2 alone, with a warning that
  // names the same 1e-13 as for linear entries.
  EXPECT_EQ(g.m->pdata->numqnz, 1);
  EXPECT_EQ(g.m->pdata->qval[0], 2);
  EXPECT_EQ(log(), "Warning: mps file contains small (< 1e-13) quadratic objective coefficients, ignored\n");
}

TEST_F(Mps, RowsInTwoNonlinearSections) {
  tvk::Model *m = nullptr;
  EXPECT_EQ(load(qmodel("QCMATRIX c1\n    x x 1\nBILINEAR c1\n    x y 1\n"), &m), READ_ERROR);
  // A refused load leaves the caller's pointer null, so there is no half-built model to free. The
  // message is general here and the reason is in the log.
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(msg(), "Error in MPS file");
  EXPECT_EQ(log(), "Error, Q terms of a bilinear constraint appear in more than one section.\n");
  EXPECT_EQ(load(qmodel("QUADOBJ\n    x x 1\nQCMATRIX c1\n    x x 1\nQCMATRIX c1\n    y y 1\n"), &m), READ_ERROR);
  EXPECT_EQ(log(), "Error, Q terms of a constraint appear in more than one section.\n");
}

// Every section that the model calls take, in one file.
const char EVERYTHING[] =
    "NAME all\n"
    "ROWS\n"
    " N obj\n"
    " L c1\n"
    " G c2\n"
    "LAZYCONS 2\n"
    " E c3\n"
    " L c4\n"
    "USERCUTS\n"
    " L c5\n"
    "COLUMNS\n"
    "    M 'MARKER' 'INTORG'\n"
    "    x obj 1 c1 1\n"
    "    x c2 1\n"
    "    M 'MARKER' 'INTEND'\n"
    "    y c1 2 c2 3\n"
    "    y c3 1 c4 1\n"
    "    z c4 2 c5 1\n"
    "    b c3 1\n"
    "RHS\n"
    "    r c1 4 c2 1\n"
    "    r c3 2 c4 5\n"
    "    r c5 6\n"
    "BOUNDS\n"
    " BV bnd b\n"
    "SOS\n"
    " S1 SOS s1\n"
    "    x 1\n"
    "    y 2\n"
    "QCMATRIX c1\n"
    "    x y 1\n"
    "    y x 1\n"
    "    z z 2\n"
    "BILINEAR c4\n"
    "    y z 3\n"
    "INDICATORS\n"
    " IF c2 b 1\n"
    "PWLOBJ\n"
    "    z 0 0\n"
    "    z 1 2\n"
    "    z 3 3\n"
    "GENCONS\n"
    " MAX mx\n"
    "    z\n"
    "    x\n"
    "    y\n"
    "    1.5\n"
    " POLY poly\n"
    "    OPTIONS 0 0.01 0.001 -1\n"
    "    x y\n"
    "    2 1\n"
    "    0 3\n"
    "ENDATA\n";

TEST_F(Mps, ModelTakesEveryConstraintKind) {
  ModelGuard g;
  ASSERT_EQ(load(EVERYTHING, &g.m), 0) << msg() << log();
  const tvk::ProblemData *pd = g.m->pdata;
  // c1 is quadratic, c2 an indicator and c4 bilinear: c3 and c5 stay linear.
  ASSERT_EQ(pd->numvars, 4);
  ASSERT_EQ(pd->numconstrs, 2);
  EXPECT_STREQ(pd->constrnames[0], "c3");
  EXPECT_STREQ(pd->constrnames[1], "c5");
  EXPECT_EQ(std::string(pd->sense, 2), "=<");
  EXPECT_EQ(pd->rhs[0], 2);
  EXPECT_EQ(pd->rhs[1], 6);
  EXPECT_EQ(std::string(pd->vtype, 4), "ICCB");
  // x is integer by its markers and has no bound line, so its upper bound is 1.
  EXPECT_EQ(pd->ub[0], 1);
  ASSERT_NE(g.m->lazy, nullptr);
  // laziness follows the rows that stay linear: c3 comes from LAZYCONS 2 and c5 from USERCUTS,
  // which is stored as -1. c4 was lazy too, but it left the list as a bilinear constraint.
  EXPECT_EQ(g.m->lazy[0], 2);
  EXPECT_EQ(g.m->lazy[1], -1);
  // SOS of type 1 over x, y.
  ASSERT_EQ(pd->numsos, 1);
  EXPECT_EQ(pd->sostype[0], 1);
  EXPECT_EQ(pd->sosind[0], 0);
  EXPECT_EQ(pd->sosind[1], 1);
  EXPECT_EQ(pd->soswt[1], 2);
  // c1: x + 2 y + 2 x y + 2 z^2 <= 4.
  ASSERT_EQ(pd->numqconstrs, 1);
  EXPECT_EQ(pd->qcsense[0], '<');
  EXPECT_EQ(pd->qcrhs[0], 4);
  std::map<int, double> lin;
  for (int k = pd->qclbeg[0]; k < pd->qclbeg[1]; k++) lin[pd->qclind[k]] = pd->qclval[k];
  EXPECT_EQ(lin, (std::map<int, double>{{0, 1}, {1, 2}}));
  std::map<std::pair<int, int>, double> quad;
  // The two indices of a term are put in ascending order and equal keys added, so x y and y x
  // compare alike, whether they are stored as one entry or as two.
  for (int k = pd->qcqbeg[0]; k < pd->qcqbeg[1]; k++)
    quad[{std::min(pd->qcqrow[k], pd->qcqcol[k]), std::max(pd->qcqrow[k], pd->qcqcol[k])}] += pd->qcqval[k];
  EXPECT_EQ(quad, (std::map<std::pair<int, int>, double>{{{0, 1}, 2}, {{2, 2}, 2}}));
  // c4: y + 2 z + 3 y z <= 5.
  ASSERT_EQ(pd->numbilinear, 1);
  EXPECT_EQ(pd->bilinsense[0], '<');
  EXPECT_EQ(pd->bilinrhs[0], 5);
  EXPECT_EQ(pd->bilincoef[0], 3);
  // A set, because the order of the two factors does not matter.
  EXPECT_EQ(std::set<int>({pd->bilinvar1[0], pd->bilinvar2[0]}), (std::set<int>{1, 2}));
  // Piecewise-linear objective of z.
  ASSERT_NE(pd->pwlcount, nullptr);
  ASSERT_EQ(pd->pwlcount[2], 3);
  EXPECT_EQ(std::vector<double>(pd->pwlx + pd->pwlbeg[2], pd->pwlx + pd->pwlbeg[2] + 3),
            (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(std::vector<double>(pd->pwly + pd->pwlbeg[2], pd->pwly + pd->pwlbeg[2] + 3),
            (std::vector<double>{0, 2, 3}));
  // MAX, POLY, then the indicator from c2: b = 1 implies x + 3 y >= 1.
  ASSERT_EQ(pd->numgenconstrs, 3);
  // The indicator comes last although its section precedes GENCONS in the file.
  const tvk::GenConstr *mx = pd->genconstrs[0], *poly = pd->genconstrs[1], *ind = pd->genconstrs[2];
  EXPECT_EQ(mx->type, tvk::GC_MAX);
  EXPECT_STREQ(mx->name, "mx");
  EXPECT_EQ(mx->resvar, 2);
  ASSERT_EQ(mx->nvars, 2);
  EXPECT_EQ(mx->vars[0], 0);
  EXPECT_EQ(mx->vars[1], 1);
  EXPECT_EQ(mx->constant, 1.5);
  EXPECT_EQ(poly->type, tvk::GC_POLY);
  EXPECT_EQ(poly->xvar, 0);
  EXPECT_EQ(poly->yvar, 1);
  ASSERT_EQ(poly->ncoeffs, 3);
  // The terms `2 1` and `0 3` mean x^2 + 3; the coefficients run from the highest degree down,
  // with a 0 for the power that was not given.
  EXPECT_EQ(std::vector<double>(poly->coeffs, poly->coeffs + 3), (std::vector<double>{1, 0, 3}));
  EXPECT_EQ(poly->FuncPieceLength, 0.01);
  EXPECT_EQ(poly->FuncPieceError, 0.001);
  EXPECT_EQ(poly->FuncPieceRatio, -1);
  EXPECT_EQ(poly->FuncNonlinear, -1);
  EXPECT_EQ(ind->type, tvk::GC_INDICATOR);
  EXPECT_STREQ(ind->name, "c2");
  EXPECT_EQ(ind->binvar, 3);
  EXPECT_EQ(ind->binval, 1);
  // The indicator takes over what c2 was as a row: its sense, right-hand side and entries, and its
  // name. The binary b is kept apart in binvar and is not one of the entries.
  EXPECT_EQ(ind->sense, '>');
  EXPECT_EQ(ind->rhs, 1);
  ASSERT_EQ(ind->nvars, 2);
  EXPECT_EQ(ind->ind[0], 0);
  EXPECT_EQ(ind->val[0], 1);
  EXPECT_EQ(ind->ind[1], 1);
  EXPECT_EQ(ind->val[1], 3);
}

TEST_F(Mps, ModelTakesTheRemainingGeneralConstraintKinds) {
  std::string blocks =
      " MIN mn\n    r\n    a\n    4\n"
      " ABS\n    r\n    b\n"
      " AND an\n    r\n    a\n    b\n"
      " OR\n    r\n    a\n"
      " NORM INF nm\n    r\n    a\n    b\n"
      " NL nl\n    r\n    PLUS -1 -1\n    VARIABLE a 0\n    CONSTANT 2 0\n"
      " PWL pw\n    a b\n    0 1\n    2 3\n"
      " EXPA ea\n    OPTIONS 2 0.1 0.01 0.5 1\n    a b\n    2.5\n";
  ModelGuard g;
  ASSERT_EQ(load(gmodel(blocks), &g.m), 0) << msg() << log();
  const tvk::ProblemData *pd = g.m->pdata;
  ASSERT_EQ(pd->numgenconstrs, 8);
  // The constraints are expected in the order of the blocks, so the indices below follow the text
  // above.
  tvk::GenConstr *const *gc = pd->genconstrs;
  EXPECT_EQ(gc[0]->type, tvk::GC_MIN);
  EXPECT_EQ(gc[0]->constant, 4);
  EXPECT_EQ(gc[0]->nvars, 1);
  EXPECT_EQ(gc[1]->type, tvk::GC_ABS);
  EXPECT_EQ(gc[1]->argvar, 2);
  EXPECT_STREQ(gc[0]->name, "mn");
  EXPECT_EQ(gc[2]->type, tvk::GC_AND);
  EXPECT_EQ(gc[2]->nvars, 2);
  EXPECT_EQ(gc[3]->type, tvk::GC_OR);
  EXPECT_EQ(gc[4]->type, tvk::GC_NORM);
  EXPECT_EQ(gc[4]->which, 1e100);
  EXPECT_EQ(gc[5]->type, tvk::GC_NL);
  ASSERT_EQ(gc[5]->nnodes, 3);
  // The parsed slice of an expression is unpacked into separate arrays here: opcodes, parents and
  // one number per node, where data[1] is the column index of a and data[2] the constant.
  EXPECT_EQ(std::vector<int>(gc[5]->opcode, gc[5]->opcode + 3), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(std::vector<int>(gc[5]->parent, gc[5]->parent + 3), (std::vector<int>{-1, 0, 0}));
  EXPECT_EQ(gc[5]->data[1], 1);
  EXPECT_EQ(gc[5]->data[2], 2);
  EXPECT_EQ(gc[6]->type, tvk::GC_PWL);
  ASSERT_EQ(gc[6]->npts, 2);
  EXPECT_EQ(gc[6]->xpts[1], 2);
  EXPECT_EQ(gc[6]->ypts[1], 3);
  EXPECT_EQ(gc[7]->type, tvk::GC_EXPA);
  EXPECT_EQ(gc[7]->a, 2.5);
  EXPECT_EQ(gc[7]->FuncPieces, 2);
  EXPECT_EQ(gc[7]->FuncNonlinear, 1);
  EXPECT_STREQ(gc[7]->name, "ea");
}

TEST_F(Mps, LazyIndicatorRowLosesItsLaziness) {
  std::string text = withbody(" N obj\n L c1\nLAZYCONS\n L c2\n L c3\n",
                              "    x obj 1 c1 1\n    x c2 1 c3 1\n    b c2 1\n",
                              "BOUNDS\n BV bnd b\nINDICATORS\n IF c2 b 1\n");
  ModelGuard g;
  ASSERT_EQ(load(text, &g.m), 0) << msg();
  EXPECT_EQ(log(), "Warning: indicator constraint c2 cannot be lazy (lazyness removed)\n");
  ASSERT_EQ(g.m->pdata->numconstrs, 2);
  // c2 turns into an indicator and leaves the linear rows, so c3 moves from position 2 to 1. The
  // laziness values have to move with the rows: c1 stays 0 and c3 brings its 1 along.
  EXPECT_EQ(g.m->lazy[0], 0);
  EXPECT_EQ(g.m->lazy[1], 1);
  EXPECT_EQ(g.m->pdata->numgenconstrs, 1);
}

// Group lines that stand back to back leave the first group empty: the
// rows that follow belong to the line read last, whichever group lines
// come first in the file.
TEST_F(Mps, BackToBackLazyGroupsGiveTheRowsTheLastLine) {
  // `lazy` is the value expected for each constraint in file order: 0 for an ordinary row, 1 to 3
  // for LAZYCONS and -1 for USERCUTS. In the third case c0 comes before any group and c1 belongs
  // to USERCUTS, the last of three lines, which gives {0, -1}.
  struct Case {
    const char *rows;
    std::vector<int> lazy;
  };
  const Case cases[] = {
      {"USERCUTS\nLAZYCONS 3\n L c1\n", {3}},
      {"LAZYCONS 3\nUSERCUTS\n L c1\n", {-1}},
      {" L c0\nLAZYCONS 2\nLAZYCONS\nUSERCUTS\n L c1\n", {0, -1}},
      {"LAZYCONS\nLAZYCONS 2\n L c0\nLAZYCONS 3\nUSERCUTS\n L c1\n", {2, -1}},
      {"USERCUTS\nLAZYCONS 2\nLAZYCONS 3\nLAZYCONS 1\n L c0\n L c1\n", {1, 1}},
      {"LAZYCONS 2\n L c0\nUSERCUTS\nLAZYCONS 3\nLAZYCONS 1\n L c1\n", {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    // The cases with one row do not define c0, so their column must not mention it.
    std::string cols = c.lazy.size() == 1 ? "    x c1 1\n" : "    x c0 1 c1 1\n";
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(h, file(withbody(std::string(" N obj\n") + c.rows, cols, "")).c_str(), &m), 0) << msg();
    int n = -1;
    ASSERT_EQ(TVKgetintattr(m, "NumConstrs", &n), 0);
    ASSERT_EQ(n, static_cast<int>(c.lazy.size()));
    // Filled with -99, a value that no group produces, so an element that the call does not write
    // makes the comparison fail.
    std::vector<int> lazy(c.lazy.size(), -99);
    EXPECT_EQ(TVKgetintattrarray(m, "Lazy", 0, n, lazy.data()), 0);
    EXPECT_EQ(lazy, c.lazy);
    TVKfreemodel(m);
  }
}

// Counts the host allocator's live blocks.
struct CountingAlloc {
  std::set<void *> live;
  long failat = -1;  // allocation number that fails; -1 never
  long calls = 0;
  // `calls` advances only while failat is set, because && skips the second half otherwise. Exactly
  // one allocation fails: after it the counter has moved past failat and later requests succeed.
  bool fail() { return failat >= 0 && calls++ == failat; }
  static void *m(size_t n, void *d) {
    auto *a = static_cast<CountingAlloc *>(d);
    if (a->fail()) return nullptr;
    // A request for 0 bytes is raised to 1, since malloc(0) may return null, which would look like
    // a failure.
    void *p = std::malloc(n ? n : 1);
    a->live.insert(p);
    return p;
  }
  static void *c(size_t n, size_t s, void *d) {
    auto *a = static_cast<CountingAlloc *>(d);
    if (a->fail()) return nullptr;
    void *p = std::calloc(n ? n : 1, s ? s : 1);
    a->live.insert(p);
    return p;
  }
  static void *r(void *old, size_t n, void *d) {
    auto *a = static_cast<CountingAlloc *>(d);
    // As with realloc itself, a refusal leaves the old block valid and the caller still owns it,
    // so it stays in `live`.
    if (a->fail()) return nullptr;
    void *p = std::realloc(old, n ? n : 1);
    if (p) {
      // Erase first, then insert: realloc may return the same address, and the other order would
      // remove the block that is still in use.
      a->live.erase(old);
      a->live.insert(p);
    }
    return p;
  }
  static void f(void *p, void *d) {
    if (!p) return;
    static_cast<CountingAlloc *>(d)->live.erase(p);
    std::free(p);
  }
};

TEST_F(Mps, NonlinearSectionsBecomeRecordsFreedWithTheModel) {
  const char *sections[] = {
      "GENCONS\n NL n\n    x G\n    VARIABLE y -1\n",
      "GENCONS\n EXP e\n    OPTIONS 0 0.01 0.001 -1 -3\n    x y\n",
  };
  CountingAlloc alloc;
  tvk::Env *cenv = nullptr;
  // An environment of its own, because the fixture's env does not allocate through the counter.
  ASSERT_EQ(tvk::envrecordnew(&cenv, CountingAlloc::m, CountingAlloc::c, CountingAlloc::r, CountingAlloc::f, &alloc), 0);
  TVKenv *ch = reinterpret_cast<TVKenv *>(cenv);
  ASSERT_EQ(TVKsetintparam(ch, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(ch), 0);
  // Taken after the start, so that what the environment holds for itself is not mistaken for part
  // of the model.
  size_t before = alloc.live.size();
  for (const char *sec : sections) {
    tvk::Model *m = nullptr;
    int rc = tvk::mpsreadmodel(cenv, file(qmodel(sec)).c_str(), &m);
    ASSERT_EQ(rc, 0) << sec;
    ASSERT_NE(m, nullptr) << sec;
    EXPECT_EQ(m->pdata->numnlconstrs, 1) << sec;
    tvk::freemodelinternal(&m);
    EXPECT_EQ(alloc.live.size(), before) << sec;
  }
  tvk::envrecordfree(&cenv);
  // After the environment is gone too, nothing at all may remain, which includes the blocks
  // counted in `before`.
  EXPECT_TRUE(alloc.live.empty());
}

TEST_F(Mps, ScenariosReachTheModel) {
  // The section's right-hand side change lands in scenario 0; the row it
  // leaves alone keeps the base value.
  tvk::Model *m = nullptr;
  ASSERT_EQ(tvk::mpsreadmodel(env, file(qmodel("SCENARIOS 1\n NAME s\n RHS\n    r c1 2\n")).c_str(), &m), 0);
  // This h is the model's handle and hides the fixture's h, the handle of the environment, up to
  // the end of the test.
  TVKmodel *h = reinterpret_cast<TVKmodel *>(m);
  int n = -1;
  EXPECT_EQ(TVKgetintattr(h, "NumScenarios", &n), 0);
  EXPECT_EQ(n, 1);
  double rhs[2] = {0, 0};
  EXPECT_EQ(TVKgetdblattrarray(h, "ScenNRHS", 0, 2, rhs), 0);
  EXPECT_EQ(rhs[0], 2.0);
  // For a row that the scenario does not change, the attribute reports a value of at least 1e100
  // as the mark for "not set", not the base right-hand side.
  EXPECT_GE(rhs[1], 1e100);
  char *name = nullptr;
  EXPECT_EQ(TVKgetstrattr(h, "ScenNName", &name), 0);
  EXPECT_STREQ(name, "s");
  tvk::freemodelinternal(&m);
}

TEST_F(Mps, OutOfMemoryAnywhereFreesEverything) {
  // Uses nearly every section, so that the failures reach the storage of each. It is only parsed;
  // the second text, `lp`, is shorter and goes all the way to a model.
  std::string text = sample(
      "RHS\n    r c1 4\nRANGES\n    r c2 1\nBOUNDS\n UP b x 4\nSOS\n S1 SOS s\n    x 1\nQUADOBJ\n    x y 1\n"
      "QCMATRIX c3\n    y y 1\nBILINEAR c1\n    x y 2\nINDICATORS\n IF c2 x 1\nPWLOBJ\n    y 0 0\n    y 1 1\n"
      "GENCONS\n MAX m\n    x\n    y\n NL n\n    x\n    VARIABLE y -1\n POLY p\n    OPTIONS 0 1 1 1\n    x y\n    2 1\n"
      "SCENARIOS 1\n NAME s\n COLUMNS\n    x obj 2\n");
  std::string lp = sample("RHS\n    r c1 4\nRANGES\n    r c2 1\nBOUNDS\n UP b x 4\nQUADOBJ\n    x y 1\n");
  for (const std::string *t : {&text, &lp}) {
    std::string path = file(*t);
    bool done = false;
    int failures = 0;
    // Round k lets allocation number k fail, counted from 0, and starts again with a fresh
    // environment. The loop ends with the first round in which nothing failed; the upper limit
    // just stops a reader that would never get there.
    for (long k = 0; !done && k < 100000; k++) {
      CountingAlloc alloc;
      tvk::Env *cenv = nullptr;
      ASSERT_EQ(tvk::envrecordnew(&cenv, CountingAlloc::m, CountingAlloc::c, CountingAlloc::r, CountingAlloc::f,
                                  &alloc),
                0);
      // The environment itself is built with failures switched off, and its blocks form the base
      // line.
      size_t before = alloc.live.size();
      alloc.failat = k;
      alloc.calls = 0;
      int rc;
      if (t == &text) {
        MpsData md;
        rc = tvk::parsemps(cenv, path.c_str(), &md);
        if (rc == 0) tvk::freempsdata(cenv, &md);
      } else {
        tvk::Model *m = nullptr;
        rc = tvk::mpsreadmodel(cenv, path.c_str(), &m);
        tvk::freemodelinternal(&m);
      }
      // If the reading needs 50 allocations, round 49 refuses the last of them, and in round 50
      // `calls` ends at 50 <= 50, so the number k was not reached.
      done = alloc.calls <= k;  // nothing failed: the reading went through
      // Switched off again so that the clean-up below cannot run into a refusal.
      alloc.failat = -1;
      // A refused block of size 0 may be no failure at all.
      ASSERT_TRUE(rc == 0 || (!done && rc == TVK_ERROR_OUT_OF_MEMORY)) << "allocation " << k << ": " << rc;
      failures += rc == TVK_ERROR_OUT_OF_MEMORY;
      EXPECT_EQ(alloc.live.size(), before) << "allocation " << k;
      tvk::envrecordfree(&cenv);
    }
    EXPECT_TRUE(done);
    // Guards against a test that passes without testing: if the reader stopped using the counted
    // allocator, the loop would end at once with no failure.
    EXPECT_GT(failures, 40);
  }
}

// ---- Netlib -------------------------------------------------------------------------------------

// The file decompressed with zlib into dir; empty on failure.
std::string gunzip(const std::string &gz, const std::string &dir) {
  // stem() removes the last extension, so afiro.mps.gz is written as afiro.mps.
  std::string out = dir + "/" + std::filesystem::path(gz).stem().string();
  gzFile in = gzopen(gz.c_str(), "rb");
  if (!in) return "";
  std::ofstream os(out, std::ios::binary);
  char buf[1 << 16];
  int n;
  while ((n = gzread(in, buf, sizeof buf)) > 0) os.write(buf, n);
  gzclose(in);
  // gzread gives 0 at the end of the data and a negative number on an error, so a damaged archive
  // returns the empty string, not the path of a partial copy.
  return n < 0 ? "" : out;
}

// Counts of a fixed-layout file, by its columns alone: constraint rows,
// columns (with one per ranged row), nonzeros outside the objective (with
// the ranged rows' entries), and minus the RHS entry of the objective.
struct Counts {
  int rows = 0, cols = 0;
  long nz = 0;
  double objcon = 0;
};

std::string trim(const std::string &s, size_t a, size_t b) {
  // a and b are offsets from 0 with b excluded, so the columns 5 to 12 of the format are (4, 12).
  // A field that starts behind the end of a short line is empty; one that starts inside it is cut
  // there by substr.
  if (a >= s.size()) return "";
  std::string t = s.substr(a, b - a);
  size_t i = t.find_first_not_of(' '), j = t.find_last_not_of(' ');
  return i == std::string::npos ? "" : t.substr(i, j - i + 1);
}

Counts countfile(const std::string &path) {
  // Deliberately shares no code with the reader, so that the two can check each other. It
  // understands just the fixed layout and does not validate anything.
  Counts c;
  std::ifstream in(path, std::ios::binary);
  std::string line, sec, obj, prev;
  std::set<std::string> rows, ranged;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    // A line that starts in the first column opens a section; its first word is kept and decides
    // how the following indented lines are counted.
    if (line[0] != ' ') {
      sec = line.substr(0, line.find(' '));
      continue;
    }
    if (sec == "ROWS") {
      std::string t = trim(line, 1, 3), n = trim(line, 4, 12);
      if (t == "N") {
        // The first N row is the objective. Later N rows go into neither `obj` nor `rows`, so
        // their entries are passed over below, as the reader drops them too.
        if (obj.empty()) obj = n;
      } else {
        rows.insert(n);
      }
    } else if (sec == "COLUMNS" && line.find("'MARKER'") == std::string::npos) {
      std::string col = trim(line, 4, 12);
      // The entries of a column stand together, so a new column begins wherever the name differs
      // from that of the previous line.
      if (col != prev) c.cols++, prev = col;
      // The two name and value pairs that a line can hold. The second one is empty on short lines,
      // and trim then returns an empty name that is skipped.
      for (auto [a, b, v] : {std::tuple{14, 22, 24}, std::tuple{39, 47, 49}}) {
        std::string r = trim(line, a, b);
        // The order of the tests matters: std::stod throws on an empty text, so it is reached only
        // for a known constraint row. Written zeros are not counted because the reader does not
        // store them.
        if (!r.empty() && r != obj && rows.count(r) && std::stod(trim(line, v, v + 12)) != 0) c.nz++;
      }
    } else if (sec == "RHS" || sec == "RANGES") {
      for (auto [a, b, v] : {std::tuple{14, 22, 24}, std::tuple{39, 47, 49}}) {
        std::string r = trim(line, a, b);
        if (r.empty()) continue;
        // A set, so that a row counts once even if it is ranged twice, just as the reader makes
        // one slack column for it.
        if (sec == "RANGES" && rows.count(r)) ranged.insert(r);
        if (sec == "RHS" && r == obj) c.objcon = -std::stod(trim(line, v, v + 12));
      }
    }
  }
  c.rows = static_cast<int>(rows.size());
  // The slack column of a ranged row has a single entry, so columns and nonzeros both grow by the
  // number of ranged rows.
  c.cols += static_cast<int>(ranged.size());
  c.nz += static_cast<long>(ranged.size());
  return c;
}

TEST_F(Mps, NetlibInstancesReadAsTheirFilesCount) {
  std::string netlib = netlibdir();
  if (netlib.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::vector<std::string> files = tvktest::netlibfiles(netlib);
  // A changed collection shows here first, before the loop runs on fewer or more files than
  // expected.
  ASSERT_EQ(files.size(), 91u);
  std::map<std::string, Counts> seen;
  for (const std::string &gz : files) {
    // The files are read compressed as they are; the counts come from a
    // copy decompressed here.
    std::string path = gunzip(gz, dir);
    ASSERT_FALSE(path.empty()) << gz;
    std::string name = std::filesystem::path(path).stem().string();
    Counts want = countfile(path);
    // The copy is needed for the count alone; removing it keeps the directory small over the many
    // files.
    std::filesystem::remove(path);
    tvk::Model *m = nullptr;
    ASSERT_EQ(tvk::mpsreadmodel(env, gz.c_str(), &m), 0) << name << ": " << msg();
    const tvk::ProblemData *pd = m->pdata;
    EXPECT_EQ(pd->numconstrs, want.rows) << name;
    EXPECT_EQ(pd->numvars, want.cols) << name;
    EXPECT_EQ(pd->numnz, want.nz) << name;
    EXPECT_EQ(pd->objcon, want.objcon) << name;
    // Stores what the reader found, not what countfile found, so the fixed numbers below test the
    // reader directly. They would also uncover a mistake that both have in common.
    seen[name] = {pd->numconstrs, pd->numvars, static_cast<long>(pd->numnz), pd->objcon};
    tvk::freemodelinternal(&m);
  }
  // Dimensions of the Netlib table (rows without the objective).
  EXPECT_EQ(seen["afiro"].rows, 27);
  EXPECT_EQ(seen["afiro"].cols, 32);
  EXPECT_EQ(seen["afiro"].nz, 83);
  EXPECT_EQ(seen["adlittle"].rows, 56);
  EXPECT_EQ(seen["adlittle"].cols, 97);
  EXPECT_EQ(seen["adlittle"].nz, 383);
  // The constant is minus the right-hand side entry of the objective row, so the file holds
  // -7.113.
  EXPECT_EQ(seen["e226"].objcon, 7.113);
  EXPECT_EQ(seen["boeing1"].rows, 351);
  // Through the public read entry.
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKreadmodel(h, (netlib + "/afiro.mps.gz").c_str(), &model), 0) << msg();
  int rows = 0, cols = 0;
  EXPECT_EQ(TVKgetintattr(model, "NumConstrs", &rows), 0);
  EXPECT_EQ(TVKgetintattr(model, "NumVars", &cols), 0);
  EXPECT_EQ(rows, 27);
  EXPECT_EQ(cols, 32);
  TVKfreemodel(model);
}

// Written through the MPS writer and read back, a model keeps its
// fingerprint.
int fingerprint(TVKmodel *m) {
  int f = 0;
  EXPECT_EQ(TVKgetintattr(m, "Fingerprint", &f), 0);
  return f;
}

TEST_F(Mps, WrittenAndReadBackKeepsTheFingerprint) {
  // Quadratic, bilinear and general constraints wait for calls the writer
  // still lacks: the hand-written model keeps the other kinds.
  std::string most = EVERYTHING;
  // Removes everything from QCMATRIX up to PWLOBJ, that is QCMATRIX, BILINEAR and INDICATORS. c1,
  // c2 and c4 therefore stay plain linear rows in this text.
  most.erase(most.find("QCMATRIX"), most.find("PWLOBJ") - most.find("QCMATRIX"));
  most.erase(most.find("GENCONS"), most.find("ENDATA") - most.find("GENCONS"));
  // Written under its own name; the output below goes to back.mps, so reading and writing do not
  // touch the same file. If the Netlib files are absent, this model alone is tested and the test
  // is not skipped.
  std::vector<std::string> files = {file(most, "most.mps")};
  std::string netlib = netlibdir();
  if (!netlib.empty())
    for (const auto &e : std::filesystem::directory_iterator(netlib))
      if (e.path().string().ends_with(".mps.gz")) files.push_back(e.path().string());
  // One path for all models: each output is read back before the next one replaces it.
  std::string out = dir + "/back.mps";
  for (const std::string &f : files) {
    TVKmodel *a = nullptr, *b = nullptr;
    ASSERT_EQ(TVKreadmodel(h, f.c_str(), &a), 0) << f << ": " << msg();
    ASSERT_EQ(TVKwrite(a, out.c_str()), 0) << f << ": " << msg();
    ASSERT_EQ(TVKreadmodel(h, out.c_str(), &b), 0) << f << ": " << msg();
    // The first model was read from the source and the second from the written copy, so a
    // difference can come from the writer or from the reading of its output.
    EXPECT_EQ(fingerprint(a), fingerprint(b)) << f;
    TVKfreemodel(a);
    TVKfreemodel(b);
  }
}

// ---- Hostile input --------------------------------------------------------------------------------

TEST_F(Mps, RandomBytesAreRefused) {
  // A fixed seed gives the same texts on each run, so the k printed with a failure is enough to
  // find the text again.
  std::mt19937 rng(20240607);
  for (int k = 0; k < 300; k++) {
    std::string text(rng() % 4000, '\0');
    for (char &ch : text) ch = static_cast<char>(rng());
    // Pure noise tends to fail at the first lines. Every third text gets a valid beginning, so
    // that the bytes reach the column section.
    if (k % 3 == 0) text = "NAME\nROWS\n N obj\nCOLUMNS\n" + text;
    tvk::Model *m = nullptr;
    EXPECT_EQ(load(text, &m), READ_ERROR) << k;
    tvk::freemodelinternal(&m);
  }
}

TEST_F(Mps, TokenSoupNeverCrashes) {
  // Lines made of the format's own words and names, in random order.
  const char *words[] = {"NAME", "ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "SOS", "QUADOBJ", "QMATRIX",
                         "QCMATRIX", "QSECTION", "BILINEAR", "INDICATORS", "PWLOBJ", "GENCONS", "SCENARIOS",
                         "ENDATA", "N", "L", "G", "E", "UP", "LO", "FX", "FR", "MI", "BV", "SC", "S1", "S2", "IF",
                         "MAX", "NL", "PWL", "POLY", "OPTIONS", "'MARKER'", "'INTORG'", "'SOSORG'", "x", "y",
                         "c1", "obj", "1", "-2.5", "0x3ff0000000000000", "nan", "1e400", "VARIABLE", "-1", "3",
                         "LAZYCONS", "OBJSENSE", "MAX", "NORM", "INF"};
  std::mt19937 rng(7);
  int read = 0;
  for (int k = 0; k < 1500; k++) {
    // A complete small beginning, so that the words meet known rows and columns and some of the
    // texts can be read to the end.
    std::string text = "NAME\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1 c1 1\n    y c1 2\n";
    int n = 1 + rng() % 25;
    for (int l = 0; l < n; l++) {
      // Two lines out of three are indented and count as data; the others start in the first
      // column, where section words are recognised.
      std::string line = rng() % 3 ? " " : "";
      int w = 1 + rng() % 5;
      for (int t = 0; t < w; t++) line += std::string(t ? " " : "") + words[rng() % std::size(words)];
      text += line + "\n";
    }
    if (rng() % 2) text += "ENDATA\n";
    tvk::Model *m = nullptr;
    int rc = load(text, &m);
    // The model calls refuse some of what such files hold with their own codes.
    EXPECT_TRUE(rc == 0 || (rc > TVK_ERROR_OUT_OF_MEMORY && rc <= TVK_ERROR_MODEL_MODIFICATION)) << rc << "\n" << text;
    // The pointer and the return code must agree: a model on success and null on any refusal.
    EXPECT_EQ(rc == 0, m != nullptr);
    read += rc == 0;
    tvk::freemodelinternal(&m);
  }
  // At least one text has to be accepted, otherwise the test would cover nothing but refusals.
  EXPECT_GT(read, 0);
}

TEST_F(Mps, TruncatedAndDamagedRealFiles) {
  std::string netlib = netlibdir();
  if (netlib.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::string path = gunzip(netlib + "/afiro.mps.gz", dir);
  std::ifstream in(path, std::ios::binary);
  std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The offset just behind the word ENDATA. A prefix of at least this length is complete, even
  // without the newline; any shorter one has to be refused.
  size_t end = full.find("ENDATA") + 6;
  // Steps of 11 bytes cut the file at many different places within its lines while keeping the
  // number of readings moderate.
  for (size_t n = 0; n < full.size(); n += 11) {
    tvk::Model *m = nullptr;
    int rc = load(full.substr(0, n), &m);
    EXPECT_EQ(rc, n >= end ? 0 : READ_ERROR) << n;
    tvk::freemodelinternal(&m);
  }
  std::mt19937 rng(99);
  for (int k = 0; k < 200; k++) {
    std::string text = full;
    // Changes one to eight bytes of a fresh copy, so the damage does not add up from round to
    // round.
    for (int f = 0, nf = 1 + rng() % 8; f < nf; f++) text[rng() % text.size()] = static_cast<char>(rng());
    tvk::Model *m = nullptr;
    int rc = load(text, &m);
    // A changed byte can fall into a digit or a name and leave a valid file, so success is
    // allowed. A refusal must use the read error, not one of the codes that the token test lets
    // through.
    EXPECT_TRUE(rc == 0 || rc == READ_ERROR) << rc;
    tvk::freemodelinternal(&m);
  }
}

}  // namespace
