// What the file-format tests share: a started environment whose log lines
// are kept, with a folder for the files of one test; file helpers; the
// shared Netlib folder; and the loop of writes under failing allocations.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "samemodel.h"
#include "torvek_c.h"

namespace tvktest {

inline std::string slurp(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of a gzip file (or of a plain one, which zlib reads as it is).
inline std::string gzslurp(const std::string &p) {
  std::string back;
  gzFile g = gzopen(p.c_str(), "rb");
  if (!g) return back;
  char buf[65536];
  int got;
  while ((got = gzread(g, buf, sizeof buf)) > 0) back.append(buf, static_cast<size_t>(got));
  gzclose(g);
  return back;
}

// The shared data beside the source tree, or beside the folder of work
// trees the source tree stands in.
inline std::string netlibdir() {
  for (const char *rel : {"/netlib", "/../../../shared/data/netlib"}) {
    std::string d = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel).lexically_normal().string();
    if (std::filesystem::exists(d + "/afiro.mps.gz")) return d;
  }
  return "";
}

// The Netlib files of the folder, sorted.
inline std::vector<std::string> netlibfiles(const std::string &netlib) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(netlib))
    if (e.path().string().ends_with(".mps.gz")) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every difference of the two models as a test failure.
inline void samemodel(TVKmodel *ha, TVKmodel *hb, bool names, bool fingerprint = true) {
  for (const std::string &d : modeldifferences(ha, hb, names, fingerprint)) ADD_FAILURE() << d;
}

inline int openfds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

inline size_t entries(const std::string &dir) {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) n++;
  return n;
}

// Every allocation of a write of the model to path fails in turn: the call
// reports it, holds no memory, leaves no file or pipe open and no partial
// output in the file's folder. The model must have been written once
// already, so that what it keeps for later writes exists.
inline void failingwrites(FailEnv &fe, TVKmodel *m, const std::string &path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  std::filesystem::remove(path);
  int live = fe.alloc.live, fds = openfds();
  size_t files = entries(folder);
  bool done = false;
  int failures = 0;
  for (int k = 0; !done && k < 100000; k++) {
    fe.alloc.remaining = k;
    int rc = TVKwrite(m, path.c_str());
    done = fe.alloc.remaining > 0;
    fe.alloc.remaining = -1;
    ASSERT_TRUE(rc == 0 || (!done && (rc == TVK_ERROR_OUT_OF_MEMORY || rc == TVK_ERROR_FILE_WRITE)))
        << "allocation " << k << ": " << rc;
    failures += rc != 0;
    EXPECT_EQ(fe.alloc.live, live) << "allocation " << k;
    EXPECT_EQ(openfds(), fds) << "allocation " << k;
    if (rc) {
      EXPECT_EQ(entries(folder), files) << "allocation " << k;
    }
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(done);
  EXPECT_GE(failures, 5);
}

using ReadFn = int (*)(tvk::Env *, const char *, tvk::Model **);

// Every allocation of a read of the file fails in turn, each in a fresh
// environment: the read reports the lack of memory (with the recorded
// text, when given), gives no model and holds nothing. The number of reads
// that failed.
inline int failingreads(const std::string &path, ReadFn readfn, const char *text) {
  bool done = false;
  int failures = 0;
  for (int k = 0; !done && k < 100000; k++) {
    FailEnv fe;
    TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
    EXPECT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKstartenv(h), 0);
    int live = fe.alloc.live;
    tvk::Model *model = nullptr;
    fe.alloc.remaining = k;
    int rc = readfn(fe.env, path.c_str(), &model);
    done = fe.alloc.remaining > 0;
    fe.alloc.remaining = -1;
    EXPECT_TRUE(rc == 0 || (!done && rc == TVK_ERROR_OUT_OF_MEMORY)) << "allocation " << k << ": " << rc;
    EXPECT_EQ(rc == 0, model != nullptr);
    if (rc && text) {
      EXPECT_STREQ(TVKgeterrormsg(h), text) << "allocation " << k;
    }
    failures += rc != 0;
    tvk::freemodelinternal(&model);
    EXPECT_EQ(fe.alloc.live, live) << "allocation " << k;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(done);
  return failures;
}

// A started environment that keeps its log lines, and a folder for the
// files of one test.
class ReaderTest : public ::testing::Test {
 protected:
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  std::vector<std::string> lines;
  std::string dir;

  static int capture(char *msg, void *data) {
    static_cast<ReaderTest *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env->logcb = capture;
    env->logcbdata = this;
    char tmpl[] = "/tmp/tvkioXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    TVKfreeenv(h);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The text as a file of the folder; its path.
  std::string file(const std::string &text, const std::string &name) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  // Log lines of models: their own environments log here too.
  void keeplog(TVKmodel *m) {
    tvk::Env *own = reinterpret_cast<tvk::Model *>(m)->env;
    own->logcb = capture;
    own->logcbdata = this;
  }
};

// A reader test that reads texts into a new model each time, with the
// model of the last read, and the reads that must fail.
class ModelReaderTest : public ReaderTest {
 protected:
  using ReadFn = int (*)(tvk::Env *, const char *, tvk::Model **);
  ModelReaderTest(ReadFn fn, const char *name) : readfn(fn), filename(name) {}
  ReadFn readfn;
  const char *filename;
  tvk::Model *m = nullptr;

  void TearDown() override {
    tvk::freemodelinternal(&m);
    ReaderTest::TearDown();
  }
  using ReaderTest::file;
  std::string file(const std::string &text) { return ReaderTest::file(text, filename); }
  // Reads the text into m; the previous model is freed.
  int read(const std::string &text) {
    tvk::freemodelinternal(&m);
    lines.clear();
    return readfn(env, file(text).c_str(), &m);
  }
  // The log of a read that must fail with a format error.
  std::string failure(const std::string &text) {
    EXPECT_EQ(read(text), TVK_ERROR_FILE_READ) << text;
    EXPECT_EQ(m, nullptr);
    return log();
  }
  TVKmodel *hm() const { return reinterpret_cast<TVKmodel *>(m); }
  const tvk::ProblemData *pd() const { return m->pdata; }
  double elem(const char *attr, int k) const {
    double v = -12345.0;
    EXPECT_EQ(TVKgetdblattrelement(hm(), attr, k, &v), 0) << attr << " " << k;
    return v;
  }
  char chr(const char *attr, int k) const {
    char c = '?';
    EXPECT_EQ(TVKgetcharattrelement(hm(), attr, k, &c), 0) << attr << " " << k;
    return c;
  }
  std::vector<std::string> varnames() const {
    std::vector<std::string> v;
    for (int j = 0; j < pd()->numvars; j++) v.push_back(pd()->varnames[j]);
    return v;
  }
};

}  // namespace tvktest
