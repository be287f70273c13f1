/* The bakery of examples/bakery.mps, built row by row through the C API.
 *
 * A bakery plans one day's batches of bread, cake and muffins to earn the
 * most; the market takes at most 40 batches of bread.
 *
 *   maximize   4 bread + 6 cake + 5 muffin
 *   flour:     2 bread + 3 cake + 1 muffin <= 120   (kg)
 *   oven:      1 bread + 2 cake + 2 muffin <=  90   (hours)
 *   sugar:               1 cake + 2 muffin <=  40   (kg)
 *   0 <= bread <= 40, cake >= 0, muffin >= 0
 *
 * Worked by hand: flour, sugar and the bread bound hold with equality, so
 * 3 cake + muffin = 40 and cake + 2 muffin = 40 give cake = 8, muffin = 16,
 * and the profit is 160 + 48 + 80 = 288 with 2 oven hours to spare. The
 * duals make the reduced costs of cake and muffin zero:
 *   3 y_flour + y_sugar = 6,  y_flour + 2 y_sugar = 5
 * so y_flour = 1.4 and y_sugar = 1.8 (y_oven = 0, its row is slack). Bread
 * earns 4 - 2 * 1.4 = 1.2 more than its flour is worth, which is why it sits
 * at its bound. Check: 120 * 1.4 + 40 * 1.8 + 40 * 1.2 = 288.
 *
 * Exits 0 when the solver gives exactly this answer, 1 otherwise.
 */
#include <stdio.h>

#include "torvek_c.h"

#define NVARS 3
#define NROWS 3
/* A bound of 1e100 or more has no limit. */
#define NO_LIMIT 1e100
/* ModelSense -1 maximizes. */
#define MAXIMIZE -1

static int wrong = 0;

static double absval(double v) { return v < 0 ? -v : v; }

static void expect(const char *what, double got, double want) {
  int ok = absval(got - want) <= 1e-6 * (1.0 + absval(want));
  /* A zero that comes out as -1e-17 prints as 0. */
  printf("  %-14s %10.4f%s\n", what, absval(got) < 1e-9 ? 0.0 : got, ok ? "" : "   <- expected a different value");
  if (!ok) {
    fprintf(stderr, "bakery_lp: %s is %g, expected %g\n", what, got, want);
    wrong = 1;
  }
}

/* Prints the library's message for a failed call and gives its code back. */
static int failed(TVKenv *env, const char *call, int error) {
  fprintf(stderr, "bakery_lp: %s failed with error %d: %s\n", call, error, TVKgeterrormsg(env));
  return error;
}

static int build(TVKenv *env, TVKmodel **modelP) {
  const char *vars[NVARS] = {"bread", "cake", "muffin"};
  const double profit[NVARS] = {4, 6, 5};
  const double ub[NVARS] = {40, NO_LIMIT, NO_LIMIT};
  /* Each row: its name, its coefficients for bread, cake, muffin, its limit. */
  const char *rows[NROWS] = {"flour", "oven", "sugar"};
  const double use[NROWS][NVARS] = {{2, 3, 1}, {1, 2, 2}, {0, 1, 2}};
  const double limit[NROWS] = {120, 90, 40};
  const int ind[NVARS] = {0, 1, 2};
  int error, i;

  /* An empty model, then one column per product: objective, bounds, name. */
  error = TVKnewmodel(env, modelP, "bakery", 0, NULL, NULL, NULL, NULL, NULL);
  if (error) return failed(env, "TVKnewmodel", error);
  for (i = 0; i < NVARS; i++) {
    error = TVKaddvar(*modelP, 0, NULL, NULL, profit[i], 0.0, ub[i], 'C', vars[i]);
    if (error) return failed(env, "TVKaddvar", error);
  }
  error = TVKsetintattr(*modelP, "ModelSense", MAXIMIZE);
  if (error) return failed(env, "TVKsetintattr", error);
  /* One row per resource. */
  for (i = 0; i < NROWS; i++) {
    error = TVKaddconstr(*modelP, NVARS, ind, use[i], '<', limit[i], rows[i]);
    if (error) return failed(env, "TVKaddconstr", error);
  }
  /* Changes are queued until the model is updated (TVKoptimize also does it). */
  error = TVKupdatemodel(*modelP);
  if (error) return failed(env, "TVKupdatemodel", error);
  return 0;
}

static int report(TVKenv *env, TVKmodel *model) {
  double x[NVARS], rc[NVARS], pi[NROWS], slack[NROWS], objval;
  int status, error;

  error = TVKgetintattr(model, "Status", &status);
  if (error) return failed(env, "TVKgetintattr", error);
  if (status != TVK_OPTIMAL) {
    fprintf(stderr, "bakery_lp: status %d, expected %d (optimal)\n", status, TVK_OPTIMAL);
    return 1;
  }
  error = TVKgetdblattr(model, "ObjVal", &objval);
  if (!error) error = TVKgetdblattrarray(model, "X", 0, NVARS, x);
  if (!error) error = TVKgetdblattrarray(model, "RC", 0, NVARS, rc);
  if (!error) error = TVKgetdblattrarray(model, "Pi", 0, NROWS, pi);
  if (!error) error = TVKgetdblattrarray(model, "Slack", 0, NROWS, slack);
  if (error) return failed(env, "reading the solution", error);

  printf("Profit\n");
  expect("profit", objval, 288);
  printf("Batches\n");
  expect("bread", x[0], 40);
  expect("cake", x[1], 8);
  expect("muffin", x[2], 16);
  printf("Reduced costs (profit beyond the resources a batch uses)\n");
  expect("bread", rc[0], 1.2);
  expect("cake", rc[1], 0);
  expect("muffin", rc[2], 0);
  printf("Duals (worth of one more unit of each resource)\n");
  expect("flour", pi[0], 1.4);
  expect("oven", pi[1], 0);
  expect("sugar", pi[2], 1.8);
  printf("Unused resources\n");
  expect("flour", slack[0], 0);
  expect("oven", slack[1], 2);
  expect("sugar", slack[2], 0);
  return wrong;
}

int main(void) {
  TVKenv *env = NULL;
  TVKmodel *model = NULL;
  int error;

  error = TVKemptyenv(&env);
  if (error) {
    fprintf(stderr, "bakery_lp: TVKemptyenv failed with error %d\n", error);
    return 1;
  }
  /* Parameters set before the start hold for every model of the environment. */
  error = TVKsetintparam(env, "OutputFlag", 0);
  if (!error) error = TVKstartenv(env);
  if (error) {
    failed(env, "starting the environment", error);
    TVKfreeenv(env);
    return 1;
  }
  error = build(env, &model);
  if (!error) {
    error = TVKoptimize(model);
    if (error) failed(env, "TVKoptimize", error);
  }
  if (!error) error = report(env, model);
  TVKfreemodel(model);
  TVKfreeenv(env);
  if (error) return 1;
  printf("bakery_lp: the plan and its duals are the ones worked out by hand\n");
  return 0;
}
