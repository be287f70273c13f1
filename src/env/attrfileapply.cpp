// Applying attribute-file sections to a model by element names.
#include "env/attrfileapply.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A section's texts and the (index, value) pairs collected from them.
struct Section {
  Env *env;
  int n;  // entries read
  char **names = nullptr;
  char **texts = nullptr;
  int *ind = nullptr;
  void *vals = nullptr;
  int count = 0;  // pairs collected

  Section(Env *e, int entries) : env(e), n(std::max(entries, 0)) {}
  ~Section() {
    envfree(env, names);
    envfree(env, texts);
    envfree(env, ind);
    envfree(env, vals);
  }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

  // Work arrays of n entries (values of valsize bytes each unless 0), and
  // the texts split out of the packed lists.
  int open(char *packednames, char *packedvalues, size_t valsize) {
    size_t room = static_cast<size_t>(std::max(n, 1));
    names = envalloc<char *>(env, room);
    texts = envalloc<char *>(env, room);
    ind = envalloc<int>(env, room);
    if (valsize) vals = envcalloc(env, room, valsize);
    if (!names || !texts || !ind || (valsize && !vals)) return TVK_ERROR_OUT_OF_MEMORY;
    unpacknames(n, packednames, names);
    unpacknames(n, packedvalues, texts);
    return 0;
  }
};

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// Warnings print an empty text where the file had none.
const char *shown(const char *text) { return text ? text : ""; }

// What a section replaces, set aside until the section is applied: the
// kept array of an int attribute or of the hint values (so that every
// element the file does not list reads as the default), or the values of
// the half of a warm start given through PStart or DStart. A section that
// fails gets them back, so that the model is as it was.
struct Replaced {
  Model *model;
  void **field = nullptr;  // the kept array's slot
  void *array = nullptr;   // the array set aside
  double *half = nullptr;  // a copy of the start half
  int64_t from = 0, to = 0;

  explicit Replaced(Model *m) : model(m) {}
  Replaced(const Replaced &) = delete;
  Replaced &operator=(const Replaced &) = delete;

  template <class T> void setaside(T **slot) {
    field = reinterpret_cast<void **>(slot);
    array = *slot;
    *slot = nullptr;
    model->fingerprint = 0;
  }
  // 0, or 10001 when the copy of a start half cannot be made.
  int starthalf(bool dual) {
    WarmStart *ws = model->warmstart;
    if (!ws || !ws->start || ws->startkind != 1 || ws->count <= 0) return 0;
    int n = model->pdata ? model->pdata->numvars : 0;
    int m = model->pdata ? model->pdata->numconstrs : 0;
    from = dual ? n : 0;
    to = std::min<int64_t>(dual ? int64_t{n} + m : n, ws->count);
    if (to <= from) return 0;
    half = envalloc<double>(model->env, static_cast<size_t>(to - from));
    if (!half) return TVK_ERROR_OUT_OF_MEMORY;
    for (int64_t i = from; i < to; i++) {
      half[i - from] = ws->start[i];
      ws->start[i] = WS_UNDEFINED;
    }
    model->fingerprint = 0;
    return 0;
  }
  // rc 0: the old values go; otherwise they come back.
  int settle(int rc) {
    Env *env = model->env;
    if (field && (rc == 0 || *field)) {
      envfree(env, array);
    } else if (field) {
      *field = array;
    }
    WarmStart *ws = model->warmstart;
    if (half && rc && ws && ws->start && ws->count >= to)
      for (int64_t i = from; i < to; i++) ws->start[i] = half[i - from];
    envfree(env, half);
    field = nullptr;
    half = nullptr;
    return rc;
  }
};

// The kept array an int section replaces. The attribute is found as the
// list call will find it, so that a name the call refuses replaces
// nothing.
void replaceints(Model *model, const char *attr, Replaced *r) {
  static const struct {
    int32_t row;
    int32_t *Model::*field;
  } kept[] = {
      {AR_Partition, &Model::partition},
      {AR_BranchPriority, &Model::branchpriority},
      {AR_VarHintPri, &Model::varhintpri},
      {AR_PoolIgnore, &Model::poolignore},
      {AR_IISLBForce, &Model::iislbforce},
      {AR_IISUBForce, &Model::iisubforce},
      {AR_IISConstrForce, &Model::iisconstrforce},
      {AR_IISSOSForce, &Model::iissosforce},
      {AR_IISQConstrForce, &Model::iisqconstrforce},
      {AR_IISGenConstrForce, &Model::iisgenconstrforce},
      {AR_Lazy, &Model::lazy},
  };
  int row = findattr(model, attr);
  for (const auto &k : kept) {
    if (k.row != row) continue;
    r->setaside(&(model->*k.field));
    return;
  }
}

