// The reader fuzz targets' one step: the input written to a file of the
// format's extension (tests/fuzz/fuzzfiles.h) and read into a new model
// through the read entry, so that the choice of the reader by the file's
// name is taken too. A crash, a sanitizer report, a model left behind by a
// failed reading or a code outside the library's error codes stops the run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzenv.h"
#include "fuzzfiles.h"
#include "torvek_c.h"

inline int fuzzread(const uint8_t *data, size_t size, const char *ext) {
  std::string name = fuzzfiles::put("in", ext, data, size);
  TVKmodel *model = nullptr;
  int rc = TVKreadmodel(fuzzenv(), name.c_str(), &model);
  if (!fuzzfiles::librarycode(rc)) fuzzfiles::fail(ext, "the read returned " + std::to_string(rc));
  if ((rc == 0) != (model != nullptr)) fuzzfiles::fail(ext, "the read returned " + std::to_string(rc) + " with a model");
  TVKfreemodel(model);
  return 0;
}
