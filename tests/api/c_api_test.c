/* A C11 host program: includes the public header and calls the library. */
#include <stdio.h>
#include <string.h>

#include "torvek_c.h"

/* Runs through the C interface in one pass: library information, string and sort helpers, null
   handles, then an environment and a small MIP built, solved and freed. Each check that fails adds
   to one counter and the program carries on, so a single run reports every failed check it
   reaches. The exit status is 1 if the counter is not zero. */
static int failures = 0;

/* The do/while (0) wrapper makes the macro a single statement, so it can be the body of an
   unbraced for loop, as in the sort checks. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                \
    }                                                            \
  } while (0)

int main(void) {
  int major = -1, minor = -1, technical = -1;
  TVKversion(&major, &minor, &technical);
  CHECK(major == TVK_VERSION_MAJOR && minor == TVK_VERSION_MINOR && technical == TVK_VERSION_TECHNICAL);
  /* All three outputs are optional; the call only has to return. */
  TVKversion(NULL, NULL, NULL);

  CHECK(strcmp(TVKgitrevision(), "v13.0.3rc0") == 0);
  CHECK(TVKgetBuildDate() == 20260819);
  CHECK(strcmp(TVKplatform(), "linux64") == 0);
  CHECK(strcmp(TVKplatformext(), "") == 0);
  CHECK(TVKisgpubuild() == 0 && TVKisgpusupported() == 0);
  CHECK(strcmp(TVKgetgpuext(), "") == 0);
  CHECK(TVKgetcores() >= 1 && TVKgetsockets() >= 1);
  {
    /* One buffer serves all four calls, so the space check sees the host name alone and has to
       come before the user name overwrites it. */
    char text[513];
    TVKgetcpu(text);
    TVKgetdistro(text);
    TVKgethostname(text);
    CHECK(strchr(text, ' ') == NULL);
    TVKgetusername(text);
  }

  /* The third argument limits the comparison, which ignores case: the first two characters agree,
     the third (c against D) does not. */
  CHECK(TVKissamestring("abc", "ABD", 2) == 1);
  CHECK(TVKissamestring("abc", "ABD", 3) == 0);

  {
    /* The adjacent commas enclose an empty field, which counts, so there are four fields and
       fields[2] is the empty string. */
    char line[] = "x,y,,z";
    char *fields[4];
    int count = 0;
    CHECK(TVKparsecsv(line, fields, &count) == 4 && count == 4);
    CHECK(strcmp(fields[1], "y") == 0 && fields[2][0] == '\0');
  }
  {
    /* Each value is ten times its key, so the pairing can be checked after the sort without
       knowing the permutation. The two entries with key 1 are identical, so their order does not
       matter. */
    int keys[5] = {3, 1, 2, 0, 1};
    double vals[5] = {30, 10, 20, 0, 10};
    int i;
    CHECK(TVKsortIDi(5, keys, vals) == 0);
    for (i = 0; i < 5; i++) CHECK(vals[i] == 10.0 * keys[i]);
    for (i = 1; i < 5; i++) CHECK(keys[i - 1] <= keys[i]);
    CHECK(TVKsortIDi(5, NULL, vals) == TVK_ERROR_NULL_ARGUMENT);
  }
  CHECK(strcmp(TVKgeterrormsg(NULL), "") == 0);
  CHECK(strcmp(TVKgetmerrormsg(NULL), "") == 0);
  CHECK(TVKcheckmodel(NULL) == TVK_ERROR_NULL_ARGUMENT);
  TVKfree(NULL);
  {
    TVKenv *env = NULL;
    int threads = -1;
    char name[512];
    CHECK(TVKemptyenv(&env) == 0 && env != NULL);
    CHECK(TVKsetintparam(env, "OutputFlag", 0) == 0);
    CHECK(TVKsetintparam(env, "Threads", 2) == 0);
    CHECK(TVKstartenv(env) == 0);
    /* The value set before the start survives it, and the parameter is found in lower case too. */
    CHECK(TVKgetintparam(env, "threads", &threads) == 0 && threads == 2);
    CHECK(TVKsetintparam(env, "Threads", 5000) == TVK_ERROR_VALUE_OUT_OF_RANGE);
    CHECK(strcmp(TVKgeterrormsg(env), "Unable to set parameter Threads to value 5000 (maximum is 1024)") == 0);
    CHECK(TVKgetnumparams(env) == 198);
    CHECK(TVKgetstrparam(env, "NodefileDir", name) == 0 && strcmp(name, ".") == 0);
    {
      /* maximize x + 2y subject to x + y <= 4, x - y >= -1; x, y in [0, 10], y integer */
      TVKmodel *model = NULL;
      double obj[2] = {1, 2}, rhs[2] = {4, -1}, lb[2] = {0, 0}, ub[2] = {10, 10}, x[2];
      char sense[2] = {'<', '>'}, vtype[2] = {'C', 'I'};
      /* The matrix is stored by column: column j owns vlen[j] entries from vbeg[j]. Entries 0 and
         1 give x the coefficients 1 and 1, entries 2 and 3 give y 1 and -1, which makes the rows x
         + y and x - y. */
      int vbeg[2] = {0, 2}, vlen[2] = {2, 2}, vind[4] = {0, 1, 0, 1};
      double vval[4] = {1, 1, 1, -1};
      char *varnames[2] = {"x", "y"};
      int n = 0, sensev = 0, idx = -1;
      char *mname = NULL;
      CHECK(TVKloadmodel(env, &model, "tiny", 2, 2, -1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, vtype,
                         varnames, NULL) == 0);
      CHECK(TVKgetintattr(model, "NumVars", &n) == 0 && n == 2);
      CHECK(TVKgetintattr(model, "num_constrs", &n) == 0 && n == 2);
      CHECK(TVKgetintattr(model, "NumIntVars", &n) == 0 && n == 1);
      CHECK(TVKgetintattr(model, "ModelSense", &sensev) == 0 && sensev == -1);
      CHECK(TVKgetstrattr(model, "ModelName", &mname) == 0 && strcmp(mname, "tiny") == 0);
      CHECK(TVKgetdblattrarray(model, "Obj", 0, 2, x) == 0 && x[0] == 1 && x[1] == 2);
      CHECK(TVKgetdblattrarray(model, "RHS", 0, 2, x) == 0 && x[0] == 4 && x[1] == -1);
      CHECK(TVKgetvarbyname(model, "y", &idx) == 0 && idx == 1);
      /* Nothing has been solved yet, so there is no objective value to return. */
      CHECK(TVKgetdblattr(model, "ObjVal", x) == TVK_ERROR_DATA_NOT_AVAILABLE);
      /* A time limit of 0 ends the MIP before any search. */
      CHECK(TVKsetdblparam(TVKgetenv(model), "TimeLimit", 0.0) == 0);
      CHECK(TVKoptimize(model) == 0);
      CHECK(TVKgetintattr(model, "Status", &n) == 0 && n == TVK_TIME_LIMIT);
      {
        /* Without a solution the JSON solution is its summary block. */
        char *json = NULL;
        const char head[] = "{ \"SolutionInfo\": { \"Status\": 9,";
        /* sizeof counts the terminating null, so 1 is taken off to compare only the prefix. */
        CHECK(TVKgetjsonsolution(model, &json) == 0 && json != NULL && strncmp(json, head, sizeof head - 1) == 0);
        /* json is tested again because a failed CHECK does not stop the program. */
        CHECK(json != NULL && strcmp(json + strlen(json) - 2, "}}") == 0);
        TVKfree(json);
      }
      CHECK(TVKoptimizeasync(model) == 0);
      /* The solve started above may still be running; the status is read only after this call has
         waited for it. */
      CHECK(TVKsync(model) == 0);
      CHECK(TVKgetintattr(model, "Status", &n) == 0 && n == TVK_TIME_LIMIT);
      CHECK(TVKfreemodel(model) == 0);
    }
    CHECK(TVKfreeenv(env) == 0);
  }

  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("C API host program: all checks passed\n");
  return 0;
}
