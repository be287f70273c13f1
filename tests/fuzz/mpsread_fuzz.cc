// libFuzzer target of the MPS reader: every input is written to a file and
// read into a model. A crash, a sanitizer report, a model left behind by a
// failed reading or a code outside the library's error codes stops the run
// (the model calls refuse some of what a file may hold with their codes).
// Built and run by scripts/fuzz-mpsread, not by the test suite.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env/env.h"
#include "io/mpsread.h"
#include "model/model.h"
#include "fuzzenv.h"
#include "torvek_c.h"

namespace {

const std::string &fuzzpath() {
  static const std::string p = "/tmp/tvk-mpsfuzz-" + std::to_string(getpid()) + ".mps";
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(fuzzpath().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  auto *env = reinterpret_cast<tvk::Env *>(fuzzenv());
  tvk::Model *model = nullptr;
  int rc = tvk::mpsreadmodel(env, fuzzpath().c_str(), &model);
  if (rc != 0 && (rc < TVK_ERROR_OUT_OF_MEMORY || rc > TVK_ERROR_MODEL_MODIFICATION)) std::abort();
  if ((rc == 0) != (model != nullptr)) std::abort();
  tvk::freemodelinternal(&model);
  return 0;
}
