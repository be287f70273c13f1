/* A C11 host program: includes the public header and calls the library. */
#include <stdio.h>
#include <string.h>

#include "torvek_c.h"

static int failures = 0;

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
  TVKversion(NULL, NULL, NULL);

  CHECK(strcmp(TVKgitrevision(), "v13.0.3rc0") == 0);
  CHECK(TVKgetBuildDate() == 20260819);
  CHECK(strcmp(TVKplatform(), "linux64") == 0);
  CHECK(strcmp(TVKplatformext(), "") == 0);
  CHECK(TVKisgpubuild() == 0 && TVKisgpusupported() == 0);
  CHECK(strcmp(TVKgetgpuext(), "") == 0);
  CHECK(TVKgetcores() >= 1 && TVKgetsockets() >= 1);
  {
    char text[513];
    TVKgetcpu(text);
    TVKgetdistro(text);
    TVKgethostname(text);
    CHECK(strchr(text, ' ') == NULL);
    TVKgetusername(text);
  }

  CHECK(TVKissamestring("abc", "ABD", 2) == 1);
  CHECK(TVKissamestring("abc", "ABD", 3) == 0);

  {
    char line[] = "x,y,,z";
    char *fields[4];
    int count = 0;
    CHECK(TVKparsecsv(line, fields, &count) == 4 && count == 4);
    CHECK(strcmp(fields[1], "y") == 0 && fields[2][0] == '\0');
  }
  {
    int keys[5] = {3, 1, 2, 0, 1};
    double vals[5] = {30, 10, 20, 0, 10};
    int i;
    TVKsortIDi(5, keys, vals);
    for (i = 0; i < 5; i++) CHECK(vals[i] == 10.0 * keys[i]);
    for (i = 1; i < 5; i++) CHECK(keys[i - 1] <= keys[i]);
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
    CHECK(TVKgetintparam(env, "threads", &threads) == 0 && threads == 2);
    CHECK(TVKsetintparam(env, "Threads", 5000) == TVK_ERROR_VALUE_OUT_OF_RANGE);
    CHECK(strcmp(TVKgeterrormsg(env), "Unable to set parameter Threads to value 5000 (maximum is 1024)") == 0);
    CHECK(TVKgetnumparams(env) == 198);
    CHECK(TVKgetstrparam(env, "NodefileDir", name) == 0 && strcmp(name, ".") == 0);
    CHECK(TVKfreeenv(env) == 0);
  }

  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("C API host program: all checks passed\n");
  return 0;
}
