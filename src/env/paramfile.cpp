// Parameter files, multi-set settings files, the JSON tune parameter file
// and the list of non-default parameters.
#include "env/paramfile.h"

#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/namelist.h"
#include "env/param.h"
#include "io/io.h"
#include "model/model.h"
#include "remote/json.h"
#include "remote/remote.h"
#include "remote/remotefiles.h"
#include "runtime/export.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "tune/tune.h"

namespace tvk {

namespace {

constexpr int LINE_MAX_BYTES = 10240;
constexpr int INT_INF = 2000000000;

// The first line of a read that could not be applied, kept so that an
// environment that is not started yet (whose log prints nothing) gets it
// back as its result.
struct Problem {
  int code;
  char text[1024];
};

__attribute__((format(printf, 3, 4))) void noteproblem(Problem *pb, int code, const char *fmt, ...) {
  if (!pb || pb->code) return;
  pb->code = code;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(pb->text, sizeof pb->text, fmt, ap);
  va_end(ap);
}

// The parameters a read has set, in file order, for the message of a read
// that fails after them.
using SetNames = NameList;

// A file whose stream failed at its close was not read whole (a
// compressed file whose tool failed): what it set stays set, and the
// message says what that was.
int cutshort(Env *env, const char *filename, const SetNames &set) {
  if (set.len == 0)
    seterror(env, TVK_ERROR_FILE_READ, 1, "Unable to read parameter file %s to its end (no parameter set)",
             filename);
  else
    seterror(env, TVK_ERROR_FILE_READ, 1, "Unable to read parameter file %s to its end (parameters set: %s%s)",
             filename, set.text, set.more());
  return TVK_ERROR_FILE_READ;
}

int reportproblem(Env *env, const Problem &pb) {
  if (!pb.code) return 0;
  seterror(env, pb.code, 1, "%s", pb.text);
  return pb.code;
}

// Records a code with its own text, replacing any older message.
int fail(Env *env, int code) {
  char text[64];
  errortext(code, text, sizeof text);
  seterror(env, code, 1, "%s", text);
  return code;
}

int finish(Env *env, int rc) {
  seterrortext(env, rc);
  return rc;
}

int nofilename(Env *env) {
  seterror(env, TVK_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
  return TVK_ERROR_NULL_ARGUMENT;
}

// An open failure: a refused compressed name gives `compressedcode` with
// the file layer's text, another explained failure 10003 with "'%s'", an
// unexplained one 10003 with `fmt` filled with the name.
int openfailed(Env *env, const char *filename, const char *why, const char *fmt, int compressedcode) {
  if (why[0] && getzipcode(filename)) {
    seterror(env, compressedcode, 1, "%s", why);
    return compressedcode;
  }
  if (why[0])
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "'%s'", why);
  else
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, fmt, filename);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// Reads one line of at most LINE_MAX_BYTES bytes; the rest of a longer
// line is dropped rather than read as a line of its own.
bool nextline(FILE *f, char *buf) {
  if (!std::fgets(buf, LINE_MAX_BYTES + 1, f)) return false;
  size_t n = std::strlen(buf);
  if (n == LINE_MAX_BYTES && buf[n - 1] != '\n') {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  return true;
}

bool isblank(char c) { return c == ' ' || c == '\t'; }
bool endsvalue(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits a parameter line in place into its name and value.
void splitline(char *p, char **name, char **value) {
  char *q = p;
  while (!endsvalue(*q) && *q != '=') q++;
  char *nameend = q;
  while (isblank(*q)) q++;
  if (*q == '=') {
    q++;
    while (isblank(*q)) q++;
  }
  char *v = q;
  while (!endsvalue(*q)) q++;
  *q = '\0';
  *nameend = '\0';
  *name = p;
  *value = v;
}

// Sets one parameter from a line; a failure is logged (started) and noted.
// The table's marker row is an entry of the index, so its name is known
// and fails like any other parameter that cannot be set.
void applyline(Env *env, const char *name, const char *value, const char *filename, int *warnings, Problem *pb,
               SetNames *set) {
  int e = findparam(env, name);
  if (e < 0) {
    logprintf(env, "Warning: unknown parameter %s in %s\n", name, filename);
    (*warnings)++;
    noteproblem(pb, TVK_ERROR_UNKNOWN_PARAMETER, "Warning: unknown parameter %s in %s", name, filename);
    return;
  }
  int rc = TVKsetparam(reinterpret_cast<TVKenv *>(env), name, value);
  const char *table = env->paramindex->entries[e].name;
  if (!rc) {
    if (set) set->add(table);
    return;
  }
  int32_t flags = env->flagwords[e];
  char line[1024];
  if (flags & (PF_FIXED | PF_REFUSED))
    std::snprintf(line, sizeof line, "Error %d: Parameter %s is fixed, cannot be set to %s (ignored)", rc, table,
                  value);
  else if (flags & PF_BEFORESTART)
    std::snprintf(line, sizeof line, "Error %d: Parameter %s should be set before start (ignored)", rc, table);
  else
    std::snprintf(line, sizeof line, "Error %d: Failed to set parameter %s to value %s (ignored)", rc, table, value);
  if (env->state != ENV_CREATED) logprintf(env, "%s\n", line);
  noteproblem(pb, rc, "%s", line);
}

// The line reader. Problems are noted in *pb only for an environment that
// is not started yet (a starting or started one has them in its log).
int readlines(Env *env, FILE *f, const char *filename, int *setcounter, int *lastset, Problem *pb,
              SetNames *set = nullptr) {
  int counter = setcounter ? *setcounter : 0;
  if (lastset) *lastset = 1;
  Problem *note = env->state == ENV_CREATED ? pb : nullptr;
  auto *buf = envalloc<char>(env, LINE_MAX_BYTES + 1);
  if (!buf) return TVK_ERROR_OUT_OF_MEMORY;
  int warnings = 0;
  while (nextline(f, buf)) {
    char *p = buf;
    while (isblank(*p)) p++;
    if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') continue;
    counter++;
    if (strncasecmp(p, "PARAMETERSET", 12) == 0) {
      // The line that opens the file opens its first set; any other one
      // ends the current set, and in a multi-set read another set follows.
      if (setcounter && counter == 1) continue;
      if (lastset) *lastset = 0;
      break;
    }
    char *name, *value;
    splitline(p, &name, &value);
    applyline(env, name, value, filename, &warnings, note, set);
  }
  envfree(env, buf);
  if (warnings) logprintf(env, "%d warnings while reading parameter file %s\n", warnings, filename);
  if (setcounter) *setcounter = counter;
  return 0;
}

// A started child whose LogFile is refused writes the reading to the
// master's log file; true when that file was opened here.
bool borrowmasterlog(Env *env) {
  int e = findparam(env, "LogFile");
  if (e < 0 || env->state != ENV_STARTED || env->logfile || !env->master || env->master == env) return false;
  if (!(env->flagwords[e] & PF_REFUSED)) return false;
  const char *path = strvalue(env->master, e);
  return path[0] && openlogfile(env, path, nullptr, 0) == 0;
}

const char *kindname(int kind) {
  switch (kind) {
    case SETTINGS_CONCURRENT: return "concurrent";
    case SETTINGS_MULTIOBJ: return "multi-objective";
    case SETTINGS_TUNEBASE: return "tune base";
    default: return "tune ignore";
  }
}

// The next child of the family: the one at index = the family's size, so
// that it is made now.
Env *nextchild(Env *env, Model *model, int kind, int *index) {
  auto *h = reinterpret_cast<TVKenv *>(env);
  auto *m = reinterpret_cast<TVKmodel *>(model);
  switch (kind) {
    case SETTINGS_CONCURRENT:
      *index = model->numconcurrentenvs;
      return reinterpret_cast<Env *>(TVKgetconcurrentenv(m, *index));
    case SETTINGS_MULTIOBJ:
      *index = model->nummultiobjenvs;
      return reinterpret_cast<Env *>(TVKgetmultiobjenv(m, *index));
    case SETTINGS_TUNEBASE: *index = env->numtuneenvs; return reinterpret_cast<Env *>(TVKgettuneenv(h, *index));
    default: *index = env->numtuneignoreenvs; return gettuneignoreenv(env, *index);
  }
}

int readsets(Env *env, Model *model, int kind, FILE *f, const char *filename, Problem *pb, SetNames *set) {
  int counter = 0, last = 0;
  do {
    int index;
    Env *child = nextchild(env, model, kind, &index);
    if (!child) return fail(env, TVK_ERROR_OUT_OF_MEMORY);
    int rc = TVKresetparams(reinterpret_cast<TVKenv *>(child));
    if (!rc) rc = readlines(child, f, filename, &counter, &last, pb, set);
    if (rc) return rc;
    logprintf(env, "Read %s setting %d: %s\n", kindname(kind), index, filename);
    if (env->remoterole > 0) {
      rc = remotemsgf(env, "Received %s setting %d: %s\n", kindname(kind), index, filename);
      if (rc) return rc;
    }
  } while (!last);
  return 0;
}

// Reads a whole stream into a new NUL-terminated text.
int readall(Env *env, FILE *f, char **out) {
  *out = nullptr;
  size_t cap = 4096, len = 0;
  auto *buf = envalloc<char>(env, cap);
  if (!buf) return TVK_ERROR_OUT_OF_MEMORY;
  for (;;) {
    if (len + 1 == cap) {
      if (!envresize(env, &buf, cap * 2)) {
        envfree(env, buf);
        return TVK_ERROR_OUT_OF_MEMORY;
      }
      cap *= 2;
    }
    size_t got = std::fread(buf + len, 1, cap - 1 - len, f);
    len += got;
    if (got == 0) break;
  }
  if (std::ferror(f)) {
    envfree(env, buf);
    return fail(env, TVK_ERROR_FILE_READ);
  }
  buf[len] = '\0';
  *out = buf;
  return 0;
}

// Reads one member of the tune parameter object and registers it. The
// arrays are reused from member to member and grown as needed.
int registermember(Env *env, JsonDoc *doc, double **vals, double **wts, int *cap) {
  int nv, nw;
  int rc = readtuneparamjson(env, doc, &nv, &nw);
  if (rc) return rc;
  if (nw > 0 && nv != nw) {
    seterror(env, TVK_ERROR_FILE_READ, 1, "Mismatch in number of values and value weights");
    return TVK_ERROR_FILE_READ;
  }
  if (nv > *cap) {
    if (!envresize(env, vals, static_cast<size_t>(nv)) || !envresize(env, wts, static_cast<size_t>(nv)))
      return TVK_ERROR_OUT_OF_MEMORY;
    *cap = nv;
  }
  char name[512] = "";
  double mn, mx, w;
  if (readtuneparamentry(doc, name, &mn, &mx, &w, nv, *vals, *wts)) {
    seterror(env, TVK_ERROR_FILE_READ, 1, "Error reading JSON format for parameter '%s'", name);
    return TVK_ERROR_FILE_READ;
  }
  return addusertuneparam(env, name, nv, *vals, nw > 0 ? *wts : nullptr, mn, mx, w);
}

int registerjson(Env *env, const char *text) {
  JsonDoc *doc;
  int rc = parsejson(env, &doc, text);
  if (rc) return rc;
  int members;
  if (jsonenterobj(doc, &members)) {
    freejson(env, &doc);
    return fail(env, TVK_ERROR_FILE_READ);
  }
  int cap = 10;
  double *vals = envalloc<double>(env, static_cast<size_t>(cap));
  double *wts = envalloc<double>(env, static_cast<size_t>(cap));
  if (!vals || !wts) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int m = 0; !rc && m < members; m++) rc = registermember(env, doc, &vals, &wts, &cap);
  envfree(env, vals);
  envfree(env, wts);
  freejson(env, &doc);
  return rc;
}

// The shared frame of the readers: a name, the master's log on a child.
using FileReader = int (*)(Env *env, const char *filename);

int readframe(Env *env, const char *filename, FileReader reader, const char *logfmt, const char *remotefmt) {
  if (!filename) return nofilename(env);
  bool borrowed = borrowmasterlog(env);
  int rc = reader(env, filename);
  if (!rc) {
    logprintf(env, logfmt, filename);
    if (env->remoterole > 0) rc = remotemsgf(env, remotefmt, filename);
  }
  if (borrowed) closelogfile(env);
  return rc;
}

int settingsentry(Env *env, Model *model, int kind, const char *filename) {
  int rc = model ? validatemodel(model, 1) : validateenv(env);
  if (rc) {
    if (model) setmodelerrortext(model, rc);
    return rc;
  }
  if (model) env = model->env;
  SavedLocale saved;
  if ((rc = setclocale(env, &saved))) return finish(env, rc);
  rc = filename ? readsettingsfile(env, model, kind, filename) : nofilename(env);
  restorelocale(&saved);
  return finish(env, rc);
}

}  // namespace

int readparamlines(Env *env, FILE *f, const char *filename, int *setcounter, int *lastset) {
  Problem pb{};
  int rc = readlines(env, f, filename, setcounter, lastset, &pb);
  return rc ? rc : reportproblem(env, pb);
}

int readparamfile(Env *env, const char *filename) {
  char kind, why[FILE_ERRTEXT];
  FILE *f = openfile(filename, "r", &kind, why);
  if (!f) return openfailed(env, filename, why, "Unable to read parameter file %s", TVK_ERROR_FILE_READ);
  Problem pb{};
  SetNames set;
  int rc = readlines(env, f, filename, nullptr, nullptr, &pb, &set);
  if (closefile(f, kind) && !rc) rc = cutshort(env, filename, set);
  return rc ? rc : reportproblem(env, pb);
}

// Writes the file under a temporary name beside the target and moves it
// into place only when it is complete, so a failed write leaves an
// existing file as it was.
namespace {

// A parameter file that goes into the environment's upload stream: the
// listing is made in a scratch file and handed to the stream's handle.
int writeparamupload(Env *env, const char *filename, int *handled) {
  FILE *scratch = std::tmpfile();
  if (!scratch) return openfailed(env, filename, "", "Unable to write to parameter file %s", TVK_ERROR_FILE_WRITE);
  printnondefaultparams(env, nullptr, scratch, 1, nullptr);
  std::rewind(scratch);
  GFile *out = gfileopen(env, nullptr, filename);
  int rc = out ? 0 : TVK_ERROR_FILE_WRITE;
  if (out && handled) *handled = 1;
  char buf[4096];
  size_t n;
  while (!rc && (n = std::fread(buf, 1, sizeof buf, scratch)) > 0)
    if (gfileprintf(out, "%.*s", static_cast<int>(n), buf) < 0) rc = TVK_ERROR_FILE_WRITE;
  if (std::ferror(scratch)) rc = TVK_ERROR_FILE_WRITE;
  std::fclose(scratch);
  if (out && gfileclose(env, out) && !rc) rc = TVK_ERROR_FILE_WRITE;
  return rc ? fail(env, rc) : 0;
}

}  // namespace

int writeparamfile(Env *env, const char *filename, int *handled) {
  if (handled) *handled = 0;
  if (getuploadstream(env)) return writeparamupload(env, filename, handled);
  char *tmp = nullptr;
  int err = maketempbeside(env, filename, &tmp);
  if (err == TVK_ERROR_OUT_OF_MEMORY) return fail(env, err);
  const char *target = tmp ? tmp : filename;
  char kind, why[FILE_ERRTEXT];
  FILE *f = err ? nullptr : openfile(target, "w", &kind, why);
  if (!f) {
    if (tmp) unlink(tmp);
    envfree(env, tmp);
    if (err) why[0] = '\0';
    return openfailed(env, filename, why, "Unable to write to parameter file %s", TVK_ERROR_FILE_WRITE);
  }
  if (handled) *handled = 1;
  printnondefaultparams(env, nullptr, f, 1, nullptr);
  bool bad = std::ferror(f) != 0;
  int rc = (closefile(f, kind) || bad) ? TVK_ERROR_FILE_WRITE : 0;
  if (!rc && tmp && replacewithtemp(tmp, filename) != 0) rc = TVK_ERROR_FILE_WRITE;
  if (rc && tmp) unlink(tmp);
  envfree(env, tmp);
  return rc ? fail(env, rc) : 0;
}

int readsettingsfile(Env *env, Model *model, int kind, const char *filename) {
  char fkind, why[FILE_ERRTEXT];
  FILE *f = openfile(filename, "r", &fkind, why);
  if (!f) return openfailed(env, filename, why, "Unable to read parameter file %s", TVK_ERROR_FILE_READ);
  Problem pb{};
  SetNames set;
  int rc = readsets(env, model, kind, f, filename, &pb, &set);
  if (closefile(f, fkind) && !rc) rc = cutshort(env, filename, set);
  return rc ? rc : reportproblem(env, pb);
}

int readtuneparamfile(Env *env, const char *filename) {
  char kind, why[FILE_ERRTEXT];
  FILE *f = openfile(filename, "rb", &kind, why);
  if (!f) return openfailed(env, filename, why, "Unable to read tune parameter file %s", TVK_ERROR_FILE_READ);
  char *text;
  int rc = readall(env, f, &text);
  if (closefile(f, kind) && !rc) rc = fail(env, TVK_ERROR_FILE_READ);
  if (!rc) rc = registerjson(env, text);
  envfree(env, text);
  // Malformed JSON is a file that cannot be read; its text stays.
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) {
    env->errorcode = TVK_ERROR_FILE_READ;
    rc = TVK_ERROR_FILE_READ;
  }
  return rc;
}

void printnondefaultparams(Env *env, Env *logenv, FILE *out, int includestart, const double *values) {
  Env *lg = logenv ? logenv : env;
  ParamIndex *idx = env->paramindex;
  bool any = false;
  for (int e = 0; e < idx->count; e++) {
    const ParamEntry &pe = idx->entries[e];
    int32_t flags = env->flagwords[e];
    if (pe.slot == 0 || (flags & (PF_NOECHO | PF_SECRET))) continue;
    if ((flags & PF_BEFORESTART) && !includestart) continue;
    char line[640];
    if (pe.type == PARAM_INT) {
      double d = values ? values[e] : *intslot(env, e);
      int v = d >= INT_INF ? INT_INF : (d <= -INT_INF ? -INT_INF : static_cast<int>(d));
      if (v == static_cast<int32_t>(pe.def)) continue;
      // Those hosts set LogToConsole to 0 quietly themselves.
      if (v == 0 && (env->ClientKind == 4 || env->ClientKind == 5) && std::strcmp(pe.name, "LogToConsole") == 0)
        continue;
      std::snprintf(line, sizeof line, "%s  %d\n", pe.name, v);
    } else if (pe.type == PARAM_DBL) {
      double v = values ? values[e] : *dblslot(env, e);
      if (v == pe.def) continue;
      char num[32];
      dbltostr(num, v);
      std::snprintf(line, sizeof line, "%s  %s\n", pe.name, num);
    } else {
      continue;
    }
    if (out) {
      std::fputs(line, out);
    } else {
      if (!any) logprintf(lg, "Non-default parameters:\n");
      logprintf(lg, "%s", line);
    }
    any = true;
  }
  if (!out && any) logprintf(lg, "\n");
}

void lognondefaultparams(Env *logenv, Env *env) { printnondefaultparams(env, logenv, nullptr, 0, nullptr); }

int sendparamstoserver(Env *env, int skipbuffering) {
  if (env->remoterole <= 0) return 0;
  SavedLocale saved;
  int rc = setclocale(env, &saved);
  if (rc) return rc;
  ParamIndex *idx = env->paramindex;
  for (int e = 0; !rc && e < idx->count; e++) {
    const ParamEntry &pe = idx->entries[e];
    int32_t flags = env->flagwords[e];
    if (pe.slot == 0 || (flags & PF_LOCALONLY)) continue;
    // The worker's environment has started already: it refuses every
    // parameter that is settable only before a start.
    if (flags & PF_BEFORESTART) continue;
    if (skipbuffering && std::strcmp(pe.name, "TORV_PAR_BUFFERRPC") == 0) continue;
    char text[64];
    const char *value = text;
    if (pe.type == PARAM_INT) {
      if (*intslot(env, e) == static_cast<int32_t>(pe.def)) continue;
      std::snprintf(text, sizeof text, "%d", *intslot(env, e));
    } else if (pe.type == PARAM_DBL) {
      if (*dblslot(env, e) == pe.def) continue;
      dbltostr(text, *dblslot(env, e));
    } else {
      // Strings go whole: a value cut short would set another value on
      // the worker without anyone noticing.
      value = strvalue(env, e);
      if (!value[0] || std::strcmp(value, pe.strdefault) == 0) continue;
    }
    rc = remotepushparam(env, pe.name, value);
  }
  restorelocale(&saved);
  return rc;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKreadparams(TVKenv *h, const char *filename) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  SavedLocale saved;
  if ((rc = setclocale(env, &saved))) return finish(env, rc);
  rc = readframe(env, filename, readparamfile, "Read parameters from file %s\n", "Received parameters from file %s\n");
  restorelocale(&saved);
  return finish(env, rc);
}

TVK_API int TVKwriteparams(TVKenv *h, const char *filename) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  SavedLocale saved;
  if ((rc = setclocale(env, &saved))) return finish(env, rc);
  // Nested operations see the switch as already made.
  bool mark = !env->busy;
  if (mark) env->busy = 1;
  rc = filename ? writeparamfile(env, filename, nullptr) : fail(env, TVK_ERROR_NULL_ARGUMENT);
  if (mark) env->busy = 0;
  restorelocale(&saved);
  return finish(env, rc);
}

TVK_API int TVKreadtuneparams(TVKenv *h, const char *filename) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  SavedLocale saved;
  if ((rc = setclocale(env, &saved))) return finish(env, rc);
  rc = readframe(env, filename, readtuneparamfile, "Read tune parameters from file %s\n",
                 "Received tune parameters from file %s\n");
  restorelocale(&saved);
  return finish(env, rc);
}

TVK_API int TVKreadconcurrentsettings(TVKmodel *m, const char *filename) {
  return settingsentry(nullptr, reinterpret_cast<Model *>(m), SETTINGS_CONCURRENT, filename);
}

TVK_API int TVKreadmultiobjsettings(TVKmodel *m, const char *filename) {
  return settingsentry(nullptr, reinterpret_cast<Model *>(m), SETTINGS_MULTIOBJ, filename);
}

TVK_API int TVKreadtunebasesettings(TVKenv *h, const char *filename) {
  return settingsentry(reinterpret_cast<Env *>(h), nullptr, SETTINGS_TUNEBASE, filename);
}

TVK_API int TVKreadtuneignoresettings(TVKenv *h, const char *filename) {
  return settingsentry(reinterpret_cast<Env *>(h), nullptr, SETTINGS_TUNEIGNORE, filename);
}
