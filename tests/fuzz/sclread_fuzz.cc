// libFuzzer target of the scaling-file reader: every input is read as a
// scaling file into the fixed model of tests/fuzz/fuzzdata.h (which says
// what stops the run). A successful read prescribes one factor per column
// and row and one for the objective; those factors, written here as a
// scaling file with the model's names in the model's order, must read back
// into a new fixed model as the same scaling. (The library's own writer
// writes the scaling in use, which a read does not change.) Built and run
// by scripts/fuzz-data (target sclread), not by the test suite.
#include <cstdio>
#include <string>

#include "fuzzdata.h"

namespace {

void rewrite(TVKmodel *a, int rc, const std::string &input) {
  if (rc) return;
  const tvk::ProblemData *pd = fuzzdata::pdata(a);
  int n = pd->numvars, m = pd->numconstrs;
  if (!pd->savedscale || pd->savedscalelen != n + m || !pd->savedscalemark)
    fuzzfiles::fail("sclread", "a scaling was read but none is prescribed", input);
  std::string out = fuzzfiles::path("own", "scl");
  FILE *f = std::fopen(out.c_str(), "w");
  if (!f) std::abort();
  std::fprintf(f, "OBJECTIVE SCALING\n  %.17g\nROW SCALING\n", pd->savedobjscale);
  for (int i = 0; i < m; i++) std::fprintf(f, " %s %.17g\n", pd->constrnames[i], pd->savedscale[n + i]);
  std::fprintf(f, "COLUMN SCALING\n");
  for (int j = 0; j < n; j++) std::fprintf(f, " %s %.17g\n", pd->varnames[j], pd->savedscale[j]);
  std::fprintf(f, "ENDATA\n");
  std::fclose(f);
  TVKmodel *b = fuzzdata::fixedmodel();
  int brc = TVKread(b, out.c_str());
  if (brc) fuzzfiles::fail("sclread", "the factors read do not read back: " + std::to_string(brc), out);
  fuzzdata::Snapshot sa = fuzzdata::attributes(a), sb = fuzzdata::attributes(b);
  if (sa != sb) fuzzfiles::fail("sclread", "the factors read back differ:\n" + fuzzdata::differences(sa, sb), out);
  TVKfreemodel(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"sclread", "scl", nullptr, true, fuzzdata::attributes, rewrite};
  fuzzdata::run(target, data, size);
  return 0;
}
