#include "remote/commands.h"

#include <cstring>

#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int32_t R = CMDF_RELAY, RCV = CMDF_RECEIVE, EACH = CMDF_PERITEM, UPD = CMDF_UPDATE,
                  MORE = CMDF_MULTIPART, DEF = CMDF_DEFER;
constexpr int32_t CALL = KIND_CALL, STATUS = KIND_STATUSCALL, ONEWAY = KIND_ONEWAY;

// In command order. A status call answers one value; one-way commands
// answer none of their own.
const CommandInfo commandtable[] = {
    {CMD_FREEENV, "free environment", CALL, 0, 0, 0},
    {CMD_NEWMODEL, "new model", CALL, 3, UPD, 0},
    {CMD_RESET, "reset model", ONEWAY, 0, R, 0},
    {CMD_FREEMODEL, "free model", CALL, 0, 0, 0},
    {CMD_DERIVEDMODEL, "derived model", CALL, 12, 0, 0},
    {CMD_BEGINUPDATE, "begin update", ONEWAY, 0, DEF, 0},
    {CMD_ENDUPDATE, "end update", ONEWAY, 0, RCV | DEF, 19},
    {CMD_OPTIMIZE, "optimize", ONEWAY, 0, R, 0},
    {CMD_WRITE, "write", STATUS, 1, RCV, 1},  // the file is streamed before the second status
    {CMD_COMPUTEIIS, "compute IIS", ONEWAY, 0, R, 0},
    {CMD_FEASRELAX, "feasibility relaxation", ONEWAY, 0, R | RCV, 10},
    {CMD_GETATTR, "attribute", CALL, 2, 0, 0},
    {CMD_GETATTRELEMS, "attribute elements", CALL, 2, 0, 0},
    {CMD_GETERROR, "error text", ONEWAY, 0, RCV, 1},
    {CMD_SETPARAM, "set parameter", STATUS, 1, DEF, 0},
    {CMD_RESETPARAMS, "reset parameters", STATUS, 1, 0, 0},
    {CMD_GETCOEFF, "coefficient", CALL, 2, 0, 0},
    {CMD_GETCONSTRS, "constraint rows", CALL, 5, 0, 0},
    {CMD_GETVARS, "variable columns", CALL, 5, 0, 0},
    {CMD_GETSOS, "SOS constraints", CALL, 6, 0, 0},
    {CMD_GETQ, "quadratic objective", CALL, 5, 0, 0},
    {CMD_GETQCONSTR, "quadratic constraint", CALL, 8, 0, 0},
    {CMD_GETVARBYNAME, "variable by name", CALL, 2, 0, 0},
    {CMD_GETCONSTRBYNAME, "constraint by name", CALL, 2, 0, 0},
    {CMD_CONVERTTOFIXED, "convert to fixed", STATUS, 1, UPD, 0},
    {CMD_TERMINATE, "terminate", ONEWAY, 0, 0, 0},
    {CMD_CBSETPARAM, "callback parameter", ONEWAY, 0, 0, 0},
    {CMD_ISATTRAVAILABLE, "attribute availability", CALL, 1, 0, 0},
    {CMD_GETCONCURRENTENV, "concurrent environment", CALL, 2, 0, 0},
    {CMD_DISCARDCONCURRENTENVS, "discard concurrent environments", CALL, 0, 0, 0},
    {CMD_GETTUNERESULTS, "tuning results", CALL, 5, 0, 0},
    {CMD_GETTUNELOG, "tuning log line", CALL, 2, 0, 0},
    {CMD_READBASIS, "basis", STATUS, 1, 0, 0},
    {CMD_TUNE, "tune", ONEWAY, 0, R, 0},
    {CMD_GETTRIALRESULT, "trial result", CALL, 2, 0, 0},
    {CMD_TAKENODES, "take nodes", CALL, 4, 0, 0},
    {CMD_GIVENODES, "give nodes", STATUS, 1, 0, 0},
    {CMD_CLEARNODES, "clear nodes", STATUS, 1, 0, 0},
    // Then 5 values, 1 value, one reply per general constraint, 1 value.
    {CMD_DOWNLOADMODEL, "download model", CALL, 18, RCV | MORE, 5},
    {CMD_GETPOOLCUTS, "pool cuts", CALL, 9, 0, 0},
    {CMD_GETMIPSTATE, "MIP search state", CALL, 16, 0, 0},
    {CMD_SETMIPSTATE, "set MIP search state", STATUS, 1, 0, 0},
    {CMD_GETPSEUDOCOSTS, "pseudo-costs", CALL, 6, 0, 0},
    {CMD_SETPSEUDOCOSTS, "set pseudo-costs", STATUS, 1, 0, 0},
    {CMD_SETPOOLCUTS, "add pool cuts", STATUS, 1, 0, 0},
    {CMD_ADDPOOLSOL, "add pool solution", STATUS, 1, 0, 0},
    {CMD_COUNTNODESBELOW, "count nodes below", CALL, 2, 0, 0},
    {CMD_GETPRESOLVERECORDS, "presolve records", CALL, 2, RCV | EACH, 2},
    {CMD_GETPWLOBJ, "piecewise-linear objective", CALL, 4, 0, 0},
    {CMD_GETCORES, "core counts", CALL, 2, 0, 0},
    {CMD_GETGENCONSTR, "general constraint", STATUS, 1, RCV, -1},
    {CMD_GETMULTIOBJENV, "multi-objective environment", CALL, 2, 0, 0},
    {CMD_DISCARDMULTIOBJENVS, "discard multi-objective environments", CALL, 0, 0, 0},
    {CMD_STOPONEMULTIOBJ, "stop one objective", ONEWAY, 0, 0, 0},
    {CMD_CBLAZY, "lazy constraints", ONEWAY, 0, 0, 0},
    {CMD_CONFIRMENV, "confirm environment", STATUS, 1, DEF, 0},
    {CMD_OPENENV, "open environment", CALL, 6, 0, 0},
    // A batch leaves one-way, or as a status call when it holds a 16 or 65.
    {CMD_BATCH, "batch", ONEWAY, 0, 0, 0},
    {CMD_GETJSONSOL, "JSON solution", CALL, 2, 0, 0},
    {CMD_GETQCONSTRBYNAME, "quadratic constraint by name", CALL, 2, 0, 0},
    {CMD_GETTUNEENV, "tuning environment", CALL, 2, 0, 0},
    {CMD_DISCARDTUNEENVS, "discard tuning environments", CALL, 0, 0, 0},
    {CMD_PREFETCHATTRS, "prefetch attributes", ONEWAY, 0, RCV | EACH, 2},
    {CMD_SETCORES, "set core counts", ONEWAY, 0, 0, 0},
    {CMD_ANSWERREQUEST, "answer worker request", ONEWAY, 0, 0, 0},
    {CMD_CBPROCEED, "proceed", ONEWAY, 0, 0, 0},
    {CMD_MSG, "log message", STATUS, 1, 0, 0},
    {CMD_TUNEPARAM, "tunable parameter", STATUS, 1, 0, 0},
    {CMD_CBSOLUTION, "callback solution", ONEWAY, 0, 0, 0},
    {CMD_PRESOLVEMODEL, "presolve model", ONEWAY, 0, R | RCV, 11},
    {CMD_READSETTINGS, "settings environment", CALL, 2, 0, 0},
    {CMD_INTATTRFILE, "integer attribute file values", STATUS, 1, 0, 0},
    {CMD_DBLATTRFILE, "numeric attribute file values", STATUS, 1, 0, 0},
    {CMD_TAGATTRFILE, "tag attribute file values", STATUS, 1, 0, 0},
};

