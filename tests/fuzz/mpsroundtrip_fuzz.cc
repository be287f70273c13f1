// libFuzzer target of the MPS round trip: every input the MPS reader takes
// as a model is written as MPS, read back and compared with the model read
// from the input, element by element (tests/io/samemodel.h). Names take
// part when the writer keeps them all; where it writes default names
// instead (a name with a blank, a name repeated, ...) the model read back
// is written and read once more and that second round trip must keep every
// name. A failed write, a failed reading of the written file or any
// difference prints what differs and stops the run. Built and run by
// scripts/fuzz-mpsread (target mpsroundtrip), not by the test suite.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../io/samemodel.h"
#include "env/env.h"
#include "io/mpsread.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "fuzzenv.h"
#include "torvek_c.h"

namespace {

// A folder of this process for the input and the written file, removed at
// exit.
const std::string &fuzzdir() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/tvk-mpsrtfuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  return d;
}

void removefiles() {
  for (const char *f : {"/in.mps", "/out.mps"}) std::remove((fuzzdir() + f).c_str());
  rmdir(fuzzdir().c_str());
}

[[noreturn]] void fail(const char *what, const std::string &detail, const std::string &written) {
  std::fprintf(stderr, "MPS round trip: %s\n%s\n", what, detail.c_str());
  if (FILE *f = std::fopen(written.c_str(), "rb")) {
    std::fprintf(stderr, "---- written file ----\n");
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) std::fwrite(buf, 1, n, stderr);
    std::fclose(f);
  }
  std::abort();
}

// Names that the writer writes as they are: present, without blanks,
// colons and other separators, and unique among the columns and among all
// kinds of rows together; objective names besides differ from row names.
bool plainnames(const tvk::Model *model) {
  const tvk::ProblemData *pd = model->pdata;
  auto plain = [](const char *s) { return s && s[0] && !std::strpbrk(s, " :\\\t\n\r\v\f"); };
  auto kind = [&](std::set<std::string> &seen, char *const *names, int n) {
    for (int i = 0; i < n; i++)
      if (!names || !plain(names[i]) || !seen.insert(names[i]).second) return false;
    return true;
  };
  std::set<std::string> cols, rows;
  if (!kind(cols, pd->varnames, pd->numvars) || !kind(rows, pd->constrnames, pd->numconstrs) ||
      !kind(rows, pd->qconstrnames, pd->numqconstrs) || !kind(rows, pd->bilinnames, pd->numbilinear))
    return false;
  for (int g = 0; g < pd->numgenconstrs; g++)
    if (!plain(pd->genconstrs[g]->name) || !rows.insert(pd->genconstrs[g]->name).second) return false;
  if (pd->numobj > 0 && !kind(rows, pd->objnames, pd->numobj)) return false;
  // Column names longer than a host may give are replaced too.
  for (int j = 0; j < pd->numvars; j++)
    if (std::strlen(pd->varnames[j]) > 255) return false;
  // Scenario names need not be unique, only writable.
  for (int s = 0; s < pd->numscen; s++)
    if (!pd->scennames || !plain(pd->scennames[s])) return false;
  return true;
}

// Writes model a, reads the file back and compares; names when asked.
// The model read back is returned.
TVKmodel *roundtrip(TVKmodel *a, const std::string &out, bool names) {
  TVKenv *h = fuzzenv();
  std::remove(out.c_str());
  if (int rc = TVKwrite(a, out.c_str()))
    fail("the write failed", std::to_string(rc) + " " + TVKgeterrormsg(TVKgetenv(a)), out);
  TVKmodel *b = nullptr;
  if (TVKreadmodel(h, out.c_str(), &b)) fail("the written file does not read", TVKgeterrormsg(h), out);
  std::vector<std::string> diffs = tvktest::modeldifferences(a, b, names);
  if (!diffs.empty()) {
    std::string all;
    for (const std::string &d : diffs) all += d + "\n";
    fail(names ? "the model read back differs" : "the model read back differs (names aside)", all, out);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzdir();
  std::atexit(removefiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = fuzzdir() + "/in.mps", out = fuzzdir() + "/out.mps";
  FILE *f = std::fopen(in.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  TVKenv *h = fuzzenv();
  auto *env = reinterpret_cast<tvk::Env *>(h);
  tvk::Model *model = nullptr;
  int rc = tvk::mpsreadmodel(env, in.c_str(), &model);
  if (rc != 0 && (rc < TVK_ERROR_OUT_OF_MEMORY || rc > TVK_ERROR_MODEL_MODIFICATION)) std::abort();
  if ((rc == 0) != (model != nullptr)) std::abort();
  if (rc) return 0;
  TVKmodel *a = reinterpret_cast<TVKmodel *>(model);
  bool names = plainnames(model);
  TVKmodel *b = roundtrip(a, out, names);
  if (!names) TVKfreemodel(roundtrip(b, out, true));
  TVKfreemodel(b);
  tvk::freemodelinternal(&model);
  return 0;
}
