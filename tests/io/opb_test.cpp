// OPB files: the reader's statements, products of literals and messages,
// the writer's text, names and refusals, and both without memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "iotest.h"
#include "samemodel.h"
#include "env/env.h"
#include "io/opb.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

// The one code outside the wider range that HostileInputNeverCrashes accepts from a failed read.
constexpr int READ_ERROR = TVK_ERROR_FILE_READ;

using tvktest::slurp;

// Ties the shared reader fixture to the OPB reader and the file name m.opb. A test hands read() a
// text, then inspects the resulting model through pd(), hm() and elem(), and the messages through
// log().
class Opb : public tvktest::ModelReaderTest {
 protected:
  Opb() : ModelReaderTest(tvk::opbreadmodel, "m.opb") {}
  std::vector<std::string> names() const { return varnames(); }
  // Row i as "sense rhs" with its terms by column name.
  std::string rowtext(int i) const {
    // Terms come out in column order, not in the order of the file, because the loop walks the
    // column indices. Zero coefficients are skipped, so "+0 a +1 b >= 0" shows as "+1 b >= 0".
    std::ostringstream o;
    for (int j = 0; j < pd()->numvars; j++) {
      double v = 0;
      EXPECT_EQ(TVKgetcoeff(hm(), i, j, &v), 0);
      if (v != 0) o << (v > 0 ? "+" : "") << v << " " << pd()->varnames[j] << " ";
    }
    char s = '?';
    EXPECT_EQ(TVKgetcharattrelement(hm(), "Sense", i, &s), 0);
    // Adding 0.0 turns a negative zero into plain zero, which would otherwise print as "-0". The
    // "=" after the sense makes '<' read "<=" and an equality read "==".
    o << s << "= " << elem("RHS", i) + 0.0;
    return o.str();
  }
};

TEST_F(Opb, HeaderObjectiveAndNegatedLiterals) {
  ASSERT_EQ(read("* #variable= 3 #constraint= 1\nmin: +2 x1 -3 x2 ;\n+1 x1 +1 ~x3 >= 1 ;\n"), 0) << log();
  EXPECT_EQ(names(), (std::vector<std::string>{"x1", "x2", "x3"}));
  EXPECT_EQ(elem("Obj", 0), 2);
  EXPECT_EQ(elem("Obj", 1), -3);
  EXPECT_EQ(elem("Obj", 2), 0);
  ASSERT_EQ(pd()->numconstrs, 1);
  // ~x3 counts as 1 - x3, so x1 + (1 - x3) >= 1 becomes x1 - x3 >= 0, with the constant moved to
  // the right-hand side.
  EXPECT_EQ(rowtext(0), "+1 x1 -1 x3 >= 0");
  for (int j = 0; j < 3; j++) {
    char t = '?';
    EXPECT_EQ(TVKgetcharattrelement(hm(), "VType", j, &t), 0);
    EXPECT_EQ(t, 'B');
    EXPECT_EQ(elem("UB", j), 1);
  }
  EXPECT_EQ(log(), "");
  // The objective's constant: a fixed column of its own.
  ASSERT_EQ(read("min: 3 ~x1 ;\n"), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"x1", "objconstant"}));
  // 3 ~x1 is 3 - 3 x1: the slope lands on x1 and the 3 left over becomes the cost of objconstant.
  EXPECT_EQ(elem("Obj", 0), -3);
  EXPECT_EQ(elem("Obj", 1), 3);
  EXPECT_EQ(elem("LB", 1), 1);
  // A header of other order or with bad values only sizes the reader.
  ASSERT_EQ(read("* #variable= x #constraint= 1\n+1 x1 >= 1 ;\n"), 0);
  EXPECT_EQ(log(), "Warning: skipping invalid initial commit line\n");
  ASSERT_EQ(read("* #variable= 2000000000 #constraint= 2000000000 #product= 900000000 sizeproduct= 2000000000\n"
                 "+1 x1 >= 1 ;\n"),
            0);
  // The header claims two billion variables, yet the model has the single column that the
  // statements use.
  EXPECT_EQ(pd()->numvars, 1);
}

