// The work stacks of a presolve working model: which rows and columns
// changed, at three granularities. List 0 holds every live row and column,
// list 1 what changed since the last outer pass of a driver, list 2 what
// changed since the last inner sweep. Each list has an active part (what a
// reduction visits now) and a pending part (pushed after the list's sweep
// started). Lists 1 and 2 also cache their "dirty" neighbourhoods.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;

// Flag byte of a row or column.
enum : uint8_t {
  PSF_ON1 = 0x01,       // on the active part of list 1
  PSF_TOUCHED1 = 0x02,  // touched since the sweep of list 1 began
  PSF_ON2 = 0x04,       // on the active part of list 2
  PSF_TOUCHED2 = 0x08,  // touched since the sweep of list 2 began
  PSF_COMPACT = 0x10,   // its linked list may hold deleted nodes
  PSF_MARK = 0x20,      // private mark of the aggregation steps
};

struct PresolveStacks {
  int32_t nrows;
  int32_t ncols;
  int32_t rowcap;
  int32_t colcap;
  int32_t mode;  // the current list: 0, 1 or 2
  uint8_t *rowflags;
  uint8_t *colflags;
  int32_t nactrows[3];
  int32_t ntotrows[3];
  int32_t *rowlist[3];
  int32_t nactcols[3];
  int32_t ntotcols[3];
  int32_t *collist[3];
  int32_t started[3];
  // Cached neighbourhoods of lists 1 and 2 (slot 0 unused); -1 = not computed.
  int32_t ndirtyrows[3];
  int32_t *dirtyrows[3];
  int32_t ndirtycols[3];
  int32_t *dirtycols[3];
  int32_t ndirtyrows2[3];
  int32_t *dirtyrows2[3];
  int32_t ndirtycols2[3];
  int32_t *dirtycols2[3];
  int32_t ndirtyrows3[3];
  int32_t *dirtyrows3[3];
  int32_t ndirtycols3[3];
  int32_t *dirtycols3[3];
  int32_t *markedcols;  // colcap: the output of prepcollectmarkedcols
  // Per list and cached kind (rows, columns, rows 2, columns 2, rows 3,
  // columns 3, in this order): 1 when the cached list is every live item;
  // and, for such a list equal to one that another kind of the same list and
  // side already holds, that kind + 1, whose array is then returned (0: the
  // kind's own array). Reset when the list's sweep starts.
  uint8_t dirtyall[3][6];
  uint8_t dirtyshared[3][6];
};

// Every list holds every row and column, flags PSF_ON1 | PSF_ON2. 0 or 10001.
int createpresolvestacks(Env *env, PresolveModel *pm, PresolveStacks **out);
void freepresolvestacks(PresolveStacks **stacks, Env *env);

int prepgetstackmode(const PresolveStacks *s);
void prepsetstackmode(PresolveStacks *s, int mode);
void prepstartsweep(PresolveStacks *s, PresolveModel *pm);

void preppushrow(PresolveStacks *s, int row);
void preppushcol(PresolveStacks *s, int col);
void preppushrows(PresolveStacks *s, int count, const int32_t *rows);
void preppushcols(PresolveStacks *s, int count, const int32_t *cols);
void preppushrowcols(PresolveStacks *s, PresolveModel *pm, int row);
void preppushcolrows(PresolveStacks *s, PresolveModel *pm, int col);

// Active part of the current list; with "all" its pending part too.
void prepgetrowstack(PresolveStacks *s, int *count, int32_t **list);
void prepgetcolstack(PresolveStacks *s, int *count, int32_t **list);
void prepgetrowstackall(PresolveStacks *s, int *count, int32_t **list);
void prepgetcolstackall(PresolveStacks *s, int *count, int32_t **list);

// Neighbourhoods of the current list, computed once per sweep.
void prepdirtyrows(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);
void prepdirtycols(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);
void prepdirtyrows2(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);
void prepdirtycols2(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);
void prepdirtyrows3(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);
void prepdirtycols3(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);

// Room for n new rows (columns), which are put on the lists. 0 or 10001.
int prepgrowrowstacks(PresolveStacks *s, Env *env, int n);
int prepgrowcolstacks(PresolveStacks *s, Env *env, int n);

void prepmarkstacked(PresolveStacks *s, PresolveModel *pm);
void prepunmarkstacked(PresolveStacks *s, PresolveModel *pm);
void preppushcolmarked(PresolveStacks *s, int col);
void preppushrowmarked(PresolveStacks *s, int row);
void preppushrowcolsmarked(PresolveStacks *s, PresolveModel *pm, int row);
void preppushcolrowsmarked(PresolveStacks *s, PresolveModel *pm, int col);
void prepcollectmarkedcols(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list);
void prepcompactmarkedlists(PresolveStacks *s, PresolveModel *pm);

int preprowneedscompact(const PresolveStacks *s, int row);
int prepcolneedscompact(const PresolveStacks *s, int col);
int preprowismarked(const PresolveStacks *s, int row);
int prepcolismarked(const PresolveStacks *s, int col);

}  // namespace tvk
