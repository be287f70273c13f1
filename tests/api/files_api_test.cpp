// The file entries through the C interface: classification of names, the
// refusals of the read and write calls with their codes and texts, reading
// and writing parameter files plainly and compressed, the rule that a
// failed write leaves the old file as it was, and numbers with '.' under a
// host locale with a decimal comma.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

// The C library's newlocale keeps the search path it builds from LOCPATH
// (used for the locally compiled locale below); that block is not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool onpath(const char *tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(FileNames, ClassificationOfNames) {
  struct Case {
    const char *name;
    int type, model, attr, record;
  } cases[] = {
      {"model.mps.GZ", -1, 0, 0, 0}, {"model.MPS.gz", 1, 1, 0, 0}, {"m.MPS", 1, 1, 0, 0},
      {"m.mps.gz", 1, 1, 0, 0},      {".lp", -1, 0, 0, 0},          {"x.lp", 3, 1, 0, 0},
      {"x.ilp", 5, 1, 0, 0},         {"x.json", 16, 0, 1, 0},       {"x.JSON.xz", 16, 0, 1, 0},
      {"x.tar", -1, 0, 0, 0},        {"x.qps", 10, 1, 0, 0},        {"x.prm", 9, 0, 0, 0},
      {"x.sum", 12, 0, 0, 0},        {"x.ord", 11, 0, 1, 0},        {"x.dua.bz2", 17, 1, 0, 0},
      {"x.Dlp.7z", 18, 1, 0, 0},     {"x.opb.rar", 13, 1, 0, 0},    {"x.attr.zip", 15, 0, 1, 0},
      {"x.gz", -1, 0, 0, 0},         {"x.scl", 19, 0, 0, 0},        {"x.NRM", 20, 0, 0, 0},
      {"a.tvkr", -1, 0, 0, 1},       {"A.TVKR.GZ", -1, 0, 0, 1},    {".tvkr", -1, 0, 0, 0},
      {"x.tvkr.bz2", -1, 0, 0, 1},   {"x.tvkr.mps", 1, 1, 0, 0},    {"tvkr", -1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TVKfiletype(c.name), c.type) << c.name;
    EXPECT_EQ(TVKismodelfile(c.name), c.model) << c.name;
    EXPECT_EQ(TVKisattrfile(c.name), c.attr) << c.name;
    EXPECT_EQ(TVKisrecordfile(c.name), c.record) << c.name;
  }
  EXPECT_EQ(TVKfiletype(nullptr), -1);
  EXPECT_EQ(TVKisrecordfile(nullptr), 0);
}

