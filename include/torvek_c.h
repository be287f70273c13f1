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

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _TVKenv TVKenv;
typedef struct _TVKmodel TVKmodel;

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

/* Memory and utilities */
void TVKfree(void *ptr);
void TVKversion(int *majorP, int *minorP, int *technicalP);
const char *TVKgitrevision(void);
int TVKissamestring(const char *a, const char *b, int n);
int TVKparsecsv(char *line, char **fields, int *countP);
void TVKsortIDi(int n, int *keys, double *values);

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
int TVKfreeenv(TVKenv *env);
TVKenv *TVKgetenv(TVKmodel *model);
void TVKgetcommstats(TVKenv *env, double *recvtimeP, double *recvbytesP, double *recvmsgsP,
                     double *sendtimeP, double *sendbytesP, double *sendmsgsP);
TVKenv *TVKgetconcurrentenv(TVKmodel *model, int num);
TVKenv *TVKgetmultiobjenv(TVKmodel *model, int num);
TVKenv *TVKgettuneenv(TVKenv *env, int num);
void TVKdiscardconcurrentenvs(TVKmodel *model);
void TVKdiscardmultiobjenvs(TVKmodel *model);
void TVKdiscardtuneenvs(TVKenv *env);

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

/* Optimization */
void TVKterminate(TVKmodel *model);

/* Log */
void TVKmsg(TVKenv *env, const char *message);

/* Errors */
const char *TVKgeterrormsg(TVKenv *env);
const char *TVKgetmerrormsg(TVKmodel *model);
int TVKcheckmodel(TVKmodel *model);

#ifdef __cplusplus
}
#endif

#endif /* TORVEK_C_H */
