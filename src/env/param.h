// The parameter table, each environment's parameter index, flag words and
// value slots, and the getters and setters by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvk {

struct Env;
struct StrMap;

enum ParamType : int32_t { PARAM_MARK = -1, PARAM_INT = 1, PARAM_DBL = 2, PARAM_STR = 3 };

// Flag bits of a parameter; the run-time bits live only in an
// environment's own flag words.
enum ParamFlag : int32_t {
  PF_KIND = 0x0F,
  PF_NOECHO = 0x10,
  PF_SECRET = 0x20,
  PF_BEFORESTART = 0x40,
  PF_FIXED = 0x80,
  PF_REFUSED = 0x100,
  PF_LOCALONLY = 0x200,
  PF_USERSET = 0x400,
  PF_LIVECHANGE = 0x800,
  PF_LOCALPATH = 0x2000,
  PF_MASTERONLY = 0x4000,
  PF_QUIETSET = 0x8000,
};

struct ParamRow {
  const char *name;
  int32_t flags;
  int32_t type;
  double min;
  double max;
  double def;
};

// parinit: the public rows, "EndPublic", the internal rows, "End".
extern const ParamRow parinit[];
extern const int parinitrows;  // rows before "End"

struct ParamEntry {
  int32_t index;
  const char *name;
  double min;
  double max;
  double limit;  // highest value currently allowed; only ever lowered
  double def;
  const char *strdefault;
  int32_t type;
  int32_t slot;  // byte offset of the value slot in Env; 0 while unbound
};

struct ParamIndex {
  StrMap *map;
  ParamEntry *entries;
  int32_t count;
  int32_t publiccount;
};

int buildparamindex(Env *env, const ParamIndex *tmpl);
void freeparamindex(Env *env);
int findparam(Env *env, const char *name);
int lookupparam(Env *env, const char *name, int type, int *entry);
int bindparams(Env *env);

// Slot access by entry number (the entry must be bound and of that type).
int32_t *intslot(Env *env, int entry);
double *dblslot(Env *env, int entry);
char **strslot(Env *env, int entry);
const char *strvalue(Env *env, int entry);  // "" for an empty slot

int setintparamenv(Env *env, const char *name, int value, int quiet, int echoalways);
int setdblparamenv(Env *env, const char *name, int quiet, int echoalways, double value);
int setstrparamenv(Env *env, const char *name, const char *text, int quiet, int echoalways);
int setparamstr(Env *env, const char *name, const char *text, int quiet, int echoalways);
int limitintparam(Env *env, const char *name, int value, int quiet);
int limitdblparam(Env *env, const char *name, int quiet, double value);
int resetparamentry(Env *env, int entry);
int resetparam(Env *env, const char *name);
int refuseparam(Env *env, const char *name);
void echoparam(Env *env, int entry);
int getparamnamebyindex(Env *env, int entry, char *name);

}  // namespace tvk