// A started environment in a private working directory, its log captured,
// and a small model on it.
struct FileCalls : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::vector<std::string> lines;
  std::string dir, oldcwd, oldpath;

  static int capture(char *msg, void *data) {
    static_cast<FileCalls *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    char tmpl[] = "/tmp/tvkfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    oldcwd = fs::current_path();
    fs::current_path(dir);
    const char *p = std::getenv("PATH");
    oldpath = p ? p : "";
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, capture, this), 0);
    model = newmodel();
    lines.clear();
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
    setenv("PATH", oldpath.c_str(), 1);
    fs::current_path(oldcwd);
    fs::remove_all(dir);
  }
  TVKmodel *newmodel() {
    int vbeg[2] = {0, 1}, vlen[2] = {1, 1}, vind[2] = {0, 0};
    double vval[2] = {1, 1}, obj[2] = {1, 2}, rhs[1] = {1};
    char sense[1] = {'>'};
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &m, "small", 2, 1, 1, 0, obj, sense, rhs, vbeg, vlen, vind, vval, nullptr, nullptr,
                           nullptr, nullptr, nullptr),
              0);
    return m;
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  std::string emsg() const { return TVKgeterrormsg(env); }
  std::string mmsg() const { return TVKgetmerrormsg(model); }
  TVKenv *menv() const { return TVKgetenv(model); }
  double dblparam(TVKmodel *m, const char *name) {
    double v = -1;
    EXPECT_EQ(TVKgetdblparam(TVKgetenv(m), name, &v), 0);
    return v;
  }
  int count(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
  // Only the shims of this test are on PATH.
  void privatepath() {
    fs::create_directories(path("bin"));
    setenv("PATH", path("bin").c_str(), 1);
  }
  void shim(const std::string &name, const std::string &body) {
    std::string file = path("bin/" + name);
    spit(file, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    chmod(file.c_str(), 0755);
  }
  // Names in the directory other than the tools' folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      if (e.path().filename() != "bin") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---------------------------------------------------------------------------
// Reading a model.

TEST_F(FileCalls, ReadModelRefusals) {
  TVKmodel *m = reinterpret_cast<TVKmodel *>(this);
  EXPECT_EQ(TVKreadmodel(nullptr, "m.mps", &m), 10003);
  EXPECT_EQ(m, nullptr);
  m = model;
  EXPECT_EQ(TVKreadmodel(env, nullptr, &m), 10002);
  EXPECT_EQ(emsg(), "No 'filename' argument supplied");
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(TVKreadmodel(env, "m.mps", nullptr), 10002);
  EXPECT_EQ(emsg(), "No 'modelP' argument supplied");
  EXPECT_EQ(TVKreadmodel(env, "missing", &m), 10003);
  EXPECT_EQ(emsg(), "Unable to open file 'missing' for input");
  // The name as given wins, and has no model type.
  spit(path("m"), "NAME m\n");
  spit(path("m.lp"), "Minimize\n");
  EXPECT_EQ(TVKreadmodel(env, "m", &m), 10012);
  EXPECT_EQ(emsg(), "Unknown file type for file 'm'");
  spit(path("x.sum"), "");
  EXPECT_EQ(TVKreadmodel(env, "x.sum", &m), 10012);
  EXPECT_EQ(emsg(), "Unknown file type for file 'x.sum'");
  EXPECT_EQ(m, nullptr);
  TVKenv *fresh = nullptr;
  ASSERT_EQ(TVKemptyenv(&fresh), 0);
  EXPECT_EQ(TVKreadmodel(fresh, "m", &m), 10032);
  EXPECT_EQ(std::string(TVKgeterrormsg(fresh)), "Environment not started");
  TVKfreeenv(fresh);
}

// ---------------------------------------------------------------------------
// Reading data into a model.

TEST_F(FileCalls, ReadRefusals) {
  EXPECT_EQ(TVKread(model, nullptr), 10002);
  EXPECT_EQ(mmsg(), "No 'filename' argument supplied");
  EXPECT_EQ(TVKread(model, "x.sum"), 10003);  // missing is missing, whatever the type
  EXPECT_EQ(mmsg(), "Unable to open file 'x.sum' for input");
  spit(path("x.sum"), "");
  EXPECT_EQ(TVKread(model, "x.sum"), 10012);
  EXPECT_EQ(mmsg(), "Can't import file 'x.sum' into a model");
  spit(path("x.lp"), "");
  EXPECT_EQ(TVKread(model, "x.lp"), 10012);
  EXPECT_EQ(mmsg(), "Can't import file 'x.lp' into a model");
  spit(path("x.foo"), "");
  EXPECT_EQ(TVKread(model, "x.foo"), 10012);
  EXPECT_EQ(mmsg(), "Unknown file type for file 'x.foo'");
  EXPECT_EQ(TVKread(nullptr, "x.prm"), 10002);
}

TEST_F(FileCalls, ParameterFileReadUnderItsCandidateNames) {
  spit(path("set.prm"), "MIPGap 0.25\n");
  ASSERT_EQ(TVKread(model, "set.prm"), 0) << mmsg();
  EXPECT_EQ(dblparam(model, "MIPGap"), 0.25);
  EXPECT_EQ(count("Read parameters from file set.prm\n"), 1);
  // Only a compressed form exists: it is read, and logged by the given name.
  struct Tool {
    const char *tool, *suffix;
  } tools[] = {{"gzip", ".gz"}, {"bzip2", ".bz2"}, {"xz", ".xz"}};
  double gap = 0.5;
  for (const Tool &t : tools) {
    if (!onpath(t.tool)) continue;
    SCOPED_TRACE(t.tool);
    std::string plain = path("c.prm");
    spit(plain, "MIPGap " + std::to_string(gap) + "\n");
    ASSERT_EQ(std::system((std::string(t.tool) + " -f '" + plain + "'").c_str()), 0);
    ASSERT_TRUE(fs::exists(plain + t.suffix));
    lines.clear();
    ASSERT_EQ(TVKread(model, "c.prm"), 0) << mmsg();
    EXPECT_EQ(dblparam(model, "MIPGap"), gap);
    EXPECT_EQ(count("Read parameters from file c.prm\n"), 1);
    fs::remove(plain + t.suffix);
    gap /= 2;
  }
}

TEST_F(FileCalls, CompressedReadFailures) {
  if (!onpath("gzip")) GTEST_SKIP() << "gzip is not installed";
  spit(path("bad.prm.gz"), "MIPGap 0.25\n");  // not gzip data
  EXPECT_EQ(TVKread(model, "bad.prm.gz"), 10012);
  EXPECT_EQ(dblparam(model, "MIPGap"), 1e-4);
  privatepath();
  EXPECT_EQ(TVKread(model, "bad.prm.gz"), 10012);
  EXPECT_EQ(mmsg(), "No tool found to open bad.prm.gz, please install \"gzip\" or \"7-zip\" and add it to your PATH");
}

// The same small model (min x + 2 y, c: x + y <= 4) in each model format,
// and comment lines that a reader passes over or never reads.
struct SmallFile {
  const char *name;
  const char *text;
  const char *comment;  // start of a line the format does not read
};
const SmallFile smallfiles[] = {
    {"small.mps", "NAME small\nROWS\n N obj\n L c\nCOLUMNS\n    x obj 1 c 1\n    y obj 2 c 1\nRHS\n    rhs c 4\nENDATA\n",
     "* "},
    {"small.lp", "Minimize\n x + 2 y\nSubject To\n c: x + y <= 4\nEnd\n", "\\ "},
    {"small.opb", "* #variable= 2 #constraint= 1\nmin: +1 x1 +2 x2 ;\n+1 x1 +1 x2 <= 1 ;\n", "* "},
};

// What a damage does to the bytes of a compressed file.
struct Damage {
  const char *what;
  void (*apply)(std::string &bytes);
};
const Damage damages[] = {
    {"length cut in half", [](std::string &b) { b.resize(b.size() - 2); }},
    {"trailer cut off", [](std::string &b) { b.resize(b.size() - 8); }},
    {"check sum wrong", [](std::string &b) { b[b.size() - 8] = static_cast<char>(b[b.size() - 8] ^ 0x5a); }},
    {"cut in the middle", [](std::string &b) { b.resize(b.size() / 2); }},
};

// A compressed model file that was cut short or damaged is a read error,
// also where the text itself ends before the damage (after ENDATA or "End",
// or in a tail longer than a pipe holds): its tool reports the damage only
// at the end of the stream, and the model is then not to be trusted.
TEST_F(FileCalls, DamagedOrTruncatedCompressedModelsAreRefused) {
  if (!onpath("gzip")) GTEST_SKIP() << "gzip is not installed";
  for (const SmallFile &f : smallfiles) {
    for (bool tail : {false, true}) {
      std::string text = f.text;
      for (int k = 0; tail && k < 30000; k++) text += std::string(f.comment) + "filler line " + std::to_string(k) + "\n";
      spit(path(f.name), text);
      std::string gz = std::string(f.name) + ".gz";
      ASSERT_EQ(std::system(("gzip -c '" + path(f.name) + "' > '" + path(gz) + "'").c_str()), 0);
      fs::remove(path(f.name));
      std::string sound = slurp(path(gz));
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKreadmodel(env, gz.c_str(), &m), 0) << f.name << " " << emsg();
      int vars = 0;
      EXPECT_EQ(TVKgetintattr(m, "NumVars", &vars), 0);
      EXPECT_EQ(vars, 2) << f.name;
      TVKfreemodel(m);
      for (const Damage &d : damages) {
        SCOPED_TRACE(std::string(f.name) + (tail ? " with a long tail, " : ", ") + d.what);
        std::string bytes = sound;
        d.apply(bytes);
        spit(path(gz), bytes);
        m = reinterpret_cast<TVKmodel *>(this);
        EXPECT_EQ(TVKreadmodel(env, gz.c_str(), &m), 10012);
        EXPECT_EQ(m, nullptr);
      }
      fs::remove(path(gz));
    }
  }
  // The other compressors report a cut file the same way.
  for (const char *tool : {"bzip2", "xz"}) {
    if (!onpath(tool)) continue;
    SCOPED_TRACE(tool);
    spit(path("small.mps"), smallfiles[0].text);
    std::string packed = std::string("small.mps.") + (tool[0] == 'b' ? "bz2" : "xz");
    ASSERT_EQ(std::system((std::string(tool) + " -c small.mps > '" + packed + "'").c_str()), 0);
    std::string bytes = slurp(path(packed));
    bytes.resize(bytes.size() - 4);
    spit(path(packed), bytes);
    TVKmodel *m = reinterpret_cast<TVKmodel *>(this);
    EXPECT_EQ(TVKreadmodel(env, packed.c_str(), &m), 10012);
    EXPECT_EQ(m, nullptr);
  }
}

std::string joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const auto &l : lines) all += l;
  return all;
}

