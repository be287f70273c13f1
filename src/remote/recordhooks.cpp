// The recording hooks: what the API entries of a recorded environment or
// model write, and how parameter values and file names are turned into the
// forms a replay can use on another machine (opaque values hidden, output
// files moved into the replay's working directory).
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/callargs.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/record.h"
#include "remote/remote.h"
#include "remote/remotederived.h"
#include "remote/remoteopt.h"
#include "remote/remoteupdate.h"
#include "remote/remotewrite.h"
#include "remote/replies.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Turns API calls into records: a hook collects its arguments in a CallArgs and hands them to
// recordcall with a command number. Objects are named by their address, so records about one model
// or environment carry the same handle and can be matched. Arguments are passed by address, which
// is why the hooks keep them in locals or buffers until recordcall has returned. A new or derived
// model takes two records, its creation and then a REC_MODELENV link to its environment, followed
// by that environment's non-default parameters. Some hooks test activerecording first; the others
// go straight to recordcall.
uint64_t handleof(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A call of one handle.
int recordhandle(Env *env, int command, const void *object) {
  uint64_t h = handleof(object);
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  return recordcall(env, command, &args);
}

// Serves two callers: recordenvstart passes the counts kept in the environment, recordoptimize
// those a remote worker reported.
int recordcores(Env *env, int logical, int physical) {
  uint64_t h = handleof(env);
  int32_t l = logical, p = physical;
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  addcallarg(&args, ARG_INT, 1, &l);
  addcallarg(&args, ARG_INT, 1, &p);
  return recordcall(env, CMD_GETCORES, &args);
}

// The count includes the terminator, so "abc" gives 4, an empty string 1 and null 0; a null text
// thus stays distinct from an empty one.
uint64_t textcount(const char *s) { return s ? std::strlen(s) + 1 : 0; }

// ResultFile: every listed name becomes "result" with its extension.
int recordedresultfiles(Env *env, const char *value, char **out) {
  int count = 0;
  char **fields = nullptr;
  int rc = splitcommalist(env, value, &count, &fields);
  size_t size = 1;
  // Room per name: 6 for "result", 1 for the comma, 1 spare, and the name's own length, which its
  // extension cannot exceed. For "a.sol,b.mps" this gives 1 + 13 + 13 = 27, while
  // "result.sol,result.mps" needs 22 with its terminator.
  for (int k = 0; !rc && k < count; k++) size += std::strlen(fields[k]) + 8;
  char *text = rc ? nullptr : static_cast<char *>(envmalloc(env, size));
  if (!rc && !text) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (text) {
    // A list without names must still yield a valid, empty string.
    text[0] = '\0';
    size_t used = 0;
    for (int k = 0; k < count; k++) {
      char one[RECORDNAMELEN];
      recordedfilename(fields[k], one, sizeof one);
      used += std::snprintf(text + used, size - used, "%s%s", k ? "," : "", one);
    }
  }
  // Reached on failure too, so the split names are released whether or not the text could be
  // built.
  for (int k = 0; fields && k < count; k++) envfree(env, fields[k]);
  envfree(env, fields);
  *out = text;
  return rc;
}

// An environment without flag words counts as having no flags set on any parameter.
int entryflags(Env *env, int e) { return env->flagwords ? env->flagwords[e] : 0; }

int recordintvalue(Env *env, int e, const char *name) {
  const ParamEntry &pe = env->paramindex->entries[e];
  int v = *intslot(env, e);
  // A value equal to its default writes nothing and counts as success.
  if (v == static_cast<int32_t>(pe.def)) return 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d", v);
  return recordparamvalue(env, name, PARAM_INT, text);
}

int recorddblvalue(Env *env, int e, const char *name) {
  const ParamEntry &pe = env->paramindex->entries[e];
  double v = *dblslot(env, e);
  if (v == pe.def) return 0;
  char text[64];
  std::snprintf(text, sizeof text, "%16e", v);
  return recordparamvalue(env, name, PARAM_DBL, text);
}

int recordstrvalue(Env *env, int e, const char *name) {
  const ParamEntry &pe = env->paramindex->entries[e];
  const char *v = strvalue(env, e);
  // A missing default counts as the empty string, so a parameter left empty is not recorded.
  const char *def = pe.strdefault ? pe.strdefault : "";
  if (std::strcmp(v, def) == 0) return 0;
  return recordparamvalue(env, name, PARAM_STR, v);
}

// The worker's core counts of a remote model (command 58).
int remotecorecounts(Model *model, int32_t *logical, int32_t *physical) {
  // The connection belongs to the master environment; without a master or a client there is no
  // worker to ask.
  ClientRec *c = model->env->master ? model->env->master->client : nullptr;
  if (!c) return TVK_ERROR_NETWORK;
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  // The lock covers the reading of the replies as well as the exchange, because they are held in
  // the client and another exchange could replace them.
  lockclient(c);
  int rc = remotecall(c, CMD_GETCORES, nullptr, 2, &args);
  // A reply that lacks either count is treated as a network error, so the caller never records a
  // half-filled pair.
  if (!rc && !(replyint(c, 0, logical) && replyint(c, 1, physical))) rc = TVK_ERROR_NETWORK;
  unlockclient(c);
  return rc;
}

}  // namespace

