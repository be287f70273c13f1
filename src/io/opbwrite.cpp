// The OPB writer: pure binary linear models as pseudo-Boolean files.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "io/io.h"
#include "io/opb.h"
#include "io/writeutil.h"
#include "lp/scale.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"

namespace tvk {

void opbnumtext(char *buf, double value) {
  // No model value is infinite; a value that is not finite is written as
  // the C library spells it and never reaches an integer conversion.
  if (!std::isfinite(value)) {
    std::snprintf(buf, 101, "%g", value);
    return;
  }
  char t[96];
  std::snprintf(t, sizeof t, "%g", value);
  double d = std::fabs(std::strtod(t, nullptr) - value);
  if (!(d < 1e-10) && !(d / (1.0 + std::fabs(value)) < 1e-15)) {
    double a = std::fabs(value);
    if (a < 0.001) {
      std::snprintf(t, sizeof t, "%.16e", value);
      // The zeros at the end of the mantissa.
      char *e = std::strchr(t, 'e');
      char *z = e;
      while (z && z > t && z[-1] == '0') z--;
      if (e) std::memmove(z, e, std::strlen(e) + 1);
    } else {
      // Digits before the point; 10a may overflow to infinity, which is
      // compared as a double and never converted.
      double digits = std::trunc(std::log10(10.0 * a));
      int prec = digits >= 16 ? 0 : 16 - static_cast<int>(digits);
      int len = std::snprintf(t, sizeof t, "%.*f", prec, value);
      if (len < 0 || len >= static_cast<int>(sizeof t)) {
        // The fixed-point digits of a very large value do not fit: the
        // shortest exact form instead of a text cut short.
        std::snprintf(t, sizeof t, "%.17g", value);
      } else if (std::strchr(t, '.')) {
        // Zeros after the point only: those of an integer are its digits.
        size_t n = std::strlen(t);
        while (n > 0 && t[n - 1] == '0') t[--n] = '\0';
        if (n > 1 && t[n - 1] == '.') t[--n] = '\0';
      }
    }
  }
  double v = std::strtod(t, nullptr);
  if (v == 1.0) {
    std::snprintf(buf, 101, "1");
  } else if (v == -1.0) {
    std::snprintf(buf, 101, "-1");
  } else if (std::fabs(value) < 2147483647.0 &&
             value == static_cast<double>(static_cast<float>(static_cast<int32_t>(value)))) {
    std::snprintf(buf, 101, "%d", static_cast<int32_t>(value));
  } else {
    std::snprintf(buf, 101, "%s", t);
  }
}

namespace {

constexpr size_t OUTBUF = 1 << 15;
constexpr double RHS_LIMIT = 1e100;

struct Writer {
  Model *model;
  Env *env;
  ProblemData *pd;
  GFile *file = nullptr;
  char *buf = nullptr;
  size_t n = 0;
  bool failed = false;
  int count = 0;  // characters of the current statement
  char **saved = nullptr;
  bool defaults = false;
  bool constant = false;  // the objective holds the term over "Constant"
  int rescale = -1;
  char num[128];
  char name[32];