// Numbers the model calls refuse are read errors at their line: not a
// number anywhere, and infinite coefficients of the matrix, the objective
// and quadratic terms. Infinite bounds and right-hand sides stay valid.
TEST_F(FileCalls, NumbersTheModelRefusesAreReadErrorsAtTheirLine) {
  const std::string mpshead = "NAME b\nROWS\n N obj\n L c\nCOLUMNS\n";  // COLUMNS data from line 6
  struct Case {
    const char *name;
    std::string text;
    std::string error;  // the end of the log (LP, OPB) or the recorded text (MPS)
  } bad[] = {
      // LP files name the number of line ends read, up to ten tokens ahead.
      {"b.lp", "Minimize\n x\nBounds\n x <= nan\nEnd\n", "at line 5\nUnrecognized variable bound\n"},
      {"b.lp", "Minimize\n x\nBounds\n -NaN <= x <= 1\nEnd\n", "at line 5\nUnrecognized variable bound\n"},
      {"b.lp", "Minimize\n 1e400 x\nEnd\n", "at line 3\nInfinite coefficient in expression\n"},
      {"b.lp", "Minimize\n x\nSubject To\n c: x - inf y <= 1\nEnd\n", "at line 5\nInfinite coefficient in expression\n"},
      {"b.lp", "Minimize\n [ 1e400 x ^ 2 ] / 2\nEnd\n", "at line 3\nInfinite coefficient in quadratic expression\n"},
      {"b.lp", "Minimize\n x\nSubject To\n c: x <= nan\nEnd\n", "at line 5\nUnrecognized constraint RHS or sense\n"},
      {"b.mps", mpshead + "    x obj 1\n    x c 1e400\nRHS\n    rhs c 1\nENDATA\n",
       "MPS read error at line 7:\n    x c 1e400"},
      {"b.mps", mpshead + "    x         obj       -inf\nENDATA\n", "MPS read error at line 6:\n    x         obj       -inf"},
      {"b.mps", mpshead + "    x c 1\nQUADOBJ\n    x x 1e999\nENDATA\n", "MPS read error at line 8:\n    x x 1e999"},
      {"b.mps", mpshead + "    x c 1\nBOUNDS\n UP bnd x nan\nENDATA\n", "MPS read error at line 8:\n UP bnd x nan"},
      {"b.opb", "* #variable= 1 #constraint= 0\nmin: +1e400 x1 ;\n",
       "at line 2\nInfinite coefficient in expression in the objective\n"},
  };
  for (const Case &c : bad) {
    SCOPED_TRACE(c.text);
    spit(path(c.name), c.text);
    lines.clear();
    TVKmodel *m = reinterpret_cast<TVKmodel *>(this);
    EXPECT_EQ(TVKreadmodel(env, c.name, &m), 10012);
    EXPECT_EQ(m, nullptr);
    if (std::string(c.name) == "b.mps") {
      EXPECT_EQ(emsg(), c.error);
    } else {
      std::string lg = joined(lines);
      const char *format = std::string(c.name) == "b.lp" ? "LP" : "OPB";
      EXPECT_EQ(lg.rfind(std::string("Error reading ") + format + " format file " + c.name + " " + c.error, 0), 0u)
          << lg;
    }
  }
  struct Good {
    const char *name;
    std::string text;
  } good[] = {
      {"g.lp", "Minimize\n x + y\nSubject To\n c: x + y >= -1e400\nBounds\n x <= 1e400\n -inf <= y <= Infinity\nEnd\n"},
      {"g.mps", mpshead + "    x obj 1 c 1\n    y obj 1 c 1\nRHS\n    rhs c -1e400\nBOUNDS\n UP bnd x 1e400\n"
                          " MI bnd y\n UP bnd y inf\nENDATA\n"},
  };
  for (const Good &g : good) {
    SCOPED_TRACE(g.text);
    spit(path(g.name), g.text);
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, g.name, &m), 0) << emsg();
    double ubx = 0, lby = 0, uby = 0, rhs = 0;
    EXPECT_EQ(TVKgetdblattrelement(m, "UB", 0, &ubx), 0);
    EXPECT_EQ(TVKgetdblattrelement(m, "LB", 1, &lby), 0);
    EXPECT_EQ(TVKgetdblattrelement(m, "UB", 1, &uby), 0);
    EXPECT_EQ(TVKgetdblattrelement(m, "RHS", 0, &rhs), 0);
    EXPECT_GE(ubx, 1e30);
    EXPECT_LE(lby, -1e30);
    EXPECT_GE(uby, 1e30);
    EXPECT_EQ(rhs, -1e100);  // right-hand sides beyond 1e100 are cut to it
    TVKfreemodel(m);
  }
}

