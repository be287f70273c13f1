// Solution files written while a solve runs.
#include "io/solfile.h"

#include "env/errors.h"
#include "io/io.h"
#include "io/sol.h"
#include "model/model.h"
#include "runtime/gfile.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Writes one solution to a path by packing the vector and its objective into a struct, passed
// through writesafely to a callback that opens the file, writes the body and closes it.
struct SolValues {
  const double *x;
  double objval;
};

int writesolvalues(Model *model, const char *path, void *arg) {
  const auto *s = static_cast<const SolValues *>(arg);
  GFile *f = gfileopen(nullptr, model, path);
  if (!f) return TVK_ERROR_FILE_WRITE;
  int rc = writesolfile(model, s->x, f, s->objval);
  int crc = gfileclose(model->env, f);
  // An error of the body wins; a failed close is reported only after a good write.
  return !rc && crc ? TVK_ERROR_FILE_WRITE : rc;
}

}  // namespace

int writesolfileat(Model *model, const char *path, const double *x, double objval) {
  SolValues s{x, objval};
  return writesafely(model, path, writesolvalues, &s);
}

}  // namespace tvk