int add(CallArgs *a, int32_t type, uint64_t count, const void *data, int rc) {
  return rc ? rc : addcallarg(a, type, count, data);
}

uint64_t textcount(const char *s) { return s ? std::strlen(s) + 1 : 0; }

}  // namespace

const CommandInfo *commandinfo(int command) {
  size_t lo = 0, hi = sizeof commandtable / sizeof commandtable[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (commandtable[mid].command == command) return &commandtable[mid];
    if (commandtable[mid].command < command) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

bool ischangerecord(int command) { return command >= CMD_CHANGEFIRST && command <= CMD_CHANGELAST; }

bool isworkerevent(int number) {
  return number == EVT_REQUEST || number == EVT_NONE || (number >= EVT_LOG && number <= EVT_PRESOLVEPROGRESS);
}

bool isdeferrable(int command) {
  if (ischangerecord(command)) return true;
  const CommandInfo *info = commandinfo(command);
  return info && (info->flags & CMDF_DEFER);
}

int32_t optimizeeventmask(int32_t wheremask, int solfiles, int async) {
  int32_t mask = wheremask;
  if (solfiles) mask |= 0x10;
  if (async) mask |= 0xC8C;
  return mask;
}

int64_t matrixnonzeros(int numvars, const int64_t *vbeg, const int *vlen) {
  if (numvars <= 0 || !vbeg || !vlen) return 0;
  return vbeg[numvars - 1] + vlen[numvars - 1];
}

int newmodelargs(const NewModelData *d, CallArgs *a) {
  if (d->numvars < 0 || d->numconstrs < 0 || d->numqnz < 0) return TVK_ERROR_INVALID_ARGUMENT;
  int64_t nz = matrixnonzeros(d->numvars, d->vbeg, d->vlen);
  if (nz < 0) return TVK_ERROR_INVALID_ARGUMENT;
  uint64_t nv = static_cast<uint64_t>(d->numvars), nc = static_cast<uint64_t>(d->numconstrs),
           nq = static_cast<uint64_t>(d->numqnz), n = static_cast<uint64_t>(nz);
  int rc = 0;
  rc = add(a, ARG_INT, 1, &d->envid, rc);
  rc = add(a, ARG_STRING, textcount(d->name), d->name, rc);
  rc = add(a, ARG_INT, 1, &d->numvars, rc);
  rc = add(a, ARG_INT, 1, &d->numconstrs, rc);
  rc = add(a, ARG_INT, 1, &d->objsense, rc);
  rc = add(a, ARG_DOUBLE, 1, &d->objcon, rc);
  rc = add(a, ARG_DOUBLES, nv, d->obj, rc);
  rc = add(a, ARG_CHARS, nc, d->sense, rc);
  rc = add(a, ARG_DOUBLES, nc, d->rhs, rc);
  rc = add(a, ARG_SIZES, nv, d->vbeg, rc);
  rc = add(a, ARG_INTS, nv, d->vlen, rc);
  rc = add(a, ARG_INTS, n, d->vind, rc);
  rc = add(a, ARG_DOUBLES, n, d->vval, rc);
  rc = add(a, ARG_DOUBLES, nv, d->lb, rc);
  rc = add(a, ARG_DOUBLES, nv, d->ub, rc);
  rc = add(a, ARG_CHARS, nv, d->vtype, rc);
  rc = add(a, ARG_INT, 1, &d->numqnz, rc);
  rc = add(a, ARG_INTS, nq, d->qrow, rc);
  rc = add(a, ARG_INTS, nq, d->qcol, rc);
  rc = add(a, ARG_DOUBLES, nq, d->qval, rc);
  rc = add(a, ARG_CHARS, d->varnamesize, d->varnames, rc);
  rc = add(a, ARG_CHARS, d->constrnamesize, d->constrnames, rc);
  return rc;
}

int getattrargs(const int32_t *modelid, const int32_t *valuetype, const char *name, CallArgs *a) {
  int rc = add(a, ARG_INT, 1, modelid, 0);
  rc = add(a, ARG_INT, 1, valuetype, rc);
  return add(a, ARG_STRING, textcount(name), name, rc);
}

int getattrelemargs(const int32_t *modelid, const int32_t *valuetype, const char *name, const int32_t *first,
                    const int32_t *count, const int32_t *list, CallArgs *a) {
  int rc = getattrargs(modelid, valuetype, name, a);
  rc = add(a, ARG_INT, 1, first, rc);
  rc = add(a, ARG_INT, 1, count, rc);
  uint64_t n = list && *count > 0 ? static_cast<uint64_t>(*count) : 0;
  return add(a, ARG_INTS, n, n ? list : nullptr, rc);
}

int setparamargs(const int32_t *envid, const char *name, const char *value, const int32_t *flags, CallArgs *a) {
  int rc = add(a, ARG_INT, 1, envid, 0);
  rc = add(a, ARG_STRING, textcount(name), name, rc);
  rc = add(a, ARG_STRING, textcount(value), value, rc);
  rc = add(a, ARG_INT, 1, &flags[0], rc);
  return add(a, ARG_INT, 1, &flags[1], rc);
}

}  // namespace tvk