// A name given to two rows of an MPS file's ROWS section is refused at the
// later line: no later section could tell the two rows apart. In an LP
// file every constraint is written whole, so a repeated name leaves each
// row its own terms.
TEST_F(FileCalls, RowNameGivenTwiceInMpsRowsIsARefusal) {
  const std::string columns = "COLUMNS\n    x obj -1 r 1\n    x r2 1\n    y obj -1 r 1\nRHS\n    rhs r 4\nENDATA\n";
  struct Case {
    std::string rows;
    const char *error;
  } cases[] = {
      {" N obj\n L r\n L r2\n L r\n", "MPS read error at line 6:\nrow name r already used at line 4"},
      {" N obj\n L r\n G obj\n L r2\n", "MPS read error at line 5:\nrow name obj already used at line 3"},
      // A later N row of a file with one objective is dropped, yet its
      // name is taken.
      {" N obj\n L r\n L r2\n N r2\n", "MPS read error at line 6:\nrow name r2 already used at line 5"},
      {" N obj 0 1 0 0\n L r\n L r2\n N obj 1 1 0 0\n", "MPS read error at line 6:\nrow name obj already used at line 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    spit(path("d.mps"), "NAME d\nROWS\n" + c.rows + columns);
    TVKmodel *m = reinterpret_cast<TVKmodel *>(this);
    EXPECT_EQ(TVKreadmodel(env, "d.mps", &m), 10012);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(emsg(), c.error);
  }
  spit(path("d.lp"), "Minimize\n x + y\nSubject To\n c: x <= 1\n c: 2 y <= 2\nEnd\n");
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, "d.lp", &m), 0) << emsg();
  double a[4] = {-1, -1, -1, -1};
  EXPECT_EQ(TVKgetcoeff(m, 0, 0, &a[0]), 0);
  EXPECT_EQ(TVKgetcoeff(m, 0, 1, &a[1]), 0);
  EXPECT_EQ(TVKgetcoeff(m, 1, 0, &a[2]), 0);
  EXPECT_EQ(TVKgetcoeff(m, 1, 1, &a[3]), 0);
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 0, 0, 2}));
  TVKfreemodel(m);
}

