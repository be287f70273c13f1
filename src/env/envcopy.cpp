// Environment copies, sub-solve environments and the child families of
// models (concurrent, multi-objective) and environments (tuning).
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "model/model.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

// The fields of a record that other threads write while it may be copied:
// on a master the memory counters, the reference count and release marks
// (under the reference mutex), the worker pool (under the pool mutex) and
// its key; on any record the requests and marks that a host thread, a
// signal, a worker of the solve or a concurrent sibling raise, and the
// SIGINT watch. A copy never reads them: they start zeroed and are set as
// the copy's own (clearownstate, initlimitfields). In the record's order.
struct Span {
  size_t offset, size;
};
#define TVK_SPAN(field) Span{offsetof(Env, field), sizeof(Env::field)}
constexpr Span UNCOPIED[] = {
    TVK_SPAN(memused),         TVK_SPAN(mempeak),       TVK_SPAN(references),   TVK_SPAN(hostreleased),
    TVK_SPAN(releasing),       TVK_SPAN(busycount),     TVK_SPAN(idlecount),    TVK_SPAN(idlelist),
    TVK_SPAN(threadkey),       TVK_SPAN(keymade),       TVK_SPAN(mainthread),   TVK_SPAN(termflag),
    TVK_SPAN(interruptflag),   TVK_SPAN(memlimitflag),  TVK_SPAN(envsighandler), TVK_SPAN(envsigbase),
    TVK_SPAN(intsections),     TVK_SPAN(intbase),       TVK_SPAN(sigsections),  TVK_SPAN(solvedelsewhere),
    TVK_SPAN(concurrentbound), TVK_SPAN(stopmark),     TVK_SPAN(stoplink),
};
#undef TVK_SPAN

static_assert(std::is_standard_layout_v<Env>, "the copy addresses fields by offset");

constexpr bool inrecordorder() {
  size_t end = 0;
  for (const Span &s : UNCOPIED) {
    if (s.offset < end) return false;
    end = s.offset + s.size;
  }
  return end <= sizeof(Env);
}
static_assert(inrecordorder(), "UNCOPIED follows the order of the record");

// The parent's record, less the fields other threads write.
void copyrecord(Env *copy, const Env *parent) {
  auto *to = reinterpret_cast<unsigned char *>(copy);
  auto *from = reinterpret_cast<const unsigned char *>(parent);
  size_t at = 0;
  for (const Span &s : UNCOPIED) {
    std::memcpy(to + at, from + at, s.offset - at);
    std::memset(to + s.offset, 0, s.size);
    at = s.offset + s.size;
  }
  std::memcpy(to + at, from + at, sizeof(Env) - at);
}

// Parameters a copy holds of its own, whatever its parent's are.
void ownparams(Env *copy) {
  copy->Record = 0;
  copy->TORV_PAR_BUFFERRPC = -1;
  copy->TORV_PAR_TIMESOFTLIMIT = 1e100;
  copy->TORV_PAR_VTIMESOFTLIMIT = 1e100;
  copy->TORV_PAR_SOFTLIMITMINITER = -1;
}

// Per-environment state that a copy never inherits.
void clearownstate(Env *copy) {
  copy->self = copy;
  copy->remoterole = 0;
  copy->client = nullptr;
  copy->references = 0;
  copy->refmutex = nullptr;
  copy->hostreleased = copy->releasing = 0;
  ownparams(copy);
  copy->recording = nullptr;
  copy->tuneenvs = copy->tuneignoreenvs = nullptr;
  copy->numtuneenvs = copy->numtuneignoreenvs = 0;
  copy->memused = 0;
  copy->mempeak = 0;
  copy->asyncrec = nullptr;
  copy->startmutex = copy->memmutex = nullptr;
  copy->busy = 0;
  copy->envoptimizing = 0;
  copy->concurrentrole = 0;
  copy->searchrole = 0;
  copy->relaxrole = 0;
  copy->flagwords = nullptr;
  copy->cbdata = nullptr;
  copy->tunespecs = nullptr;
  copy->tunespecmap = nullptr;
  copy->numtunespecs = 0;
  copy->logfile = nullptr;
  copy->logfilename = nullptr;
  copy->logguard = 0;
  std::memset(copy->linebuf, 0, sizeof copy->linebuf);
  initlimitfields(copy);
  copy->idlelist = nullptr;
  copy->busycount = copy->idlecount = 0;
  copy->poolmutex = nullptr;
  ParamIndex *idx = copy->paramindex;
  for (int e = 0; e < idx->count; e++)
    if (idx->entries[e].type == PARAM_STR && idx->entries[e].slot) *strslot(copy, e) = nullptr;
}

