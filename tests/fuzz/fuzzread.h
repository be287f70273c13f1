// The reader fuzz targets' one step: the input written to a file of the
// process and read into a model. A crash, a sanitizer report, a model left
// behind by a failed reading or a code outside the library's error codes
// stops the run (the model calls refuse some of what a file may hold with
// their codes).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env/env.h"
#include "model/model.h"
#include "fuzzenv.h"
#include "torvek_c.h"

using FuzzReadFn = int (*)(tvk::Env *, const char *, tvk::Model **);

inline int fuzzread(const uint8_t *data, size_t size, const char *ext, FuzzReadFn readfn) {
  static const std::string path = "/tmp/tvk-fuzz-" + std::to_string(getpid()) + "." + ext;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  auto *env = reinterpret_cast<tvk::Env *>(fuzzenv());
  tvk::Model *model = nullptr;
  int rc = readfn(env, path.c_str(), &model);
  if (rc != 0 && (rc < TVK_ERROR_OUT_OF_MEMORY || rc > TVK_ERROR_MODEL_MODIFICATION)) std::abort();
  if ((rc == 0) != (model != nullptr)) std::abort();
  tvk::freemodelinternal(&model);
  return 0;
}