// A maximisation is written with its sense on a data line of its own, and
// the file reads back as a maximisation.
TEST_F(FileCalls, MaximisationWrittenAsMpsReadsBackAsMaximisation) {
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(TVKwrite(model, "max.mps"), 0) << mmsg();
  std::string text = slurp(path("max.mps"));
  EXPECT_NE(text.find("\nOBJSENSE\n    MAX\nROWS\n"), std::string::npos) << text;
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, "max.mps", &m), 0) << emsg();
  int sense = 0;
  EXPECT_EQ(TVKgetintattr(m, "ModelSense", &sense), 0);
  EXPECT_EQ(sense, -1);
  double obj[2] = {0, 0};
  EXPECT_EQ(TVKgetdblattrarray(m, "Obj", 0, 2, obj), 0);
  EXPECT_EQ(std::vector<double>(obj, obj + 2), (std::vector<double>{1, 2}));
  TVKfreemodel(m);
}

// ---------------------------------------------------------------------------
// Writing.

TEST_F(FileCalls, WriteRefusals) {
  EXPECT_EQ(TVKwrite(model, nullptr), 10002);
  EXPECT_EQ(mmsg(), "No 'filename' argument supplied");
  for (const char *name : {"x.qps", "x.foo", "x.mps.GZ", "x"}) {
    EXPECT_EQ(TVKwrite(model, name), 10013) << name;
    EXPECT_EQ(mmsg(), std::string("Unknown file type for file '") + name + "'");
  }
  // A loaded model has no IIS (the status it is judged by may itself be
  // unavailable).
  EXPECT_NE(TVKwrite(model, "x.ilp"), 0);
  EXPECT_EQ(TVKwrite(model, "x.rar.prm.rar"), 10013);
  EXPECT_EQ(mmsg(), "'Compression to rar files is not supported'");
  EXPECT_EQ(TVKwrite(model, "nodir/x.prm"), 10013);
  EXPECT_EQ(mmsg(), "Unable to write to file 'nodir/x.prm'");
  EXPECT_EQ(entries(), std::vector<std::string>{});
  EXPECT_EQ(TVKwrite(nullptr, "x.prm"), 10002);
}

