// JSON solutions: the solution document of a model produced in chunks of
// about 16 KB (written to a file chunk by chunk, or joined into the text
// TVKgetjsonsolution returns), and the checked text of a JSON file that
// TVKloadjson returns.
#include "io/jsonsol.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/param.h"
#include "io/io.h"
#include "io/writeutil.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "remote/json.h"
#include "remote/remotefiles.h"
#include "remote/remotequery.h"
#include "runtime/export.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "solve/scenarios.h"
#include "torvek_c.h"

namespace tvk {

// ===========================================================================
// Buffers.

int jsonbufnew(Env *env, JsonBuf **out) {
  *out = nullptr;
  // The members are set in an order that lets a failure undo itself: if the text can't be
  // allocated, the struct is freed and the caller's pointer stays null.
  JsonBuf *b = envzalloc<JsonBuf>(env, 1);
  if (!b) return TVK_ERROR_OUT_OF_MEMORY;
  b->env = env;
  b->cap = JSON_CHUNK;
  b->data = envalloc<char>(env, static_cast<size_t>(b->cap));
  if (!b->data) {
    envfree(env, b);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  jsonbufreset(b);
  *out = b;
  return 0;
}

// Empties the text but keeps its capacity, so one buffer serves every chunk of a stream. It
// establishes the rule the other buffer functions keep: cursor is data + used, and left is cap -
// used - 1. A new buffer of 16384 bytes therefore starts with left at 16383.
void jsonbufreset(JsonBuf *buf) {
  buf->used = 0;
  buf->cursor = buf->data;
  buf->left = buf->cap - 1;
  buf->data[0] = '\0';
}

const char *jsonbufdata(const JsonBuf *buf) { return buf->data; }

namespace {

// Room for n more characters.
int jsonbufreserve(JsonBuf *buf, uint64_t n) {
  // Doubles the capacity until n characters and the NUL fit. With cap 16384, used 16000 and n 500,
  // only 383 characters are free, so cap becomes 32768. When there is already room the buffer is
  // left alone.
  uint64_t cap = buf->cap;
  while (cap - buf->used - 1 < n) cap *= 2;
  if (cap == buf->cap) return 0;
  if (!envresize(buf->env, &buf->data, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  // Bookkeeping changes only after the resize has succeeded. The cursor is rebuilt from used
  // because the resize may have moved the text.
  buf->cap = cap;
  buf->cursor = buf->data + buf->used;
  buf->left = cap - buf->used - 1;
  return 0;
}

// Accounts for n characters already written at the cursor. n must not exceed left: the counters
// are unsigned and would wrap.
void jsonbufadvance(JsonBuf *buf, uint64_t n) {
  buf->cursor += n;
  buf->used += n;
  buf->left -= n;
}

}  // namespace

// Prints at the cursor and, when the result doesn't fit, grows the buffer and prints again, so
// callers never deal with truncation.
int jsonbufvprintf(JsonBuf *buf, const char *fmt, va_list ap) {
  for (;;) {
    va_list aq;
    // vsnprintf consumes its argument list, so each pass works on a fresh copy and ap stays usable
    // for a second pass.
    va_copy(aq, ap);
    // left leaves out the NUL while vsnprintf's size includes it, hence the + 1.
    int n = std::vsnprintf(buf->cursor, static_cast<size_t>(buf->left + 1), fmt, aq);
    va_end(aq);
    if (n < 0) return TVK_ERROR_INVALID_ARGUMENT;
    // The test is strict, so a text that exactly fills the room goes round again. With left 10 and
    // n 10, the reserve below asks for 11, after which 10 < left holds and the second pass ends
    // the loop.
    if (static_cast<uint64_t>(n) < buf->left) {
      jsonbufadvance(buf, static_cast<uint64_t>(n));
      return 0;
    }
    // Cuts off the partial output first, so that the text still ends at the cursor if growing
    // fails.
    buf->cursor[0] = '\0';
    int rc = jsonbufreserve(buf, static_cast<uint64_t>(n) + 1);
    if (rc) return rc;
  }
}

int jsonbufprintf(JsonBuf *buf, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = jsonbufvprintf(buf, fmt, ap);
  va_end(ap);
  return rc;
}

// Accepts a null pointer or an already freed buffer, and clears the caller's pointer so a second
// call does nothing.
void jsonbuffree(JsonBuf **buf) {
  if (!buf || !*buf) return;
  Env *env = (*buf)->env;
  envfree(env, (*buf)->data);
  envfree(env, *buf);
  *buf = nullptr;
}

// ===========================================================================
// Member pieces.

namespace {

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

int missing(Model *model, const char *attr) {
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Could not retrieve attribute `%s`", attr);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// Writes one integer member. An optional attribute that can't be read is left out without an
// error, while a required one fails the document with a message naming it. Pass first only for a
// required attribute that opens its object: the members after it all start with a comma.
int jsonintattr(Model *model, JsonBuf *buf, const char *attr, int optional, int first) {
  int v = 0;
  if (TVKgetintattr(handle(model), attr, &v) != 0) return optional ? 0 : missing(model, attr);
  return jsonbufprintf(buf, "%s \"%s\": %d", first ? "" : ",", attr, v);
}

// Like the integer version, but it always starts with a comma, so another member must already
// stand before it.
int jsondblattr(Model *model, JsonBuf *buf, const char *attr, int optional) {
  double v = 0;
  if (TVKgetdblattr(handle(model), attr, &v) != 0) return optional ? 0 : missing(model, attr);
  char num[32];
  dbltostr(num, v);
  return jsonbufprintf(buf, "%s \"%s\": %s", ",", attr, num);
}

int jsondblelem(Model *model, JsonBuf *buf, const char *attr, int element, int optional) {
  double v = 0;
  int rc = TVKgetdblattrelement(handle(model), attr, element, &v);
  // A required element passes on the lookup's own error code rather than replacing it as missing()
  // does.
  if (rc) return optional ? 0 : rc;
  char num[32];
  dbltostr(num, v);
  rc = jsonbufprintf(buf, "%s \"%s\":", ",", attr);
  return rc ? rc : jsonbufprintf(buf, "%s %s", "", num);
}

// Always optional: whatever the reason for a failed lookup, the member is dropped and the object
// continues.
int jsonintelem(Model *model, JsonBuf *buf, const char *attr, int element) {
  int v = 0;
  if (TVKgetintattrelement(handle(model), attr, element, &v) != 0) return 0;
  return jsonbufprintf(buf, ", \"%s\": %d", attr, v);
}

int jsonnum(JsonBuf *buf, int first, double value) {
  char num[32];
  dbltostr(num, value);
  return jsonbufprintf(buf, "%s %s", first ? "" : ",", num);
}

// The text escaped, without quotes.
int jsonstr(JsonBuf *buf, const char *text) {
  uint64_t n = std::strlen(text);
  int rc = jsonbufreserve(buf, 2 * n + 1);
  if (rc) return rc;
  // Read only after the reserve, which may have moved the text and the cursor with it.
  char *at = buf->cursor;
  jsonescape(text, at);
  // Escaping can lengthen the text, so the advance uses the length actually written, not n.
  jsonbufadvance(buf, std::strlen(at));
  return 0;
}

// Identifies an object by its tag when it has one and by its name otherwise. Tag "a" under key
// VTag gives "VTag": ["a"], and name "x" under VarName gives "VarName": "x". The name is read only
// when tag is null.
int jsonnameortag(JsonBuf *buf, const char *tagkey, const char *tag, const char *namekey, const char *name) {
  int rc = tag ? jsonbufprintf(buf, "\"%s\": [\"", tagkey) : jsonbufprintf(buf, "\"%s\": \"", namekey);
  if (!rc) rc = jsonstr(buf, tag ? tag : name);
  if (!rc) rc = jsonbufprintf(buf, tag ? "\"]" : "\"");
  return rc;
}

// A parameter set for the duration of a piece, put back afterwards.
struct IntParamScope {
  Env *env;
  const char *name;
  int old;
  // Becomes true only after a successful change, so a scope that never changed its parameter
  // restores nothing.
  bool set = false;
  IntParamScope(Env *e, const char *n, int value) : env(e), name(n), old(value) {}
  int change(int value) {
    int rc = setintparamenv(env, name, value, 1, 0);
    if (!rc) set = true;
    return rc;
  }
  // Runs on every way out of the enclosing block, so an early error return can't leave the user's
  // parameter altered.
  ~IntParamScope() {
    if (set) setintparamenv(env, name, old, 1, 0);
  }
};

// Writes the objective values of one solution, separated by commas and without brackets, which the
// caller supplies. The attribute is read once per objective with SolutionNumber and ObjNumber
// selecting the value. Both old settings are captured before the first change and restored on
// return.
int jsonobjnvals(Env *env, Model *model, JsonBuf *buf, int solnum) {
  int numobj = 0;
  int rc = TVKgetintattr(handle(model), "NumObj", &numobj);
  if (rc) return rc;
  IntParamScope sol(env, "SolutionNumber", env->SolutionNumber), obj(env, "ObjNumber", env->ObjNumber);
  if ((rc = sol.change(solnum))) return rc;
  for (int i = 0; i < numobj; i++) {
    double v = 0;
    if ((rc = obj.change(i)) || (rc = TVKgetdblattr(handle(model), "ObjNVal", &v))) return rc;
    if ((rc = jsonnum(buf, i == 0, v))) return rc;
  }
  return 0;
}

// What every chunk of the document depends on.
struct DocInfo {
  int solcount = 0;
  int numscen = 0;
  int ismip = 0;
  int multiobj = 0;
  bool tagged = false;
  int detail = 0;
};

// Checks that the model has results to report and collects the facts that decide which members and
// lists appear. It runs again for every chunk, so a model that is reset or being solved between
// two chunks ends the stream with an error.
int docinfo(Model *model, DocInfo *d) {
  TVKmodel *h = handle(model);
  int status = 0;
  int rc = TVKgetintattr(h, "Status", &status);
  if (rc) return rc;
  if (status == TVK_LOADED) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Model not optimized or recently updated");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (status == TVK_INPROGRESS) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Optimization in progress");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if ((rc = TVKgetintattr(h, "SolCount", &d->solcount))) return rc;
  if (d->solcount > 2000000000) return missing(model, "SolCount");
  if ((rc = TVKgetintattr(h, "NumScenarios", &d->numscen))) return rc;
  if ((rc = TVKgetintattr(h, "IsMIP", &d->ismip))) return rc;
  if ((rc = TVKgetintattr(h, "IsMultiObj", &d->multiobj))) return rc;
  d->tagged = model->pdata->numtagged > 0;
  d->detail = model->env->JSONSolDetail;
  return 0;
}

// Anything but a negative sense counts as 1, zero included.
int sense(const Model *model) { return model->pdata->modelsense < 0 ? -1 : 1; }

// ScenNObjVal or ScenNObjBound: one value per scenario that has it.
int scenobjlist(Model *model, JsonBuf *buf, const char *key, int (*get)(Model *, int, double *), int numscen) {
  // A scenario without a value is skipped rather than reported, so the list can be shorter than
  // numscen and a position in it need not be the scenario's number.
  int rc = jsonbufprintf(buf, ", \"%s\": [", key);
  bool first = true;
  for (int s = 0; !rc && s < numscen; s++) {
    double v = 0;
    if (get(model, s, &v) != 0) continue;
    rc = jsonnum(buf, first, v * sense(model));
    // The comma depends on this flag and not on s == 0, because scenario 0 may be the one that was
    // skipped.
    first = false;
  }
  return rc ? rc : jsonbufprintf(buf, "]");
}

// PoolNObjVal: per pool solution its objective value, or the list of its
// objective values for a multi-objective model.
int poolobjlist(Model *model, JsonBuf *buf, const DocInfo &d) {
  Env *env = model->env;
  int rc = jsonbufprintf(buf, ", \"PoolNObjVal\": [");
  // One scope spans the whole loop: each solution number overwrites the last, and the original
  // returns once at the end. In the multi-objective branch it is never changed, since jsonobjnvals
  // sets the number itself.
  IntParamScope sol(env, "SolutionNumber", env->SolutionNumber);
  for (int k = 0; !rc && k < d.solcount; k++) {
    if (d.multiobj) {
      rc = jsonbufprintf(buf, "%s [", k == 0 ? "" : ",");
      if (!rc) rc = jsonobjnvals(env, model, buf, k);
      if (!rc) rc = jsonbufprintf(buf, "]");
      continue;
    }
    double v = 0;
    if (!(rc = sol.change(k)) && !(rc = TVKgetdblattr(handle(model), "PoolNObjVal", &v))) rc = jsonnum(buf, k == 0, v);
  }
  return rc ? rc : jsonbufprintf(buf, "]");
}

// Writes the SolutionInfo object. The first error stays in rc and turns every later step into a
// no-op, so the sequence needs no checks in between. Two braces are opened here but only the inner
// one is closed; run() closes the document.
int summary(Model *model, JsonBuf *buf, const DocInfo &d) {
  int rc = jsonbufprintf(buf, "{ \"SolutionInfo\": {");
  auto dbl = [&](const char *attr, int optional) {
    if (!rc) rc = jsondblattr(model, buf, attr, optional);
  };
  auto intg = [&](const char *attr, int optional) {
    if (!rc) rc = jsonintattr(model, buf, attr, optional, 0);
  };
  // Status is required and comes first without a comma, which lets every later member begin with
  // one even when optional members before it are missing.
  if (!rc) rc = jsonintattr(model, buf, "Status", 0, 1);
  dbl("Runtime", 0);
  dbl("Work", 0);
  // A model with several objectives has no single objective value, so the single-objective members
  // give way to the ObjNVal list of solution 0, provided a solution exists.
  if (!d.multiobj) {
    dbl("ObjVal", 1);
    if (d.ismip)
      for (const char *a : {"ObjBound", "ObjBoundC", "MIPGap", "IntVio"}) dbl(a, 1);
    dbl("BoundVio", 1);
    dbl("ConstrVio", 1);
    if (!rc && d.numscen > 0) rc = scenobjlist(model, buf, "ScenNObjVal", getscenobjval, d.numscen);
    if (!rc && d.numscen > 0) rc = scenobjlist(model, buf, "ScenNObjBound", getscenobjbound, d.numscen);
  } else if (d.solcount >= 1) {
    if (!rc) rc = jsonbufprintf(buf, ", \"ObjNVal\": [");
    if (!rc) rc = jsonobjnvals(model->env, model, buf, 0);
    if (!rc) rc = jsonbufprintf(buf, "]");
  }
  dbl("IterCount", 1);
  intg("BarIterCount", 1);
  intg("NLBarIterCount", 1);
  dbl("PDHGIterCount", 1);
  if (d.ismip) dbl("NodeCount", 1);
  dbl("FarkasProof", 1);
  if (d.ismip) {
    intg("SolCount", 0);
    if (!d.multiobj && d.solcount > 0) dbl("PoolObjBound", 0);
    if (!rc && d.solcount > 0) rc = poolobjlist(model, buf, d);
  }
  return rc ? rc : jsonbufprintf(buf, "}");
}

// One variable's values in every scenario (1e101 where a scenario has
// none); *qualifies when one of them is not 0.
int scenvalues(Model *model, int j, int numscen, double *values, bool *qualifies) {
  *qualifies = false;
  for (int s = 0; s < numscen; s++) {
    // The filler value is not 0, so a scenario without a solution makes the variable qualify as
    // well, and ScenNX keeps one entry per scenario.
    if (getscenx(model, s, j, 1, nullptr, values + s) != 0) values[s] = 1e101;
    if (values[s] != 0) *qualifies = true;
  }
  return 0;
}

// Writes one chunk and is then discarded. What must outlast the chunk (section, element, count of
// objects written) is kept in the JsonStream, while the document facts and the two scratch arrays
// are set up anew each time.
struct Producer {
  JsonStream *st;
  Model *model;
  JsonBuf *buf;
  DocInfo d;
  char *name = nullptr;
  double *scen = nullptr;

  ~Producer() {
    envfree(st->env, name);
    envfree(st->env, scen);
  }

  // A soft limit, tested between whole objects and sections: an object is never split, so a chunk
  // can be longer than st->chunk.
  bool full() const { return buf->used >= st->chunk; }

  int open() {
    name = allocnamebuffer(st->env, model->pdata);
    // At least one element is requested even without scenarios, so that a null result can only
    // mean a failed allocation.
    scen = envalloc<double>(st->env, static_cast<size_t>(d.numscen > 0 ? d.numscen : 1));
    return name && scen ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }

  // Opens a list object with its identification.
  int object(const char *tagkey, const char *tag, const char *namekey) {
    // The comma follows the count of objects written, not the element index, because elements may
    // be skipped. The count lives in the stream, so the first object of a continued list still
    // gets its comma. The caller closes the brace.
    int rc = jsonbufprintf(buf, "%s { ", st->written ? "," : "");
    st->written++;
    return rc ? rc : jsonnameortag(buf, tagkey, tag, namekey, name);
  }

  int variable(int j, const char *tag) {
    TVKmodel *h = handle(model);
    double x = 0;
    int rc = TVKgetdblattrelement(h, "X", j, &x);
    if (rc) return rc;
    bool scenq = false;
    if (d.numscen > 0) scenvalues(model, j, d.numscen, scen, &scenq);
    // Without detail, a variable that is 0 everywhere is left out. With X = 0 and scenario values
    // 0 and 3 it is still listed, but only with ScenNX. Returning before object() keeps the comma
    // count right.
    if (!d.detail && x == 0 && !scenq) return 0;
    if ((rc = getvarname(model, j, name)) || (rc = object("VTag", tag, "VarName"))) return rc;
    if (d.detail || x != 0) rc = jsondblelem(model, buf, "X", j, 0);
    if (!rc && d.numscen > 0 && (d.detail || scenq)) {
      rc = jsonbufprintf(buf, ", \"ScenNX\": [");
      for (int s = 0; !rc && s < d.numscen; s++) rc = jsonnum(buf, s == 0, scen[s]);
      if (!rc) rc = jsonbufprintf(buf, "]");
    }
    // These members are written only for a model that is not a MIP, and each is dropped if it
    // can't be read.
    if (!rc && d.detail && !d.ismip) {
      rc = jsondblelem(model, buf, "RC", j, 1);
      if (!rc) rc = jsonintelem(model, buf, "VBasis", j);
      if (!rc) rc = jsondblelem(model, buf, "UnbdRay", j, 1);
    }
    if (!rc && d.detail && d.ismip && d.solcount > 0) rc = poolvalues(j);
    return rc ? rc : jsonbufprintf(buf, "}");
  }

  // Reads the variable's value in each pool solution by stepping SolutionNumber, which is put back
  // when the function returns.
  int poolvalues(int j) {
    Env *env = st->env;
    IntParamScope sol(env, "SolutionNumber", env->SolutionNumber);
    int rc = jsonbufprintf(buf, ", \"PoolNX\": [");
    for (int k = 0; !rc && k < d.solcount; k++) {
      double v = 0;
      if (!(rc = sol.change(k)) && !(rc = TVKgetdblattrelement(handle(model), "PoolNX", j, &v))) rc = jsonnum(buf, k == 0, v);
    }
    return rc ? rc : jsonbufprintf(buf, "]");
  }

  // Only Slack is required; the others appear when the model has them.
  int constraint(int i, const char *tag) {
    int rc = getconstrname(model, i, name);
    if (!rc) rc = object("CTag", tag, "ConstrName");
    if (!rc) rc = jsondblelem(model, buf, "Slack", i, 0);
    if (!rc) rc = jsondblelem(model, buf, "Pi", i, 1);
    if (!rc) rc = jsonintelem(model, buf, "CBasis", i);
    if (!rc) rc = jsondblelem(model, buf, "FarkasDual", i, 1);
    return rc ? rc : jsonbufprintf(buf, "}");
  }

  // Needs a tag: the name buffer is not filled here. run() guarantees this by listing these
  // constraints with needtag true.
  int qconstraint(int q, const char *tag) {
    int rc = object("QCTag", tag, "QCName");
    if (!rc) rc = jsondblelem(model, buf, "QCSlack", q, 0);
    if (!rc) rc = jsondblelem(model, buf, "QCPi", q, 1);
    return rc ? rc : jsonbufprintf(buf, "}");
  }

  // One list from the stream's element on; *paused when a chunk is due
  // before its end.
  template <class Item>
  int list(const char *key, int count, char *const *tags, bool needtag, Item item, bool *paused) {
    *paused = false;
    int rc = 0;
    // The list's opening is written only at element 0. A paused list resumes at k + 1, which is at
    // least 1, so the opening can't appear twice.
    if (st->element == 0 && (rc = jsonbufprintf(buf, ", \"%s\": [", key))) return rc;
    for (int k = st->element; k < count; k++) {
      const char *tag = tags ? tags[k] : nullptr;
      // An empty tag counts as no tag, so the element is skipped when tags are required.
      if (tag && !tag[0]) tag = nullptr;
      if (needtag && !tag) continue;
      if ((rc = item(k, tag))) return rc;
      // No pause after the last element, so the closing bracket follows in the same call. If the
      // chunk fills at k = 4 of 10, element becomes 5 and the next call starts there; if it fills
      // at k = 9, the list is closed.
      if (full() && k + 1 < count) {
        st->element = k + 1;
        *paused = true;
        return 0;
      }
    }
    return jsonbufprintf(buf, "]");
  }

  // Resetting element and written together makes the next list write its opening and start without
  // a comma.
  void nextsection(int section) {
    st->section = section;
    st->element = 0;
    st->written = 0;
  }

  // Writes from where the stream stands until a chunk is due or the
  // document is complete.
  int run() {
    const ProblemData *pd = model->pdata;
    bool paused = false;
    int rc = 0;
    // The sections follow one another within a single call as long as the chunk has room. A later
    // call skips the finished ones by st->section.
    if (st->section == 0) {
      if ((rc = summary(model, buf, d))) return rc;
      // With no solution there is nothing to list, so the document ends after the summary.
      if (d.solcount == 0) {
        st->state = JSON_FINISHED;
        return jsonbufprintf(buf, "}");
      }
      nextsection(1);
      // The stream already points at the next section when it pauses here, so the next call
      // neither repeats nor skips anything.
      if (full()) return 0;
    }
    if (st->section == 1) {
      // In a tagged model only tagged elements are listed. If no variable has tags, the Vars
      // member is omitted altogether instead of being written empty.
      if (!d.tagged || pd->vartags) {
        rc = list("Vars", pd->numvars, d.tagged ? pd->vartags : nullptr, d.tagged,
                  [&](int j, const char *tag) { return variable(j, tag); }, &paused);
        if (rc || paused) return rc;
      }
      nextsection(2);
      if (full()) return 0;
    }
    // Constraint lists are written only with detail and only for a model that is not a MIP.
    bool constrs = d.detail && !d.ismip;
    if (st->section == 2) {
      if (constrs && (!d.tagged || pd->constrtags)) {
        rc = list("Constrs", pd->numconstrs, d.tagged ? pd->constrtags : nullptr, d.tagged,
                  [&](int i, const char *tag) { return constraint(i, tag); }, &paused);
        if (rc || paused) return rc;
      }
      nextsection(3);
      if (full()) return 0;
    }
    // Quadratic constraints are listed only in a tagged model, which is why the tag array is
    // passed on without a check.
    if (constrs && d.tagged && pd->qconstrtags) {
      rc = list("QConstrs", pd->numqconstrs, pd->qconstrtags, true,
                [&](int q, const char *tag) { return qconstraint(q, tag); }, &paused);
      if (rc || paused) return rc;
    }
    st->state = JSON_FINISHED;
    return jsonbufprintf(buf, "}");
  }
};

// A successful call leaves text in the buffer: it either paused because the chunk was full or
// wrote the closing brace. Length 0 therefore never ends a model's document early.
int nextfromModel(JsonStream *st) {
  Producer p{st, st->model, st->buf, {}};
  int rc = docinfo(st->model, &p.d);
  if (!rc) rc = p.open();
  if (!rc) rc = p.run();
  return rc;
}

bool allowedbyte(unsigned char c) {
  return (c >= 32 && c <= 126) || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads straight into the buffer's storage without using cursor or left; jsonstreamnext resets
// both before the next chunk.
int nextfromfile(JsonStream *st, size_t *len) {
  JsonBuf *buf = st->buf;
  // One byte is kept for the NUL, so a chunk holds up to 16383 bytes.
  size_t want = static_cast<size_t>(buf->cap - 1);
  size_t got = std::fread(buf->data, 1, want, st->file);
  buf->data[got] = '\0';
  buf->used = got;
  if (std::ferror(st->file)) {
    seterror(st->env, TVK_ERROR_FILE_READ, 1, "Error while reading file");
    return TVK_ERROR_FILE_READ;
  }
  // A NUL byte is refused as well: the text ends at the first NUL.
  for (size_t k = 0; k < got; k++) {
    unsigned char c = static_cast<unsigned char>(buf->data[k]);
    // Only printable ASCII and white space pass. A UTF-8 é is refused at its first byte, 0xC3, and
    // reported as U+00c3, the byte's value rather than the character's.
    if (allowedbyte(c)) continue;
    seterror(st->env, TVK_ERROR_INVALID_ARGUMENT, 1, "File contain invalid character `U+%04x`", c);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  *len = got;
  // A short read marks the end. A file of exactly 16383 bytes fills the first chunk, and the end
  // shows only on the next read, which returns 0 bytes; readers must therefore stop at length 0 as
  // well as at a null chunk.
  if (got < want) {
    if (!std::feof(st->file)) {
      seterror(st->env, TVK_ERROR_FILE_READ, 1, "Error while reading file");
      return TVK_ERROR_FILE_READ;
    }
    st->state = JSON_FINISHED;
  }
  return 0;
}

int closestreamfile(JsonStream *st) {
  if (!st->file) return 0;
  int rc = closefile(st->file, st->kind);
  // Cleared before the result is examined, so a failed close is not tried a second time.
  st->file = nullptr;
  if (!rc) return 0;
  seterror(st->env, TVK_ERROR_FILE_READ, 0, "System error %d at file close", rc);
  return TVK_ERROR_FILE_READ;
}

// Every chunk of the stream joined into one malloc'ed text.
int collect(Env *env, JsonStream *st, char **text) {
  char **blocks = nullptr;
  size_t *lens = nullptr;
  int nblocks = 0, capblocks = 0;
  size_t total = 0;
  int rc = 0;
  for (;;) {
    const char *chunk = nullptr;
    size_t len = 0;
    if ((rc = jsonstreamnext(st, &chunk, &len)) || !chunk || len == 0) break;
    if (nblocks == capblocks) {
      // Grows the tables to 16, 48, then 112 entries. capblocks is raised only once both have
      // grown, so it never exceeds the size of either.
      int want = 2 * capblocks + 16;
      if (!envresize(env, &blocks, static_cast<size_t>(want)) || !envresize(env, &lens, static_cast<size_t>(want))) {
        rc = TVK_ERROR_OUT_OF_MEMORY;
        break;
      }
      capblocks = want;
    }
    // The chunk lies in the stream's own buffer, which the next call overwrites, so it has to be
    // copied.
    char *copy = envalloc<char>(env, len);
    if (!copy) {
      rc = TVK_ERROR_OUT_OF_MEMORY;
      break;
    }
    std::memcpy(copy, chunk, len);
    blocks[nblocks] = copy;
    lens[nblocks++] = len;
    total += len;
  }
  // The extra byte holds the NUL and also makes an empty file give an empty text rather than null.
  char *all = rc ? nullptr : static_cast<char *>(std::malloc(total + 1));
  if (!rc && !all) rc = TVK_ERROR_OUT_OF_MEMORY;
  size_t at = 0;
  // Runs after an error too, when all is null and the loop only frees the copies.
  for (int k = 0; k < nblocks; k++) {
    if (all) std::memcpy(all + at, blocks[k], lens[k]);
    at += lens[k];
    envfree(env, blocks[k]);
  }
  envfree(env, blocks);
  envfree(env, lens);
  if (all) all[total] = '\0';
  *text = all;
  return rc;
}

// Opens a stream, joins its chunks and frees it. *text must be null on entry, because a failure
// before collect() leaves it untouched and the cleanup below frees whatever it holds.
int withstream(Env *env, const void *source, int kind, char **text) {
  JsonStream *st = nullptr;
  int rc = jsonstreamnew(env, &st);
  if (!rc) rc = jsonstreamopen(st, source, kind);
  if (!rc) rc = collect(env, st, text);
  int frc = jsonstreamfree(&st);
  // A failed close counts as a failure even though the text is complete; the text is then freed,
  // so that an error always comes with a null *text.
  if (!rc) rc = frc;
  if (rc && *text) {
    std::free(*text);
    *text = nullptr;
  }
  return rc;
}

}  // namespace

// ===========================================================================
// Streams.

int jsonstreamnew(Env *env, JsonStream **out) {
  *out = nullptr;
  // Counts on zeroed memory: state is then JSON_NEW, which jsonstreamnext refuses, and file is
  // null, so closing finds nothing to do.
  JsonStream *st = envzalloc<JsonStream>(env, 1);
  if (!st) return TVK_ERROR_OUT_OF_MEMORY;
  st->env = env;
  st->chunk = JSON_CHUNK;
  int rc = jsonbufnew(env, &st->buf);
  if (rc) {
    envfree(env, st);
    return rc;
  }
  *out = st;
  return 0;
}

// Can be called again on a used stream: the previous file is closed first, and the position
// returns to the start. A model is only borrowed and must stay valid until the last chunk is
// taken.
int jsonstreamopen(JsonStream *st, const void *source, int kind) {
  int rc = closestreamfile(st);
  if (rc) return rc;
  if (kind != JSON_FROMFILE && kind != JSON_FROMMODEL) {
    seterror(st->env, TVK_ERROR_INVALID_ARGUMENT, 1, "ftype = %d not a valid choice", kind);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  st->mode = static_cast<char>(kind);
  st->model = nullptr;
  if (kind == JSON_FROMFILE) {
    const char *name = static_cast<const char *>(source);
    char why[FILE_ERRTEXT];
    st->file = openfile(name, "r", &st->kind, why);
    if (!st->file) {
      if (why[0])
        seterror(st->env, TVK_ERROR_FILE_READ, 1, "%s", why);
      else
        seterror(st->env, TVK_ERROR_FILE_READ, 1, "Unable to open file %s", name);
      return TVK_ERROR_FILE_READ;
    }
  } else {
    st->model = static_cast<Model *>(const_cast<void *>(source));
  }
  jsonbufreset(st->buf);
  st->section = st->element = st->written = 0;
  st->state = JSON_READY;
  return 0;
}

int jsonstreamnext(JsonStream *st, const char **chunk, size_t *len) {
  *chunk = nullptr;
  *len = 0;
  // The finished state is kept, so further calls also return null and length 0 without an error.
  if (st->state == JSON_FINISHED) return 0;
  if (st->state != JSON_READY) {
    seterror(st->env, TVK_ERROR_INVALID_ARGUMENT, 1, "JSON stream not ready");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  jsonbufreset(st->buf);
  size_t n = 0;
  int rc = st->mode == JSON_FROMFILE ? nextfromfile(st, &n) : nextfromModel(st);
  if (rc) return rc;
  *chunk = st->buf->data;
  *len = st->mode == JSON_FROMFILE ? n : static_cast<size_t>(st->buf->used);
  return 0;
}

// Frees everything even when the file fails to close, and returns that failure.
int jsonstreamfree(JsonStream **stream) {
  if (!stream || !*stream) return 0;
  JsonStream *st = *stream;
  int rc = closestreamfile(st);
  jsonbuffree(&st->buf);
  envfree(st->env, st);
  *stream = nullptr;
  return rc;
}

// ===========================================================================
// Whole texts and files.

int buildjsonsolution(Model *model, char **text) {
  *text = nullptr;
  if (model->remote > 0) return remotegetjsonsol(model, text);
  return withstream(model->env, model, JSON_FROMMODEL, text);
}

int loadjsonfile(Env *env, const char *filename, char **text) {
  *text = nullptr;
  return withstream(env, filename, JSON_FROMFILE, text);
}

// *opened becomes 1 only after the file was opened and is untouched before that, which lets the
// caller tell an error that came earlier from one during writing.
int writejsonfile(Model *model, const char *filename, int *opened) {
  int status = 0;
  int rc = TVKgetintattr(handle(model), "Status", &status);
  if (rc) return rc;
  // Tested before the file is opened, so a model without results does not touch it. docinfo()
  // would refuse as well, but only after the open.
  if (status == TVK_LOADED) {
    setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "No optimization information available");
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  GFile *f = gfileopen(nullptr, model, filename);
  if (!f) return openfailure(model, TVK_ERROR_FILE_WRITE, 0, "Unable to open file '%s'", filename);
  *opened = 1;
  JsonStream *st = nullptr;
  rc = jsonstreamnew(model->env, &st);
  if (!rc) rc = jsonstreamopen(st, model, JSON_FROMMODEL);
  while (!rc) {
    const char *chunk = nullptr;
    size_t len = 0;
    if ((rc = jsonstreamnext(st, &chunk, &len)) || !chunk || len == 0) break;
    // Pieces a remote handle takes whole.
    for (size_t at = 0; at < len; at += 32768) {
      // A chunk of 40000 bytes goes out as 32768 and 7232. The precision of %.*s is an int, and it
      // ends each piece at the right byte.
      int piece = static_cast<int>(len - at < 32768 ? len - at : 32768);
      gfileprintf(f, "%.*s", piece, chunk + at);
    }
  }
  // The result can be ignored because a stream over a model has no file to close.
  jsonstreamfree(&st);
  int crc = gfileclose(model->env, f);
  // A close error is reported only if nothing failed before, so the first error is the one
  // returned.
  if (!rc && crc) {
    setmodelerror(model, TVK_ERROR_FILE_WRITE, 1, "System error %d at file close", crc);
    rc = TVK_ERROR_FILE_WRITE;
  }
  return rc;
}

}  // namespace tvk

// ===========================================================================
// Exported calls.

using namespace tvk;

namespace {

int notnullbuffer(Env *env) {
  seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Expected *buffP = NULL");
  return TVK_ERROR_INVALID_ARGUMENT;
}

}  // namespace

TVK_API int TVKgetjsonsolution(TVKmodel *h, char **buffP) {
  // buffP must point to a null pointer, so a text the caller still holds is not overwritten and
  // lost. The whole || expression is the condition of the ?: here.
  return modelfilecall(h, [buffP](Model *m) { return !buffP || *buffP ? notnullbuffer(m->env) : buildjsonsolution(m, buffP); });
}

TVK_API int TVKloadjson(TVKenv *h, const char *filename, char **buffP) {
  Env *env = reinterpret_cast<Env *>(h);
  // Comes first because every later step, clearing the old error included, uses the environment.
  int rc = validateenv(env);
  if (rc) return rc;
  clearerror(env);
  FileCall call;
  // A call that could not begin returns here without end(); past this point every path runs
  // through it.
  if ((rc = call.begin(env))) {
    seterrortext(env, rc);
    return rc;
  }
  if (!buffP || *buffP) {
    rc = notnullbuffer(env);
  } else if (!filename) {
    seterror(env, TVK_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
    rc = TVK_ERROR_NULL_ARGUMENT;
  } else {
    rc = loadjsonfile(env, filename, buffP);
  }
  seterrortext(env, rc);
  call.end();
  return rc;
}
