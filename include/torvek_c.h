/*
 * Torvek Optimizer: the public C interface.
 *
 * Every call returns an int status (0 for success, else one of the
 * TVK_ERROR_ codes below) unless it is documented to return a value.
 * This header compiles as C11 and as C++.
 */
#ifndef TORVEK_C_H
#define TORVEK_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _TVKenv TVKenv;
typedef struct _TVKmodel TVKmodel;
typedef struct _TVKbatch TVKbatch;

/* Version of this header; TVKemptyenv checks the major and minor numbers. */
#define TVK_VERSION_MAJOR 13
#define TVK_VERSION_MINOR 0
#define TVK_VERSION_TECHNICAL 3

/* Error codes */
#define TVK_ERROR_OUT_OF_MEMORY 10001
#define TVK_ERROR_NULL_ARGUMENT 10002
#define TVK_ERROR_INVALID_ARGUMENT 10003
#define TVK_ERROR_UNKNOWN_ATTRIBUTE 10004
#define TVK_ERROR_DATA_NOT_AVAILABLE 10005
#define TVK_ERROR_INDEX_OUT_OF_RANGE 10006
#define TVK_ERROR_UNKNOWN_PARAMETER 10007
#define TVK_ERROR_VALUE_OUT_OF_RANGE 10008
#define TVK_ERROR_CALLBACK 10011
#define TVK_ERROR_FILE_READ 10012
#define TVK_ERROR_FILE_WRITE 10013
#define TVK_ERROR_NUMERIC 10014
/* An IIS was asked of a model that is feasible. */
#define TVK_ERROR_IIS_NOT_INFEASIBLE 10015
#define TVK_ERROR_NOT_FOR_MIP 10016
#define TVK_ERROR_OPTIMIZATION_IN_PROGRESS 10017
#define TVK_ERROR_DUPLICATES 10018
#define TVK_ERROR_NODEFILE 10019
#define TVK_ERROR_Q_NOT_PSD 10020
#define TVK_ERROR_QCP_EQUALITY_CONSTRAINT 10021
#define TVK_ERROR_NETWORK 10022
#define TVK_ERROR_JOB_REJECTED 10023
#define TVK_ERROR_NOT_SUPPORTED 10024
#define TVK_ERROR_EXCEED_2B_NONZEROS 10025
#define TVK_ERROR_INVALID_PIECEWISE_OBJ 10026
#define TVK_ERROR_UPDATEMODE_CHANGE 10027
#define TVK_ERROR_CLOUD 10028
#define TVK_ERROR_MODEL_MODIFICATION 10029
#define TVK_ERROR_CSWORKER 10030
#define TVK_ERROR_TUNE_MODEL_TYPES 10031
/* A model or load call on an environment that has not been started. */
#define TVK_ERROR_ENV_NOT_STARTED 10032
/* A remote mode was asked for without its server setting. */
#define TVK_ERROR_NO_SERVER 10033

/* Memory and utilities */
void TVKfree(void *ptr);
void TVKversion(int *majorP, int *minorP, int *technicalP);
const char *TVKgitrevision(void);
int TVKissamestring(const char *a, const char *b, int n);
int TVKparsecsv(char *line, char **fields, int *countP);
int TVKsortIDi(int n, int *keys, double *values);

/* System information */
void TVKgetusername(char *name);
void TVKgethostname(char *name);
void TVKgetcpu(char *cpu);
int TVKgetcores(void);
int TVKgetsockets(void);
void TVKgetdistro(char *distro);
const char *TVKplatform(void);
const char *TVKplatformext(void);
int TVKgetBuildDate(void);
int TVKisgpubuild(void);
int TVKisgpusupported(void);
const char *TVKgetgpuext(void);

/* Environments */
int TVKemptyenv(TVKenv **envP);
int TVKemptyenvinternal(TVKenv **envP, int major, int minor, int technical);
int TVKemptyenvadvinternal(TVKenv **envP, int clientkind, int major, int minor, int technical,
                           void *(*mallocfn)(size_t size, void *data),
                           void *(*callocfn)(size_t count, size_t size, void *data),
                           void *(*reallocfn)(void *ptr, size_t size, void *data),
                           void (*freefn)(void *ptr, void *data),
                           int (*threadcreatefn)(void **handleP, void *(*start)(void *), void *arg, void *data),
                           void (*threadjoinfn)(void *handle, void *data), void *data);
int TVKemptyenvadvnocheck(TVKenv **envP, void *(*mallocfn)(size_t size, void *data),
                          void *(*callocfn)(size_t count, size_t size, void *data),
                          void *(*reallocfn)(void *ptr, size_t size, void *data),
                          void (*freefn)(void *ptr, void *data),
                          int (*threadcreatefn)(void **handleP, void *(*start)(void *), void *arg, void *data),
                          void (*threadjoinfn)(void *handle, void *data), void *data);
int TVKstartenv(TVKenv *env);
int TVKloadenv(TVKenv **envP, const char *logfilename);
int TVKloadenvinternal(TVKenv **envP, const char *logfilename, int major, int minor, int technical);
int TVKloadenvadv(TVKenv **envP, const char *logfilename, int clientkind, int major, int minor, int technical,
                  const char *computeserver, const char *router, const char *password, const char *group,
                  int priority, int idletimeout, const char *cloudaccessid, const char *cloudsecretkey,
                  int (*cb)(TVKmodel *model, void *cbdata, int where, void *usrdata), void *usrdata,
                  int (*logcb)(char *msg, void *logdata), void *logdata);