TEST_F(FileCalls, ParameterFileWrittenAndReadBack) {
  ASSERT_EQ(TVKsetdblparam(menv(), "MIPGap", 0.125), 0);
  ASSERT_EQ(TVKwrite(model, "out.prm"), 0) << mmsg();
  EXPECT_NE(slurp(path("out.prm")).find("MIPGap  0.125\n"), std::string::npos) << slurp(path("out.prm"));
  EXPECT_EQ(entries(), std::vector<std::string>{"out.prm"});
  TVKmodel *other = newmodel();
  ASSERT_EQ(TVKread(other, "out.prm"), 0);
  EXPECT_EQ(dblparam(other, "MIPGap"), 0.125);
  TVKfreemodel(other);
}

TEST_F(FileCalls, CompressedWriteUnderAHostileName) {
  if (!onpath("gzip")) GTEST_SKIP() << "gzip is not installed";
  const std::string name = "-a b 'c' \"d\"; $(touch pwned) `touch pwned2`.prm.gz";
  ASSERT_EQ(TVKsetdblparam(menv(), "MIPGap", 0.375), 0);
  ASSERT_EQ(TVKwrite(model, name.c_str()), 0) << mmsg();
  std::string bytes = slurp(path(name));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1fu);  // gzip magic
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8bu);
  TVKmodel *other = newmodel();
  ASSERT_EQ(TVKread(other, name.c_str()), 0) << TVKgetmerrormsg(other);
  EXPECT_EQ(dblparam(other, "MIPGap"), 0.375);
  TVKfreemodel(other);
  EXPECT_EQ(entries(), std::vector<std::string>{name});
}

TEST_F(FileCalls, FailedWriteLeavesTheOldFileAsItWas) {
  const std::string old = std::string("old\0bytes\n", 10) + std::string(3000, 'z');
  spit(path("keep.sol"), old);
  spit(path("keep.prm.gz"), old);
  // A model without a solution has no solution file.
  EXPECT_NE(TVKwrite(model, "keep.sol"), 0);
  // A compressor that fails after taking the text.
  privatepath();
  shim("gzip", "cat > /dev/null\nexit 1\n");
  EXPECT_EQ(TVKwrite(model, "keep.prm.gz"), 10013);
  EXPECT_EQ(mmsg(), "Unable to write file");
  // No compressor at all.
  fs::remove(path("bin/gzip"));
  EXPECT_EQ(TVKwrite(model, "keep.prm.gz"), 10013);
  EXPECT_EQ(mmsg(), "'No tool found to open keep.prm.gz, please install \"gzip\" and add it to your PATH'");
  EXPECT_EQ(slurp(path("keep.sol")), old);
  EXPECT_EQ(slurp(path("keep.prm.gz")), old);
  EXPECT_EQ(entries(), (std::vector<std::string>{"keep.prm.gz", "keep.sol"}));  // no temporary left
}

