// libFuzzer target of the branching-priority reader: every input is read as
// a priority file into the fixed model of tests/fuzz/fuzzdata.h (which says
// what stops the run); the priorities read are written as a priority file
// and read back. Built and run by scripts/fuzz-data (target ordread), not
// by the test suite.
#include "fuzzdata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"ordread", "ord", "ord", true};
  fuzzdata::run(target, data, size);
  return 0;
}
