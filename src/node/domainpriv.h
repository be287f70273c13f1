// Helpers shared by the files of the domain store.
#pragma once

namespace tvk {

struct DomainStore;

// Remembers the activity fields of row k before its first change since the
// last commit.
void domainsaverow(DomainStore *d, int k);
// Writes the bounds of slack position s (also as committed bounds when the
// position is not in the trail).
void domainsetslack(DomainStore *d, int s, double lo, double hi);

}  // namespace tvk