TEST_F(FileCalls, SuccessfulWriteReplacesTheFileKeepingModeAndLinks) {
  spit(path("mode.prm"), "old\n");
  chmod(path("mode.prm").c_str(), 0604);
  fs::create_directory(path("real"));
  spit(path("real/target.prm"), "old\n");
  fs::create_symlink("real/target.prm", path("link.prm"));
  ASSERT_EQ(TVKsetdblparam(menv(), "MIPGap", 0.5), 0);
  for (const char *name : {"mode.prm", "link.prm"}) ASSERT_EQ(TVKwrite(model, name), 0) << name << mmsg();
  EXPECT_NE(slurp(path("mode.prm")).find("MIPGap  0.5\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path("mode.prm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_TRUE(fs::is_symlink(path("link.prm")));
  EXPECT_NE(slurp(path("real/target.prm")).find("MIPGap  0.5\n"), std::string::npos);
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.prm", "mode.prm", "real"}));
  EXPECT_EQ(fs::directory_iterator(path("real"))->path().filename(), "target.prm");
}

// ---------------------------------------------------------------------------
// Numbers in files under a host locale with a decimal comma.

bool hascomma(locale_t loc) { return std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0; }

std::string fmt(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

struct CommaLocale : FileCalls {
  locale_t comma = static_cast<locale_t>(0);
  std::string locdir;
  void SetUp() override {
    FileCalls::SetUp();
    for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
      comma = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(0));
      if (comma && hascomma(comma)) return;
      if (comma) freelocale(comma);
      comma = static_cast<locale_t>(0);
    }
    compilelocal();
  }
  // Compiled from the local locale sources into a temporary directory.
  void compilelocal() {
    char tmpl[] = "/tmp/tvkcommaXXXXXX";
    if (!mkdtemp(tmpl)) return;
    locdir = tmpl;
    std::string cmd = "localedef -i de_DE -f UTF-8 " + locdir + "/de_DE.UTF-8 >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) > 1) return;
    setenv("LOCPATH", locdir.c_str(), 1);
    comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (comma && !hascomma(comma)) {
      freelocale(comma);
      comma = static_cast<locale_t>(0);
    }
  }
  void TearDown() override {
    uselocale(LC_GLOBAL_LOCALE);
    if (comma) freelocale(comma);
    if (!locdir.empty()) {
      unsetenv("LOCPATH");
      fs::remove_all(locdir);
    }
    FileCalls::TearDown();
  }
};

TEST_F(CommaLocale, NumbersUseAPointWhateverTheHostLocale) {
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed or can be compiled locally";
  ASSERT_EQ(TVKsetdblparam(menv(), "FeasibilityTol", 1.5e-7), 0);
  spit(path("in.prm"), "MIPGap 0.25\nOptimalityTol 2.5e-7\n");
  uselocale(comma);
  ASSERT_EQ(fmt(1.5), "1,5");
  ASSERT_EQ(TVKwrite(model, "out.prm"), 0) << mmsg();
  EXPECT_EQ(fmt(1.5), "1,5");  // the host's locale is back
  ASSERT_EQ(TVKread(model, "in.prm"), 0) << mmsg();
  EXPECT_EQ(fmt(1.5), "1,5");
  uselocale(LC_GLOBAL_LOCALE);
  EXPECT_NE(slurp(path("out.prm")).find("FeasibilityTol  1.5e-07\n"), std::string::npos) << slurp(path("out.prm"));
  EXPECT_EQ(dblparam(model, "MIPGap"), 0.25);
  EXPECT_EQ(dblparam(model, "OptimalityTol"), 2.5e-7);
}

}  // namespace
