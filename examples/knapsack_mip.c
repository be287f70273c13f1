/* A knapsack: which items to pack into a bag that holds 10 kg, for the most
 * value. Each item is a binary column; the bag is one row.
 *
 *   item     weight  value
 *   camera      5      10
 *   laptop      4      40
 *   tablet      6      30
 *   phone       3      50
 *
 * Worked by hand: no three items fit (the lightest three weigh 12 kg), so
 * the candidates are the single items (at most 50) and the pairs that fit:
 * camera+laptop 50, camera+phone 60, laptop+tablet 70, tablet+phone 80 and
 * laptop+phone 90 (7 kg). The optimum packs the laptop and the phone for 90.
 *
 * The search starts from a MIP start, camera+laptop (value 50), and a
 * callback prints every solution the search reports. Each reported solution
 * is checked to fit in the bag and to have the value the callback says.
 * Exits 0 when the solver gives the optimum above, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>

#include "torvek_c.h"

#define NITEMS 4
#define CAPACITY 10.0
#define MAXIMIZE -1

static const char *names[NITEMS] = {"camera", "laptop", "tablet", "phone"};
static const double weight[NITEMS] = {5, 4, 6, 3};
static const double value[NITEMS] = {10, 40, 30, 50};

static double absval(double v) { return v < 0 ? -v : v; }

/* What the callback saw, for main to check. */
struct Seen {
  int solutions; /* solutions reported */
  int bad;       /* reported solutions that do not fit or whose value is off */
  double best;   /* best value reported */
};

static void printpack(const double *x) {
  int i;
  for (i = 0; i < NITEMS; i++)
    if (x[i] > 0.5) printf(" %s", names[i]);
}

/* Called by the solver at many points; only new solutions are of interest. */
static int oncallback(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  struct Seen *seen = (struct Seen *)usrdata;
  double x[NITEMS], obj = 0, used = 0, worth = 0;
  int i;
  (void)model;
  if (where != TVK_CB_MIPSOL) return 0;
  if (TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &obj) || TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, x)) return 1;
  for (i = 0; i < NITEMS; i++) {
    used += weight[i] * x[i];
    worth += value[i] * x[i];
  }
  printf("  solution %d: value %g, %g kg:", seen->solutions + 1, obj, used);
  printpack(x);
  printf("\n");
  if (used > CAPACITY + 1e-6 || absval(worth - obj) > 1e-6) seen->bad++;
  if (seen->solutions == 0 || obj > seen->best) seen->best = obj;
  seen->solutions++;
  return 0;
}

static int failed(TVKenv *env, const char *call, int error) {
  fprintf(stderr, "knapsack_mip: %s failed with error %d: %s\n", call, error, TVKgeterrormsg(env));
  return error;
}

static int solve(TVKenv *env, struct Seen *seen, double *x, double *objval) {
  const double lb[NITEMS] = {0, 0, 0, 0}, ub[NITEMS] = {1, 1, 1, 1};
  const char vtype[NITEMS] = {'B', 'B', 'B', 'B'};
  const int ind[NITEMS] = {0, 1, 2, 3};
  const double start[NITEMS] = {1, 1, 0, 0}; /* camera and laptop */
  TVKmodel *model = NULL;
  int error, status = 0;

  error = TVKnewmodel(env, &model, "knapsack", NITEMS, value, lb, ub, vtype, (char **)names);
  if (error) return failed(env, "TVKnewmodel", error);
  error = TVKsetintattr(model, "ModelSense", MAXIMIZE);
  if (!error) error = TVKaddconstr(model, NITEMS, ind, weight, '<', CAPACITY, "bag");
  /* The MIP start is the Start attribute of the columns. */
  if (!error) error = TVKsetdblattrarray(model, "Start", 0, NITEMS, start);
  if (!error) error = TVKsetcallbackfunc(model, oncallback, seen);
  if (error) {
    failed(env, "building the model", error);
  } else {
    printf("Solutions reported during the search\n");
    error = TVKoptimize(model);
    if (error) failed(env, "TVKoptimize", error);
  }
  if (!error) error = TVKgetintattr(model, "Status", &status);
  if (!error && status != TVK_OPTIMAL) {
    fprintf(stderr, "knapsack_mip: status %d, expected %d (optimal)\n", status, TVK_OPTIMAL);
    error = 1;
  }
  if (!error) error = TVKgetdblattr(model, "ObjVal", objval);
  if (!error) error = TVKgetdblattrarray(model, "X", 0, NITEMS, x);
  TVKfreemodel(model);
  return error;
}

int main(void) {
  const double want[NITEMS] = {0, 1, 0, 1}; /* laptop and phone */
  struct Seen seen;
  TVKenv *env = NULL;
  double x[NITEMS], objval = 0;
  int error, i, wrong = 0;

  memset(&seen, 0, sizeof seen);
  error = TVKemptyenv(&env);
  if (error) {
    fprintf(stderr, "knapsack_mip: TVKemptyenv failed with error %d\n", error);
    return 1;
  }
  error = TVKsetintparam(env, "OutputFlag", 0);
  if (!error) error = TVKstartenv(env);
  if (error) failed(env, "starting the environment", error);
  if (!error) error = solve(env, &seen, x, &objval);
  TVKfreeenv(env);
  if (error) return 1;

  printf("Optimal pack: value %g:", objval);
  printpack(x);
  printf("\n");
  if (absval(objval - 90) > 1e-6) {
    fprintf(stderr, "knapsack_mip: value %g, expected 90\n", objval);
    wrong = 1;
  }
  for (i = 0; i < NITEMS; i++)
    if (absval(x[i] - want[i]) > 1e-6) {
      fprintf(stderr, "knapsack_mip: %s is %g, expected %g\n", names[i], x[i], want[i]);
      wrong = 1;
    }
  if (seen.solutions == 0 || seen.bad || absval(seen.best - 90) > 1e-6) {
    fprintf(stderr, "knapsack_mip: the callback saw %d solutions (%d wrong), the best of value %g; expected 90\n",
            seen.solutions, seen.bad, seen.best);
    wrong = 1;
  }
  if (wrong) return 1;
  printf("knapsack_mip: the pack is the one worked out by hand\n");
  return 0;
}
