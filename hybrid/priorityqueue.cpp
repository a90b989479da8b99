/*
 * Keeps two binary min-heaps in parallel arrays. In the reaction heap each node stores a firing
 * time in tau and a reaction id in reactions, and indexer maps a reaction id back to its node so a
 * key change can find that node directly. The event heap grows and shrinks one node at a time, and
 * queue_init seeds it with a node keyed NEVER with id 0. Callers run queue_reset before
 * queue_init, because a reset leaves the event heap with no nodes. One snapshot of each heap can
 * be saved and restored.
 */
#include "priorityqueue.h"

#include <cmath>
#include <cstdio>

#include "globalvariables.h"
#include "randomgen.h"

namespace veltrane {

namespace {
const char* const MSG_NO_SUCH_EVENT = "Error! Attempt to delete a non-existing event. You'll need to debug this!";

// Reaction heap (element 0 unused).
int maxnodes = 0;
std::vector<double> tau;
std::vector<int> reactions;
std::vector<int> indexer;
bool ipqAllocated = false;

// Scheduled-event heap.
int sqnodes = 0;
std::vector<double> tausq;
std::vector<int> reactionssq;
bool sqAllocated = false;

// Snapshot.
std::vector<double> tau_save;
std::vector<int> reactions_save;
std::vector<int> indexer_save;
std::vector<double> tausq_save;
std::vector<int> reactionssq_save;
int sqnodes_save = 0;
bool ipqSaved = false;
bool sqSaved = false;

// Moves node i to the end, drops it, and re-sifts whatever landed at i; when i was the last node,
// nothing remains there to sift.
void removesq(int i)
{
    swapsq(i, sqnodes);
    --sqnodes;
    tausq.resize(static_cast<size_t>(sqnodes) + 1);
    reactionssq.resize(static_cast<size_t>(sqnodes) + 1);
    if (i <= sqnodes) {
        update_auxsq(i);
    }
}
}  // namespace

void swap(int i, int j)
{
    std::swap(tau[i], tau[j]);
    std::swap(reactions[i], reactions[j]);
    // Rewriting indexer after the exchange keeps indexer[reactions[x]] == x for every node, which
    // queue_update relies on.
    indexer[reactions[i]] = i;
    indexer[reactions[j]] = j;
}

void swapsq(int i, int j)
{
    std::swap(tausq[i], tausq[j]);
    std::swap(reactionssq[i], reactionssq[j]);
}

void update_aux(int i)
{
    for (;;) {
        // Sifts up first and looks at children only when no upward move happened. For keys
        // [_,1,5,3] with node 3 lowered to 0, it swaps with node 1 and then stops, since 0 is
        // below both children.
        if (i > 1 && tau[i / 2] > tau[i]) {
            swap(i, i / 2);
            i /= 2;
            continue;
        }
        int child;
        if (2 * i + 1 <= maxnodes) {
            child = (tau[2 * i + 1] < tau[2 * i]) ? 2 * i + 1 : 2 * i;
        } else if (2 * i == maxnodes) {
            child = 2 * i;
        } else {
            return;
        }
        if (tau[i] > tau[child]) {
            swap(i, child);
            i = child;
            // Moving down never needs the upward test again.
            continue;
        }
        return;
    }
}

void update_auxsq(int i)
{
    for (;;) {
        if (i > 1 && tausq[i / 2] > tausq[i]) {
            swapsq(i, i / 2);
            i /= 2;
            continue;
        }
        int child;
        if (2 * i + 1 <= sqnodes) {
            child = (tausq[2 * i + 1] < tausq[2 * i]) ? 2 * i + 1 : 2 * i;
        } else if (2 * i == sqnodes) {
            child = 2 * i;
        } else {
            return;
        }
        if (tausq[i] > tausq[child]) {
            swapsq(i, child);
            i = child;
            continue;
        }
        return;
    }
}

void queue_init(const std::vector<double>& taus)
{
    sqnodes = 1;
    maxnodes = taus.empty() ? 0 : static_cast<int>(taus.size()) - 1;
    // The arrays are reused across trials while the reaction count stays the same.
    if (!ipqAllocated || static_cast<int>(tau.size()) != maxnodes + 1) {
        tau.assign(static_cast<size_t>(maxnodes) + 1, 0.0);
        reactions.assign(static_cast<size_t>(maxnodes) + 1, 0);
        indexer.assign(static_cast<size_t>(maxnodes) + 1, 0);
        ipqAllocated = true;
    }
    tausq.assign(2, 0.0);
    reactionssq.assign(2, 0);
    sqAllocated = true;
    tausq[1] = NEVER;
    reactionssq[1] = 0;
    for (int i = 1; i <= maxnodes; ++i) {
        tau[i] = taus[i];
        reactions[i] = i;
        indexer[i] = i;
        // Sift among the nodes loaded so far.
        const int saved = maxnodes;
        // Entries above i may still hold values from an earlier trial, so maxnodes is narrowed to
        // keep the sift from comparing against them.
        maxnodes = i;
        update_aux(i);
        maxnodes = saved;
    }
}

void queue_reset(bool first)
{
    tausq.clear();
    reactionssq.clear();
    sqAllocated = false;
    // With no nodes, queue_mintimesq reports NEVER until queue_init recreates the sentinel.
    sqnodes = 0;
    tausq_save.clear();
    reactionssq_save.clear();
    sqSaved = false;
    sqnodes_save = 0;
    if (first) {
        tau.clear();
        reactions.clear();
        indexer.clear();
        ipqAllocated = false;
        maxnodes = 0;
        tau_save.clear();
        reactions_save.clear();
        indexer_save.clear();
        ipqSaved = false;
    }
}

void queue_update(int j, double t)
{
    // j is a reaction id, not a node; indexer gives its current node.
    const int i = indexer[j];
    tau[i] = t;
    update_aux(i);
}

double queue_mintimeipq()
{
    return maxnodes >= 1 ? tau[1] : NEVER;
}

int queue_minrxnipq()
{
    return maxnodes >= 1 ? reactions[1] : 0;
}

double queue_mintimesq()
{
    return sqnodes >= 1 ? tausq[1] : NEVER;
}

int queue_minrxnsq()
{
    return sqnodes >= 1 ? reactionssq[1] : 0;
}

void queue_add(int id, double t)
{
    ++sqnodes;
    tausq.resize(static_cast<size_t>(sqnodes) + 1);
    reactionssq.resize(static_cast<size_t>(sqnodes) + 1);
    sqAllocated = true;
    tausq[sqnodes] = t;
    reactionssq[sqnodes] = id;
    update_auxsq(sqnodes);
}

void queue_delete(int i)
{
    if (i < 1 || i > sqnodes) {
        return;
    }
    removesq(i);
}

void queue_cancelevent(int id)
{
    int count = 0;
    for (int i = 1; i <= sqnodes; ++i) {
        if (reactionssq[i] == id) {
            ++count;
        }
    }
    if (count == 0) {
        std::printf(" %s\n", MSG_NO_SUCH_EVENT);
        return;
    }
    const double u = random_uniform();
    // Picks the k-th match in node order, uniformly among the matches: with count = 3 and u = 0.5,
    // k = floor(1.5) + 1 = 2.
    const int k = static_cast<int>(std::floor(count * u)) + 1;
    int seen = 0;
    for (int i = 1; i <= sqnodes; ++i) {
        if (reactionssq[i] == id && ++seen == k) {
            removesq(i);
            return;
        }
    }
}

void queue_savesnapshot()
{
    // Only heaps that exist are copied. The reaction heap's node count is not saved, and
    // queue_loadsnapshot leaves maxnodes as it is.
    ipqSaved = ipqAllocated;
    if (ipqAllocated) {
        tau_save = tau;
        reactions_save = reactions;
        indexer_save = indexer;
    }
    sqSaved = sqAllocated;
    if (sqAllocated) {
        tausq_save = tausq;
        reactionssq_save = reactionssq;
    }
    sqnodes_save = sqnodes;
}

void queue_loadsnapshot()
{
    if (ipqSaved) {
        tau = tau_save;
        reactions = reactions_save;
        indexer = indexer_save;
    }
    if (sqSaved) {
        tausq = tausq_save;
        reactionssq = reactionssq_save;
        sqnodes = sqnodes_save;
    }
}

int queue_numevents()
{
    return sqnodes;
}

int queue_numreactions()
{
    return maxnodes;
}

}  // namespace veltrane
