// The big-M rows that bound tightening rewrote, carried into a model
// built from the MIP record. The record keeps each rewritten row whole
// (every coefficient and the right-hand side) in its adaptcons buffer; the
// search's own relaxations take the rows through the restart, whose model
// holds them as ordinary rows, so that the relaxations of the new record
// and of its workers are built with them and every row the search reads
// stays equal to the row its LP holds.
#pragma once

namespace tvk {

struct MipWork;
struct Model;
struct WorkCounter;

// Writes the buffered rows of M->adaptcons over the rows of model, a model
// whose first rows are M's rows in M's order. A row is replaced only when
// the buffer holds a right-hand side and a coefficient for every column of
// M's row, and M still reads it as a '<' row. With release set the buffer
// is freed and detached from M afterwards (it has done its work once the
// rows live in the model of the next search). 0, 10001 or an error of the
// model changes; the changes apply at the model's next update.
int carrybigmrows(MipWork *M, Model *model, int release, WorkCounter *counter);

}  // namespace tvk