int recordparamvalue(Env *env, const char *name, int type, const char *value) {
  int e = findparam(env, name);
  // An unknown name is skipped without an error.
  if (e < 0) return 0;
  const char *stored = value ? value : "";
  char *owned = nullptr;
  // Tested before anything else, so an opaque value reaches neither the record nor the log
  // message, whatever the parameter's type; only its name is logged.
  if (entryflags(env, e) & PF_SECRET) {
    logprintf(env, "Change of opaque parameter %s not recorded\n", name);
    stored = "dummy";
  } else if (type == PARAM_STR && stored[0]) {
    // Names match without regard to case. A ResultFile of "out/m.sol,b.mps.gz" is stored as
    // "result.sol,result.mps.gz".
    if (strcasecmp(name, "ResultFile") == 0) {
      if (int rc = recordedresultfiles(env, stored, &owned)) return rc;
      stored = owned;
    } else if (strcasecmp(name, "SolFiles") == 0) {
      stored = "solfiles";
    } else if (strcasecmp(name, "LogFile") == 0) {
      stored = "replay.log";
    } else if (strcasecmp(name, "NodefileDir") == 0) {
      stored = ".";
    }
    // value cannot be null here: this branch requires a non-empty stored text, which a null value
    // would not have given.
    if (std::strcmp(stored, value) != 0) logprintf(env, "Recording stores parameter %s \"%s\"\n", name, stored);
  }
  uint64_t h = handleof(env);
  int32_t zero = 0;
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  addcallarg(&args, ARG_STRING, textcount(name), name);
  addcallarg(&args, ARG_STRING, textcount(stored), stored);
  addcallarg(&args, ARG_INT, 1, &zero);
  int rc = recordcall(env, CMD_SETPARAM, &args);
  // stored may point into owned, so the buffer has to last until the record is written. For
  // parameters other than ResultFile it is null.
  envfree(env, owned);
  return rc;
}

int recordnondefaultparams(Env *env) {
  // Without a parameter index the loop does not run and the result is success.
  ParamIndex *idx = env->paramindex;
  for (int e = 0; idx && e < idx->count; e++) {
    const ParamEntry &pe = idx->entries[e];
    // Entries with slot 0 and marks are passed over before any value is looked up.
    if (pe.slot == 0 || pe.type == PARAM_MARK) continue;
    int rc = 0;
    if (pe.type == PARAM_INT) rc = recordintvalue(env, e, pe.name);
    else if (pe.type == PARAM_DBL) rc = recorddblvalue(env, e, pe.name);
    else if (pe.type == PARAM_STR) rc = recordstrvalue(env, e, pe.name);
    // The first failed write ends the walk; the parameters after it are not recorded.
    if (rc) return rc;
  }
  return 0;
}

int recordenvstart(Env *env) {
  // The environment's handle comes first, since the core counts and parameters that follow refer
  // to it.
  int rc = recordhandle(env, REC_STARTENV, env);
  if (!rc) rc = recordcores(env, env->logicalcores, env->physicalcores);
  if (!rc) rc = recordnondefaultparams(env);
  return rc;
}