int TVKfreeenv(TVKenv *env);
TVKenv *TVKgetenv(TVKmodel *model);
void TVKgetcommstats(TVKenv *env, double *recvtimeP, double *recvbytesP, double *recvmsgsP,
                     double *sendtimeP, double *sendbytesP, double *sendmsgsP);
/* Sends 1000 ping requests to a compute server and prints their mean time. */
int TVKpingserver(const char *server, const char *password);
/* Performs the calls of an API recording file (recordingNNN.tvkr, written by
   an environment started with Record set) again in this process, printing a
   trace and every difference from the recorded sizes and results; output
   files go into the current directory. 0 when the file was played to its
   end. */
int TVKreplay(const char *path);
TVKenv *TVKgetconcurrentenv(TVKmodel *model, int num);
TVKenv *TVKgetmultiobjenv(TVKmodel *model, int num);
TVKenv *TVKgettuneenv(TVKenv *env, int num);
void TVKdiscardconcurrentenvs(TVKmodel *model);
void TVKdiscardmultiobjenvs(TVKmodel *model);
void TVKdiscardtuneenvs(TVKenv *env);

/* Models */
int TVKnewmodel(TVKenv *env, TVKmodel **modelP, const char *Pname, int numvars, const double *obj,
                const double *lb, const double *ub, const char *vtype, char **varnames);
int TVKloadmodel(TVKenv *env, TVKmodel **modelP, const char *Pname, int numvars, int numconstrs, int objsense,
                 double objcon, const double *obj, const char *sense, const double *rhs, const int *vbeg,
                 const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                 const char *vtype, char **varnames, char **constrnames);
int TVKXloadmodel(TVKenv *env, TVKmodel **modelP, const char *Pname, int numvars, int numconstrs, int objsense,
                  double objcon, const double *obj, const char *sense, const double *rhs, const int64_t *vbeg,
                  const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                  const char *vtype, char **varnames, char **constrnames);
int TVKfreemodel(TVKmodel *model);
int TVKreset(TVKmodel *model, int clearall);

/* Model changes */
int TVKupdatemodel(TVKmodel *model);
int TVKaddvar(TVKmodel *model, int numnz, const int *vind, const double *vval, double obj, double lb, double ub,
              char vtype, const char *varname);
int TVKaddvars(TVKmodel *model, int numvars, int numnz, const int *vbeg, const int *vind, const double *vval,
               const double *obj, const double *lb, const double *ub, const char *vtype, char **varnames);
int TVKXaddvars(TVKmodel *model, int numvars, int64_t numnz, const int64_t *vbeg, const int *vind,
                const double *vval, const double *obj, const double *lb, const double *ub, const char *vtype,
                char **varnames);
int TVKaddqpterms(TVKmodel *model, int numqnz, const int *qrow, const int *qcol, const double *qval);
int TVKaddconstr(TVKmodel *model, int numnz, const int *cind, const double *cval, char sense, double rhs,
                 const char *constrname);
int TVKaddconstrs(TVKmodel *model, int numconstrs, int numnz, const int *cbeg, const int *cind, const double *cval,
                  const char *sense, const double *rhs, char **constrnames);
int TVKXaddconstrs(TVKmodel *model, int numconstrs, int64_t numnz, const int64_t *cbeg, const int *cind,
                   const double *cval, const char *sense, const double *rhs, char **constrnames);
int TVKaddrangeconstr(TVKmodel *model, int numnz, const int *cind, const double *cval, double lower, double upper,
                      const char *constrname);
int TVKaddrangeconstrs(TVKmodel *model, int numconstrs, int numnz, const int *cbeg, const int *cind,
                       const double *cval, const double *lower, const double *upper, char **constrnames);
int TVKXaddrangeconstrs(TVKmodel *model, int numconstrs, int64_t numnz, const int64_t *cbeg, const int *cind,
                        const double *cval, const double *lower, const double *upper, char **constrnames);
int TVKaddqconstr(TVKmodel *model, int numlnz, const int *lind, const double *lval, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char sense, double rhs, const char *QCname);
int TVKaddcone(TVKmodel *model, int nummembers, const int *members);
int TVKaddsos(TVKmodel *model, int numsos, int nummembers, const int *types, const int *beg, const int *ind,
              const double *weight);
int TVKdelvars(TVKmodel *model, int numdel, const int *ind);
int TVKdelconstrs(TVKmodel *model, int numdel, const int *ind);
int TVKdelsos(TVKmodel *model, int numdel, const int *ind);
int TVKdelqconstrs(TVKmodel *model, int numdel, const int *ind);
int TVKdelgenconstrs(TVKmodel *model, int numdel, const int *ind);
int TVKdelq(TVKmodel *model);
/* A numchgs of 0 or less changes nothing in TVKchgcoeffs; TVKXchgcoeffs refuses a negative one. */
int TVKchgcoeffs(TVKmodel *model, int numchgs, const int *cind, const int *vind, const double *val);
int TVKXchgcoeffs(TVKmodel *model, int64_t numchgs, const int *cind, const int *vind, const double *val);
int TVKsetpwlobj(TVKmodel *model, int var, int npoints, const double *x, const double *y);

