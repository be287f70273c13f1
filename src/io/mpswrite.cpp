// The MPS writer: preparation (names, scaling, working copies), the
// sections from NAME to QCMATRIX, BILINEAR and INDICATORS, and the ending
// that leaves the model as it was.
#include "io/mpswrite.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "io/io.h"
#include "io/mpswriter.h"
#include "io/writeutil.h"
#include "mip/lazy.h"
#include "model/gcget.h"
#include "lp/scale.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "nonlinear/nlnames.h"
#include "runtime/arrayset.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "solve/objnparams.h"
#include "torvek_c.h"

namespace tvk {

namespace {

const int32_t lazyval[] = {1, 2, 3, -1};
const char *const lazyname[] = {"LAZYCONS", "LAZYCONS 2", "LAZYCONS 3", "USERCUTS"};

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

char senseletter(char s) {
  switch (s) {
    case '=':
    case 'E':
      return 'E';
    case '>':
    case 'G':
      return 'G';
    default:
      return 'L';
  }
}

// '>' rows are held negated; the file shows them as the user wrote them.
bool negated(const ProblemData *pd, int row) { return pd->gtmarker != 0 && pd->sense[row] == '>'; }

const char *num(MpsWriter &w, double v) {
  dbltostr(w.num, v);
  return w.num;
}

// ---------------------------------------------------------------------------
// Preparation.

// Kinds of rows in the file, each with the prefix of its default names.
enum RowKind : int { RK_LINEAR, RK_QUAD, RK_BILIN, RK_INDICATOR, RK_COUNT };
const char *const defaultprefix[RK_COUNT] = {"c", "qc", "bilin", "gen"};

// Whether the name reads as a default name of the prefix: the prefix and
// digits.
bool isdefaultname(const char *name, const char *prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0 || !name[n]) return false;
  for (const char *c = name + n; *c; c++)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// The stored names of a kind of rows (null entries: default names).
int rowkindcount(const ProblemData *pd, int k) {
  const int counts[RK_COUNT] = {pd->numconstrs, pd->numqconstrs, pd->numbilinear, pd->numgenconstrs};
  return counts[k];
}
const char *rowkindname(const MpsWriter &w, int k, int i) {
  const ProblemData *pd = w.pd;
  switch (k) {
    case RK_LINEAR:
      return pd->constrnames ? pd->constrnames[i] : nullptr;
    case RK_QUAD:
      return pd->qconstrnames ? pd->qconstrnames[i] : nullptr;
    case RK_BILIN:
      return pd->bilinnames ? pd->bilinnames[i] : nullptr;
    default:
      return w.ind.types[i] == MPS_GCTYPE_INDICATOR ? pd->genconstrs[i]->name : nullptr;
  }
}

bool hasdefaults(const MpsWriter &w, int k) {
  int n = rowkindcount(w.pd, k);
  if (k == RK_INDICATOR && w.ind.count == 0) return false;
  for (int i = 0; i < n; i++)
    if (!rowkindname(w, k, i) && (k != RK_INDICATOR || w.ind.types[i] == MPS_GCTYPE_INDICATOR)) return true;
  return false;
}

bool clasheswith(const MpsWriter &w, int k, const char *prefix) {
  int n = rowkindcount(w.pd, k);
  for (int i = 0; i < n; i++) {
    const char *name = rowkindname(w, k, i);
    if (name && isdefaultname(name, prefix)) return true;
  }
  return false;
}

int dropkind(MpsWriter &w, int k) {
  ProblemData *pd = w.pd;
  if (k == RK_LINEAR) pd->constrnames = nullptr;
  if (k == RK_QUAD) pd->qconstrnames = nullptr;
  if (k == RK_BILIN) pd->bilinnames = nullptr;
  if (k != RK_INDICATOR) return 0;
  int rc = cleargenconstrnames(w.model);
  if (!rc && pd->numnlconstrs > 0) rc = clearnlconstrnames(w.model);
  return rc;
}

// Rows of a kind without names take default names, which a name kept by
// another kind may equal (a linear row c1 written by default and an
// indicator named c1): the file would hold two rows of one name. Such a
// kind is written with default names too; the prefixes keep defaults of
// different kinds apart.
int separatedefaults(MpsWriter &w) {
  if (w.ind.count == 0 && w.pd->numqconstrs == 0 && w.pd->numbilinear == 0) return 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int d = 0; d < RK_COUNT; d++) {
      if (!hasdefaults(w, d)) continue;
      for (int k = 0; k < RK_COUNT; k++) {
        if (k == d || !clasheswith(w, k, defaultprefix[d])) continue;
        int rc = dropkind(w, k);
        if (rc) return rc;
        changed = true;
      }
    }
  }
  return 0;
}