int replacedbls(Model *model, const char *attr, Replaced *r) {
  int row = findattr(model, attr);
  if (row < 0) return 0;
  if (row == AR_VarHintVal) {
    r->setaside(&model->varhintval);
    return 0;
  }
  if (row == AR_PStart || row == AR_DStart) return r->starthalf(row == AR_DStart);
  return 0;
}

// Reads a value text as a number into vals[at]; false for none.
bool readdouble(const char *text, void *vals, int at) {
  return text && std::sscanf(text, "%lf", static_cast<double *>(vals) + at) == 1;
}

// An int attribute value: integral and representable as an int.
bool readint(const char *text, void *vals, int at) {
  double v;
  if (!readdouble(text, &v, 0) || v != std::floor(v) || v < INT_MIN || v > INT_MAX) return false;
  static_cast<int *>(vals)[at] = static_cast<int>(v);
  return true;
}

using ReadValue = bool (*)(const char *text, void *vals, int at);

// Collects the (index, value) pairs of the section in file order. Without
// a reader the value texts themselves are the values, compacted in place
// (a pair is never stored ahead of the entry it comes from). A lookup
// error ends the loop and is returned.
int collect(Model *model, const char *attr, int kind, Section *s, ReadValue read, const char *what) {
  for (int i = 0; i < s->n; i++) {
    if (read && !read(s->texts[i], s->vals, s->count)) {
      logprintf(model->env, "Warning: %s attribute must be %s - ignoring value '%s' for '%s'\n", attr, what,
                shown(s->texts[i]), shown(s->names[i]));
      continue;
    }
    int index = -1;
    int rc = attrfileindex(model, kind, s->names[i], &index);
    if (rc) return rc;
    if (index == -1) {
      logprintf(model->env, "Unknown name '%s' for %s - ignored\n", shown(s->names[i]), attr);
      continue;
    }
    s->ind[s->count] = index;
    if (!read) s->texts[s->count] = s->texts[i];
    s->count++;
  }
  return 0;
}

}  // namespace

int attrfileindex(Model *model, int kind, const char *name, int *index) {
  switch (kind) {
    case ATTR_VAR: return TVKgetvarbyname(handle(model), name, index);
    case ATTR_CONSTR: return TVKgetconstrbyname(handle(model), name, index);
    case ATTR_QCONSTR: return TVKgetqconstrbyname(handle(model), name, index);
    case ATTR_SOS:
    case ATTR_GENCONSTR:
      return name && std::sscanf(name, "%d", index) == 1 ? 0 : TVK_ERROR_INVALID_ARGUMENT;
    default: return 0;
  }
}

int setattrfileints(Model *model, const char *attr, int kind, int n, char *names, char *values) {
  Replaced r(model);
  if (n == 0) {
    replaceints(model, attr, &r);
    return r.settle(0);
  }
  Section s(model->env, n);
  int rc = s.open(names, values, sizeof(int));
  if (!rc) rc = collect(model, attr, kind, &s, readint, "integral");
  if (rc) return rc;
  replaceints(model, attr, &r);
  return r.settle(TVKsetintattrlist(handle(model), attr, s.count, s.ind, static_cast<int *>(s.vals)));
}

int setattrfiledbls(Model *model, const char *attr, int kind, int n, char *names, char *values) {
  Replaced r(model);
  if (n == 0) {
    int rc = replacedbls(model, attr, &r);
    return r.settle(rc);
  }
  Section s(model->env, n);
  int rc = s.open(names, values, sizeof(double));
  if (!rc) rc = collect(model, attr, kind, &s, readdouble, "numerical value");
  if (!rc) rc = replacedbls(model, attr, &r);
  if (rc) return r.settle(rc);
  return r.settle(TVKsetdblattrlist(handle(model), attr, s.count, s.ind, static_cast<double *>(s.vals)));
}

int setattrfiletags(Model *model, const char *attr, int kind, int n, char *names, char *values) {
  if (n == 0) return 0;
  Section s(model->env, n);
  int rc = s.open(names, values, 0);
  if (!rc) rc = collect(model, attr, kind, &s, nullptr, nullptr);
  return rc ? rc : TVKsetstrattrlist(handle(model), attr, s.count, s.ind, s.texts);
}

}  // namespace tvk