/* Objective replacement: queued like the change calls, applied by the next
   update. TVKsetobjective replaces the model's objective (sense 1 or -1, or
   0 to keep it; repeated indices are summed; numqnz 0 leaves no quadratic
   terms); TVKsetobjectiven replaces objective `index` of a multi-objective
   model, adding objectives up to it. A failure drops every queued change. */
int TVKsetobjective(TVKmodel *model, int sense, int numlnz, const int *lind, const double *lval, int numqnz,
                    const int *qrow, const int *qcol, const double *qval, double constant);
int TVKsetobjectiven(TVKmodel *model, int index, int priority, const char *name, int numlnz, const int *lind,
                     const double *lval, double weight, double abstol, double reltol, double constant);
/* Sparse clean-up in place: sorted by index (TVKclean3: by ind0, then
   ind1), repeated positions summed, sums equal to 0 dropped, *lenP
   rewritten. The checknan forms return 10003 and change nothing when a
   value is NaN. */
void TVKclean2(int *lenP, int *ind, double *val);
int TVKclean2checknan(int *lenP, int *ind, double *val);
void TVKclean3(int *lenP, int *ind0, int *ind1, double *val);
int TVKclean3checknan(int *lenP, int *ind0, int *ind1, double *val);

/* General constraints */
/* Type codes of the GenConstrType attribute. */
#define TVK_GENCONSTR_MAX 0
#define TVK_GENCONSTR_MIN 1
#define TVK_GENCONSTR_ABS 2
#define TVK_GENCONSTR_AND 3
#define TVK_GENCONSTR_OR 4
#define TVK_GENCONSTR_NORM 5
#define TVK_GENCONSTR_NL 6
#define TVK_GENCONSTR_INDICATOR 7
#define TVK_GENCONSTR_PWL 8
#define TVK_GENCONSTR_POLY 9
#define TVK_GENCONSTR_EXP 10
#define TVK_GENCONSTR_EXPA 11
#define TVK_GENCONSTR_LOG 12
#define TVK_GENCONSTR_LOGA 13
#define TVK_GENCONSTR_POW 14
#define TVK_GENCONSTR_SIN 15
#define TVK_GENCONSTR_COS 16
#define TVK_GENCONSTR_TAN 17
#define TVK_GENCONSTR_LOGISTIC 18
/* Opcodes of the nodes of an NL expression. */
#define TVK_OPCODE_CONSTANT 0
#define TVK_OPCODE_VARIABLE 1
#define TVK_OPCODE_PLUS 2
#define TVK_OPCODE_MINUS 3
#define TVK_OPCODE_MULTIPLY 4
#define TVK_OPCODE_DIVIDE 5
#define TVK_OPCODE_UMINUS 6
#define TVK_OPCODE_SQUARE 7
#define TVK_OPCODE_SQRT 8
#define TVK_OPCODE_SIN 9
#define TVK_OPCODE_COS 10
#define TVK_OPCODE_TAN 11
#define TVK_OPCODE_POW 12
#define TVK_OPCODE_EXP 13
#define TVK_OPCODE_LOG 14
#define TVK_OPCODE_LOG2 15
#define TVK_OPCODE_LOG10 16
#define TVK_OPCODE_LOGISTIC 17
#define TVK_OPCODE_TANH 18
#define TVK_OPCODE_SIGNPOW 19
int TVKaddgenconstrMax(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars, double constant);
int TVKaddgenconstrMin(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars, double constant);
int TVKaddgenconstrAbs(TVKmodel *model, const char *name, int resvar, int argvar);
int TVKaddgenconstrAnd(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars);
int TVKaddgenconstrOr(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars);
int TVKaddgenconstrNorm(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars, double which);
int TVKaddgenconstrNL(TVKmodel *model, const char *name, int resvar, int nnodes, const int *opcode,
                      const double *data, const int *parent);
int TVKaddgenconstrIndicator(TVKmodel *model, const char *name, int binvar, int binval, int nvars, const int *ind,
                             const double *val, char sense, double rhs);
int TVKaddgenconstrPWL(TVKmodel *model, const char *name, int xvar, int yvar, int npts, const double *xpts,
                       const double *ypts);
int TVKaddgenconstrPoly(TVKmodel *model, const char *name, int xvar, int yvar, int plen, const double *p,
                        const char *options);
int TVKaddgenconstrExp(TVKmodel *model, const char *name, int xvar, int yvar, const char *options);
int TVKaddgenconstrExpA(TVKmodel *model, const char *name, int xvar, int yvar, double a, const char *options);
int TVKaddgenconstrLog(TVKmodel *model, const char *name, int xvar, int yvar, const char *options);
int TVKaddgenconstrLogA(TVKmodel *model, const char *name, int xvar, int yvar, double a, const char *options);
int TVKaddgenconstrPow(TVKmodel *model, const char *name, int xvar, int yvar, double a, const char *options);
int TVKaddgenconstrSin(TVKmodel *model, const char *name, int xvar, int yvar, const char *options);
int TVKaddgenconstrCos(TVKmodel *model, const char *name, int xvar, int yvar, const char *options);
int TVKaddgenconstrTan(TVKmodel *model, const char *name, int xvar, int yvar, const char *options);
int TVKaddgenconstrLogistic(TVKmodel *model, const char *name, int xvar, int yvar, const char *options);