int checkallnames(MpsWriter &w) {
  ProblemData *pd = w.pd;
  // The check hides general- and nonlinear-constraint names together.
  w.saved.hidgeneral = w.saved.hidnl = pd->numgenconstrs > 0;
  int rc = checknames(w.model, 1, 1, 1, 1, 1);
  if (rc) return rc;
  if (w.saved.vars && !pd->varnames) logprintf(w.env, "Warning: default variable names used to write mps file\n");
  if (w.saved.constrs && !pd->constrnames)
    logprintf(w.env, "Warning: default constraint names used to write mps file\n");
  if (pd->numqconstrs > 0 && w.saved.qconstrs && !pd->qconstrnames)
    logprintf(w.env, "Warning: default Q constraint names used to write mps file\n");
  if (pd->numbilinear > 0 && w.saved.bilin && !pd->bilinnames)
    logprintf(w.env, "Warning: default bilinear constraint names used to write mps file\n");
  return 0;
}

// A name holding white space other than blanks (tab, line end, vertical
// tab, form feed) would be split or cut short when the file is read back:
// its kind is written with default names, as one holding a blank is.
bool whitespaced(const char *name) { return name && std::strpbrk(name, "\t\n\r\v\f"); }

bool anywhitespaced(char *const *names, int n) {
  for (int i = 0; names && i < n; i++)
    if (whitespaced(names[i])) return true;
  return false;
}

// The first name longer than a host may give, or -1.
int firstoverlong(char *const *names, int n) {
  for (int i = 0; names && i < n; i++)
    if (names[i] && std::strlen(names[i]) > static_cast<size_t>(VARNAME_MAX)) return i;
  return -1;
}

int dropwhitespacednames(MpsWriter &w) {
  ProblemData *pd = w.pd;
  // Column names are written through a buffer of the longest name a host
  // may give; a longer one, which only a file can bring, would be cut and
  // could meet another column's name.
  if (int j = firstoverlong(pd->varnames, pd->numvars); j >= 0) {
    logprintf(w.env, "Warning: variable %d has a name longer than %d characters\n", j, VARNAME_MAX);
    logprintf(w.env, "Warning: default variable names used to write mps file\n");
    pd->varnames = nullptr;
  }
  if (anywhitespaced(pd->varnames, pd->numvars)) pd->varnames = nullptr;
  if (anywhitespaced(pd->constrnames, pd->numconstrs)) pd->constrnames = nullptr;
  if (anywhitespaced(pd->qconstrnames, pd->numqconstrs)) pd->qconstrnames = nullptr;
  if (anywhitespaced(pd->bilinnames, pd->numbilinear)) pd->bilinnames = nullptr;
  bool general = false;
  for (int g = 0; !general && g < pd->numgenconstrs; g++) general = whitespaced(pd->genconstrs[g]->name);
  if (!general) return 0;
  int rc = cleargenconstrnames(w.model);
  if (!rc && pd->numnlconstrs > 0) rc = clearnlconstrnames(w.model);
  return rc;
}

