// Clustering of bound-tightening candidates: columns that sit in the same
// rows are grouped by an online clustering of their row profiles under
// cosine similarity, and each group is scored by how far propagation
// carries a bound change of its members.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Clusters the candidates; cluster[j] receives the cluster of column j (-1
// none) and *count the number of clusters. 0 or 10001.
int clusterobbtcands(MipWork *mip, int ncand, const int32_t *cands, int32_t *cluster, int *count,
                     WorkCounter *counter);
// Sets the marks of column's rows to value and lists them, then adds the
// partner's rows whose mark differs; *size the number listed (0 for value
// 0).
void candrowprofile(int column, unsigned char *marks, int *size, int32_t *profile, const int64_t *colbeg,
                    const int32_t *collen, const int32_t *rowind, int partner, unsigned char value,
                    WorkCounter *counter);
// The mean number of bounds propagation changes per probe of a member of
// each cluster (scores may be null). root receives the infeasible status
// when the global domain is empty.
int scoreobbtclusters(NodeHandle *root, int ncand, const int32_t *cands, int nclusters, const int32_t *cluster,
                      double *scores, WorkCounter *counter);

}  // namespace tvk