void recordenvfree(Env *env) {
  // A failed write is dropped, as the function has no way to report it.
  if (activerecording(env)) recordhandle(env, CMD_FREEENV, env);
}

int recordsetparam(Env *env, const char *name, const char *value) {
  if (!activerecording(env)) return 0;
  int e = findparam(env, name);
  // The index must be checked before it selects the table entry that supplies the type.
  if (e < 0) return 0;
  return recordparamvalue(env, name, env->paramindex->entries[e].type, value);
}

int recordresetparams(Env *env) {
  return activerecording(env) ? recordhandle(env, CMD_RESETPARAMS, env) : 0;
}

int recordtunemodels(Env *env, int count, Model **models) {
  if (!activerecording(env)) return 0;
  int32_t n = count;
  uint64_t *handles = nullptr;
  // With a count of zero or less the handle list stays null and is recorded with length 0, while n
  // keeps the count as the caller gave it.
  if (count > 0) {
    handles = envalloc<uint64_t>(env, static_cast<size_t>(count));
    if (!handles) return TVK_ERROR_OUT_OF_MEMORY;
    for (int k = 0; k < count; k++) handles[k] = handleof(models[k]);
  }
  uint64_t h = handleof(env);
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  addcallarg(&args, ARG_INT, 1, &n);
  addcallarg(&args, ARG_HANDLES, count > 0 ? count : 0, handles);
  int rc = recordcall(env, CMD_TUNE, &args);
  envfree(env, handles);
  return rc;
}

int recordnewmodel(Model *model, Env *env, const char *name, int numvars, int numconstrs, int objsense,
                   double objcon, const double *obj, const char *sense, const double *rhs, const int64_t *vbeg,
                   const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                   const char *vtype, int numqnz, const int *qrow, const int *qcol, const double *qval,
                   char **varnames, char **constrnames) {
  if (!activerecording(env)) return 0;
  // Array lengths are unsigned, so negative counts are clamped to 0 here; a -1 would otherwise
  // become a huge length. The scalar counts are recorded unclamped.
  uint64_t nv = numvars > 0 ? numvars : 0, nc = numconstrs > 0 ? numconstrs : 0;
  uint64_t nq = numqnz > 0 ? numqnz : 0;
  uint64_t nz = 0;
  // The length of vind and vval is taken as the end of the last column: starts {0, 2, 5} with
  // lengths {2, 3, 1} give 5 + 1 = 6. Gaps between columns are included, so the recorded starts
  // stay valid.
  if (vbeg && vlen && numvars > 0) nz = static_cast<uint64_t>(vbeg[numvars - 1] + vlen[numvars - 1]);
  uint64_t vsize = 0, csize = 0;
  char *vpacked = nullptr, *cpacked = nullptr;
  // Names are packed into one block per list. If packing fails, the creation record is skipped,
  // but both blocks still pass through the frees below.
  int rc = varnames ? packstrings(env, numvars, varnames, &vsize, &vpacked) : 0;
  if (!rc && constrnames) rc = packstrings(env, numconstrs, constrnames, &csize, &cpacked);
  uint64_t henv = handleof(env), hmodel = handleof(model);
  int32_t ints[4] = {numvars, numconstrs, objsense, numqnz};
  if (!rc) {
    CallArgs a{};
    addcallarg(&a, ARG_HANDLE, 1, &henv);
    addcallarg(&a, ARG_HANDLE, 1, &hmodel);
    addcallarg(&a, ARG_STRING, textcount(name), name);
    addcallarg(&a, ARG_INT, 1, &ints[0]);
    addcallarg(&a, ARG_INT, 1, &ints[1]);
    addcallarg(&a, ARG_INT, 1, &ints[2]);
    addcallarg(&a, ARG_DOUBLE, 1, &objcon);
    addcallarg(&a, ARG_DOUBLES, nv, obj);
    addcallarg(&a, ARG_CHARS, nc, sense);
    addcallarg(&a, ARG_DOUBLES, nc, rhs);
    addcallarg(&a, ARG_SIZES, nv, vbeg);
    addcallarg(&a, ARG_INTS, nv, vlen);
    addcallarg(&a, ARG_INTS, nz, vind);
    addcallarg(&a, ARG_DOUBLES, nz, vval);
    addcallarg(&a, ARG_DOUBLES, nv, lb);
    addcallarg(&a, ARG_DOUBLES, nv, ub);
    addcallarg(&a, ARG_CHARS, nv, vtype);
    addcallarg(&a, ARG_INT, 1, &ints[3]);
    addcallarg(&a, ARG_INTS, nq, qrow);
    addcallarg(&a, ARG_INTS, nq, qcol);
    addcallarg(&a, ARG_DOUBLES, nq, qval);
    addcallarg(&a, ARG_CHARS, vsize, vpacked);
    addcallarg(&a, ARG_CHARS, csize, cpacked);
    rc = recordcall(env, CMD_NEWMODEL, &a);
  }
  envfree(env, vpacked);
  envfree(env, cpacked);
  if (rc) return rc;
  Env *menv = model->env;
  // A model with its own environment shares the source's recording by pointer. Both fields are set
  // before the link and parameter records, which are written through menv.
  if (menv != env) {
    menv->Record = 1;
    menv->recording = env->recording;
  }
  model->recording = 1;
  uint64_t hmenv = handleof(menv);
  CallArgs a{};
  addcallarg(&a, ARG_HANDLE, 1, &hmodel);
  addcallarg(&a, ARG_HANDLE, 1, &hmenv);
  rc = recordcall(menv, REC_MODELENV, &a);
  // Parameters follow the link, so the environment handle they carry has already been tied to the
  // model.
  return rc ? rc : recordnondefaultparams(menv);
}