// Row, quadratic and bilinear names are copied whole: the buffer fits the
// longest stored one and every default name.
int allocrowbuffer(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  size_t m = longestname(pd->constrnames, pd->numconstrs);
  m = std::max(m, longestname(pd->qconstrnames, pd->numqconstrs));
  m = std::max(m, longestname(pd->bilinnames, pd->numbilinear));
  w.row = envalloc<char>(w.env, std::max<size_t>(m + 1, 64));
  return w.row ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// One constraint's linear part for the column-wise copy.
struct Part {
  int owner;
  int len;
  const int *ind;
  const double *val;
};

// Column-wise copy of count constraint parts by a counting sweep, prefix
// sums and a scatter in constraint order; get(i, &part) returns 0 or an
// error code.
template <class Get>
int transposeparts(Env *env, int n, int count, Get get, MpsColumnTerms *out) {
  int64_t *beg = envzalloc<int64_t>(env, static_cast<size_t>(n) + 1);
  int64_t *next = envalloc<int64_t>(env, static_cast<size_t>(n) + 1);
  out->beg = beg;
  int rc = beg && next ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; !rc && i < count; i++) {
    Part p{};
    if ((rc = get(i, &p))) break;
    for (int k = 0; k < p.len; k++) beg[p.ind[k] + 1]++;
  }
  for (int j = 0; !rc && j < n; j++) beg[j + 1] += beg[j];
  if (!rc) {
    size_t total = beg[n] > 0 ? static_cast<size_t>(beg[n]) : 1;
    out->owner = envalloc<int>(env, total);
    out->val = envalloc<double>(env, total);
    if (!out->owner || !out->val) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!rc) std::memcpy(next, beg, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
  for (int i = 0; !rc && i < count; i++) {
    Part p{};
    if ((rc = get(i, &p))) break;
    for (int k = 0; k < p.len; k++) {
      int64_t at = next[p.ind[k]]++;
      out->owner[at] = p.owner;
      out->val[at] = p.val[k];
    }
  }
  envfree(env, next);
  return rc;
}

void freeterms(Env *env, MpsColumnTerms *t) {
  envfreep(env, &t->beg);
  envfreep(env, &t->owner);
  envfreep(env, &t->val);
}

// Linear terms of quadratic constraints, then of bilinear constraints.
int buildquadlin(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  int nq = pd->numqconstrs, nb = pd->numbilinear;
  if (nq + nb == 0) return 0;
  auto get = [pd, nq](int i, Part *p) {
    if (i < nq) {
      int b = pd->qclbeg[i];
      *p = {i, pd->qclbeg[i + 1] - b, pd->qclind + b, pd->qclval + b};
    } else {
      int b = pd->bilinbeg[i - nq];
      *p = {i, pd->bilinbeg[i - nq + 1] - b, pd->bilinind + b, pd->bilinval + b};
    }
    return 0;
  };
  return transposeparts(w.env, pd->numvars, nq + nb, get, &w.quadlin);
}

int allocindicators(Env *env, MpsIndicators &d, int g) {
  size_t n = static_cast<size_t>(g);
  d.binvar = envzalloc<int>(env, n);
  d.binval = envzalloc<int>(env, n);
  d.sense = envzalloc<char>(env, n);
  d.rhs = envzalloc<double>(env, n);
  return d.binvar && d.binval && d.sense && d.rhs ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// The indicators' linear parts, fetched into one block (offsets per
// general constraint) and then copied column-wise.
int fetchindicatorterms(MpsWriter &w, int g) {
  MpsIndicators &d = w.ind;
  Env *env = w.env;
  int *len = envzalloc<int>(env, static_cast<size_t>(g));
  int64_t *off = envzalloc<int64_t>(env, static_cast<size_t>(g) + 1);
  int rc = len && off ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; !rc && i < g; i++) {
    if (d.types[i] == MPS_GCTYPE_INDICATOR)
      rc = TVKgetgenconstrIndicator(handle(w.model), i, &d.binvar[i], &d.binval[i], &len[i], nullptr, nullptr,
                                    &d.sense[i], &d.rhs[i]);
    off[i + 1] = off[i] + (rc ? 0 : len[i]);
  }
  size_t total = !rc && off[g] > 0 ? static_cast<size_t>(off[g]) : 1;
  int *ind = rc ? nullptr : envalloc<int>(env, total);
  double *val = rc ? nullptr : envalloc<double>(env, total);
  if (!rc && (!ind || !val)) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; !rc && i < g; i++) {
    if (d.types[i] != MPS_GCTYPE_INDICATOR) continue;
    int bv, bval, nz;
    char s;
    double r;
    rc = TVKgetgenconstrIndicator(handle(w.model), i, &bv, &bval, &nz, ind + off[i], val + off[i], &s, &r);
  }
  if (!rc) {
    int m = w.pd->numconstrs;
    auto get = [&](int i, Part *p) {
      *p = {m + i, d.types[i] == MPS_GCTYPE_INDICATOR ? len[i] : 0, ind + off[i], val + off[i]};
      return 0;
    };
    rc = transposeparts(env, w.pd->numvars, g, get, &d.terms);
  }
  envfree(env, len);
  envfree(env, off);
  envfree(env, ind);
  envfree(env, val);
  return rc;
}

int buildindicators(MpsWriter &w) {
  int g = w.pd->numgenconstrs;
  if (g <= 0) return 0;
  MpsIndicators &d = w.ind;
  d.types = envalloc<int32_t>(w.env, static_cast<size_t>(g));
  if (!d.types) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = getgenconstrtypes(w.model, 0, -1, nullptr, d.types);
  if (rc) return rc;
  for (int i = 0; i < g; i++)
    if (d.types[i] == MPS_GCTYPE_INDICATOR) d.count++;
  if (d.count == 0) return 0;
  if ((rc = allocindicators(w.env, d, g))) return rc;
  return fetchindicatorterms(w, g);
}

void freeindicators(Env *env, MpsIndicators &d) {
  envfreep(env, &d.types);
  envfreep(env, &d.binvar);
  envfreep(env, &d.binval);
  envfreep(env, &d.sense);
  envfreep(env, &d.rhs);
  freeterms(env, &d.terms);
}

