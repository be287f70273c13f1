// Replay of an API recording: the calls of the file are performed again in
// this process, with a trace on standard output, the size and result
// checks against the snapshots the recording holds, and the redirection of
// remote settings and output files to this machine.
//
// A recording is untrusted input: every record's arguments are checked for
// the types and lengths their command needs before anything is done with
// them, so that a damaged file ends the replay with 10012 rather than
// reading past a buffer.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "derived/derived.h"
#include "env/env.h"
#include "env/envstart.h"
#include "env/param.h"
#include "io/io.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/callargs.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/record.h"
#include "remote/replay.h"
#include "remote/replayupdate.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Sizes the arrays of RecordIn, so readrecord refuses a larger count before replayreadargs fills
// them. A new-model record reads slots up to 22.
constexpr int REPLAYMAXARGS = 25;
// Size of the header text buffers with the NUL included; readheader declares its arrays with it
// and readtext refuses anything longer.
constexpr int REPLAYTEXTMAX = 104;
// First capacity of both handle maps, not a limit: handlemapadd grows them.
constexpr int REPLAYSTARTCAP = 10;
constexpr size_t READCHUNK = 1 << 20;
constexpr const char *DEFAULTSERVER = "localhost:61000";

// The format attribute needs this separate declaration, as GCC does not accept it after the
// declarator of a definition. It has the compiler check the arguments of calls with a literal
// format.
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  // Flushed at each message, so that the trace already shows the last step if the call after it
  // ends the process.
  std::fflush(stdout);
}

// Two parallel arrays of cap slots. A slot is in use when its object is not null; holes may lie
// anywhere and handlemapadd fills them again. The handles are numbers from the recording that are
// compared, not dereferenced.
struct HandleMap {
  int cap;
  void **objects;
  uint64_t *handles;
};

// One record as read: its arguments in host order, in buffers of the
// system allocator.
struct RecordIn {
  int32_t command;
  // Number of slots whose buffers this record owns. It stays 0 until all arguments have been read,
  // because freeargs goes by it.
  int32_t numargs;
  int32_t type[REPLAYMAXARGS];
  // Elements, not bytes. A count of 0 goes with a null data pointer.
  int32_t count[REPLAYMAXARGS];
  void *data[REPLAYMAXARGS];
};

// State of one replay. There is a single record buffer, rec, which replayupdate reuses for the
// records inside an update, so pointers taken from it end with the next freeargs.
struct Replay {
  FILE *file;
  char kind;
  HandleMap envs;
  HandleMap models;
  RecordIn rec;
  // Wall-clock seconds of the commands that succeeded; optimize and IIS records go to solvetime,
  // the others to apitime.
  double apitime;
  double solvetime;
};

// Width of one element in the file and in memory. Types not listed count as 8 bytes, so a new type
// of another width needs a case here; replayreadargs asks argtypeinvalid first.
int elementsize(int32_t type) {
  switch (type) {
    case ARG_CHAR: case ARG_STRING: case ARG_CHARS: return 1;
    case ARG_INT: case ARG_INTS: return 4;
    default: return 8;
  }
}

// A short read counts as failure, whether from the end of the file or an error. With n of 0 buf is
// not touched and may be null.
bool readexact(FILE *f, void *buf, size_t n) { return n == 0 || std::fread(buf, 1, n, f) == n; }

