// Solution, summary and hint files, and the solution and hint bodies that
// attribute files share with them.
#pragma once

namespace tvk {

struct GFile;
struct Model;

// The body of a solution file for x (one value per variable) and the
// objective value; 0 or the error of a name.
int writesolfile(Model *model, const double *x, GFile *f, double objval);
// The body for solution 0 (X, ObjVal) or for pool solution solnum
// (PoolNX, PoolNObjVal, with SolutionNumber set to it for the call and put
// back afterwards). 0, 10001 or the error of an attribute.
int writesolnumber(Model *model, GFile *f, int solnum);
// The body of a hint file: the header and a line for every variable with
// a hint value. 0 or the error of the hint attributes.
int writehints(Model *model, GFile *f);

}  // namespace tvk