int buildobjectives(MpsWriter &w) {
  ProblemData *pd = w.pd;
  int k = pd->numobj;
  if (k <= 0) return 0;
  MpsObjectives &o = w.obj;
  Env *env = w.env;
  size_t n = static_cast<size_t>(k);
  o.priority = envalloc<int32_t>(env, n);
  o.weight = envalloc<double>(env, n);
  o.abstol = envalloc<double>(env, n);
  o.reltol = envalloc<double>(env, n);
  o.con = envalloc<double>(env, n);
  if (!o.priority || !o.weight || !o.abstol || !o.reltol || !o.con) return TVK_ERROR_OUT_OF_MEMORY;
  o.count = k;
  for (int i = 0; i < k; i++) {
    ObjNParams p{};
    int rc = getobjnparams(w.model, i, &p);
    if (rc) return rc;
    o.priority[i] = p.priority;
    o.weight[i] = p.weight;
    o.abstol[i] = p.abstol;
    o.reltol[i] = p.reltol;
    o.con[i] = p.con;
  }
  auto get = [&](int i, Part *p) {
    int cnt = 0;
    int *ind = nullptr;
    double *val = nullptr;
    int rc = pd->objn ? arraysetgetrow(env, pd->objn, i, &cnt, &ind, &val) : 0;
    *p = {i, rc ? 0 : cnt, ind, val};
    return rc;
  };
  return transposeparts(env, pd->numvars, k, get, &o.terms);
}

void freeobjectives(Env *env, MpsObjectives &o) {
  envfreep(env, &o.priority);
  envfreep(env, &o.weight);
  envfreep(env, &o.abstol);
  envfreep(env, &o.reltol);
  envfreep(env, &o.con);
  envfreep(env, &o.rowname);
  envfreep(env, &o.fallback);
  freeterms(env, &o.terms);
}

// Whether a constraint row of the file carries the name.
int rownameused(MpsWriter &w, const char *name, bool *used) {
  const ProblemData *pd = w.pd;
  *used = false;
  int rc = 0;
  for (int i = 0; !rc && !*used && i < pd->numconstrs; i++)
    if (!(rc = getconstrname(w.model, i, w.row))) *used = std::strcmp(w.row, name) == 0;
  for (int q = 0; !rc && !*used && q < pd->numqconstrs; q++)
    if (!(rc = getqconstrname(w.model, q, w.row))) *used = std::strcmp(w.row, name) == 0;
  for (int b = 0; !rc && !*used && b < pd->numbilinear; b++)
    if (!(rc = getbilinconstrname(w.model, b, w.row))) *used = std::strcmp(w.row, name) == 0;
  for (int g = 0; !rc && !*used && w.ind.count > 0 && g < pd->numgenconstrs; g++)
    if (w.ind.types[g] == MPS_GCTYPE_INDICATOR && !(rc = formatgenconstrname(w.model, g, w.gname)))
      *used = std::strcmp(w.gname, name) == 0;
  return rc;
}

// The single objective's row is OBJ. A constraint of that name would be
// read back as the objective (the first row of a name wins), so the
// objective then takes the first of OBJ_1, OBJ_2, ... that no row has.
int chooseobjname(MpsWriter &w) {
  std::snprintf(w.objname, sizeof w.objname, "OBJ");
  if (w.nonames) return 0;  // default names never read OBJ
  for (int k = 1;; k++) {
    bool used = false;
    int rc = rownameused(w, w.objname, &used);
    if (rc || !used) return rc;
    std::snprintf(w.objname, sizeof w.objname, "OBJ_%d", k);
  }
}

bool objnametaken(MpsWriter &w, int self, const char *name, int *rc) {
  for (int k = 0; k < w.obj.count; k++)
    if (k != self && w.obj.rowname[k] && std::strcmp(w.obj.rowname[k], name) == 0) return true;
  bool used = false;
  *rc = rownameused(w, name, &used);
  return used;
}

// The rows of several objectives take the objectives' names where these
// are usable, met by no constraint and by no earlier objective; else
// OBJ<i>, or OBJ<i>_1, OBJ<i>_2, ... while that is taken.
int chooseobjnames(MpsWriter &w) {
  MpsObjectives &o = w.obj;
  size_t n = static_cast<size_t>(o.count);
  o.rowname = envzalloc<const char *>(w.env, n);
  o.fallback = envalloc<char>(w.env, n * MPS_OBJNAME);
  if (!o.rowname || !o.fallback) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  for (int i = 0; !rc && i < o.count; i++) {
    const char *name = w.pd->objnames ? w.pd->objnames[i] : nullptr;
    if (w.nonames || !name || !name[0] || std::strpbrk(name, " :\\\t\n\r\v\f")) continue;
    if (!objnametaken(w, i, name, &rc)) o.rowname[i] = name;
  }
  for (int i = 0; !rc && i < o.count; i++) {
    if (o.rowname[i]) continue;
    char *buf = o.fallback + static_cast<size_t>(i) * MPS_OBJNAME;
    std::snprintf(buf, MPS_OBJNAME, "OBJ%d", i);
    for (int k = 1; objnametaken(w, i, buf, &rc) && !rc; k++) std::snprintf(buf, MPS_OBJNAME, "OBJ%d_%d", i, k);
    o.rowname[i] = buf;
  }
  return rc;
}