/* Model queries */
/* The array queries return counts first: called with NULL arrays they fill
   only the counts, so that the host can allocate and call again. Values
   come back in the terms in which they were given. */
int TVKgetcoeff(TVKmodel *model, int constr, int var, double *valP);
int TVKgetvars(TVKmodel *model, int *numnzP, int *vbeg, int *vind, double *vval, int start, int len);
int TVKXgetvars(TVKmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval, int start, int len);
int TVKgetconstrs(TVKmodel *model, int *numnzP, int *cbeg, int *cind, double *cval, int start, int len);
int TVKXgetconstrs(TVKmodel *model, size_t *numnzP, size_t *cbeg, int *cind, double *cval, int start, int len);
int TVKgetsos(TVKmodel *model, int *nummembersP, int *sostype, int *beg, int *ind, double *weight, int start,
              int len);
int TVKgetq(TVKmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);
int TVKgetqconstr(TVKmodel *model, int qconstr, int *numlnzP, int *lind, double *lval, int *numqnzP, int *qrow,
                  int *qcol, double *qval);
int TVKgetpwlobj(TVKmodel *model, int var, int *npointsP, double *x, double *y);
int TVKgetgenconstrMax(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars, double *constantP);
int TVKgetgenconstrMin(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars, double *constantP);
int TVKgetgenconstrAbs(TVKmodel *model, int genconstr, int *resvarP, int *argvarP);
int TVKgetgenconstrAnd(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars);
int TVKgetgenconstrOr(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars);
int TVKgetgenconstrNorm(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars, double *whichP);
int TVKgetgenconstrNL(TVKmodel *model, int genconstr, int *resvarP, int *nnodesP, int *opcode, double *data,
                      int *parent);
int TVKgetgenconstrIndicator(TVKmodel *model, int genconstr, int *binvarP, int *binvalP, int *nvarsP, int *vars,
                             double *vals, char *senseP, double *rhsP);
int TVKgetgenconstrPWL(TVKmodel *model, int genconstr, int *xvarP, int *yvarP, int *nptsP, double *xpts,
                       double *ypts);
int TVKgetgenconstrPoly(TVKmodel *model, int genconstr, int *xvarP, int *yvarP, int *plenP, double *p);
int TVKgetgenconstrExp(TVKmodel *model, int genconstr, int *xvarP, int *yvarP);
int TVKgetgenconstrExpA(TVKmodel *model, int genconstr, int *xvarP, int *yvarP, double *aP);
int TVKgetgenconstrLog(TVKmodel *model, int genconstr, int *xvarP, int *yvarP);
int TVKgetgenconstrLogA(TVKmodel *model, int genconstr, int *xvarP, int *yvarP, double *aP);
int TVKgetgenconstrPow(TVKmodel *model, int genconstr, int *xvarP, int *yvarP, double *aP);
int TVKgetgenconstrSin(TVKmodel *model, int genconstr, int *xvarP, int *yvarP);
int TVKgetgenconstrCos(TVKmodel *model, int genconstr, int *xvarP, int *yvarP);
int TVKgetgenconstrTan(TVKmodel *model, int genconstr, int *xvarP, int *yvarP);
int TVKgetgenconstrLogistic(TVKmodel *model, int genconstr, int *xvarP, int *yvarP);

/* Parameters */
int TVKgetintparam(TVKenv *env, const char *paramname, int *valueP);
int TVKgetdblparam(TVKenv *env, const char *paramname, double *valueP);
int TVKgetstrparam(TVKenv *env, const char *paramname, char *value);
int TVKgetlongstrparam(TVKenv *env, const char *paramname, char *value, int len, int *lenP);
int TVKgetparamtype(TVKenv *env, const char *paramname);
int TVKgetparamflags(TVKenv *env, const char *paramname, int *flagsP);
int TVKgetintparaminfo(TVKenv *env, const char *paramname, int *valueP, int *minP, int *maxP, int *defP);
int TVKgetdblparaminfo(TVKenv *env, const char *paramname, double *valueP, double *minP, double *maxP,
                       double *defP);
int TVKgetstrparaminfo(TVKenv *env, const char *paramname, char *valueP, char *defP);
int TVKgetnumparams(TVKenv *env);
int TVKgetparamname(TVKenv *env, int i, char **paramnameP);
int TVKsetintparam(TVKenv *env, const char *paramname, int value);
int TVKsetdblparam(TVKenv *env, const char *paramname, double value);
int TVKsetstrparam(TVKenv *env, const char *paramname, const char *value);
int TVKsetparam(TVKenv *env, const char *paramname, const char *value);
int TVKresetparams(TVKenv *env);

/* Parameter files */
int TVKreadparams(TVKenv *env, const char *filename);
int TVKwriteparams(TVKenv *env, const char *filename);
int TVKreadconcurrentsettings(TVKmodel *model, const char *filename);
int TVKreadmultiobjsettings(TVKmodel *model, const char *filename);
int TVKreadtunebasesettings(TVKenv *env, const char *filename);
int TVKreadtuneignoresettings(TVKenv *env, const char *filename);
int TVKreadtuneparams(TVKenv *env, const char *filename);