int copystrings(Env *parent, Env *copy) {
  ParamIndex *idx = parent->paramindex;
  for (int e = 0; e < idx->count; e++) {
    if (idx->entries[e].type != PARAM_STR || !idx->entries[e].slot) continue;
    if (std::strcmp(idx->entries[e].name, "LogFile") == 0) continue;
    if (setstrcopy(copy, strslot(copy, e), *strslot(parent, e))) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The parent may write to a file it was given at creation, with its own
  // LogFile left empty: the copy writes to the same file.
  if (parent->logfile) return openlogfile(copy, openlogname(parent), nullptr, 0);
  return 0;
}

void applylimits(Env *copy, const Env *lim) {
  auto lower = [](double &v, double l) {
    if (l < v) v = l;
  };
  lower(copy->TimeLimit, lim->TimeLimit);
  lower(copy->WorkLimit, lim->WorkLimit);
  lower(copy->MemLimit, lim->MemLimit);
  lower(copy->SoftMemLimit, lim->SoftMemLimit);
  if (lim->Threads > 0 && (copy->Threads < 1 || copy->Threads > lim->Threads)) copy->Threads = lim->Threads;
}

// Makes the string parameters of a child that may change after the start
// refused: a child never changes its log file, node-file folder and the like.
void lockchildstrings(Env *child) {
  ParamIndex *idx = child->paramindex;
  for (int e = 0; e < idx->count; e++)
    if (idx->entries[e].type == PARAM_STR && !(child->flagwords[e] & PF_BEFORESTART)) child->flagwords[e] |= PF_REFUSED;
}

enum Family { FAMILY_CONCURRENT, FAMILY_MULTIOBJ, FAMILY_TUNE, FAMILY_TUNEIGNORE };

// A new member of a remote model's or environment's family gets its
// counterpart on the server; local families need nothing.
int askserver(Env *owner, Model *model, Family family, int i) {
  switch (family) {
    case FAMILY_CONCURRENT: return model->remote > 0 ? remotegetconcurrentenv(model, i) : 0;
    case FAMILY_MULTIOBJ: return model->remote > 0 ? remotegetmultiobjenv(model, i) : 0;
    case FAMILY_TUNE: return owner->remoterole > 0 ? remotegettuneenv(owner, i) : 0;
    default: return owner->remoterole > 0 ? remotereadsettings(owner, i) : 0;
  }
}

// The i-th member of a family, made on first use; null on failure. A
// family that cannot hold index i (its count would pass the int range, or
// the array cannot grow) stays as it was.
Env *familymember(Env *owner, Model *model, Env ***arr, int32_t *count, int i, Family family) {
  if (i >= *count) {
    if (i == INT_MAX || !envresize(owner, arr, static_cast<size_t>(i) + 1)) return nullptr;
    for (int k = *count; k <= i; k++) (*arr)[k] = nullptr;
    *count = i + 1;
  }
  if ((*arr)[i]) return (*arr)[i];
  Env *child = nullptr;
  if (cloneenv(owner, &child, nullptr, 0)) return nullptr;
  // The server's counterpart reads the member from the family.
  (*arr)[i] = child;
  int rc = askserver(owner, model, family, i);
  if (!rc) lockchildstrings(child);
  if (!rc && family == FAMILY_CONCURRENT) rc = setintparamenv(child, "Threads", 0, 1, 0);
  if (rc) {
    releaseenv(&child);
    (*arr)[i] = nullptr;
    return nullptr;
  }
  return child;
}

void freefamily(Env *owner, Env ***arr, int32_t *count) {
  for (int i = 0; i < *count; i++) releaseenv(&(*arr)[i]);
  envfreep(owner, arr);
  *count = 0;
}

}  // namespace

