/* A host program that counts its own threads: loading the library and
   solving with Threads 1 must leave the process with one thread. */
#include <dirent.h>
#include <stdio.h>

#include "torvek_c.h"

/* Linux lists one entry per thread of the process in this directory; the dot test skips "." and
   "..". A failed open gives -1, which differs from 1 and so counts as a failure in main. */
static int threadcount(void) {
  DIR *dir = opendir("/proc/self/task");
  int count = 0;
  struct dirent *entry;
  if (!dir) return -1;
  while ((entry = readdir(dir)) != NULL)
    if (entry->d_name[0] != '.') count++;
  closedir(dir);
  return count;
}

int main(void) {
  TVKenv *env = NULL;
  TVKmodel *model = NULL;
  double obj[2] = {1, 2}, val[2] = {1, 1};
  int ind[2] = {0, 1}, status = 0, failures = 0;
  /* Taken before the first library call, so a thread found here was started by loading alone. */
  int atload = threadcount();
  if (atload != 1) {
    fprintf(stderr, "%d threads after loading the library\n", atload);
    failures++;
  }
  /* The calls return 0 on success, so the chain stops at the first failure. Both parameters are
     set on the empty environment before it is started, which puts the thread limit in place early. */
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKsetintparam(env, "Threads", 1) ||
      TVKstartenv(env) || TVKnewmodel(env, &model, "t", 2, obj, NULL, NULL, NULL, NULL) ||
      TVKaddconstr(model, 2, ind, val, '>', 1.0, NULL) || TVKoptimize(model) ||
      TVKgetintattr(model, "Status", &status) || status != TVK_OPTIMAL) {
    fprintf(stderr, "solve failed: %s\n", TVKgeterrormsg(env));
    failures++;
  }
  /* Counted while model and environment still exist, so a worker kept alive for later solves would
     show up. */
  int aftersolve = threadcount();
  if (aftersolve != 1) {
    fprintf(stderr, "%d threads after a solve with Threads 1\n", aftersolve);
    failures++;
  }
  TVKfreemodel(model);
  TVKfreeenv(env);
  return failures ? 1 : 0;
}
