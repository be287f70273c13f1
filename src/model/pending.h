// The queue of a model's unapplied changes. Change calls only write here;
// the model update applies the whole record at once and empties it.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PendingGenConstrs;
struct PendingNlConstrs;
struct PwlPending;  // lp/pwapi.h
using PendingPwl = PwlPending;
struct PendingMultiObj;
struct PendingScenarios;

// Flag bits of the record.
enum : int32_t { PC_OPEN = 0x1, PC_CONSTRFLAGS = 0x2, PC_VARFLAGS = 0x4 };

// Per-constraint change bits.
enum : int32_t {
  CF_DELETE = 0x1,
  CF_SENSE = 0x2,
  CF_RHS = 0x4,
  CF_NAME = 0x8,
  CF_LAZY = 0x10,
  CF_TAG = 0x20,
  CF_IISFORCE = 0x800,
  CF_EXCLUDE = 0x1000,
  CF_INCLUDE = 0x2000,
};

// Per-variable change bits.
enum : int32_t {
  VF_DELETE = 0x1,
  VF_TYPE = 0x2,
  VF_OBJ = 0x4,
  VF_BRANCHPRI = 0x8,
  VF_NAME = 0x10,
  VF_PARTITION = 0x20,
  VF_PWL = 0x40,
  VF_HINTVAL = 0x80,
  VF_HINTPRI = 0x100,
  VF_TAG = 0x200,
  VF_POOLIGNORE = 0x400,
  VF_IISLBFORCE = 0x800,
  VF_IISUBFORCE = 0x1000,
};

struct PendingConstrs {
  int32_t smallwarned;  // survives emptying: one warning per record life
  int32_t count;
  int32_t rangedcount;
  int32_t capacity;
  int64_t nnz;
  int64_t nzcap;
  int64_t *beg;  // capacity + 1
  int32_t *ind;
  double *val;
  char *sense;
  double *rhs;
  double *rangelo;  // -1e100 when the row is no range
  char **names;
};

struct PendingVars {
  int32_t smallwarned;
  int32_t count;
  int32_t capacity;
  int64_t nnz;
  int64_t nzcap;
  int64_t *beg;  // capacity + 1
  int32_t *ind;
  double *val;
  char *vtype;
  double *lb;
  double *ub;
  double *obj;
  char **names;
};

struct PendingTriplets {
  int64_t count;
  int64_t capacity;
  int32_t *first;
  int32_t *second;
  double *val;
};

struct PendingSos {
  int32_t capacity;
  int32_t count;
  int32_t nmembers;
  int32_t memcap;
  int32_t *types;
  int32_t *beg;  // count + 1
  int32_t *members;
  double *weights;
  int32_t *delmarks;  // per existing SOS, 1 = delete
  int32_t *flags;     // per existing SOS, 0x800 = new IISSOSForce
  int32_t *iisforce;
};

struct PendingQConstrs {
  int32_t count;
  int32_t capacity;
  int32_t lnnz;
  int32_t lcap;
  int32_t qnnz;
  int32_t qcap;
  int32_t smallwarned;
  int32_t *lbeg;  // capacity + 1
  int32_t *lind;
  double *lval;
  int32_t *qbeg;  // capacity + 1
  int32_t *qrow;
  int32_t *qcol;
  double *qval;
  char *sense;
  double *rhs;
  char **names;
  // Changes of existing quadratic constraints.
  int32_t chglen;
  int32_t *chgflags;  // 0x1 delete, 0x2 sense, 0x4 rhs, 0x8 name, 0x20 tag, 0x800 IIS force
  char *newsense;
  double *newrhs;
  char **newnames;
  char **newtags;
  int32_t *newiisforce;
};

struct PendingBilinear {
  int32_t count;
  int32_t capacity;
  int32_t nzcap;
  int32_t *beg;  // capacity + 1
  int32_t *ind;
  double *val;
  int32_t *var1;  // the smaller index
  int32_t *var2;  // the larger index
  double *coef;
  char *sense;
  double *rhs;
  char **names;
};