int prepare(MpsWriter &w, const char *path) {
  Model *model = w.model;
  ProblemData *pd = w.pd;
  w.saved = keepwriternames(pd);
  // A name ending in "rew" (less a compression suffix) takes default names.
  w.nonames = pathends(path, "rew") || w.env->IgnoreNames;
  int rc = w.nonames ? dropwriternames(model, &w.saved) : checkallnames(w);
  if (!rc && !w.nonames) rc = dropwhitespacednames(w);
  if (rc) return rc;
  // Default column names count quadratic and bilinear terms through the
  // row-wise copy's per-variable index.
  if ((pd->numqconstrs > 0 || pd->numbilinear > 0) && !pd->rowmatrix && (rc = buildrowmatrix(model))) return rc;
  // An array of zeros says no more than none.
  trimlazyattr(model);
  w.lazyused = model->lazy != nullptr;
  if (pd->colscale || pd->rowscale || pd->scaled == 1) {
    int mode = pd->colscale || pd->rowscale ? 1 : 0;
    if ((rc = unscalemodel(model, 1))) return rc;
    w.rescale = mode;
  }
  w.mip = ismip(model) != 0;
  w.sense = pd->modelsense == -1 ? -1.0 : 1.0;
  if ((rc = allocrowbuffer(w)) || (rc = buildquadlin(w)) || (rc = buildindicators(w))) return rc;
  if (!w.nonames && (rc = separatedefaults(w))) return rc;
  if ((rc = buildobjectives(w))) return rc;
  return w.obj.count == 0 ? chooseobjname(w) : chooseobjnames(w);
}

int finish(MpsWriter &w, int rc) {
  restorewriternames(w.model, w.saved);
  envfreep(w.env, &w.row);
  freeterms(w.env, &w.quadlin);
  freeindicators(w.env, w.ind);
  freeobjectives(w.env, w.obj);
  if (w.rescale >= 0) {
    int src = scalemodel(w.model, w.rescale);
    if (!rc) rc = src;
  }
  return rc;
}

// ---------------------------------------------------------------------------
// Sections.

int rowname(MpsWriter &w, int i) { return getconstrname(w.model, i, w.row); }

void writeheader(MpsWriter &w) {
  if (!w.nonames) w.put(gfileprintf(w.file, "NAME %s\n", w.pd->modelname ? w.pd->modelname : ""));
  // The sense stands on a data line of its own: the form that every MPS
  // reader takes, where a value on the section line is not always read.
  if (w.pd->modelsense == -1) w.put(gfileprintf(w.file, "OBJSENSE\n    MAX\n"));
}

void writeobjrows(MpsWriter &w) {
  const MpsObjectives &o = w.obj;
  if (o.count == 0) {
    w.put(gfileprintf(w.file, " N  %s\n", w.objname));
    return;
  }
  for (int i = 0; i < o.count; i++) {
    w.put(gfileprintf(w.file, " N  %s", mpsobjrowname(w, i)));
    w.put(gfileprintf(w.file, "       %d", o.priority[i]));
    w.put(gfileprintf(w.file, "  %s", num(w, o.weight[i])));
    w.put(gfileprintf(w.file, "  %s", num(w, o.abstol[i])));
    w.put(gfileprintf(w.file, "  %s\n", num(w, o.reltol[i])));
  }
}

int writeconstrrows(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  int rc = 0;
  for (int i = 0; !rc && i < pd->numconstrs; i++) {
    if (w.lazyused && w.model->lazy[i] != 0) continue;
    if (!(rc = rowname(w, i))) w.put(gfileprintf(w.file, " %c  %-8s\n", senseletter(pd->sense[i]), w.row));
  }
  for (int g = 0; !rc && w.ind.count > 0 && g < pd->numgenconstrs; g++) {
    if (w.ind.types[g] != MPS_GCTYPE_INDICATOR) continue;
    if (!(rc = formatgenconstrname(w.model, g, w.gname)))
      w.put(gfileprintf(w.file, " %c  %-8s\n", senseletter(w.ind.sense[g]), w.gname));
  }
  for (int q = 0; !rc && q < pd->numqconstrs; q++)
    if (!(rc = getqconstrname(w.model, q, w.row)))
      w.put(gfileprintf(w.file, " %c  %-8s\n", senseletter(pd->qcsense[q]), w.row));
  for (int b = 0; !rc && b < pd->numbilinear; b++)
    if (!(rc = getbilinconstrname(w.model, b, w.row)))
      w.put(gfileprintf(w.file, " %c  %-8s\n", senseletter(pd->bilinsense[b]), w.row));
  return rc;
}

