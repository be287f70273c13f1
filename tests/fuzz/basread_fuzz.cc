// libFuzzer target of the basis-file reader: every input is read as a
// basis file into the fixed model of tests/fuzz/fuzzdata.h (which says what
// stops the run). A successful read sets a status of the basis file's
// codes for every column and row, which the model keeps when they make a
// basis (as many basic variables as rows; it drops others with a
// warning); a basis kept is written as a basis file and read back into a
// new fixed model, compared in the form the file keeps. Built and run by scripts/fuzz-data (target basread), not
// by the test suite.
#include <string>
#include <vector>

#include "fuzzdata.h"

namespace {

void statuses(TVKmodel *m, int rc, const std::string &input) {
  if (rc) return;
  std::vector<int> vb, cb;
  if (fuzzdata::pairedbasis(m, &vb, &cb) < 0) return;
  for (int v : vb)
    if (v != 0 && v != -1 && v != -2 && v != -3) fuzzfiles::fail("basread", "VBasis " + std::to_string(v) + " read", input);
  for (int v : cb)
    if (v != 0 && v != -1 && v != -2) fuzzfiles::fail("basread", "CBasis " + std::to_string(v) + " read", input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"basread", "bas",    "bas", true, fuzzdata::basisattributes,
                                       statuses,  fuzzdata::holdspairedbasis};
  fuzzdata::run(target, data, size);
  return 0;
}