/* Parameter tuning */
int TVKtunemodel(TVKmodel *model);
int TVKtunemodels(TVKenv *env, int count, TVKmodel **models);
int TVKgettunelog(TVKmodel *model, int i, char **logP);
int TVKwritetunelog(TVKmodel *model, int i, const char *filename);
int TVKgettuneresult(TVKmodel *model, int i);
int TVKwritetuneparamset(TVKmodel *model, const char *filename, int i);
int TVKwritetuneparamsets(TVKmodel *model, const char *filename);
int TVKtuneparamsPrint(void);

/* Files */
/* Type code of a file name (its extension, optionally followed by a
   compression suffix), or -1. */
int TVKfiletype(const char *filename);
int TVKismodelfile(const char *filename);
int TVKisattrfile(const char *filename);
int TVKisrecordfile(const char *filename);
int TVKreadmodel(TVKenv *env, const char *filename, TVKmodel **modelP);
int TVKread(TVKmodel *model, const char *filename);
int TVKwrite(TVKmodel *model, const char *filename);
/* The JSON solution of the last optimization, and the text of a JSON file
   (checked to hold printable ASCII and white space only). *buffP must be
   NULL on entry; on success it holds the text, to be released with
   TVKfree. */
int TVKgetjsonsolution(TVKmodel *model, char **buffP);
int TVKloadjson(TVKenv *env, const char *filename, char **buffP);

/* Optimization */
/* Optimization status codes (the Status attribute). */
#define TVK_LOADED 1
#define TVK_OPTIMAL 2
#define TVK_INFEASIBLE 3
#define TVK_INF_OR_UNBD 4
#define TVK_UNBOUNDED 5
#define TVK_CUTOFF 6
#define TVK_ITERATION_LIMIT 7
#define TVK_NODE_LIMIT 8
#define TVK_TIME_LIMIT 9
#define TVK_SOLUTION_LIMIT 10
#define TVK_INTERRUPTED 11
#define TVK_NUMERIC 12
#define TVK_SUBOPTIMAL 13
#define TVK_INPROGRESS 14
#define TVK_USER_OBJ_LIMIT 15
#define TVK_WORK_LIMIT 16
#define TVK_MEM_LIMIT 17

int TVKoptimize(TVKmodel *model);
/* Finds an irreducible inconsistent subsystem of an infeasible model and
   stores it on the model, where the IIS attributes read it. */
int TVKcomputeIIS(TVKmodel *model);
/* Starts the optimization on a thread of its own and returns; TVKsync waits
   for its end and returns its result. Until then only Status (14), the
   element counts and the progress values ObjVal, ObjBound, ObjBoundC,
   RunVTime, NodeCount, OpenNodeCount, TOpen, IterCount, IterCount0,
   BarIterCount, NLBarIterCount and PDHGIterCount can be read. */
int TVKoptimizeasync(TVKmodel *model);
int TVKsync(TVKmodel *model);
void TVKterminate(TVKmodel *model);

/* Batch optimization on a cluster manager. TVKoptimizebatch submits the
   model (at least one element tagged) with its parameter settings and
   tagged attributes as a new batch and writes its ID into batchID (room
   for 513 bytes; empty when no batch was created). Any process connected
   to the same manager opens a batch by ID with TVKgetbatch and follows it
   through the batch attributes BatchErrorCode, BatchErrorMessage, BatchID
   and BatchStatus (1 to 5; results only in status 5), which change only
   with TVKupdatebatch. TVKgetbatchjsonsolution returns the JSON solution
   (release with TVKfree); TVKwritebatchjsonsolution stores it, still
   gzip-compressed, in a file ending in ".json.gz". Freeing a handle
   leaves the batch on the manager. */
int TVKoptimizebatch(TVKmodel *model, char *batchID);
int TVKgetbatch(TVKenv *env, const char *batchID, TVKbatch **batchP);
int TVKupdatebatch(TVKbatch *batch);
int TVKretrybatch(TVKbatch *batch);
int TVKabortbatch(TVKbatch *batch);
int TVKdiscardbatch(TVKbatch *batch);
int TVKfreebatch(TVKbatch *batch);
TVKenv *TVKgetbatchenv(TVKbatch *batch);
int TVKgetbatchintattr(TVKbatch *batch, const char *attrname, int *valueP);
int TVKgetbatchstrattr(TVKbatch *batch, const char *attrname, char **valueP);
int TVKgetbatchattrname(TVKenv *env, int index, char **attrnameP);
int TVKgetbatchattrinfo(TVKbatch *batch, const char *attrname, int *datatypeP, int *settableP);
int TVKgetbatchattrflags(TVKbatch *batch, const char *attrname, int *flagsP);
int TVKgetnumbatchattributes(TVKenv *env);
int TVKgetbatchjsonsolution(TVKbatch *batch, char **jsonsolP);
int TVKwritebatchjsonsolution(TVKbatch *batch, const char *filename);

/* Advanced simplex: solves with the basis matrix B of the last simplex
   solve (column k of B is the column of the variable at basis position k;
   the slack of row r is the unit column e_r), in the model's own terms.
   Variable index j < numvars is a column, numvars + r the slack of row r.
   A vector is len packed (ind, val) pairs, or len -1 with val holding
   every entry by index; results are always packed, with entries of
   magnitude 1e-13 or less left out of dense results. An output vector
   needs room for numconstrs entries (numvars + numconstrs for
   TVKBinvRowi) in both arrays. */