int cloneenv(Env *parent, Env **out, Env *limits, int copystr) {
  *out = nullptr;
  Env *m = parent->master;
  auto *copy = static_cast<Env *>(envmalloc(parent, sizeof(Env)));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  copyrecord(copy, parent);
  lockmutex(m->refmutex);
  m->references++;
  unlockmutex(m->refmutex);
  clearownstate(copy);
  int count = parent->paramindex->count;
  int rc = 0;
  copy->flagwords = envalloc<int32_t>(parent, static_cast<size_t>(count));
  if (!copy->flagwords) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int e = 0; !rc && e < count; e++) {
    int32_t keep = PF_REFUSED;
    if (parent->paramindex->entries[e].type != PARAM_STR || copystr) keep |= PF_USERSET;
    copy->flagwords[e] = parinit[e].flags | (parent->flagwords[e] & keep);
  }
  if (!rc && copystr) rc = copystrings(parent, copy);
  if (!rc && limits) applylimits(copy, limits);
  if (rc) {
    // releaseenv gives the reference back and frees the texts, the flag
    // words, any log file and the record.
    releaseenv(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

void refreshenvcopy(Env *parent, Env *copy) {
  ParamIndex *idx = parent->paramindex;
  for (int e = 0; e < idx->count; e++) {
    const ParamEntry &pe = idx->entries[e];
    if (!pe.slot) continue;
    if (pe.type == PARAM_INT)
      *intslot(copy, e) = *intslot(parent, e);
    else if (pe.type == PARAM_DBL)
      *dblslot(copy, e) = *dblslot(parent, e);
    else
      continue;
    copy->flagwords[e] = (copy->flagwords[e] & ~PF_USERSET) | (parent->flagwords[e] & PF_USERSET);
  }
  ownparams(copy);
}

int copyparams(Env *source, Env *target) {
  ParamIndex *idx = source->paramindex;
  for (int e = 0; e < idx->count; e++) {
    int32_t sf = source->flagwords[e], tf = target->flagwords[e];
    if (!(sf & PF_USERSET) || (sf & (PF_MASTERONLY | PF_BEFORESTART)) || (tf & (PF_FIXED | PF_REFUSED))) continue;
    const ParamEntry &pe = idx->entries[e];
    int rc;
    if (pe.type == PARAM_INT)
      rc = setintparamenv(target, pe.name, *intslot(source, e), 1, 0);
    else if (pe.type == PARAM_DBL)
      rc = setdblparamenv(target, pe.name, 1, 0, *dblslot(source, e));
    else
      continue;
    if (rc) return rc;
    target->flagwords[e] |= PF_USERSET;
  }
  return 0;
}

int inheritsparams(Env *modelenv, Env *paramenv) {
  return paramenv->InheritParams == 1 || (paramenv->InheritParams == -1 && modelenv->InheritParams == 1);
}

int makesubenv(Env *modelenv, Env *paramenv, Env **out) {
  *out = nullptr;
  Env *sub = nullptr;
  int rc;
  if (inheritsparams(modelenv, paramenv)) {
    rc = cloneenv(modelenv, &sub, nullptr, 0);
    if (!rc) rc = copyparams(paramenv, sub);
  } else {
    rc = cloneenv(paramenv, &sub, modelenv, 0);
  }
  if (rc) {
    releaseenv(&sub);
    return rc;
  }
  *out = sub;
  return 0;
}

Env *gettuneignoreenv(Env *env, int i) {
  if (validateenv(env) || i < 0) return nullptr;
  return familymember(env, nullptr, &env->tuneignoreenvs, &env->numtuneignoreenvs, i, FAMILY_TUNEIGNORE);
}

void freetuneenvs(Env *env) {
  freefamily(env, &env->tuneenvs, &env->numtuneenvs);
  freefamily(env, &env->tuneignoreenvs, &env->numtuneignoreenvs);
}

void freeconcurrentenvs(Model *model) { freefamily(model->env, &model->concurrentenvs, &model->numconcurrentenvs); }

void freemultiobjenvs(Model *model) { freefamily(model->env, &model->multiobjenvs, &model->nummultiobjenvs); }

int copyquietoutput(Env *env, Env *other, int quiet) {
  int rc = 0;
  if (other->OutputFlag == 0) rc = setintparamenv(env, "OutputFlag", 0, quiet, 0);
  if (!rc && other->LogToConsole == 0) rc = setintparamenv(env, "LogToConsole", 0, quiet, 0);
  return rc;
}

void copysolveparams(Env *target, Env *source) {
  ParamIndex *idx = source->paramindex;
  for (int e = 0; e < idx->count; e++) {
    const ParamEntry &pe = idx->entries[e];
    if (!(source->flagwords[e] & PF_LIVECHANGE)) continue;
    // Only what differs is written: the target may be read meanwhile by the
    // threads of a running search, which an unchanged value must not touch.
    if (pe.type == PARAM_INT) {
      if (*intslot(target, e) != *intslot(source, e)) *intslot(target, e) = *intslot(source, e);
    } else if (pe.type == PARAM_DBL) {
      double v = *dblslot(source, e);
      if (std::memcmp(dblslot(target, e), &v, sizeof v) != 0) *dblslot(target, e) = v;
    } else {
      continue;
    }
    if (target->flagwords[e] != source->flagwords[e]) target->flagwords[e] = source->flagwords[e];
  }
}

}  // namespace tvk

using namespace tvk;

TVK_API TVKenv *TVKgetconcurrentenv(TVKmodel *h, int i) {
  Model *model = reinterpret_cast<Model *>(h);
  if (validatemodel(model, 1) || i < 0 || i > 63) return nullptr;
  Env *env = model->env;
  Env *child = familymember(env, model, &model->concurrentenvs, &model->numconcurrentenvs, i, FAMILY_CONCURRENT);
  return reinterpret_cast<TVKenv *>(child);
}

TVK_API TVKenv *TVKgetmultiobjenv(TVKmodel *h, int i) {
  Model *model = reinterpret_cast<Model *>(h);
  if (validatemodel(model, 1) || i < 0) return nullptr;
  Env *child = familymember(model->env, model, &model->multiobjenvs, &model->nummultiobjenvs, i, FAMILY_MULTIOBJ);
  return reinterpret_cast<TVKenv *>(child);
}

TVK_API TVKenv *TVKgettuneenv(TVKenv *h, int i) {
  Env *env = reinterpret_cast<Env *>(h);
  if (validateenv(env) || i < 0) return nullptr;
  return reinterpret_cast<TVKenv *>(familymember(env, nullptr, &env->tuneenvs, &env->numtuneenvs, i, FAMILY_TUNE));
}

TVK_API void TVKdiscardconcurrentenvs(TVKmodel *h) {
  Model *model = reinterpret_cast<Model *>(h);
  if (validatemodel(model, 0)) return;
  if (model->remote > 0 && remotediscardconcurrentenvs(model)) return;
  freeconcurrentenvs(model);
}

TVK_API void TVKdiscardmultiobjenvs(TVKmodel *h) {
  Model *model = reinterpret_cast<Model *>(h);
  if (validatemodel(model, 0)) return;
  if (model->remote > 0 && remotediscardmultiobjenvs(model)) return;
  freemultiobjenvs(model);
}

TVK_API void TVKdiscardtuneenvs(TVKenv *h) {
  Env *env = reinterpret_cast<Env *>(h);
  if (validateenv(env)) return;
  if (env->remoterole > 0 && remotediscardtuneenvs(env)) return;
  freetuneenvs(env);
}