// Reads model->env and the model's address, so it must run before the model is torn down.
int recordfreemodel(Model *model) { return recordhandle(model->env, CMD_FREEMODEL, model); }

int recordreset(Model *model, int clearall) {
  uint64_t h = handleof(model);
  int32_t flag = clearall;
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  addcallarg(&args, ARG_INT, 1, &flag);
  return recordcall(model->env, CMD_RESET, &args);
}

int recordderivedmodel(Model *model, Env *env, Model *newmodel, int code) {
  // Without an explicit environment, the source model's environment decides whether the new model
  // is recorded.
  Env *target = env ? env : model->env;
  uint64_t hs = handleof(model), hn = handleof(newmodel);
  int32_t c = code;
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &hs);
  addcallarg(&args, ARG_HANDLE, 1, &hn);
  addcallarg(&args, ARG_INT, 1, &c);
  int rc = recordcall(model->env, CMD_DERIVEDMODEL, &args);
  if (rc) return rc;
  // The derivation itself is already written at this point; when the target does not record, only
  // the link and the parameters are left out.
  newmodel->recording = target->Record ? 1 : 0;
  if (!newmodel->recording) return 0;
  Env *nenv = newmodel->env;
  // A private copy of an environment records into the source's file; a
  // master of its own keeps whatever recording it has.
  if (!nenv->recording && nenv->master != nenv) {
    // The target's file is preferred; the source model's file is used when the target has none
    // attached.
    nenv->recording = target->recording ? target->recording : model->env->recording;
    nenv->Record = 1;
  }
  uint64_t he = handleof(nenv);
  CallArgs link{};
  addcallarg(&link, ARG_HANDLE, 1, &hn);
  addcallarg(&link, ARG_HANDLE, 1, &he);
  rc = recordcall(nenv, REC_MODELENV, &link);
  return rc ? rc : recordnondefaultparams(nenv);
}

int recordfeasrelax(Model *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                    const double *rhspen) {
  // Bound penalties have one entry per variable and rhspen one per constraint; without problem
  // data the lengths are 0.
  uint64_t nv = model->pdata ? model->pdata->numvars : 0, nc = model->pdata ? model->pdata->numconstrs : 0;
  uint64_t h = handleof(model);
  int32_t type = relaxobjtype, mr = minrelax;
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  addcallarg(&args, ARG_INT, 1, &type);
  addcallarg(&args, ARG_INT, 1, &mr);
  addcallarg(&args, ARG_DOUBLES, nv, lbpen);
  addcallarg(&args, ARG_DOUBLES, nv, ubpen);
  addcallarg(&args, ARG_DOUBLES, nc, rhspen);
  return recordcall(model->env, CMD_FEASRELAX, &args);
}