typedef struct TVKsvec {
  int len;
  int *ind;
  double *val;
} TVKsvec;
int TVKFSolve(TVKmodel *model, TVKsvec *b, TVKsvec *x);   /* x = B^-1 b, by basis position */
int TVKBSolve(TVKmodel *model, TVKsvec *b, TVKsvec *x);   /* x^T B = b^T, by row */
int TVKBinvColj(TVKmodel *model, int j, TVKsvec *x);      /* B^-1 a_j, j a variable */
int TVKBinvj(TVKmodel *model, int j, TVKsvec *x);         /* column j of B^-1, j a row */
int TVKBinvi(TVKmodel *model, int i, TVKsvec *x);         /* row i of B^-1, i a basis position */
int TVKBinvRowi(TVKmodel *model, int i, TVKsvec *x);      /* row i of B^-1 [A I], by variable */
int TVKgetBasisHead(TVKmodel *model, int *bhead);         /* variable at each basis position */
/* Estimates of the left (by row) and right (by basis position) singular
   vectors of the smallest singular value of B, unit length; either array
   (numconstrs entries) may be NULL. */
int TVKsingularvectors(TVKmodel *model, double *left, double *right);
/* Strong branching on a solved LP relaxation (minimisation): for each of
   count column indices, a bound on the objective of the LP with the column
   at most the floor of its value (downbounds) and at least the ceiling
   (upbounds); 1e100 when that branch is infeasible or cut off, and never
   below the objective of the relaxation. *status: 0 done, 1 the
   relaxation is not optimal or needed simplex iterations to become so
   again (nothing computed), -1 a maximisation model (nothing computed).
   10002 for a NULL array or status, 10003 for a negative count, 10006 for
   an index outside [0, numvars). */
int TVKstrongbranch(TVKmodel *model, int count, const int *candidates, double *downbounds, double *upbounds,
                    int *status);

/* Log */
void TVKmsg(TVKenv *env, const char *message);

/* Callbacks */
/* Where codes: the solver that calls. A where mask holds bit w for code w. */
#define TVK_CB_POLLING 0
#define TVK_CB_PRESOLVE 1
#define TVK_CB_SIMPLEX 2
#define TVK_CB_MIP 3
#define TVK_CB_MIPSOL 4
#define TVK_CB_MIPNODE 5
#define TVK_CB_MESSAGE 6
#define TVK_CB_BARRIER 7
#define TVK_CB_MULTIOBJ 8
#define TVK_CB_IIS 9
#define TVK_CB_PDHG 10
#define TVK_CB_NLBARRIER 11
#define TVK_CB_MASK_ALL 0xfff

/* What codes for TVKcbget, grouped by the where code they are valid at. */
#define TVK_CB_PRE_COLDEL 1000
#define TVK_CB_PRE_ROWDEL 1001
#define TVK_CB_PRE_SENCHG 1002
#define TVK_CB_PRE_BNDCHG 1003
#define TVK_CB_PRE_COECHG 1004
#define TVK_CB_SPX_ITRCNT 2000
#define TVK_CB_SPX_OBJVAL 2001
#define TVK_CB_SPX_PRIMINF 2002
#define TVK_CB_SPX_DUALINF 2003
#define TVK_CB_SPX_ISPERT 2004
#define TVK_CB_MIP_OBJBST 3000
#define TVK_CB_MIP_OBJBND 3001
#define TVK_CB_MIP_NODCNT 3002
#define TVK_CB_MIP_SOLCNT 3003
#define TVK_CB_MIP_CUTCNT 3004
#define TVK_CB_MIP_NODLFT 3005
#define TVK_CB_MIP_ITRCNT 3006
#define TVK_CB_MIP_OPENSCENARIOS 3007
#define TVK_CB_MIP_THREAD 3008
#define TVK_CB_MIP_WORK 3500
#define TVK_CB_MIP_SEARCHVALUE 3501
#define TVK_CB_MIP_SEARCHCOUNT 3502
#define TVK_CB_MIP_NODESTATUS 3503
#define TVK_CB_MIP_NODEBOUND 3504
#define TVK_CB_MIP_NODEVALUE2 3505
#define TVK_CB_MIP_NODEVALUE3 3506
#define TVK_CB_MIP_OBJBNDC 3507
#define TVK_CB_MIPSOL_SOL 4001
#define TVK_CB_MIPSOL_OBJ 4002
#define TVK_CB_MIPSOL_OBJBST 4003
#define TVK_CB_MIPSOL_OBJBND 4004
#define TVK_CB_MIPSOL_NODCNT 4005
#define TVK_CB_MIPSOL_SOLCNT 4006
#define TVK_CB_MIPSOL_OPENSCENARIOS 4007
#define TVK_CB_MIPSOL_THREAD 4008
#define TVK_CB_MIPSOL_FLAG 4500
#define TVK_CB_MIPSOL_WORK 4501
#define TVK_CB_MIPSOL_OBJBNDC 4502
#define TVK_CB_MIPNODE_STATUS 5001
#define TVK_CB_MIPNODE_REL 5002
#define TVK_CB_MIPNODE_OBJBST 5003
#define TVK_CB_MIPNODE_OBJBND 5004
#define TVK_CB_MIPNODE_NODCNT 5005
#define TVK_CB_MIPNODE_SOLCNT 5006
#define TVK_CB_MIPNODE_BRVAR 5007
#define TVK_CB_MIPNODE_OPENSCENARIOS 5008
#define TVK_CB_MIPNODE_THREAD 5009
#define TVK_CB_MIPNODE_OBJBNDC 5500
#define TVK_CB_MSG_STRING 6001
#define TVK_CB_RUNTIME 6002
#define TVK_CB_WORK 6003
#define TVK_CB_MEMUSED 6004
#define TVK_CB_MAXMEMUSED 6005
#define TVK_CB_BARRIER_ITRCNT 7001
#define TVK_CB_BARRIER_PRIMOBJ 7002
#define TVK_CB_BARRIER_DUALOBJ 7003
#define TVK_CB_BARRIER_PRIMINF 7004
#define TVK_CB_BARRIER_DUALINF 7005
#define TVK_CB_BARRIER_COMPL 7006
#define TVK_CB_MULTIOBJ_OBJCNT 8001
#define TVK_CB_MULTIOBJ_SOLCNT 8002
#define TVK_CB_MULTIOBJ_SOL 8003
#define TVK_CB_MULTIOBJ_ITRCNT 8004
#define TVK_CB_MULTIOBJ_OBJVAL 8005
#define TVK_CB_MULTIOBJ_OBJBND 8006
#define TVK_CB_MULTIOBJ_STATUS 8007
#define TVK_CB_MULTIOBJ_MIPGAP 8008
#define TVK_CB_MULTIOBJ_NODCNT 8009
#define TVK_CB_MULTIOBJ_NODLFT 8010
#define TVK_CB_MULTIOBJ_RUNTIME 8011
#define TVK_CB_MULTIOBJ_WORK 8012
#define TVK_CB_IIS_CONSTRMIN 9001
#define TVK_CB_IIS_CONSTRMAX 9002
#define TVK_CB_IIS_CONSTRGUESS 9003
#define TVK_CB_IIS_BOUNDMIN 9004
#define TVK_CB_IIS_BOUNDMAX 9005
#define TVK_CB_IIS_BOUNDGUESS 9006
#define TVK_CB_PDHG_ITRCNT 10001
#define TVK_CB_PDHG_PRIMOBJ 10002
#define TVK_CB_PDHG_DUALOBJ 10003
#define TVK_CB_PDHG_PRIMINF 10004
#define TVK_CB_PDHG_DUALINF 10005
#define TVK_CB_PDHG_COMPL 10006
#define TVK_CB_NLBAR_ITRCNT 11001
#define TVK_CB_NLBAR_OBJVAL 11002
#define TVK_CB_NLBAR_PRIMINF 11003
#define TVK_CB_NLBAR_DUALINF 11004
#define TVK_CB_NLBAR_COMPL 11005