  void flush() {
    if (n && gfileprintf(file, "%.*s", static_cast<int>(n), buf) < 0) failed = true;
    n = 0;
  }
  void put(const char *s) {
    for (size_t len = std::strlen(s); len > 0;) {
      if (n == OUTBUF) flush();
      size_t k = OUTBUF - n < len ? OUTBUF - n : len;
      std::memcpy(buf + n, s, k);
      n += k;
      s += k;
      len -= k;
    }
  }
  // A piece under the line rule; counted unless told not to.
  void piece(const char *s, bool counted = true) {
    int len = static_cast<int>(std::strlen(s));
    if (counted && count > 2 && count + len > 75) {
      put("\n  ");
      count = 2;
    }
    put(s);
    if (counted) count += len;
  }
};

bool nonlinear(const ProblemData *pd) {
  return pd->numsos > 0 || pd->numqconstrs > 0 || pd->numcones > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0 ||
         pd->numgenconstrs > 0 || pd->pwlnnonconvex > 0;
}

bool allbinary(const ProblemData *pd) {
  if (pd->numvars > 0 && !pd->vtype) return false;
  for (int j = 0; j < pd->numvars; j++)
    if (pd->vtype[j] != 'B') return false;
  return true;
}

// "x" and one or more digits.
bool xname(const char *s) {
  if (!s || s[0] != 'x' || !s[1]) return false;
  for (const char *c = s + 1; *c; c++)
    if (*c < '0' || *c > '9') return false;
  return true;
}

const char *colname(Writer &w, int j) {
  if (!w.defaults) return w.pd->varnames[j];
  std::snprintf(w.name, sizeof w.name, "x%d", j + 1);
  return w.name;
}

bool integral(double v) { return v == std::floor(v); }

// A term " sign number name"; the first term of a statement goes without
// "+". In rows a zero takes "-", in the objective "+".
void term(Writer &w, bool first, double v, const char *name, bool always, bool counted = true, bool zerominus = false) {
  char text[400];
  opbnumtext(w.num, std::fabs(v));
  bool minus = v < 0 || (zerominus && v == 0);
  const char *sign = minus ? "-" : "+";
  if (first && !always && !minus)
    std::snprintf(text, sizeof text, " %s %s", w.num, name);
  else
    std::snprintf(text, sizeof text, " %s %s %s", sign, w.num, name);
  w.piece(text, counted);
}

int refuse(Writer &w, const char *text) {
  setmodelerror(w.model, TVK_ERROR_FILE_WRITE, 1, "%s", text);
  logprintf(w.env, "%s\n", text);
  return TVK_ERROR_FILE_WRITE;
}

int prepare(Writer &w) {
  ProblemData *pd = w.pd;
  if (nonlinear(pd)) return refuse(w, "Unable to write nonlinear data in OPB format");
  if (!allbinary(pd)) return refuse(w, "Unable to write non-binary variables in OPB format");
  if (pd->colscale || pd->rowscale || pd->scaled == 1) {
    int mode = pd->colscale || pd->rowscale ? 1 : 0;
    int rc = unscalemodel(w.model, 1);
    if (rc) return rc;
    w.rescale = mode;
  }
  int rc = checknames(w.model, 1, 0, 0, 0, 0);
  if (rc) return rc;
  bool xs = pd->varnames != nullptr;
  for (int j = 0; xs && j < pd->numvars; j++) xs = xname(pd->varnames[j]);
  w.defaults = !xs;
  if (w.defaults && w.saved) logprintf(w.env, "Warning: default variable names used to write opb file\n");
  if (!pd->rowmatrix && (rc = buildrowmatrix(w.model))) return rc;
  w.buf = envalloc<char>(w.env, OUTBUF);
  return w.buf ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Every column stands in the objective, in index order, so that reading
// the file back creates the columns in their order.
void objective(Writer &w) {
  const ProblemData *pd = w.pd;
  w.put("min: ");
  w.count = 0;
  bool warned = false;
  for (int j = 0; j < pd->numvars; j++) {
    double c = pd->obj ? pd->obj[j] : 0.0;
    if (!integral(c) && !warned) {
      logprintf(w.env, "Warning: printing non-integral value in objective in opb format\n");
      warned = true;
    }
    term(w, j == 0, c, colname(w, j), false);
  }
  double k = pd->objcon;
  w.constant = std::fabs(k) > 1e-10;
  if (w.constant) term(w, false, k, "Constant", true, false);
  w.put(" ;\n");
}

// The row "name >= 1" (one) or "-name >= 0", written as the rows are.
void fixingrow(Writer &w, const char *name, bool one) {
  w.count = 0;
  term(w, true, one ? 1.0 : -1.0, name, false, true, true);
  w.piece(one ? " >= 1 ;" : " >= 0 ;");
  w.put("\n");
}

// Every variable of the format is a free binary, so a column that its
// bounds hold at 1 (or at 0) would read back free and the file would hold
// another model: a row keeps it there, with its terms in the objective
// and the rows as written. The objective constant's variable is held at 1
// the same way.
void fixingrows(Writer &w) {
  const ProblemData *pd = w.pd;
  for (int j = 0; j < pd->numvars; j++) {
    if (pd->lb[j] > 0.0) fixingrow(w, colname(w, j), true);
    if (pd->ub[j] < 1.0) fixingrow(w, colname(w, j), false);
  }
  if (w.constant) fixingrow(w, "Constant", true);
}

void rows(Writer &w) {
  const ProblemData *pd = w.pd;
  const RowMatrix *rm = pd->rowmatrix;
  bool warnval = false, warnrhs = false;
  for (int i = 0; i < pd->numconstrs; i++) {
    char s = pd->sense[i];
    // Stored '>' rows are negated: as the user gave them; '<' rows times -1.
    double f = s == '=' ? 1.0 : s == '>' ? (pd->gtmarker != 0 ? -1.0 : 1.0) : -1.0;
    w.count = 0;
    for (int64_t k = rm ? rm->rowbeg[i] : 0; rm && k < rm->rowend[i]; k++) {
      double v = f * rm->rowval[k];
      if (!integral(v) && !warnval) {
        logprintf(w.env, "Warning: printing non-integral value in constraint in opb format\n");
        warnval = true;
      }
      term(w, k == rm->rowbeg[i], v, colname(w, rm->rowind[k]), false, true, true);
    }
    // The reader takes right-hand sides beyond 1e100 as infinite, and
    // clamps them there; so does the file.
    double rhs = std::fmax(-RHS_LIMIT, std::fmin(RHS_LIMIT, f * pd->rhs[i]));
    if (!integral(rhs) && !warnrhs) {
      logprintf(w.env, "Warning: printing non-integral right hand side in constraint in opb format\n");
      warnrhs = true;
    }
    opbnumtext(w.num, rhs);
    char tail[160];
    std::snprintf(tail, sizeof tail, " %s %s ;", s == '=' ? "=" : ">=", w.num);
    w.piece(tail);
    w.put("\n");
  }
}

int writeopen(Writer &w, const char *path, int *opened) {
  int rc = prepare(w);
  if (rc) return rc;
  w.file = openwriteroutput(w.model, path, opened);
  if (!w.file) return TVK_ERROR_FILE_WRITE;
  objective(w);
  rows(w);
  fixingrows(w);
  w.flush();
  int closerc = gfileclose(w.env, w.file);
  w.file = nullptr;
  return closerc != 0 || w.failed ? TVK_ERROR_FILE_WRITE : 0;
}

}  // namespace

int writeopb(Model *model, const char *path, int *opened) {
  if (!model || !path) return TVK_ERROR_NULL_ARGUMENT;
  if (!model->pdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return inclocale(model->env, [&] {
    Writer w{};
    w.model = model;
    w.env = model->env;
    w.pd = model->pdata;
    w.saved = w.pd->varnames;
    int rc = writeopen(w, path, opened);
    w.pd->varnames = w.saved;
    envfree(w.env, w.buf);
    if (w.rescale >= 0) {
      int src = scalemodel(model, w.rescale);
      if (!rc) rc = src;
    }
    return rc;
  });
}

}  // namespace tvk
