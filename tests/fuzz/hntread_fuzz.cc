// libFuzzer target of the hint reader: every input is read as a hint file
// into the fixed model of tests/fuzz/fuzzdata.h (which says what stops the
// run); the hint values and priorities read are written as a hint file and
// read back. Built and run by scripts/fuzz-data (target hntread), not by
// the test suite.
#include "fuzzdata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"hntread", "hnt", "hnt", true};
  fuzzdata::run(target, data, size);
  return 0;
}