/* Value types reported by TVKgetcbwhatinfo. */
#define TVK_CB_TYPE_INT 1
#define TVK_CB_TYPE_DOUBLE 2
#define TVK_CB_TYPE_STRING 3

typedef int (*TVKcallback)(TVKmodel *model, void *cbdata, int where, void *usrdata);
typedef int (*TVKlogcallback)(char *msg, void *logdata);

int TVKsetcallbackfunc(TVKmodel *model, TVKcallback cb, void *usrdata);
int TVKsetcallbackfuncadv(TVKmodel *model, TVKcallback cb, void *usrdata, int wheremask);
int TVKsetcallbackfuncenv(TVKenv *env, TVKcallback cb, void *usrdata);
int TVKsetcallbackfuncenvadv(TVKenv *env, TVKcallback cb, void *usrdata, int wheremask);
int TVKgetcallbackfunc(TVKmodel *model, TVKcallback *cbP);
int TVKgetcallbackfuncenv(TVKenv *env, TVKcallback *cbP);
int TVKsetlogcallbackfunc(TVKmodel *model, TVKlogcallback cb, void *logdata);
int TVKsetlogcallbackfuncenv(TVKenv *env, TVKlogcallback cb, void *logdata);
int TVKgetlogcallbackfuncenv(TVKenv *env, TVKlogcallback *cbP, void **logdataP);
int TVKgetcbwhatinfo(void *unused, int what, int *typeP, int *sizeP);
int TVKcbget(void *cbdata, int where, int what, void *resultP);
int TVKcbproceed(void *cbdata);
int TVKcbsetintparam(void *cbdata, const char *paramname, int newvalue);
int TVKcbsetdblparam(void *cbdata, const char *paramname, double newvalue);
int TVKcbsetstrparam(void *cbdata, const char *paramname, const char *newvalue);
int TVKcbsetparam(void *cbdata, const char *paramname, const char *newvalue);
int TVKcbsolution(void *cbdata, const double *solution, double *objvalP);
int TVKcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval, char cutsense, double cutrhs);
int TVKcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval, char lazysense,
              double lazyrhs);
int TVKcbstoponemultiobj(TVKmodel *model, void *cbdata, int objnum);

/* Errors */
const char *TVKgeterrormsg(TVKenv *env);
const char *TVKgetmerrormsg(TVKmodel *model);
int TVKcheckmodel(TVKmodel *model);

/* Reports */
int TVKprintquality(TVKmodel *model);

/* Attributes */
int TVKgetnumattributes(TVKmodel *model);
int TVKgetattrname(TVKmodel *model, int i, char **attrnameP);
int TVKgetattrinfo(TVKmodel *model, const char *attrname, int *datatypeP, int *elementkindP, int *settableP);
int TVKisattravailable(TVKmodel *model, const char *attrname);
/* Marks an attribute of a remote model to be fetched together with the next
   attribute the model fetches; a local model is left as it is. */