struct PendingCones {
  int32_t capacity;
  int32_t count;
  int32_t nmembers;
  int32_t memcap;
  int32_t *beg;  // capacity + 1
  int32_t *members;
  int32_t *delmarks;  // per existing cone
};

struct PendingBounds {
  int32_t capacity;
  int32_t nlb;
  int32_t nub;
  int32_t *lbind;  // in call order, each variable once
  int32_t *ubind;
  double *newlb;   // per variable, -1e101 = unchanged
  double *newub;   // per variable, 1e101 = unchanged
};

struct PendingStarts {
  double **vectors;  // one per start; entries 1.11e101 = no change, 1e101 = undefined
  int32_t count;
  int32_t length;    // 2000000000 when created, then the variable count
};

struct PendingChanges {
  int32_t flags;
  int32_t updatemode;
  int32_t numvars;     // count after the update
  int32_t numconstrs;
  int32_t constrcap;
  int32_t varcap;
  int32_t newsense;    // 0 none
  double newobjcon;    // 1e100 none
  int32_t dropq;
  char *newname;

  PendingConstrs *constrs;
  PendingVars *vars;
  PendingTriplets *coefs;
  PendingTriplets *qterms;
  PendingSos *sos;
  PendingGenConstrs *genconstrs;
  PendingNlConstrs *nlconstrs;
  PendingQConstrs *qconstrs;
  PendingBilinear *bilinear;
  PendingCones *cones;
  PendingBounds *bounds;
  PendingPwl *pwl;
  PendingMultiObj *multiobj;
  PendingScenarios *scenarios;
  PendingStarts *starts;

  int32_t *constrflags;
  int32_t *varflags;
  int32_t *constrmarks;
  int32_t *varmarks;
  double *obj;
  char *vtype;
  double *rhs;
  char *sense;
  int32_t *branchpri;
  int32_t *lazy;
  double *hintval;
  int32_t *hintpri;
  int32_t *partition;
  int32_t *poolignore;
  int32_t *iislbforce;
  int32_t *iisubforce;
  int32_t *iisconstrforce;
  char **varnames;
  char **constrnames;
  char **vartags;
  char **constrtags;
};

}  // namespace tvk

namespace tvk {

// Buffer frees: each frees the buffer's arrays and the buffer, and nulls
// the pointer; null does nothing.
void freependingconstrs(Env *env, PendingConstrs **p);
void freependingvars(Env *env, PendingVars **p);
void freependingtriplets(Env *env, PendingTriplets **p);
void freependingsos(Env *env, PendingSos **p);
void freependingqconstrs(Env *env, PendingQConstrs **p);
void freependingbilinear(Env *env, PendingBilinear **p);
void freependingcones(Env *env, PendingCones **p);
void freependingbounds(Env *env, PendingBounds **p);
void freependingstarts(Env *env, PendingStarts **p);
// Frees the record, every buffer and array; the pointer becomes null.
void freependingchanges(Env *env, PendingChanges **pc);
// Closes the record after an update or a failed change call, keeping most
// storage for the next batch of changes.
void clearpendingchanges(Env *env, PendingChanges *pc);

// Makes sure the model's record exists and is open for the counts of its
// problem data; 0 or 10001. An open record is left alone; a closed one is
// reused while its capacities cover the counts, else made again.
int openpendingchanges(Model *model);
// Zero the per-variable (per-constraint) flag array at the record's
// capacity, the first time a change call needs it after the record was
// opened; 0 or 10001.
int initpendingvarflags(Env *env, PendingChanges *pc);
int initpendingconstrflags(Env *env, PendingChanges *pc);
// 1 when applying the record would change the model.
int haspendingchanges(Model *model);
// Ends an add call that queued variables (constraints). In update mode 1
// the record's count grows to cover the queued elements, so that they can
// be addressed before the update; a mode that differs from the one the
// record was opened with fails with 10027. 0, 10001 or 10027; on failure
// every queued change is dropped.
int updatemodeaddvars(Model *model);
int updatemodeaddconstrs(Model *model);

}  // namespace tvk
