// libFuzzer target of the norm-file reader: every input is read as a norm
// file into the fixed model of tests/fuzz/fuzzdata.h (which says what stops
// the run). A successful read installs a basis: one basic variable (a
// status of 0 or more) per row, a status of -6 to -1 or a basis position
// for every variable. Built and run by scripts/fuzz-data (target nrmread),
// not by the test suite.
#include <string>
#include <vector>

#include "fuzzdata.h"

namespace {

void basis(TVKmodel *m, int rc, const std::string &input) {
  if (rc) return;
  std::vector<int> vb, cb;
  if (fuzzdata::pairedbasis(m, &vb, &cb) < 0) fuzzfiles::fail("nrmread", "norms were read but VBasis or CBasis is unset", input);
  int rows = static_cast<int>(cb.size()), basic = 0;
  for (const std::vector<int> *part : {&vb, &cb})
    for (int v : *part) {
      if (v < -6 || v >= rows) fuzzfiles::fail("nrmread", "status " + std::to_string(v) + " read", input);
      basic += v >= 0;
    }
  if (basic != rows)
    fuzzfiles::fail("nrmread", std::to_string(basic) + " basic variables read for " + std::to_string(rows) + " rows", input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"nrmread", "nrm", nullptr, true, fuzzdata::attributes, basis};
  fuzzdata::run(target, data, size);
  return 0;
}
