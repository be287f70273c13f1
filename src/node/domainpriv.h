// Helpers shared by the files of the domain store.
#pragma once

namespace tvk {

struct DomainStore;
struct CutList;

// Remembers the activity fields of row k before its first change since the
// last commit.
void domainsaverow(DomainStore *d, int k);
// Writes the bounds of slack position s (also as committed bounds when the
// position is not in the trail).
void domainsetslack(DomainStore *d, int s, double lo, double hi);
// The relaxation list whose cuts are the store's rows m..r-1, or null when
// the store has none or its column copy is not the one those rows were
// taken from (the list changed and the store was not rebuilt yet).
const CutList *domaincutlist(const DomainStore *d);

}  // namespace tvk