int recordmodelupdate(Model *model) {
  // With neither pending changes nor a warm start, not even an empty begin and end pair is
  // written.
  if (!model->pending && !model->warmstart) return 0;
  int rc = recordhandle(model->env, CMD_BEGINUPDATE, model);
  // The changes must stand between the begin and end records. If writing them fails, the end
  // record is not written either.
  if (!rc) rc = writechangerecords(model, nullptr, 1);
  if (!rc) rc = recordhandle(model->env, CMD_ENDUPDATE, model);
  return rc;
}

int recordmodelsize(Model *model) {
  const ProblemData *pd = model->pdata;
  // A model without problem data is recorded with seven zeros. The order is fixed by position,
  // with constraints before variables.
  int32_t n[7] = {0, 0, 0, 0, 0, 0, 0};
  if (pd) {
    n[0] = pd->numconstrs;
    n[1] = pd->numvars;
    n[2] = pd->numsos;
    n[3] = pd->numqconstrs;
    n[4] = pd->numbilinear;
    n[5] = pd->numgenconstrs;
    n[6] = pd->numnlconstrs;
  }
  uint64_t h = handleof(model);
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  for (int k = 0; k < 7; k++) addcallarg(&args, ARG_INT, 1, &n[k]);
  return recordcall(model->env, REC_SIZES, &args);
}

int recordresult(Model *model) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  // The flag is cleared so that the attribute queries see an idle model, and restored straight
  // after them; a return added in between would lose the saved state.
  int32_t saved = model->optimizing;
  model->optimizing = 0;
  int status;
  double obj, vtime;
  // A failed query does not fail the hook: the record then carries status 1, objective 1e100 or
  // time 0 in its place.
  if (TVKgetintattr(h, "Status", &status)) status = 1;
  if (TVKgetdblattr(h, "ObjVal", &obj)) obj = 1e100;
  if (TVKgetdblattr(h, "RunVTime", &vtime)) vtime = 0.0;
  model->optimizing = saved;
  uint64_t hm = handleof(model);
  int32_t st = status;
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &hm);
  addcallarg(&args, ARG_INT, 1, &st);
  addcallarg(&args, ARG_DOUBLE, 1, &obj);
  addcallarg(&args, ARG_DOUBLE, 1, &vtime);
  return recordcall(model->env, REC_RESULT, &args);
}

int recordoptimize(Model *model) {
  // The worker is asked for its core counts only while no asynchronous operation runs: the relay
  // thread keeps the client locked until its operation ends, so the query would wait for all of
  // it.
  if (model->remote > 0 && !isasyncbusy(model->env->master ? model->env->master : model->env)) {
    int32_t logical = 0, physical = 0;
    int rc = remotecorecounts(model, &logical, &physical);
    if (!rc) rc = recordcores(model->env, logical, physical);
    // When the counts cannot be fetched or written, the optimize record is not written and the
    // caller gets the error.
    if (rc) return rc;
  }
  return recordhandle(model->env, CMD_OPTIMIZE, model);
}

int recordcomputeiis(Model *model) { return recordhandle(model->env, CMD_COMPUTEIIS, model); }

int recordwrite(Model *model, const char *filename) {
  char stored[RECORDNAMELEN];
  // "/tmp/run/m.lp" is stored as "result.lp", whereas a plain "result.lp" stays as it is and logs
  // nothing. The comparison below needs a non-null filename.
  recordedfilename(filename, stored, sizeof stored);
  if (std::strcmp(stored, filename) != 0)
    logprintf(model->env, "Recording stores filename \"%s\" instead of \"%s\"\n", stored, filename);
  uint64_t h = handleof(model);
  CallArgs args{};
  addcallarg(&args, ARG_HANDLE, 1, &h);
  addcallarg(&args, ARG_STRING, textcount(stored), stored);
  return recordcall(model->env, CMD_WRITE, &args);
}

}  // namespace tvk
