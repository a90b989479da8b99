// The compound records of the mesh file; each in-memory record has exactly
// the file layout, so an array of them is written as it stands.
#pragma once

#include <hdf5.h>

#include <cstddef>

#include "SpaceDim.h"

/// One grid box of one level: its low and high cells, both inclusive.
struct MeshBox {
#if CH_SPACEDIM == 3
    int lo_i, lo_j, lo_k, hi_i, hi_j, hi_k;
#else
    int lo_i, lo_j, hi_i, hi_j;
#endif
    /// The compound type of the record (24 bytes in 3D, 16 in 2D); the caller closes it.
    static hid_t createH5Type();
};

/// One membrane element: a phase-0 cut cell of the finest level that covers it.
struct MembraneElementMetrics {
    int index;
    int level;
    int i;
    int j;
#if CH_SPACEDIM == 3
    int k;
    double x, y, z;
    double normalX, normalY, normalZ;
#else
    double x, y;
    double normalX, normalY;
#endif
    double volumeFraction;
    double areaFraction;
    int membraneId;
    unsigned short cornerPhaseMask;
    /// The compound type of the record (96 bytes in 3D, 72 in 2D); the caller closes it.
    static hid_t createH5Type();
};

#if CH_SPACEDIM == 3
/// One triangle of the membrane surface on one face of an element's cell.
struct Triangle {
    int index;
    int face;
    int neighborIndex;
    double x0, y0, z0;
    double x1, y1, z1;
    double x2, y2, z2;
    /// The compound type of the record (88 bytes); the caller closes it.
    static hid_t createH5Type();
};

/// The trace of an element's membrane in the three planes through its cell centre.
struct SliceView {
    int index;
    double x_y1, x_z1, x_y2, x_z2;
    double y_x1, y_z1, y_x2, y_z2;
    double z_x1, z_y1, z_x2, z_y2;
    int x_v1, x_v2, y_v1, y_v2, z_v1, z_v2;
    /// The compound type of the record (128 bytes); the caller closes it.
    static hid_t createH5Type();
};

static_assert(sizeof(MeshBox) == 24, "MeshBox layout");
static_assert(sizeof(MembraneElementMetrics) == 96 && offsetof(MembraneElementMetrics, x) == 24 &&
                  offsetof(MembraneElementMetrics, membraneId) == 88 &&
                  offsetof(MembraneElementMetrics, cornerPhaseMask) == 92,
              "MembraneElementMetrics layout");
static_assert(sizeof(Triangle) == 88 && offsetof(Triangle, x0) == 16, "Triangle layout");
static_assert(sizeof(SliceView) == 128 && offsetof(SliceView, x_y1) == 8 && offsetof(SliceView, x_v1) == 104,
              "SliceView layout");
#else
/**
 * The straight piece of membrane in one element's cell: from where the
 * membrane enters the cell to where it leaves it. Walking along the normal
 * turned a quarter turn counter-clockwise, vertex_1 lies behind the element's
 * membrane point and vertex_2 ahead of it, so along a chain the vertex_2 of
 * one element is the vertex_1 of the next.
 */
struct Segment {
    int index;      ///< global membrane index of the element
    int vertex_1;   ///< index into the vertex list, -1 when no end was found
    int vertex_2;
    int neighbor_1; ///< element sharing vertex_1; -1 at the domain wall, -10 when none was found
    int neighbor_2;
    /// The compound type of the record (20 bytes); the caller closes it.
    static hid_t createH5Type();
};

static_assert(sizeof(MeshBox) == 16, "MeshBox layout");
static_assert(sizeof(Segment) == 20 && offsetof(Segment, neighbor_2) == 16, "Segment layout");
static_assert(sizeof(MembraneElementMetrics) == 72 && offsetof(MembraneElementMetrics, x) == 16 &&
                  offsetof(MembraneElementMetrics, membraneId) == 64 &&
                  offsetof(MembraneElementMetrics, cornerPhaseMask) == 68,
              "MembraneElementMetrics layout");
#endif