int writelazyrows(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  for (int t = 0; w.lazyused && t < 4; t++) {
    bool header = false;
    for (int i = 0; i < pd->numconstrs; i++) {
      if (w.model->lazy[i] != lazyval[t]) continue;
      if (!header) w.put(gfileprintf(w.file, "%s\n", lazyname[t]));
      header = true;
      int rc = rowname(w, i);
      if (rc) return rc;
      w.put(gfileprintf(w.file, " %c  %-8s\n", senseletter(pd->sense[i]), w.row));
    }
  }
  return 0;
}

int writerows(MpsWriter &w) {
  w.put(gfileprintf(w.file, "ROWS\n"));
  writeobjrows(w);
  int rc = writeconstrrows(w);
  return rc ? rc : writelazyrows(w);
}

void marker(MpsWriter &w, const char *what) {
  w.put(gfileprintf(w.file, "    MARKER    %s                 %s\n", "'MARKER'", what));
}

void entry(MpsWriter &w, const char *rowtext, double v) {
  w.put(gfileprintf(w.file, "    %-8s  %-8s  %s\n", w.col, rowtext, num(w, v)));
}

void writeobjentries(MpsWriter &w, int j) {
  const ProblemData *pd = w.pd;
  bool rowentries = pd->vlen && pd->vlen[j] > 0;
  if (w.obj.count == 0) {
    // A piecewise-linear objective replaces the linear coefficient.
    bool pwl = pd->pwlcount && pd->pwlcount[j] > 0;
    double c = pwl || !pd->obj ? 0.0 : w.sense * pd->obj[j];
    if (c != 0.0 || !rowentries) entry(w, w.objname, c);
    return;
  }
  const MpsColumnTerms &t = w.obj.terms;
  for (int64_t k = t.beg[j]; k < t.beg[j + 1]; k++) entry(w, mpsobjrowname(w, t.owner[k]), t.val[k]);
  if (!rowentries && t.beg[j] == t.beg[j + 1]) entry(w, mpsobjrowname(w, 0), 0.0);
}

int writerowentries(MpsWriter &w, int j) {
  const ProblemData *pd = w.pd;
  int len = pd->vlen ? pd->vlen[j] : 0;
  for (int64_t k = len > 0 ? pd->vbeg[j] : 0; len > 0 && k < pd->vbeg[j] + len; k++) {
    int r = pd->vind[k];
    int rc = rowname(w, r);
    if (rc) return rc;
    entry(w, w.row, negated(pd, r) ? -pd->vval[k] : pd->vval[k]);
  }
  return 0;
}

int writeotherentries(MpsWriter &w, int j) {
  const ProblemData *pd = w.pd;
  const MpsColumnTerms &q = w.quadlin;
  int rc = 0;
  for (int64_t k = q.beg ? q.beg[j] : 0; !rc && q.beg && k < q.beg[j + 1]; k++) {
    int o = q.owner[k];
    rc = o < pd->numqconstrs ? getqconstrname(w.model, o, w.row)
                             : getbilinconstrname(w.model, o - pd->numqconstrs, w.row);
    if (!rc) entry(w, w.row, q.val[k]);
  }
  const MpsColumnTerms &t = w.ind.terms;
  for (int64_t k = t.beg ? t.beg[j] : 0; !rc && t.beg && k < t.beg[j + 1]; k++) {
    if (!(rc = formatgenconstrname(w.model, t.owner[k] - pd->numconstrs, w.gname))) entry(w, w.gname, t.val[k]);
  }
  return rc;
}

bool isintegral(char t) { return t == 'B' || t == 'I' || t == 'N'; }

int writecolumns(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  w.put(gfileprintf(w.file, "COLUMNS\n"));
  bool run = false;
  for (int j = 0; j < pd->numvars; j++) {
    char t = pd->vtype ? pd->vtype[j] : 'C';
    if (w.mip && isintegral(t) && !run) {
      marker(w, "'INTORG'");
      run = true;
    } else if (w.mip && (t == 'C' || t == 'S') && run) {
      marker(w, "'INTEND'");
      run = false;
    }
    int rc = getvarname(w.model, j, w.col);
    if (rc) return rc;
    writeobjentries(w, j);
    if ((rc = writerowentries(w, j)) || (rc = writeotherentries(w, j))) return rc;
  }
  if (run) marker(w, "'INTEND'");
  return 0;
}

void rhsline(MpsWriter &w, const char *rowtext, double v) {
  w.put(gfileprintf(w.file, "    RHS1      %-8s  %s\n", rowtext, num(w, v)));
}

