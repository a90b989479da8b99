#pragma once
/// Event queues of the Veltrane simulator: an indexed binary min-heap of the
/// reactions' next firing times, a binary min-heap of scheduled events
/// (delayed firings, cell division, perturbations) with a sentinel, and one
/// snapshot of both. Nodes are numbered from 1.

#include <cstdint>
#include <vector>

namespace veltrane {

/// Builds both heaps: the reaction heap from taus (indexed from 1), the
/// event heap holding only the sentinel.
void queue_init(const std::vector<double>& taus);
/// Frees the event heap and its snapshot; with first also the reaction heap.
void queue_reset(bool first);
/// Sets reaction j's key to t and restores heap order.
void queue_update(int j, double t);
double queue_mintimeipq();
int queue_minrxnipq();
double queue_mintimesq();
int queue_minrxnsq();
/// Inserts a scheduled event.
void queue_add(int id, double t);
/// Removes the event at node i.
void queue_delete(int i);
/// Removes one pending event with the id, chosen at random among them.
void queue_cancelevent(int id);
void queue_savesnapshot();
void queue_loadsnapshot();
/// The sift rule at node i of the reaction heap and of the event heap.
void update_aux(int i);
void update_auxsq(int i);
/// Exchange two nodes of the reaction heap or of the event heap.
void swap(int i, int j);
void swapsq(int i, int j);

/// Read-only views for tests and diagnostics.
int queue_numevents();
int queue_numreactions();

}  // namespace veltrane
