// Bounds, objective, right-hand sides and tags of a model as the user gave
// them. The problem data holds them scaled, with the objective in
// minimisation form, columns bounded only above flipped and '>' rows
// negated; these readers undo all of that on the fly.
//
// Each reader takes (model, first, count, list or null, out) and fills
// out[i] for index list[i] when a list is given, else for first + i. A
// negative count means every index of the kind (first is then ignored); a
// count of 0 writes nothing.
#pragma once

namespace tvk {

struct Model;

void getvarlbs(Model *model, int first, int count, const int *list, double *out);
void getvarubs(Model *model, int first, int count, const int *list, double *out);
void getobjcoeffs(Model *model, int first, int count, const int *list, double *out);
void getrhs(Model *model, int first, int count, const int *list, double *out);
// Tag pointers stay owned by the problem data; null entries when the model
// keeps no tags of that kind.
void getvtags(Model *model, int first, int count, const int *list, char **out);
void getctags(Model *model, int first, int count, const int *list, char **out);
void getqctags(Model *model, int first, int count, const int *list, char **out);

// 1 when the model's warm start holds start vectors of kind 2 (primal and
// dual), 3 (primal only) or 4 (dual only) with a positive length.
int haswarmstartvec(Model *model);
// 1 when the model holds both a primal and a dual start (kind 2).
int hasprimaldualstart(Model *model);
// 1 when the model has an LP working record, or a warm-start basis (a
// status array with a positive count); 0 without a model.
int hasstoredbasis(Model *model);

}  // namespace tvk