// Shifts instead of a cast make the result independent of the host's byte order: 00 00 01 02 gives
// 258 on any machine.
uint32_t frombe32(const unsigned char *b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

bool readint(FILE *f, int32_t *out) {
  unsigned char b[4];
  if (!readexact(f, b, 4)) return false;
  *out = static_cast<int32_t>(frombe32(b));
  return true;
}

// A header text: 1 to REPLAYTEXTMAX bytes, its last one the NUL.
bool readtext(FILE *f, char *out) {
  int32_t n;
  if (!readint(f, &n) || n < 1 || n > REPLAYTEXTMAX) return false;
  if (!readexact(f, out, static_cast<size_t>(n))) return false;
  // Callers print the text with %s, so the NUL is checked here and not assumed.
  return out[n - 1] == '\0';
}

// Reads size bytes into a buffer that grows as data arrive, so that a
// count the file cannot back never becomes a large allocation.
int readblock(FILE *f, size_t size, void **out) {
  *out = nullptr;
  // Success with a null pointer; the argument readers take that null as an absent value.
  if (size == 0) return 0;
  unsigned char *buf = nullptr;
  size_t have = 0;
  while (have < size) {
    // A size of 2.5 MiB is read in steps of 1, 1 and 0.5 MiB. If the file ends after 1.2 MiB, the
    // second step fails with only 2 MiB allocated.
    size_t step = size - have < READCHUNK ? size - have : READCHUNK;
    void *grown = envrealloc(nullptr, buf, have + step);
    if (!grown) {
      envfree(nullptr, buf);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    buf = static_cast<unsigned char *>(grown);
    if (!readexact(f, buf + have, step)) {
      envfree(nullptr, buf);
      return TVK_ERROR_FILE_READ;
    }
    have += step;
  }
  *out = buf;
  return 0;
}

// Converts in place, element by element. Single bytes have no order, and ARG_STRPTRS is left as
// read. For 8 bytes the first four are the high half: 3F F0 followed by six zero bytes becomes the
// double 1.0.
void tohostorder(int32_t type, int32_t count, void *data) {
  int size = elementsize(type);
  if (size == 1 || type == ARG_STRPTRS || !data) return;
  unsigned char *p = static_cast<unsigned char *>(data);
  for (int32_t i = 0; i < count; i++, p += size) {
    if (size == 4) {
      uint32_t v = frombe32(p);
      std::memcpy(p, &v, 4);
    } else {
      uint64_t v = (uint64_t{frombe32(p)} << 32) | frombe32(p + 4);
      std::memcpy(p, &v, 8);
    }
  }
}

// May be called again on the same record: numargs is 0 afterwards, so the second call does
// nothing. replayupdate and playrecords both free rp.rec and depend on this.
void freeargs(RecordIn *r) {
  for (int k = 0; k < r->numargs; k++) {
    envfree(nullptr, r->data[k]);
    r->data[k] = nullptr;
  }
  r->numargs = 0;
}

// The record header and its arguments.
int readrecord(FILE *f, RecordIn *r, bool *atend) {
  *atend = false;
  unsigned char b[4];
  // Read directly, not through readint, to tell a clean end from a torn record: no bytes at end of
  // file sets *atend, while one to three bytes are a read error.
  size_t got = std::fread(b, 1, 4, f);
  if (got == 0 && std::feof(f)) {
    *atend = true;
    return 0;
  }
  if (got != 4) return TVK_ERROR_FILE_READ;
  r->command = static_cast<int32_t>(frombe32(b));
  int32_t n;
  if (!readint(f, &n) || n < 0 || n > REPLAYMAXARGS) return TVK_ERROR_FILE_READ;
  // Raised to n only after replayreadargs succeeds, since on failure that function has already
  // freed its buffers.
  r->numargs = 0;
  int rc = replayreadargs(f, n, r->type, r->count, r->data);
  if (!rc) r->numargs = n;
  return rc;
}

// ---------------------------------------------------------------------------
// Arguments of the record being executed. Each answers false when the slot
// is missing or has another type.

bool hasslot(const RecordIn &r, int k, int32_t type) { return k < r.numargs && r.type[k] == type; }

// The count of 1 also guarantees that data[k] is not null, because readblock gives null only for
// size 0. *out is left alone on failure, as in the two readers below.
bool argint(const RecordIn &r, int k, int *out) {
  if (!hasslot(r, k, ARG_INT) || r.count[k] != 1) return false;
  std::memcpy(out, r.data[k], 4);
  return true;
}

bool argdbl(const RecordIn &r, int k, double *out) {
  if (!hasslot(r, k, ARG_DOUBLE) || r.count[k] != 1) return false;
  std::memcpy(out, r.data[k], 8);
  return true;
}

bool arghandle(const RecordIn &r, int k, uint64_t *out) {
  if (!hasslot(r, k, ARG_HANDLE) || r.count[k] != 1) return false;
  std::memcpy(out, r.data[k], 8);
  return true;
}

// A text argument; null when absent (count 0).
bool argtext(const RecordIn &r, int k, const char **out) {
  if (!hasslot(r, k, ARG_STRING)) return false;
  *out = r.count[k] ? static_cast<const char *>(r.data[k]) : nullptr;
  return true;
}

// An array argument with either no elements or exactly n.
template <class T> bool argarray(const RecordIn &r, int k, int32_t type, int64_t n, const T **out) {
  // An empty array passes with a null pointer, so callers for whom the array is required must test
  // for null themselves.
  if (!hasslot(r, k, type) || (r.count[k] != 0 && r.count[k] != n)) return false;
  *out = static_cast<const T *>(r.data[k]);
  return true;
}

// A packed name list of n names that lies wholly inside its buffer.
bool argnames(const RecordIn &r, int k, int n, const char **out) {
  if (!hasslot(r, k, ARG_CHARS)) return false;
  *out = nullptr;
  if (r.count[k] == 0) return true;
  const char *p = static_cast<const char *>(r.data[k]);
  // Each NUL ends one name. For n = 2, the bytes x NUL y NUL pass, while x NUL y holds one
  // complete name and is refused. Bytes after the n-th name are ignored.
  int found = 0;
  for (int32_t i = 0; i < r.count[k] && found < n; i++)
    if (p[i] == '\0') found++;
  if (found < n) return false;
  *out = p;
  return true;
}

// ---------------------------------------------------------------------------
// Maps from recorded handles to the objects replay made.

int mapfind(const HandleMap &m, uint64_t h) {
  // The object is tested too, because a cleared slot has handle 0 and would otherwise match a
  // recorded handle of 0.
  for (int k = 0; k < m.cap; k++)
    if (m.objects[k] && m.handles[k] == h) return k;
  return -1;
}

// Clears all slots of the object, not just the first, as replaymodelenv can enter one environment
// under several handles.
void mapforget(HandleMap &m, const void *object) {
  for (int k = 0; k < m.cap; k++)
    if (m.objects[k] == object) m.objects[k] = nullptr, m.handles[k] = 0;
}

int mapcreate(HandleMap &m) {
  // When an allocation below fails, the map may be left with one array or none; TVKreplay then
  // skips endreplay, and mapfree releases what there is.
  m.cap = REPLAYSTARTCAP;
  m.objects = static_cast<void **>(envcalloc(nullptr, REPLAYSTARTCAP, sizeof(void *)));
  m.handles = static_cast<uint64_t *>(envcalloc(nullptr, REPLAYSTARTCAP, sizeof(uint64_t)));
  return m.objects && m.handles ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void mapfree(HandleMap &m) {
  envfree(nullptr, m.objects);
  envfree(nullptr, m.handles);
  m.objects = nullptr;
  m.handles = nullptr;
  m.cap = 0;
}

// Prints the general error line and passes the code through. It should run once per failure, so
// callers of findenv, findmodel, envarg and modelarg return their code as it is.
int fail(int rc) {
  say("*Replay* Error during replay\n");
  return rc;
}

int findenv(Replay &rp, uint64_t h, Env **out) {
  int k = mapfind(rp.envs, h);
  if (k < 0) {
    say("*Replay* Unable to find Torvek environment\n");
    return fail(TVK_ERROR_DATA_NOT_AVAILABLE);
  }
  *out = static_cast<Env *>(rp.envs.objects[k]);
  return 0;
}

int findmodel(Replay &rp, uint64_t h, Model **out) {
  int k = mapfind(rp.models, h);
  if (k < 0) {
    say("*Replay* Unable to find Torvek model\n");
    return fail(TVK_ERROR_DATA_NOT_AVAILABLE);
  }
  *out = static_cast<Model *>(rp.models.objects[k]);
  return 0;
}

// Answer to a record whose arguments have the wrong type, length or range; handlers give it before
// they change anything.
int malformed() { return fail(TVK_ERROR_FILE_READ); }

// The environment or model named by argument 0.
int envarg(Replay &rp, Env **out) {
  uint64_t h;
  return arghandle(rp.rec, 0, &h) ? findenv(rp, h, out) : malformed();
}

int modelarg(Replay &rp, Model **out) {
  uint64_t h;
  return arghandle(rp.rec, 0, &h) ? findmodel(rp, h, out) : malformed();
}

// Turns the result of a library call into a handler's result, with the error line printed for a
// nonzero code.
int called(int rc) { return rc ? fail(rc) : 0; }

TVKmodel *api(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
TVKenv *api(Env *e) { return reinterpret_cast<TVKenv *>(e); }

// ---------------------------------------------------------------------------
// Commands.

int replaynewenv(Replay &rp) {
  uint64_t h;
  if (!arghandle(rp.rec, 0, &h)) return malformed();
  say("*Replay* Load new Torvek environment\n");
  Env *env = nullptr;
  int rc = createenv(&env, -1, RECORDINTERFACEVERSION, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
  if (rc) return fail(rc);
  // An environment that the map cannot take is released at once, since nothing else would hold it.
  if ((rc = handlemapadd(&rp.envs.cap, &rp.envs.objects, &rp.envs.handles, env, h))) releaseenv(&env);
  return called(rc);
}

int replayfreeenv(Replay &rp) {
  uint64_t h;
  if (!arghandle(rp.rec, 0, &h)) return malformed();
  say("*Replay* Free Torvek environment\n");
  int k = mapfind(rp.envs, h);
  Env *env = k >= 0 ? static_cast<Env *>(rp.envs.objects[k]) : nullptr;
  // Only an environment that replay created may be released here: the
  // environment of a model belongs to the model.
  if (!env || env->master != env) {
    say("*Replay* Unable to find Torvek environment\n");
    return fail(TVK_ERROR_DATA_NOT_AVAILABLE);
  }
  // The slot is emptied before the release, so that endreplay does not release the environment a
  // second time.
  rp.envs.objects[k] = nullptr;
  rp.envs.handles[k] = 0;
  releaseenv(&env);
  return 0;
}

// Command 3's arrays must describe a model the loader can take as it is.
// A column may list a row once only: the recorder saw the checked data of
// the API call, and the loader trusts its caller, so a repeated row is a
// damaged recording (left in, the solver's row and column views of the
// matrix would disagree).
bool columnsfit(const int64_t *vbeg, const int *vlen, const int *vind, int numvars, int numconstrs, int64_t nz) {
  // Both arrays may be missing only together, and only for a matrix without entries.
  if (!vbeg || !vlen) return nz == 0 && !vbeg == !vlen;
  // At least one element is asked for, so that a model without rows does not request zero bytes
  // and mistake a null answer for failure.
  int *last = static_cast<int *>(envmalloc(nullptr, sizeof(int) * static_cast<size_t>(numconstrs > 0 ? numconstrs : 1)));
  if (!last) return false;
  // last[i] is the latest column that listed row i, with -1 for none. Column numbers serve as
  // marks, so nothing has to be reset between columns.
  for (int i = 0; i < numconstrs; i++) last[i] = -1;
  bool ok = true;
  for (int j = 0; ok && j < numvars; j++) {
    // Compared by subtraction because vbeg[j] + vlen[j] could overflow on a damaged value. With nz
    // = 10 and a length of 4, start 6 is the last one accepted and 7 is refused.
    if (vbeg[j] < 0 || vlen[j] < 0 || vbeg[j] > nz - vlen[j]) ok = false;
    for (int64_t p = vbeg[j]; ok && p < vbeg[j] + vlen[j]; p++) {
      int i = vind[p];
      // If column 2 lists rows 0, 3, 0, the second 0 finds last[0] == 2 and the matrix is refused.
      // The range test must come first, as it guards the index into last.
      if (i < 0 || i >= numconstrs || last[i] == j) ok = false;
      else last[i] = j;
    }
  }
  envfree(nullptr, last);
  return ok;
}

// A null array passes; readnewmodel has by then refused missing quadratic arrays when numqnz is
// above 0.
bool indicesfit(const int *idx, int n, int bound) {
  for (int k = 0; idx && k < n; k++)
    if (idx[k] < 0 || idx[k] >= bound) return false;
  return true;
}

// Arguments of a new-model record by meaning. The pointers lead into the record's buffers and hold
// until freeargs; null stands for an absent array.
struct NewModelArgs {
  uint64_t henv, hmodel;
  const char *name;
  int numvars, numconstrs, objsense, numqnz;
  double objcon;
  const double *obj, *rhs, *vval, *lb, *ub, *qval;
  const char *sense, *vtype, *vnames, *cnames;
  const int64_t *vbeg;
  const int *vlen, *vind, *qrow, *qcol;
};

bool readnewmodel(const RecordIn &r, NewModelArgs &a) {
  // The sizes are read first because the lengths of the arrays below are checked against them.
  if (!arghandle(r, 0, &a.henv) || !arghandle(r, 1, &a.hmodel) || !argtext(r, 2, &a.name) ||
      !argint(r, 3, &a.numvars) || !argint(r, 4, &a.numconstrs) || !argint(r, 5, &a.objsense) ||
      !argdbl(r, 6, &a.objcon) || a.numvars < 0 || a.numconstrs < 0)
    return false;
  // Column starts may be recorded under either type, both 8 bytes wide; anything else fails as a
  // missing ARG_SIZES.
  int32_t begtype = hasslot(r, 10, ARG_INT64S) ? ARG_INT64S : ARG_SIZES;
  if (!argarray(r, 7, ARG_DOUBLES, a.numvars, &a.obj) || !argarray(r, 8, ARG_CHARS, a.numconstrs, &a.sense) ||
      !argarray(r, 9, ARG_DOUBLES, a.numconstrs, &a.rhs) || !argarray(r, 10, begtype, a.numvars, &a.vbeg) ||
      !argarray(r, 11, ARG_INTS, a.numvars, &a.vlen))
    return false;
  // argarray lets an empty array through, but rows need their sense and right-hand side.
  if (a.numconstrs > 0 && (!a.sense || !a.rhs)) return false;
  // The number of nonzeros is not an argument of its own: it is the length of the row index array
  // in slot 12, and the values in slot 13 must match it. A missing slot gives -1 and is refused.
  int64_t nz = r.numargs > 12 && hasslot(r, 12, ARG_INTS) ? r.count[12] : -1;
  if (nz < 0 || !argarray(r, 12, ARG_INTS, nz, &a.vind) || !argarray(r, 13, ARG_DOUBLES, nz, &a.vval)) return false;
  if (nz > 0 && !a.vval) return false;
  if (!argarray(r, 14, ARG_DOUBLES, a.numvars, &a.lb) || !argarray(r, 15, ARG_DOUBLES, a.numvars, &a.ub) ||
      !argarray(r, 16, ARG_CHARS, a.numvars, &a.vtype) || !argint(r, 17, &a.numqnz) || a.numqnz < 0)
    return false;
  if (!argarray(r, 18, ARG_INTS, a.numqnz, &a.qrow) || !argarray(r, 19, ARG_INTS, a.numqnz, &a.qcol) ||
      !argarray(r, 20, ARG_DOUBLES, a.numqnz, &a.qval))
    return false;
  if (a.numqnz > 0 && (!a.qrow || !a.qcol || !a.qval)) return false;
  if (!argnames(r, 21, a.numvars, &a.vnames) || !argnames(r, 22, a.numconstrs, &a.cnames)) return false;
  // Up to here only types and lengths are known to fit; now the contents are checked, since the
  // starts and indices will be used to address arrays.
  return columnsfit(a.vbeg, a.vlen, a.vind, a.numvars, a.numconstrs, nz) &&
         indicesfit(a.qrow, a.numqnz, a.numvars) && indicesfit(a.qcol, a.numqnz, a.numvars);
}

// Unpacked names as loader arrays (null for none).
int unpacked(const char *packed, int n, char ***out) {
  *out = nullptr;
  // No names is a success with a null array, to be told from running out of memory.
  if (!packed || n <= 0) return 0;
  *out = static_cast<char **>(envcalloc(nullptr, static_cast<size_t>(n), sizeof(char *)));
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  unpacknames(n, const_cast<char *>(packed), *out);
  return 0;
}

int replaynewmodel(Replay &rp) {
  NewModelArgs a{};
  if (!readnewmodel(rp.rec, a)) return malformed();
  Env *env;
  if (int rc = findenv(rp, a.henv, &env)) return rc;
  say("*Replay* Create new Torvek model (%d rows, %d cols)\n", a.numconstrs, a.numvars);
  // Started only when its first model is made, so parameter records that come before still meet an
  // environment that has not started.
  if (env->state != ENV_STARTED)
    if (int rc = startenvinternal(env, nullptr, 0, 0)) return fail(rc);
  char **vn = nullptr, **cn = nullptr;
  int rc = unpacked(a.vnames, a.numvars, &vn);
  if (!rc) rc = unpacked(a.cnames, a.numconstrs, &cn);
  Model *m = nullptr;
  if (!rc)
    rc = loadmodelinternal(env, &m, 1, 1, a.name, a.numvars, a.numconstrs, a.objsense, a.objcon, a.obj, a.sense,
                           a.rhs, a.vbeg, a.vlen, a.vind, a.vval, a.lb, a.ub, a.vtype, a.numqnz, a.qrow, a.qcol,
                           a.qval, vn, cn, 1);
  // Only the pointer arrays are released here, on success and failure alike; the packed text stays
  // with the record until freeargs.
  envfree(nullptr, vn);
  envfree(nullptr, cn);
  // A model without a place in the map could not be reached by later records or by endreplay, so
  // it is freed here.
  if (!rc && (rc = handlemapadd(&rp.models.cap, &rp.models.objects, &rp.models.handles, m, a.hmodel)))
    freemodelinternal(&m);
  return called(rc);
}

int replayreset(Replay &rp) {
  Model *m;
  int clearall;
  if (!argint(rp.rec, 1, &clearall)) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  say("*Replay* Reset Torvek model (clearall = %d)\n", clearall);
  return called(TVKreset(api(m), clearall));
}

int replayfreemodel(Replay &rp) {
  Model *m;
  if (int rc = modelarg(rp, &m)) return rc;
  say("*Replay* Free Torvek model\n");
  // The model's own environment must be in the map, where a REC_MODELENV record puts it; without
  // that entry the record is refused and the model stays for endreplay.
  bool found = false;
  for (int k = 0; k < rp.envs.cap && !found; k++) found = rp.envs.objects[k] == m->env;
  if (!found) return fail(TVK_ERROR_DATA_NOT_AVAILABLE);
  // Both entries go before the model does: m->env can be read only while the model exists, and an
  // entry left behind would be used again by endreplay.
  mapforget(rp.envs, m->env);
  mapforget(rp.models, m);
  return called(TVKfreemodel(api(m)));
}

// Maps the recorded type to the call that makes the model. An unlisted type succeeds and leaves
// *out null, so replayderived then enters nothing.
int derive(Model *m, int type, Model **out) {
  TVKmodel *src = api(m), **made = reinterpret_cast<TVKmodel **>(out);
  switch (type) {
    case 0: return dupmodel(m, m->env, out);
    case 1: return TVKfixmodel(src, made);
    case 2: return TVKrelaxmodel(src, made);
    case 3: return TVKpresolvemodel(src, made);
    case 4: return TVKfeasibility(src, made);
    case 5: return TVKlinearizemodel(src, made);
    case 6: return TVKiismodel(src, made);
    case 7: return TVKsinglescenariomodel(src, made);
    case 8: return TVKdualmodel(src, made);
    default: return 0;
  }
}

int replayderived(Replay &rp) {
  Model *m;
  uint64_t h;
  int type;
  if (!arghandle(rp.rec, 1, &h) || !argint(rp.rec, 2, &type)) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  say("*Replay* Create a derived Torvek model (type = %d)\n", type);
  Model *made = nullptr;
  int rc = derive(m, type, &made);
  if (!rc && made && (rc = handlemapadd(&rp.models.cap, &rp.models.objects, &rp.models.handles, made, h)))
    freemodelinternal(&made);
  return called(rc);
}

int replayupdate(Replay &rp) {
  Model *m;
  if (int rc = modelarg(rp, &m)) return rc;
  // The model has been looked up, so the begin record is finished with and rp.rec is free for the
  // change records.
  freeargs(&rp.rec);
  say("*Replay* Update Torvek model\n");
  UpdateReplay st{};
  int rc = beginupdatereplay(m, 1, &st);
  if (rc) return fail(rc);
  // Reads on from the file up to the end record, so for playrecords the whole update is one
  // command. Each change record is applied as it arrives.
  for (;;) {
    bool atend;
    if ((rc = readrecord(rp.file, &rp.rec, &atend)) || atend) {
      // An end of file is an error here, unlike between top-level records, because an update must
      // be closed by its end record.
      rc = TVK_ERROR_FILE_READ;
      break;
    }
    int cmd = rp.rec.command;
    if (cmd == CMD_ENDUPDATE) {
      freeargs(&rp.rec);
      // The last argument is 1 when the end record was reached, and 0 below when the loop broke
      // off. Either way st is handed to endupdatereplay once.
      return called(endupdatereplay(m, &st, 1));
    }
    if (cmd < CMD_CHANGEFIRST || cmd > CMD_CHANGELAST) {
      say("\n*Replay* Unknown routine call (possible version mismatch)\n");
      rc = TVK_ERROR_DATA_NOT_AVAILABLE;
      break;
    }
    CallArgs args{};
    // The arguments are passed with the buffers of rp.rec, which are therefore freed only after
    // replaychangerecord has returned.
    for (int k = 0; k < rp.rec.numargs; k++)
      addcallarg(&args, rp.rec.type[k], static_cast<uint64_t>(rp.rec.count[k]), rp.rec.data[k]);
    rc = replaychangerecord(m, &st, cmd, &args);
    freeargs(&rp.rec);
    if (rc) break;
  }
  freeargs(&rp.rec);
  endupdatereplay(m, &st, 0);
  return fail(rc);
}

// The worker of a remote environment takes the core counts of this
// machine before it solves (command 74).
int sendcorecounts(Model *m) {
  // The connection is looked up on the master environment, or on the model's own when it names no
  // master.
  Env *master = m->env->master ? m->env->master : m->env;
  ClientRec *c = master->client;
  // Without a connection or an id on the worker there is nothing to send, which counts as success.
  if (!c || m->remote <= 0) return 0;
  int32_t id = m->remote, logical = m->env->logicalcores, physical = m->env->physicalcores;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &logical);
  addcallarg(&args, ARG_INT, 1, &physical);
  lockclient(c);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_SETCORES, nullptr, &args);
  unlockclient(c);
  return rc;
}

int replayoptimize(Replay &rp) {
  Model *m;
  if (int rc = modelarg(rp, &m)) return rc;
  say("*Replay* Optimize\n");
  // When the counts cannot be sent, the optimization is skipped and that error ends the replay.
  int rc = m->env->remoterole > 0 ? sendcorecounts(m) : 0;
  return called(rc ? rc : TVKoptimize(api(m)));
}

int replaywrite(Replay &rp) {
  Model *m;
  const char *name;
  if (!argtext(rp.rec, 1, &name) || !name) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  say("*Replay* Write to file '%s'\n", name);
  // Only the base name is used, so a path such as /data/run/m.lp from the recording machine need
  // not exist here: the model goes to m.lp.
  const char *base = basefilename(name);
  if (base != name) say("*Replay* Use current directory to write file '%s' (original value was %s)\n", base, name);
  return called(TVKwrite(api(m), base));
}

int replayfeasrelax(Replay &rp) {
  Model *m;
  int type, minrelax;
  if (!argint(rp.rec, 1, &type) || !argint(rp.rec, 2, &minrelax)) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  // The expected lengths come from the model, so it is looked up before the arrays are checked.
  // Without problem data only empty arrays pass.
  int nv = m->pdata ? m->pdata->numvars : 0, nc = m->pdata ? m->pdata->numconstrs : 0;
  const double *lb, *ub, *rhs;
  if (!argarray(rp.rec, 3, ARG_DOUBLES, nv, &lb) || !argarray(rp.rec, 4, ARG_DOUBLES, nv, &ub) ||
      !argarray(rp.rec, 5, ARG_DOUBLES, nc, &rhs))
    return malformed();
  say("*Replay* FeasRelax\n");
  // The call needs a place for this value; it is not compared with anything.
  double feasobj;
  return called(TVKfeasrelax(api(m), type, minrelax, lb, ub, rhs, &feasobj));
}

int replaytune(Replay &rp) {
  Env *env;
  int count;
  if (!argint(rp.rec, 1, &count)) return malformed();
  const uint64_t *handles = nullptr;
  // For a positive count the list must hold exactly that many handles; the null test catches the
  // empty list that argarray lets through.
  if (count > 0 && (!argarray(rp.rec, 2, ARG_HANDLES, count, &handles) || !handles)) return malformed();
  if (int rc = envarg(rp, &env)) return rc;
  say("*Replay* Tune\n");
  // A count of zero or below goes to the call unchanged, which decides what to answer.
  if (count <= 0) return called(TVKtunemodels(api(env), count, nullptr));
  Model **models = static_cast<Model **>(envcalloc(nullptr, static_cast<size_t>(count), sizeof(Model *)));
  if (!models) return fail(TVK_ERROR_OUT_OF_MEMORY);
  int rc = 0;
  // findmodel has already printed its error, so its code is returned without another pass through
  // called.
  for (int k = 0; !rc && k < count; k++) rc = findmodel(rp, handles[k], &models[k]);
  if (!rc) rc = called(TVKtunemodels(api(env), count, reinterpret_cast<TVKmodel **>(models)));
  envfree(nullptr, models);
  return rc;
}

int replaymodelenv(Replay &rp) {
  Model *m;
  uint64_t h;
  if (!arghandle(rp.rec, 1, &h)) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  // Enters the model's environment under its recorded handle, so that later parameter, tuning and
  // core records can name it. replayfreemodel needs this entry too.
  return called(handlemapadd(&rp.envs.cap, &rp.envs.objects, &rp.envs.handles, m->env, h));
}

int replaycores(Replay &rp) {
  Env *env;
  int logical, physical;
  if (!argint(rp.rec, 1, &logical) || !argint(rp.rec, 2, &physical)) return malformed();
  // Counts this process cannot hold (the core map has MAX_CORES places)
  // mark a damaged file.
  if (logical < 1 || logical > MAX_CORES || physical < 1 || physical > MAX_CORES) return malformed();
  if (int rc = envarg(rp, &env)) return rc;
  if (env->logicalcores != logical || env->physicalcores != physical)
    say("*Replay* Change core count (from %d/%d to %d/%d)\n", env->physicalcores, env->logicalcores, physical,
        logical);
  // Stored in the environment even without a trace line; for a model on a server, sendcorecounts
  // later passes the model environment's values on.
  env->logicalcores = logical;
  env->physicalcores = physical;
  return 0;
}

int replaysizes(Replay &rp) {
  Model *m;
  // Arguments 1 to 7, have and what share one order, so a new count must be added to all three at
  // the same position.
  int n[7];
  for (int k = 0; k < 7; k++)
    if (!argint(rp.rec, k + 1, &n[k])) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  const ProblemData *pd = m->pdata;
  int have[7] = {0, 0, 0, 0, 0, 0, 0};
  if (pd) {
    have[0] = pd->numconstrs;
    have[1] = pd->numvars;
    have[2] = pd->numsos;
    have[3] = pd->numqconstrs;
    have[4] = pd->numbilinear;
    have[5] = pd->numgenconstrs;
    have[6] = pd->numnlconstrs;
  }
  static const char *const what[7] = {"Row", "Col", "SOS", "QConstr", "bilinear", "GenConstr", "nonlinear"};
  // A difference is reported but does not stop the replay, so later records still run.
  for (int k = 0; k < 7; k++)
    if (have[k] != n[k]) say("\n*Replay* %s count mismatch (%d vs %d)\n", what[k], have[k], n[k]);
  return 0;
}

int replayresult(Replay &rp) {
  Model *m;
  int status;
  double obj, vtime;
  if (!argint(rp.rec, 1, &status) || !argdbl(rp.rec, 2, &obj) || !argdbl(rp.rec, 3, &vtime)) return malformed();
  if (int rc = modelarg(rp, &m)) return rc;
  int st;
  double o, vt;
  // When an attribute cannot be had, a fixed value takes its place: 1, 1e100 or 0.0. The
  // comparison then goes on, and a failed query does not end the replay.
  if (TVKgetintattr(api(m), "Status", &st)) st = 1;
  if (TVKgetdblattr(api(m), "ObjVal", &o)) o = 1e100;
  if (TVKgetdblattr(api(m), "RunVTime", &vt)) vt = 0.0;
  if (st != status) say("\n*Replay* Status mismatch (%d vs %d)\n", st, status);
  // Compared exactly, without a tolerance: a difference in the last bit is reported. Like the
  // other checks here it leaves the result at 0.
  if (o != obj) say("\n*Replay* Objective value mismatch (%.16g vs %.16g)\n", o, obj);
  if (vt != vtime) say("\n*Replay* Internal solver state mismatch\n");
  return 0;
}

// ---------------------------------------------------------------------------
// Parameters.

const char *envtext(const char *var) {
  // An unset variable becomes an empty text, which can be printed and set like any other value.
  const char *v = std::getenv(var);
  return v ? v : "";
}

bool named(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// An opaque value comes from this machine's environment variables.
// *value is the value to set (name may change), null to skip.
int opaquevalue(Env *env, const char **name, const char *recorded, const char **value, bool *quiet) {
  *value = nullptr;
  // An empty recorded value matches neither this case nor the next and ends in the ignore line at
  // the bottom.
  if (named(*name, "CloudAccessID") && recorded[0]) {
    // A compute server named on this machine comes before the cloud id. The name is changed along
    // with the value, so replayparam sets ComputeServer instead.
    if (const char *cs = std::getenv("TVK_COMPUTESERVER")) {
      say("*Replay* Set Vazuvoz Arurid to %s instead of running on the cloud (cloudaccessid not used)\n", cs);
      *name = "ComputeServer";
      *value = cs;
      return 0;
    }
    const char *id = std::getenv("TVK_CLOUDACCESSID");
    if (!id) {
      say("*Replay* This is a cloud recording, environment variable 'TVK_CLOUDACCESSID' or 'TVK_COMPUTESERVER' "
          "needs to be set for replay\n");
      return fail(TVK_ERROR_INVALID_ARGUMENT);
    }
    say("*Replay* Set CloudAccessID to %s\n", id);
    // Cleared only while the environment has not started; in a started one both parameters are
    // left as they are.
    if (env->state != ENV_STARTED) {
      for (const char *p : {"ComputeServer", "CSRouter"}) {
        say("*Replay* Clear '%s' parameter\n", p);
        if (int rc = TVKsetparam(api(env), p, "")) return fail(rc);
      }
    }
    *value = id;
    return 0;
  }
  if (named(*name, "CloudSecretKey") && recorded[0]) {
    // quiet keeps the value out of the trace. Unlike a missing access id, a missing key only skips
    // the parameter.
    if (const char *key = std::getenv("TVK_CLOUDSECRETKEY")) {
      *value = key;
      *quiet = true;
    } else {
      say("*Replay* Ignore CloudSecretKey\n");
    }
    return 0;
  }
  say("*Replay* Ignore setting opaque parameter %s\n", *name);
  return 0;
}

// Remote and output settings of the recording machine, replaced by those
// of this one. *value null skips the parameter.
int redirectedvalue(const char **name, const char *recorded, const char **value) {
  struct Redirect {
    const char *param, *var, *line;
  };
  // For these an unset variable means an empty value, not the recorded one. Each line must hold
  // two %s, for the new and the recorded value in that order.
  static const Redirect table[] = {
      {"CSGroup", "TVK_CSGROUP", "*Replay* Set CSGroup to %s instead of %s\n"},
      {"CSRouter", "TVK_CSROUTER", "*Replay* Set Router to %s instead of %s\n"},
      {"CloudHost", "TVK_CLOUDHOST", "*Replay* Set CloudHost to %s instead of %s\n"},
      {"CloudPool", "TVK_CLOUDPOOL", "*Replay* Set CloudPool to %s instead of %s\n"},
  };
  *value = recorded;
  // The recorded server is never used: without the variable, the replay goes to DEFAULTSERVER.
  if (named(*name, "ComputeServer")) {
    const char *cs = std::getenv("TVK_COMPUTESERVER");
    *value = cs ? cs : DEFAULTSERVER;
    say("*Replay* Set Vazuvoz Arurid to %s instead of %s\n", *value, recorded);
    return 0;
  }
  if (named(*name, "CSManager")) {
    // As for the access id, a compute server takes precedence and the parameter name changes with
    // it.
    if (const char *cs = std::getenv("TVK_COMPUTESERVER")) {
      say("*Replay* Set Vazuvoz Arurid to %s instead of running via Cluster Manager %s\n", cs, recorded);
      *name = "ComputeServer";
      *value = cs;
    } else {
      *value = envtext("TVK_CSMANAGER");
      say("*Replay* Set CSManager to %s instead of %s\n", *value, recorded);
    }
    return 0;
  }
  for (const Redirect &r : table) {
    if (!named(*name, r.param)) continue;
    *value = envtext(r.var);
    say(r.line, *value, recorded);
    return 0;
  }
  if (named(*name, "WorkerPool")) {
    const char *pool = std::getenv("TVK_WORKERPOOL");
    // Unlike the table entries this one must have a value: an unset or empty variable ends the
    // replay.
    if (!pool || !pool[0]) {
      say("*Replay* Ignore WorkerPool %s, environment 'TVK_WORKERPOOL' needs to be set for replay\n", recorded);
      *value = nullptr;
      return fail(TVK_ERROR_INVALID_ARGUMENT);
    }
    say("*Replay* Set WorkerPool to %s instead of %s\n", pool, recorded);
    *value = pool;
    return 0;
  }
  if (named(*name, "OutputFlag") || named(*name, "LogToConsole")) {
    bool out = named(*name, "OutputFlag");
    // The variable is optional here, and the recorded value stands without it.
    const char *v = std::getenv(out ? "TVK_OUTPUTFLAG" : "TVK_LOGTOCONSOLE");
    *value = v ? v : recorded;
    say(out ? "*Replay* Set Outputflag to %s instead of %s\n" : "*Replay* Set Logtoconsole to %s instead of %s\n",
        *value, recorded);
    return 0;
  }
  return 0;
}

// Output files of a replay go into its working directory, whatever the
// recording names: every listed name keeps only its base name.
int localfilevalue(const char *name, const char *recorded, char **owned) {
  *owned = nullptr;
  // Only ResultFile is split at commas; a comma in the other two is part of the name.
  bool list = named(name, "ResultFile");
  if (!list && !named(name, "LogFile") && !named(name, "SolFiles")) return 0;
  size_t n = std::strlen(recorded);
  // The size of the recorded text is enough, as taking base names and dropping leading blanks only
  // shortens it: "/a/x.sol, b/y.mps" becomes "x.sol,y.mps".
  char *out = static_cast<char *>(envmalloc(nullptr, n + 1));
  if (!out) return TVK_ERROR_OUT_OF_MEMORY;
  size_t used = 0;
  const char *p = recorded;
  for (;;) {
    const char *end = list ? std::strchr(p, ',') : nullptr;
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    char one[RECORDNAMELEN];
    // A name longer than the buffer is cut to RECORDNAMELEN - 1 bytes. The copy also gives
    // basefilename a text that ends at the comma.
    std::snprintf(one, sizeof one, "%.*s", static_cast<int>(len < RECORDNAMELEN ? len : RECORDNAMELEN - 1), p);
    const char *b = one;
    while (*b == ' ') b++;
    const char *base = basefilename(b);
    used += std::snprintf(out + used, n + 1 - used, "%s%s", used ? "," : "", base);
    if (!end) break;
    p = end + 1;
  }
  // An unchanged text leaves *owned null, so the caller keeps its own pointer and no message
  // appears.
  if (std::strcmp(out, recorded) == 0) {
    envfree(nullptr, out);
    return 0;
  }
  say("*Replay* Use current directory for parameter %s '%s' (original value was %s)\n", name, out, recorded);
  *owned = out;
  return 0;
}

int replayparam(Replay &rp) {
  Env *env;
  const char *name, *recorded;
  if (!argtext(rp.rec, 1, &name) || !name || !argtext(rp.rec, 2, &recorded)) return malformed();
  if (!recorded) recorded = "";
  if (int rc = envarg(rp, &env)) return rc;
  int flags = 0;
  // Record itself and parameters this build does not know are passed over without a message, and
  // the replay goes on.
  if (named(name, "Record") || TVKgetparamtype(api(env), name) < 0 || TVKgetparamflags(api(env), name, &flags))
    return 0;
  const char *value = recorded;
  bool quiet = false;
  int rc = 0;
  // These steps may change name as well as value, so what follows must use the new name; flags
  // remain those of the recorded parameter.
  if (flags & PF_SECRET) {
    rc = opaquevalue(env, &name, recorded, &value, &quiet);
  } else if (named(name, "JobID") || named(name, "CSAppName") || named(name, "CSBatchMode")) {
    say("*Replay* Ignore setting parameter %s to %s\n", name, recorded);
    value = nullptr;
  } else if (recorded[0]) {
    rc = redirectedvalue(&name, recorded, &value);
  }
  // A null value with rc 0 means skip. A nonzero rc has been reported already by the function that
  // returned it.
  if (rc || !value) return rc;
  char *local = nullptr;
  if ((rc = localfilevalue(name, value, &local))) return fail(rc);
  if (local) value = local;
  if (!quiet) say("*Replay* Set parameter '%s' to value '%s'\n", name, value);
  rc = TVKsetparam(api(env), name, value);
  envfree(nullptr, local);
  // A setting that is refused because the environment has already started does not end the replay;
  // the same error for other parameters does.
  if (rc == TVK_ERROR_INVALID_ARGUMENT && (flags & PF_BEFORESTART) && env->state == ENV_STARTED) rc = 0;
  return called(rc);
}

int replayresetparams(Replay &rp) {
  Env *env;
  if (int rc = envarg(rp, &env)) return rc;
  say("*Replay* Reset parameters\n");
  return called(TVKresetparams(api(env)));
}

// One top-level record; *done at command 41.
int execute(Replay &rp, bool *done) {
  switch (rp.rec.command) {
    case REC_STARTENV: return replaynewenv(rp);
    case CMD_FREEENV: return replayfreeenv(rp);
    case CMD_NEWMODEL: return replaynewmodel(rp);
    case CMD_RESET: return replayreset(rp);
    case CMD_FREEMODEL: return replayfreemodel(rp);
    case CMD_DERIVEDMODEL: return replayderived(rp);
    case CMD_BEGINUPDATE: return replayupdate(rp);
    case CMD_OPTIMIZE: return replayoptimize(rp);
    case CMD_WRITE: return replaywrite(rp);
    case CMD_COMPUTEIIS: {
      Model *m;
      if (int rc = modelarg(rp, &m)) return rc;
      say("*Replay* Compute IIS\n");
      return called(TVKcomputeIIS(api(m)));
    }
    case CMD_FEASRELAX: return replayfeasrelax(rp);
    case CMD_SETPARAM: return replayparam(rp);
    case CMD_RESETPARAMS: return replayresetparams(rp);
    case CMD_TUNE: return replaytune(rp);
    case REC_MODELENV: return replaymodelenv(rp);
    case REC_END: *done = true; return 0;
    case CMD_GETCORES: return replaycores(rp);
    case REC_SIZES: return replaysizes(rp);
    case REC_RESULT: return replayresult(rp);
    // Other commands are skipped without a message, and playrecords frees their arguments. Inside
    // an update, a command outside the change range is an error instead.
    default: return 0;
  }
}

int readheader(Replay &rp, const char *path, bool *mismatch) {
  char when[REPLAYTEXTMAX], platform[REPLAYTEXTMAX];
  // The numbers after the two texts: three parts of the library version, the id of the calling API
  // with -1 for none, and that API's packed version.
  int32_t v[5];
  if (!readtext(rp.file, when) || !readtext(rp.file, platform)) return fail(TVK_ERROR_FILE_READ);
  for (int32_t &x : v)
    if (!readint(rp.file, &x)) return fail(TVK_ERROR_FILE_READ);
  say("\n\n");
  say("*Replay* Replay of file '%s'\n", path);
  say("*Replay* Recording captured %s\n", when);
  say("*Replay* Recording captured with Torvek version %d.%d.%d (%s)\n", v[0], v[1], v[2], platform);
  if (v[3] != -1) {
    // The packed version is major * 1024 + minor * 32 + patch: 3365 gives 3, then 293 / 32 = 9,
    // then 5, printed as 3.9.5.
    int code = v[4];
    say("*Replay* Recording captured with Torvek %s version %d.%d.%d\n", getapiname(v[3]), code / 1024,
        (code % 1024) / 32, code % 32);
  }
  say("\n\n");
  *mismatch = v[0] != TVK_VERSION_MAJOR || v[1] != TVK_VERSION_MINOR;
  // The third version number is not compared. On a mismatch TVKreplay plays no records.
  if (*mismatch) say("\n*Replay* Version mismatch (current version is %d.%d)\n", TVK_VERSION_MAJOR, TVK_VERSION_MINOR);
  return 0;
}

int playrecords(Replay &rp) {
  for (;;) {
    bool atend, done = false;
    int rc = readrecord(rp.file, &rp.rec, &atend);
    // readrecord prints nothing itself, so its error is reported here, whereas execute has already
    // reported its own.
    if (rc) return fail(rc);
    if (atend) {
      say("*Replay* Reached end of replay file\n");
      return 0;
    }
    // Copied before the call because an update reads further records into rp.rec.
    int cmd = rp.rec.command;
    double start = getwalltime();
    rc = execute(rp, &done);
    if (!rc) {
      double spent = getwalltime() - start;
      (cmd == CMD_OPTIMIZE || cmd == CMD_COMPUTEIIS ? rp.solvetime : rp.apitime) += spent;
    }
    // Freed before the exit test, so that the last record is covered on success, on failure and at
    // the end record.
    freeargs(&rp.rec);
    if (rc || done) return rc;
  }
}

// Frees what the recording left and reports it.
void endreplay(Replay &rp, int rc) {
  say("\n\n");
  int models = 0, envs = 0;
  for (int k = 0; k < rp.models.cap; k++) {
    Model *m = static_cast<Model *>(rp.models.objects[k]);
    if (!m) continue;
    // Done while m is still valid. The model's environment goes with the model, and an entry left
    // in the map would have the second loop read freed memory.
    mapforget(rp.envs, m->env);
    rp.models.objects[k] = nullptr;
    freemodelinternal(&m);
    models++;
  }
  // Runs after the models are gone, so no environment is released while a model made in it still
  // exists.
  for (int k = 0; k < rp.envs.cap; k++) {
    Env *env = static_cast<Env *>(rp.envs.objects[k]);
    if (!env) continue;
    envs++;
    rp.envs.objects[k] = nullptr;
    // Every environment replay created goes, not only the first.
    if (env->master == env) releaseenv(&env);
  }
  if (models || envs) {
    say("\n");
    // One count is printed at most: leaked environments are mentioned only when no model was left.
    if (models) say("*Replay* Models leaked: %d\n", models);
    else say("*Replay* Environments leaked: %d\n", envs);
  }
  if (rc) {
    say("*Replay* Replay terminated unexpectedly\n");
    return;
  }
  say("*Replay* Replay complete\n");
  say("\n");
  say("*Replay* Torvek API routine runtime: %.2fs\n", rp.apitime);
  say("*Replay* Torvek solve routine runtime: %.2fs\n", rp.solvetime);
  say("\n\n");
}

}  // namespace

// Takes the first free slot and grows the arrays only when there is none. It does not look for an
// existing entry with the same handle; mapfind answers with the lowest matching slot.
int handlemapadd(int *capacity, void ***objects, uint64_t **handles, void *object, uint64_t handle) {
  int cap = *capacity;
  for (int k = 0; k < cap; k++) {
    if (!(*objects)[k]) {
      (*objects)[k] = object;
      (*handles)[k] = handle;
      return 0;
    }
  }
  // Grows by a fifth plus 10, so 10 slots become 22 and then 36; the constant lets even a capacity
  // of 0 grow.
  int grown = static_cast<int>(cap * 1.2 + 10);
  void **o = static_cast<void **>(envrealloc(nullptr, *objects, grown * sizeof(void *)));
  if (!o) return TVK_ERROR_OUT_OF_MEMORY;
  *objects = o;
  uint64_t *h = static_cast<uint64_t *>(envrealloc(nullptr, *handles, grown * sizeof(uint64_t)));
  // The objects array is then longer than *capacity says, which does no harm: the old slots stay
  // valid and the next call grows both arrays again.
  if (!h) return TVK_ERROR_OUT_OF_MEMORY;
  *handles = h;
  // The new slots must be null, since a null object is what marks a slot as free.
  for (int k = cap; k < grown; k++) o[k] = nullptr, h[k] = 0;
  *capacity = grown;
  o[cap] = object;
  h[cap] = handle;
  return 0;
}

int replayreadargs(FILE *f, int numargs, int32_t *types, int32_t *counts, void **buffers) {
  // All pointers are set to null first, so after a failure none of them is left undefined, not
  // even those of arguments never reached.
  for (int k = 0; k < numargs; k++) buffers[k] = nullptr;
  for (int k = 0; k < numargs; k++) {
    int rc = 0;
    // Each argument is stored as type, count and data. Type and count are checked before their
    // product is used as a size.
    if (!readint(f, &types[k]) || !readint(f, &counts[k]) || counts[k] < 0 ||
        argtypeinvalid(types[k], static_cast<uint64_t>(counts[k])))
      rc = TVK_ERROR_FILE_READ;
    if (!rc) rc = readblock(f, static_cast<size_t>(counts[k]) * elementsize(types[k]), &buffers[k]);
    // A text must end within its bytes.
    if (!rc && types[k] == ARG_STRING && counts[k] > 0 && static_cast<char *>(buffers[k])[counts[k] - 1] != '\0')
      rc = TVK_ERROR_FILE_READ;
    if (rc) {
      // Frees the arguments read so far, the failing one included; the caller gets no buffers
      // along with an error.
      for (int j = 0; j <= k; j++) {
        envfree(nullptr, buffers[j]);
        buffers[j] = nullptr;
      }
      return rc;
    }
    // Comes last, when the whole block is known to have been read.
    tohostorder(types[k], counts[k], buffers[k]);
  }
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKreplay(const char *path) {
  if (!path) return TVK_ERROR_NULL_ARGUMENT;
  // Zeroed, so the cleanup at the end works from whatever stage was reached: null arrays and an
  // argument count of 0 are simply passed over.
  Replay rp{};
  char errtext[FILE_ERRTEXT] = "";
  rp.file = openfile(path, "rb", &rp.kind, errtext);
  if (!rp.file) {
    if (errtext[0]) say("Error: %s\n", errtext);
    else say("Error: Unable to open file %s\n", path);
    return fail(TVK_ERROR_FILE_READ);
  }
  int rc = 0;
  // If the first map fails, the second is not created and its arrays stay null, which the test
  // before endreplay depends on.
  if (mapcreate(rp.envs) || mapcreate(rp.models)) rc = fail(TVK_ERROR_OUT_OF_MEMORY);
  bool mismatch = false;
  if (!rc) rc = readheader(rp, path, &mismatch);
  if (!rc && !mismatch) rc = playrecords(rp);
  // Also runs after an error, to free the models and environments the records left. It must come
  // before mapfree, which discards the only references to them.
  if (rp.envs.objects && rp.models.objects) endreplay(rp, rc);
  freeargs(&rp.rec);
  mapfree(rp.envs);
  mapfree(rp.models);
  closefile(rp.file, rp.kind);
  return rc;
}
