/*
 * Builds HDF5 compound types that match the mesh record structs, so arrays of those structs can be
 * written or read directly; each returned type is an HDF5 identifier that the caller closes with
 * H5Tclose.
 */
#include "MeshRecords.h"

// Each field gets the member's own name as its HDF5 field name and the member's byte offset in the
// struct, so renaming a member also renames the stored field.
#define INSERT(type, record, member, h5type) H5Tinsert(type, #member, offsetof(record, member), h5type)

hid_t MeshBox::createH5Type()
{
    // The type is sized to the whole struct, so padding in the C++ layout is kept and each element
    // size matches the in-memory array stride.
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(MeshBox));
    INSERT(type, MeshBox, lo_i, H5T_NATIVE_INT);
    INSERT(type, MeshBox, lo_j, H5T_NATIVE_INT);
#if CH_SPACEDIM == 3
    // The k bounds exist only in 3D builds, so a 2D box has four int fields.
    INSERT(type, MeshBox, lo_k, H5T_NATIVE_INT);
#endif
    INSERT(type, MeshBox, hi_i, H5T_NATIVE_INT);
    INSERT(type, MeshBox, hi_j, H5T_NATIVE_INT);
#if CH_SPACEDIM == 3
    INSERT(type, MeshBox, hi_k, H5T_NATIVE_INT);
#endif
    return type;
}

hid_t MembraneElementMetrics::createH5Type()
{
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(MembraneElementMetrics));
    INSERT(type, MembraneElementMetrics, index, H5T_NATIVE_INT);
    INSERT(type, MembraneElementMetrics, level, H5T_NATIVE_INT);
    INSERT(type, MembraneElementMetrics, i, H5T_NATIVE_INT);
    INSERT(type, MembraneElementMetrics, j, H5T_NATIVE_INT);
#if CH_SPACEDIM == 3
    // The k, z and normalZ fields appear only when CH_SPACEDIM is 3, so 2D and 3D files carry
    // different field sets for the same record.
    INSERT(type, MembraneElementMetrics, k, H5T_NATIVE_INT);
#endif
    INSERT(type, MembraneElementMetrics, x, H5T_NATIVE_DOUBLE);
    INSERT(type, MembraneElementMetrics, y, H5T_NATIVE_DOUBLE);
#if CH_SPACEDIM == 3
    INSERT(type, MembraneElementMetrics, z, H5T_NATIVE_DOUBLE);
#endif
    INSERT(type, MembraneElementMetrics, normalX, H5T_NATIVE_DOUBLE);
    INSERT(type, MembraneElementMetrics, normalY, H5T_NATIVE_DOUBLE);
#if CH_SPACEDIM == 3
    INSERT(type, MembraneElementMetrics, normalZ, H5T_NATIVE_DOUBLE);
#endif
    INSERT(type, MembraneElementMetrics, volumeFraction, H5T_NATIVE_DOUBLE);
    INSERT(type, MembraneElementMetrics, areaFraction, H5T_NATIVE_DOUBLE);
    INSERT(type, MembraneElementMetrics, membraneId, H5T_NATIVE_INT);
    INSERT(type, MembraneElementMetrics, cornerPhaseMask, H5T_NATIVE_USHORT);
    return type;
}

#if CH_SPACEDIM == 3
// Triangles and slice views are 3D-only records; 2D builds define segments in their place.
hid_t Triangle::createH5Type()
{
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Triangle));
    INSERT(type, Triangle, index, H5T_NATIVE_INT);
    INSERT(type, Triangle, face, H5T_NATIVE_INT);
    INSERT(type, Triangle, neighborIndex, H5T_NATIVE_INT);
    INSERT(type, Triangle, x0, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, y0, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, z0, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, x1, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, y1, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, z1, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, x2, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, y2, H5T_NATIVE_DOUBLE);
    INSERT(type, Triangle, z2, H5T_NATIVE_DOUBLE);
    return type;
}

hid_t SliceView::createH5Type()
{
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SliceView));
    INSERT(type, SliceView, index, H5T_NATIVE_INT);
    INSERT(type, SliceView, x_y1, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, x_z1, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, x_y2, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, x_z2, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, y_x1, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, y_z1, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, y_x2, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, y_z2, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, z_x1, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, z_y1, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, z_x2, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, z_y2, H5T_NATIVE_DOUBLE);
    INSERT(type, SliceView, x_v1, H5T_NATIVE_INT);
    INSERT(type, SliceView, x_v2, H5T_NATIVE_INT);
    INSERT(type, SliceView, y_v1, H5T_NATIVE_INT);
    INSERT(type, SliceView, y_v2, H5T_NATIVE_INT);
    INSERT(type, SliceView, z_v1, H5T_NATIVE_INT);
    INSERT(type, SliceView, z_v2, H5T_NATIVE_INT);
    return type;
}
#else
// Segments are compiled only when CH_SPACEDIM is not 3 and hold plain int indexes, with no
// coordinates.
hid_t Segment::createH5Type()
{
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Segment));
    INSERT(type, Segment, index, H5T_NATIVE_INT);
    INSERT(type, Segment, vertex_1, H5T_NATIVE_INT);
    INSERT(type, Segment, vertex_2, H5T_NATIVE_INT);
    INSERT(type, Segment, neighbor_1, H5T_NATIVE_INT);
    INSERT(type, Segment, neighbor_2, H5T_NATIVE_INT);
    return type;
}
#endif