int writerhs(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  w.put(gfileprintf(w.file, "RHS\n"));
  if (w.obj.count == 0) {
    // The offset of one-piece piecewise-linear terms is not the user's.
    double c = pd->objcon - pd->objoffset;
    if (c != 0.0) rhsline(w, w.objname, -(w.sense * c));
  } else {
    for (int i = 0; i < w.obj.count; i++)
      if (w.obj.con[i] != 0.0) rhsline(w, mpsobjrowname(w, i), -w.obj.con[i]);
  }
  int rc = 0;
  for (int i = 0; !rc && i < pd->numconstrs; i++)
    if (pd->rhs[i] != 0.0 && !(rc = rowname(w, i))) rhsline(w, w.row, negated(pd, i) ? -pd->rhs[i] : pd->rhs[i]);
  for (int q = 0; !rc && q < pd->numqconstrs; q++)
    if (pd->qcrhs[q] != 0.0 && !(rc = getqconstrname(w.model, q, w.row))) rhsline(w, w.row, pd->qcrhs[q]);
  for (int b = 0; !rc && b < pd->numbilinear; b++)
    if (pd->bilinrhs[b] != 0.0 && !(rc = getbilinconstrname(w.model, b, w.row))) rhsline(w, w.row, pd->bilinrhs[b]);
  for (int g = 0; !rc && w.ind.count > 0 && g < pd->numgenconstrs; g++)
    if (w.ind.types[g] == MPS_GCTYPE_INDICATOR && !(rc = formatgenconstrname(w.model, g, w.gname)))
      rhsline(w, w.gname, w.ind.rhs[g]);
  return rc;
}

void boundline(MpsWriter &w, const char *type, double v) {
  w.put(gfileprintf(w.file, " %s BND1      %-8s  %s\n", type, w.col, num(w, v)));
}

void boundflag(MpsWriter &w, const char *type) { w.put(gfileprintf(w.file, " %s BND1      %-8s\n", type, w.col)); }

// The lines of one column's bounds and type.
void writecolbounds(MpsWriter &w, double lb, double ub, char t) {
  bool bin = w.mip && t == 'B';
  if (bin) {
    if (lb > 0 && ub >= 1)
      ub = 1;
    else if (lb <= 0 && ub < 1)
      lb = 0;
    else if (lb <= 0 && ub >= 1)
      lb = 0, ub = 1;
  }
  bool semi = t == 'S' || t == 'N';
  if (lb <= -MPS_INF && semi) {
    // MI and SC keep the type, which FR or MI and UP would lose.
    boundflag(w, "MI");
    boundline(w, "SC", ub >= MPS_INF ? 1e100 : ub);
    return;
  }
  if (lb <= -MPS_INF) {
    if (ub >= MPS_INF) {
      boundflag(w, "FR");
    } else {
      boundflag(w, "MI");
      boundline(w, "UP", ub);
    }
    return;
  }
  if (lb == ub && !semi) {
    boundline(w, "FX", lb);
    if (bin) boundflag(w, "BV");
    return;
  }
  if (bin) {
    boundflag(w, "BV");
    if (lb == 0 && ub == 1) return;
  } else if (w.mip && t == 'I' && ub >= MPS_INF) {
    boundline(w, "LI", lb);
    return;
  }
  if (lb != 0) boundline(w, "LO", lb);
  // A zero lower bound (of either sign) under a negative upper bound is
  // written, since the reader gives a column whose lower bound no line set
  // an infinite one there.
  if (lb == 0 && ub < 0) boundline(w, "LO", 0.0);
  if (semi) {
    // An infinite upper bound of a semi-continuous column is written as a
    // number the reader takes for infinite.
    boundline(w, "SC", ub >= MPS_INF ? 1e100 : ub);
  } else if (ub < MPS_INF) {
    boundline(w, "UP", ub);
  }
}

int writebounds(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  w.put(gfileprintf(w.file, "BOUNDS\n"));
  for (int j = 0; j < pd->numvars; j++) {
    int rc = getvarname(w.model, j, w.col);
    if (rc) return rc;
    writecolbounds(w, pd->lb[j], pd->ub[j], pd->vtype ? pd->vtype[j] : 'C');
  }
  return 0;
}

int writesos(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  if (pd->numsos <= 0) return 0;
  w.put(gfileprintf(w.file, "SOS\n"));
  for (int k = 0; k < pd->numsos; k++) {
    w.put(gfileprintf(w.file, pd->sostype[k] == 1 ? " S1 s%d\n" : " S2 s%d\n", k));
    for (int e = pd->sosbeg[k]; e < pd->sosbeg[k + 1]; e++) {
      int rc = getvarname(w.model, pd->sosind[e], w.col);
      if (rc) return rc;
      w.put(gfileprintf(w.file, "    %-8s     %s\n", w.col, num(w, pd->soswt[e])));
    }
  }
  return 0;
}

// A line of two column names and a value.
int pairline(MpsWriter &w, int a, int b, double v) {
  int rc = getvarname(w.model, a, w.col);
  if (!rc) rc = getvarname(w.model, b, w.col2);
  if (!rc) w.put(gfileprintf(w.file, "    %-8s  %-8s  %s\n", w.col, w.col2, num(w, v)));
  return rc;
}