int TVKprefetchattr(TVKmodel *model, const char *attrname);
int TVKgetintattr(TVKmodel *model, const char *attrname, int *valueP);
int TVKgetdblattr(TVKmodel *model, const char *attrname, double *valueP);
int TVKgetstrattr(TVKmodel *model, const char *attrname, char **valueP);
int TVKsetintattr(TVKmodel *model, const char *attrname, int newvalue);
int TVKsetdblattr(TVKmodel *model, const char *attrname, double newvalue);
int TVKsetstrattr(TVKmodel *model, const char *attrname, const char *newvalue);
int TVKgetcharattrelement(TVKmodel *model, const char *attrname, int element, char *valueP);
int TVKgetintattrelement(TVKmodel *model, const char *attrname, int element, int *valueP);
int TVKgetdblattrelement(TVKmodel *model, const char *attrname, int element, double *valueP);
int TVKgetstrattrelement(TVKmodel *model, const char *attrname, int element, char **valueP);
int TVKsetcharattrelement(TVKmodel *model, const char *attrname, int element, char newvalue);
int TVKsetintattrelement(TVKmodel *model, const char *attrname, int element, int newvalue);
int TVKsetdblattrelement(TVKmodel *model, const char *attrname, int element, double newvalue);
int TVKsetstrattrelement(TVKmodel *model, const char *attrname, int element, const char *newvalue);
int TVKgetcharattrarray(TVKmodel *model, const char *attrname, int first, int len, char *values);
int TVKgetintattrarray(TVKmodel *model, const char *attrname, int first, int len, int *values);
int TVKgetdblattrarray(TVKmodel *model, const char *attrname, int first, int len, double *values);
int TVKgetstrattrarray(TVKmodel *model, const char *attrname, int first, int len, char **values);
int TVKsetcharattrarray(TVKmodel *model, const char *attrname, int first, int len, const char *newvalues);
int TVKsetintattrarray(TVKmodel *model, const char *attrname, int first, int len, const int *newvalues);
int TVKsetdblattrarray(TVKmodel *model, const char *attrname, int first, int len, const double *newvalues);
int TVKsetstrattrarray(TVKmodel *model, const char *attrname, int first, int len, char **newvalues);
/* In the list forms a NULL ind means the first len elements. */
int TVKgetcharattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, char *values);
int TVKgetintattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, int *values);
int TVKgetdblattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, double *values);
int TVKgetstrattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, char **values);
int TVKsetcharattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, const char *newvalues);
int TVKsetintattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, const int *newvalues);
int TVKsetdblattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, const double *newvalues);
int TVKsetstrattrlist(TVKmodel *model, const char *attrname, int len, const int *ind, char **newvalues);

/* Name lookups: the index of the first element with the name, -1 when none. */
int TVKgetvarbyname(TVKmodel *model, const char *name, int *indexP);
int TVKgetconstrbyname(TVKmodel *model, const char *name, int *indexP);
int TVKgetqconstrbyname(TVKmodel *model, const char *name, int *indexP);

/* Copies and derived models. Each derived model is a new model with its
   own copy of the environment; the source is left as it was. A model with
   pending changes is copied as of its last update. */
TVKmodel *TVKcopymodel(TVKmodel *model);
int TVKcopymodeltoenv(TVKmodel *model, TVKenv *env, TVKmodel **copyP);
int TVKrelaxmodel(TVKmodel *model, TVKmodel **relaxedP);
int TVKfixmodel(TVKmodel *model, TVKmodel **fixedP);
/* The derived model a type word names: "copy", "copy<N>" (N copies of an
   LP or MIP side by side), "convertpw", "presolve", "transpresolve",
   "relax", "feasibility", "linearize", "fixed", "dual", "scenario" and
   "scenario<N>". */
int TVKresultmodel(TVKmodel *model, const char *type, TVKmodel **resultP);
TVKmodel *TVKfixedmodel(TVKmodel *model);
int TVKconverttofixed(TVKmodel *model);
int TVKdualmodel(TVKmodel *model, TVKmodel **dualP);
int TVKfeasibility(TVKmodel *model, TVKmodel **feasP);
int TVKsinglescenariomodel(TVKmodel *model, TVKmodel **scenarioP);
int TVKlinearizemodel(TVKmodel *model, TVKmodel **linearizedP);
/* The constraints and bounds of the model's computed IIS as a new model
   with no objective. */
int TVKiismodel(TVKmodel *model, TVKmodel **iisP);
/* The model as presolve leaves it, as a new model not linked back to the
   source (its name the source's followed by "_pre"); NULL when presolve
   proves the model infeasible or unbounded. */
int TVKpresolvemodel(TVKmodel *model, TVKmodel **presolvedP);
/* Relaxes the model in place: relaxobjtype 0 penalises the sum of
   violations, 1 their squares, 2 their count; minrelax 1 also optimises
   the penalty and then restores the model's objective over the minimal
   relaxations. A NULL penalty array relaxes nothing of its kind. */
int TVKfeasrelax(TVKmodel *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                 const double *rhspen, double *feasobjP);

#ifdef __cplusplus
}
#endif

#endif /* TORVEK_C_H */