TEST_F(Opb, ProductsBecomeColumnsWithTheirRows) {
  // The first two statements hold the same product with its factors swapped and must share r0.
  // Negating a factor makes a different product, so ~x1 x2 gets r1.
  ASSERT_EQ(read("+2 x1 x2 >= 1 ;\n+1 x2 x1 >= 0 ;\n+1 r0 +1 ~x1 x2 >= 1 ;\n"), 0) << log();
  EXPECT_EQ(names(), (std::vector<std::string>{"x1", "x2", "r0", "r1"}));
  // The rows of the statements come first, then three for each product. For r0 = x1 x2, r0 >= x1 +
  // x2 - 1 forces it to 1 when both factors are 1, and r0 <= x1 and r0 <= x2 force it to 0 when
  // either is 0.
  std::vector<std::string> want = {
      "+2 r0 >= 1",
      "+1 r0 >= 0",
      // r0 after the product was made is the product's column.
      "+1 r0 +1 r1 >= 1",
      "-1 x1 -1 x2 +1 r0 >= -1",
      "-1 x1 +1 r0 <= 0",
      "-1 x2 +1 r0 <= 0",
      // ~x1 x2: r1 - x2 + x1 >= 1 - 2 + 1.
      "+1 x1 -1 x2 +1 r1 >= 0",
      "+1 x1 +1 r1 <= 1",
      "-1 x2 +1 r1 <= 0",
  };
  ASSERT_EQ(pd()->numconstrs, static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(rowtext(static_cast<int>(i)), want[i]) << i;
}

TEST_F(Opb, TermsRelationsAndLines) {
  // Covers a comment inside the objective, a sign without a number (-b), a sign apart from its
  // number (- 3), a coefficient left on the line before its variable's, and a repeated variable
  // whose coefficients add up.
  ASSERT_EQ(read("* a comment\nmin:+1 a\n -2 b\n* another comment\n ;\n"
                 "+3 a -b >=2 ;\n-1 a +1 b <= - 3 ;\n+1 a = 1;\n+1 b > -1 ;\n+1 a < 4 ;\n3 a +\n2 b >= 1 ;\n"
                 "+0 a +1 b >= 0 ;\n+1 a +1 a >= 1 ;\n;\n"),
            0)
      << log();
  EXPECT_EQ(elem("Obj", 0), 1);
  EXPECT_EQ(elem("Obj", 1), -2);
  // Nine statements give eight rows, as the lone ';' yields only the warning checked below. The
  // strict relations > and < are stored as >= and <=.
  std::vector<std::string> want = {"+3 a -1 b >= 2", "-1 a +1 b <= -3", "+1 a == 1", "+1 b >= -1",
                                   "+1 a <= 4",      "+3 a +2 b >= 1",  "+1 b >= 0",  "+2 a >= 1"};
  ASSERT_EQ(pd()->numconstrs, static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(rowtext(static_cast<int>(i)), want[i]) << i;
  EXPECT_EQ(log(), "Warning: skipping empty constraint in inputfile\n");
  ASSERT_EQ(read("+1 2x >= 1 ;\n"), 0);
  EXPECT_EQ(log(), "Warning: variable name <2x> starts with a number\n");
}

TEST_F(Opb, Messages) {
  // In the second case a ';' on the line after the right-hand side comes too late, although line
  // breaks between terms are accepted. In the 1e308 case each coefficient is finite and only their
  // sum overflows.
  struct Bad {
    std::string text;
    const char *error;
  } bad[] = {
      {"+1 x1 >= 1\n", "missing end character ';' of constraint"},
      {"+1 x1 >= 1\n;\n", "missing end character ';' of constraint"},
      {"+1 x1 ;\n", "Incomplete constraint"},
      {"+1 x1 >= ;\n", "Unrecognized constraint RHS"},
      {"+1 x1 >= y ;\n", "Unrecognized constraint RHS"},
      {"+1 x1 +2 >= 1 ;\n", "Malformed term in expression in one constraint"},
      {"+1 ~ >= 1 ;\n", "Malformed term in expression in one constraint"},
      {"+1 x1 + >= 1 ;\n", "Malformed term in expression in one constraint"},
      {"min: 2 x1 +3 ;\n", "Malformed term in expression in the objective"},
      {"min: 2 x1\n", "missing end character ';' of objective"},
      {"+1 " + std::string(311, 'v') + " >= 1 ;\n", "Token contains more than 310 characters"},
      {"min: +1e400 x1 ;\n", "Infinite coefficient in expression in the objective"},
      {"min: +1e308 x1 +1e308 x1 ;\n", "Infinite coefficient in expression in the objective"},
      {"+inf x1 >= 1 ;\n", "Infinite coefficient in expression in one constraint"},
  };
  for (const Bad &b : bad) {
    std::string lg = failure(b.text);
    // The newlines on both sides require the message to fill a whole line of the log, not just
    // part of one.
    EXPECT_NE(lg.find(std::string("\n") + b.error + "\n"), std::string::npos) << b.text << lg;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(lg.rfind("Error reading OPB format file " + dir + "/m.opb at line ", 0), 0u) << lg;
  }
  // Tokens of 310 characters and lines of any length read.
  std::string line = "+1 " + std::string(310, 'v');
  // Adds 400 short terms, which brings the line to more than 3000 characters and, with the long
  // name, the model to 401 columns.
  for (int k = 0; k < 400; k++) line += " +1 y" + std::to_string(k);
  ASSERT_EQ(read(line + " >= 1 ;\n"), 0) << log().substr(0, 300);
  EXPECT_EQ(pd()->numvars, 401);
}

TEST_F(Opb, HostileInputNeverCrashes) {
  const char *words[] = {"min:", "+1", "-2", "3", "x1", "x2", "~x1", "~", "r0", ";", ">=", "<=", "=", ">", "<", "+",
                         "-", "* comment", "\n", "#variable=", "1e30", "nan", "0"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  int ok = 0;
  for (int k = 0; k < 1500; k++) {
    std::string text;
    // Every fifth text is raw bytes, zero bytes included. The others string together 1 to 40 OPB
    // words, which gets further into the grammar than noise would.
    if (k % 5 == 0) {
      text.resize(rng() % 2000);
      for (char &c : text) c = static_cast<char>(rng());
    } else {
      for (int t = 0, n = 1 + rng() % 40; t < n; t++) text += std::string(words[rng() % std::size(words)]) + " ";
    }
    int rc = read(text);
    // The range starts above TVK_ERROR_OUT_OF_MEMORY, so running out of memory on such short texts
    // counts as a failure.
    EXPECT_TRUE(rc == 0 || rc == READ_ERROR || (rc > TVK_ERROR_OUT_OF_MEMORY && rc <= TVK_ERROR_MODEL_MODIFICATION))
        << rc << "\n" << text;
    // A model must exist exactly when the read succeeded.
    EXPECT_EQ(rc == 0, m != nullptr);
    ok += rc == 0;
  }
  // Without at least one accepted text, the loop would have exercised nothing but the error paths.
  EXPECT_GT(ok, 0);
}

class OpbWrite : public Opb {
 protected:
  // Needs exactly four names: obj has four entries and the rows refer to columns 0 to 3. The
  // caller frees the model.
  TVKmodel *binary(const std::vector<std::string> &colnames) {
    TVKmodel *model = nullptr;
    EXPECT_EQ(TVKnewmodel(h, &model, "o", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The 0 shows that the writer keeps zero costs in the objective, and the 0.5 sets off its
    // warning about non-integral values.
    double obj[] = {2, -3, 0, 0.5};
    for (size_t j = 0; j < colnames.size(); j++)
      EXPECT_EQ(TVKaddvar(model, 0, nullptr, nullptr, obj[j], 0, 1, 'B', colnames[j].c_str()), 0);
    int i1[] = {0, 1}, i2[] = {1, 2}, i3[] = {0, 3};
    double v1[] = {1, 1}, v2[] = {2, -1}, v3[] = {1, 1};
    EXPECT_EQ(TVKaddconstr(model, 2, i1, v1, '<', 1, "a"), 0);
    EXPECT_EQ(TVKaddconstr(model, 2, i2, v2, '>', 1, "b"), 0);
    EXPECT_EQ(TVKaddconstr(model, 2, i3, v3, '=', 1, "c"), 0);
    EXPECT_EQ(TVKupdatemodel(model), 0);
    keeplog(model);
    return model;
  }
};

TEST_F(OpbWrite, TextNamesAndReadingBack) {
  // These names all have the form of x and a number, so they are written as they are, though out
  // of sequence.
  TVKmodel *a = binary({"x7", "x12", "x3", "x4"});
  ASSERT_EQ(TVKsetdblattr(a, "ObjCon", 4.0), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  std::string path = dir + "/w.opb";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(h);
  // Every column in the objective, '<' rows turned into '>=' ones; the
  // constant's variable held at 1 by a row of its own.
  EXPECT_EQ(slurp(path),
            "min:  2 x7 - 3 x12 + 0 x3 + 0.5 x4 + 4 Constant ;\n"
            " - 1 x7 - 1 x12 >= -1 ;\n"
            " 2 x12 - 1 x3 >= 1 ;\n"
            " 1 x7 + 1 x4 = 1 ;\n"
            " 1 Constant >= 1 ;\n");
  EXPECT_EQ(log(), "Warning: printing non-integral value in objective in opb format\n");
  TVKfreemodel(a);
  // Other names give way to x1, x2, ...
  lines.clear();
  // The name "y" breaks the pattern; as the second column it is written as x2.
  a = binary({"x1", "y", "x3", "x4"});
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0);
  EXPECT_EQ(slurp(path).substr(0, 31), "min:  2 x1 - 3 x2 + 0 x3 + 0.5 ");
  EXPECT_NE(log().find("Warning: default variable names used to write opb file\n"), std::string::npos);
  // Read back and written again, the file stays the same; the model read
  // back holds the rows as written.
  TVKmodel *b = nullptr, *c = nullptr;
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  std::string again = dir + "/again.opb";
  ASSERT_EQ(TVKwrite(b, again.c_str()), 0);
  EXPECT_EQ(slurp(again), slurp(path));
  ASSERT_EQ(TVKreadmodel(h, again.c_str(), &c), 0);
  // Compares the two models read from files, not the built one, whose '<' row comes back negated
  // as a '>=' row.
  for (const std::string &d : tvktest::modeldifferences(b, c, true)) ADD_FAILURE() << d;
  TVKfreemodel(a);
  TVKfreemodel(b);
  TVKfreemodel(c);
}

TEST_F(OpbWrite, Refusals) {
  TVKmodel *a = binary({"x1", "x2", "x3", "x4"});
  // A single integer column with an upper bound of 5 is enough to refuse the whole model.
  ASSERT_EQ(TVKaddvar(a, 0, nullptr, nullptr, 1, 0, 5, 'I', "n"), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  EXPECT_EQ(TVKwrite(a, (dir + "/r.opb").c_str()), TVK_ERROR_FILE_WRITE);
  EXPECT_STREQ(TVKgetmerrormsg(a), "Unable to write non-binary variables in OPB format");
  TVKfreemodel(a);
  a = binary({"x1", "x2", "x3", "x4"});
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1};
  double wt[] = {1, 2};
  ASSERT_EQ(TVKaddsos(a, 1, 2, types, beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  EXPECT_EQ(TVKwrite(a, (dir + "/r.opb").c_str()), TVK_ERROR_FILE_WRITE);
  EXPECT_STREQ(TVKgetmerrormsg(a), "Unable to write nonlinear data in OPB format");
  // Both refused writes aimed at this path, so neither may have left a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir + "/r.opb"));
  TVKfreemodel(a);
  // A quadratic objective is left out.
  a = binary({"x1", "x2", "x3", "x4"});
  int q[] = {0};
  double qv[] = {1};
  ASSERT_EQ(TVKaddqpterms(a, 1, q, q, qv), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  ASSERT_EQ(TVKwrite(a, (dir + "/q.opb").c_str()), 0);
  // Unlike the SOS, the squared term does not stop the write; it would show up as "x1 x1" if it
  // were written.
  EXPECT_EQ(slurp(dir + "/q.opb").find("x1 x1"), std::string::npos);
  TVKfreemodel(a);
}

TEST(OpbNumbers, TextsOfTheWriter) {
  // Whole numbers print without a decimal point, large and small magnitudes switch to exponent
  // form, and 1/3 keeps 16 digits.
  struct Case {
    double x;
    const char *text;
  } cases[] = {{1, "1"}, {-1, "-1"}, {3, "3"}, {-12, "-12"}, {0.5, "0.5"}, {1.0 / 3, "0.3333333333333333"},
               {16777217, "16777217"}, {3e9, "3e+09"}, {0.0001234567, "1.234567e-04"}, {0, "0"}};
  char buf[128];
  for (const Case &c : cases) {
    tvk::opbnumtext(buf, c.x);
    EXPECT_STREQ(buf, c.text) << c.x;
  }
}

TEST(OpbMemory, ReadsAndWritesFreeEverything) {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char tmpl[] = "/tmp/tvkopboomXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string path = dir + "/m.opb", out = dir + "/out.opb";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // first read. Its text takes in negated literals, an objective constant, a repeated product and
  // one of three factors.
  std::ofstream(path) << "* #variable= 4 #constraint= 3\nmin: +2 x1 -3 x2 +1 ~x3 ;\n+1 x1 +1 ~x3 >= 1 ;\n"
                         "+2 x1 x2 >= 1 ;\n+1 ~x2 x1 x4 <= 1 ;\n+1 x2 x1 = 1 ;\n";
  EXPECT_GT(tvktest::failingreads(path, tvk::opbreadmodel, "Out of memory in OPB reader"), 20);
  // The model read writes without memory too; the first write builds what
  // the model keeps for later writes.
  tvktest::FailEnv fe;
  TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  tvk::Model *model = nullptr;
  ASSERT_EQ(tvk::opbreadmodel(fe.env, path.c_str(), &model), 0);
  TVKmodel *hm = reinterpret_cast<TVKmodel *>(model);
  ASSERT_EQ(TVKwrite(hm, out.c_str()), 0);
  tvktest::failingwrites(fe, hm, out);
  // hm points to the same model and must not be used after this. The model is freed while fe,
  // whose environment it was read into, still exists.
  tvk::freemodelinternal(&model);
  std::filesystem::remove_all(dir);
}

}  // namespace