int writequadobj(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  if (pd->numqnz <= 0) return 0;
  w.put(gfileprintf(w.file, "QUADOBJ\n"));
  // Stored values are twice the coefficient; one triangle of Q is written.
  for (int k = 0; k < pd->numqnz; k++) {
    double v = w.sense * pd->qval[k];
    if (pd->qrow[k] != pd->qcol[k]) v *= 0.5;
    int rc = pairline(w, pd->qrow[k], pd->qcol[k], v);
    if (rc) return rc;
  }
  return 0;
}

int writeqcmatrix(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  for (int q = 0; q < pd->numqconstrs; q++) {
    int rc = getqconstrname(w.model, q, w.row);
    if (rc) return rc;
    w.put(gfileprintf(w.file, "QCMATRIX   %-8s\n", w.row));
    // The full symmetric matrix: an off-diagonal term shows twice, halved.
    for (int k = pd->qcqbeg[q]; k < pd->qcqbeg[q + 1]; k++) {
      int a = pd->qcqrow[k], b = pd->qcqcol[k];
      double v = pd->qcqval[k];
      if (a == b) {
        rc = pairline(w, a, b, v);
      } else if (!(rc = pairline(w, a, b, 0.5 * v))) {
        rc = pairline(w, b, a, 0.5 * v);
      }
      if (rc) return rc;
    }
  }
  return 0;
}

int writebilinear(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  for (int b = 0; b < pd->numbilinear; b++) {
    int rc = getbilinconstrname(w.model, b, w.row);
    if (rc) return rc;
    w.put(gfileprintf(w.file, "BILINEAR   %-8s\n", w.row));
    if ((rc = pairline(w, pd->bilinvar1[b], pd->bilinvar2[b], pd->bilincoef[b]))) return rc;
  }
  return 0;
}

int writeindicators(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  if (w.ind.count == 0) return 0;
  w.put(gfileprintf(w.file, "INDICATORS\n"));
  for (int g = 0; g < pd->numgenconstrs; g++) {
    if (w.ind.types[g] != MPS_GCTYPE_INDICATOR) continue;
    int rc = formatgenconstrname(w.model, g, w.gname);
    if (!rc) rc = getvarname(w.model, w.ind.binvar[g], w.col);
    if (rc) return rc;
    w.put(gfileprintf(w.file, " IF %-8s  %-8s  %s\n", w.gname, w.col, num(w, w.ind.binval[g])));
  }
  return 0;
}

int writesections(MpsWriter &w) {
  writeheader(w);
  int rc = writerows(w);
  if (!rc) rc = writecolumns(w);
  if (!rc) rc = writerhs(w);
  if (!rc) rc = writebounds(w);
  if (!rc) rc = writesos(w);
  if (!rc) rc = writequadobj(w);
  if (!rc) rc = writeqcmatrix(w);
  if (!rc) rc = writebilinear(w);
  if (!rc) rc = writeindicators(w);
  if (!rc) rc = mpswritepwlobj(w);
  if (!rc) rc = mpswritegencons(w);
  if (!rc) rc = mpswritescenarios(w);
  if (!rc) w.put(gfileprintf(w.file, "ENDATA\n"));
  return rc;
}

int writeopen(MpsWriter &w, const char *path, int *opened) {
  int rc = prepare(w, path);
  if (rc) return rc;
  w.file = openwriteroutput(w.model, path, opened);
  if (!w.file) return TVK_ERROR_FILE_WRITE;
  rc = writesections(w);
  int closerc = gfileclose(w.env, w.file);
  w.file = nullptr;
  if (!rc && (closerc != 0 || w.failed)) rc = TVK_ERROR_FILE_WRITE;
  return rc;
}

}  // namespace

const char *mpsobjrowname(MpsWriter &w, int i) { return w.obj.count == 0 ? w.objname : w.obj.rowname[i]; }

int writemps(Model *model, const char *path, int *opened) {
  if (!model || !path) return TVK_ERROR_NULL_ARGUMENT;
  if (!model->pdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
  // The format has no section for second-order cones, and a cone written
  // as a quadratic constraint loses that its head cannot be negative: such
  // a file would hold another model. The LP format keeps cones.
  if (model->pdata->numcones > 0) {
    const char *text = "Unable to write second-order cones in MPS format";
    setmodelerror(model, TVK_ERROR_FILE_WRITE, 1, "%s", text);
    logprintf(model->env, "%s\n", text);
    return TVK_ERROR_FILE_WRITE;
  }
  return inclocale(model->env, [&] {
    MpsWriter w{};
    w.model = model;
    w.env = model->env;
    w.pd = model->pdata;
    w.rescale = -1;
    return finish(w, writeopen(w, path, opened));
  });
}

}  // namespace tvk
