// libFuzzer target of the attribute-file reader: every input is read as an
// attribute file into the fixed model of tests/fuzz/fuzzdata.h (which says
// what stops the run). Sections are applied one by one as they are read,
// so a failed read may leave the sections before the failure applied;
// after a successful read everything read is written as an attribute file
// and read back into a new fixed model, the basis compared in the form the
// basis section keeps (tests/fuzz/fuzzdata.h); a basis whose basic columns
// cannot all be paired with nonbasic rows is not written back. Built and
// run by scripts/fuzz-data (target attrread), not by the test suite.
#include "fuzzdata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fuzzdata::Target target{"attrread", "attr",  "attr", false, fuzzdata::basisattributes,
                                       nullptr,    fuzzdata::basisleftoutorpaired};
  fuzzdata::run(target, data, size);
  return 0;
}
