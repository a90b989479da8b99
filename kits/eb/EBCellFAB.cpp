/*
 * Sets a cell FAB's embedded-boundary view and sizes its array.
 */
#include "EBCellFAB.h"

void EBCellFAB::define(const EBISBox& e, const Box& box, int ncomp)
{
  ebis = e;
  fab.define(box, ncomp);
}
