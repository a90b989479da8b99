/*
 * Writes the cell data of an embedded-boundary AMR hierarchy, followed by per-cell geometry
 * components, to an HDF5 file in the Chombo layout. It also reads back either the component names
 * of such a file or its whole hierarchy as plain FArrayBox levels. Every HDF5 identifier is held
 * in a Hid so that it closes when its scope ends. Per level, the boxes go into "boxes", all values
 * into one flat "data:datatype=0" array, and the start of each box's block into "data:offsets=0".
 * The reader checks this layout and reports the first problem as a nonzero status.
 */
#include "AMRIO.h"

#include "MayDay.h"

#include <hdf5.h>

#include <cmath>
#include <cstdint>
#include <sstream>

namespace
{
/// Closes one HDF5 identifier with its matching close call.
class Hid
{
public:
  using Closer = herr_t (*)(hid_t);
  // Takes ownership of id; closer is the HDF5 close call matching the object, such as H5Sclose for
  // a dataspace.
  Hid(hid_t id, Closer c) : id(id), closer(c) {}
  ~Hid()
  {
    if (id >= 0) {
      closer(id);
    }
  }
  Hid(const Hid&) = delete;
  Hid& operator=(const Hid&) = delete;
  operator hid_t() const { return id; }
  bool ok() const { return id >= 0; }

private:
  hid_t id;
  Closer closer;
};

const char* const DIR_NAMES[3] = {"i", "j", "k"};
const char* const AXIS[3] = {"x", "y", "z"};

// Compound box type with all low ends first, then all high ends, as boxToInts lays them out. For
// SpaceDim 2 the fields are lo_i, lo_j, hi_i, hi_j at 0, 1, 2 and 3 times sizeof(int). The caller
// closes the returned type.
hid_t boxType()
{
  hid_t t = H5Tcreate(H5T_COMPOUND, 2 * SpaceDim * sizeof(int));
  for (int d = 0; d < SpaceDim; ++d) {
    H5Tinsert(t, (std::string("lo_") + DIR_NAMES[d]).c_str(), d * sizeof(int), H5T_NATIVE_INT);
  }
  for (int d = 0; d < SpaceDim; ++d) {
    H5Tinsert(t, (std::string("hi_") + DIR_NAMES[d]).c_str(), (SpaceDim + d) * sizeof(int), H5T_NATIVE_INT);
  }
  return t;
}

hid_t intVectType()
{
  hid_t t = H5Tcreate(H5T_COMPOUND, SpaceDim * sizeof(int));
  for (int d = 0; d < SpaceDim; ++d) {
    H5Tinsert(t, (std::string("intvect") + DIR_NAMES[d]).c_str(), d * sizeof(int), H5T_NATIVE_INT);
  }
  return t;
}

void boxToInts(const Box& b, int* v)
{
  for (int d = 0; d < SpaceDim; ++d) {
    v[d] = b.smallEnd(d);
    v[SpaceDim + d] = b.bigEnd(d);
  }
}

Box intsToBox(const int* v)
{
  IntVect lo(v), hi(v + SpaceDim);
  return Box(lo, hi);
}

void check(herr_t status, const char* call)
{
  if (status < 0) {
    std::ostringstream msg;
    msg << "HDF5 call " << call << " failed";
    MayDay::Error(msg.str().c_str());
  }
}

void writeAttribute(hid_t loc, const char* name, hid_t fileType, hid_t memType, const void* value)
{
  Hid space(H5Screate(H5S_SCALAR), H5Sclose);
  Hid attr(H5Acreate2(loc, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  check(attr.ok() ? 0 : -1, "H5Acreate2");
  check(H5Awrite(attr, memType, value), "H5Awrite");
}

void writeInt(hid_t loc, const char* name, int v) { writeAttribute(loc, name, H5T_NATIVE_INT, H5T_NATIVE_INT, &v); }
void writeReal(hid_t loc, const char* name, Real v)
{
  writeAttribute(loc, name, H5T_NATIVE_DOUBLE, H5T_NATIVE_DOUBLE, &v);
}

void writeString(hid_t loc, const char* name, const std::string& s)
{
  Hid t(H5Tcopy(H5T_C_S1), H5Tclose);
  // The string type is sized to the text without a terminating null; an empty text still gets size
  // 1, because an HDF5 type size must be positive.
  H5Tset_size(t, s.empty() ? 1 : s.size());
  writeAttribute(loc, name, t, t, s.c_str());
}

bool readAttribute(hid_t loc, const char* name, hid_t memType, void* out)
{
  if (H5Aexists(loc, name) <= 0) {
    return false;
  }
  Hid attr(H5Aopen(loc, name, H5P_DEFAULT), H5Aclose);
  return attr.ok() && H5Aread(attr, memType, out) >= 0;
}

bool readString(hid_t loc, const char* name, std::string& out)
{
  if (H5Aexists(loc, name) <= 0) {
    return false;
  }
  Hid attr(H5Aopen(loc, name, H5P_DEFAULT), H5Aclose);
  Hid ftype(H5Aget_type(attr), H5Tclose);
  std::size_t n = H5Tget_size(ftype);
  // The memory type and buffer are one byte longer than the stored string, and the buffer starts
  // zeroed, so the text read is always null-terminated; out then keeps everything up to the first
  // null.
  Hid mtype(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(mtype, n + 1);
  std::string buf(n + 1, '\0');
  if (H5Aread(attr, mtype, &buf[0]) < 0) {
    return false;
  }
  out = std::string(buf.c_str());
  return true;
}

void writeDataset(hid_t loc, const char* name, hid_t fileType, hid_t memType, hsize_t n, const void* values)
{
  Hid space(H5Screate_simple(1, &n, nullptr), H5Sclose);
  Hid set(H5Dcreate2(loc, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
  check(set.ok() ? 0 : -1, "H5Dcreate2");
  if (n > 0) {
    check(H5Dwrite(set, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), "H5Dwrite");
  }
}

/// Reads a whole one-dimensional dataset; false when it is missing.
template <class T>
bool readDataset(hid_t loc, const char* name, hid_t memType, Vector<T>& out, std::size_t itemsPerEntry = 1)
{
  if (H5Lexists(loc, name, H5P_DEFAULT) <= 0) {
    return false;
  }
  Hid set(H5Dopen2(loc, name, H5P_DEFAULT), H5Dclose);
  Hid space(H5Dget_space(set), H5Sclose);
  hssize_t n = H5Sget_simple_extent_npoints(space);
  // itemsPerEntry sizes out for compound entries: a boxes dataset of 3 entries read with
  // 2*SpaceDim ints each fills 3*2*SpaceDim ints.
  out.assign(static_cast<std::size_t>(n) * itemsPerEntry, T());
  return n == 0 || H5Dread(set, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) >= 0;
}

/// Geometry components of one cell of an EB box.
void geometryValues(const EBISBox& e, const IntVect& iv, Real* out)
{
  // Values are filled in this order: volume fraction, low and high area fraction per direction,
  // the normal's components, then the distance. That makes 1 + 2*SpaceDim + SpaceDim + 1 =
  // NUM_GEOMETRY, which is 11 for SpaceDim 3.
  VolIndex v(iv, 0);
  int k = 0;
  out[k++] = e.volFrac(v);
  for (int d = 0; d < SpaceDim; ++d) {
    out[k++] = e.areaFrac(iv, d, Side::Lo);
    out[k++] = e.areaFrac(iv, d, Side::Hi);
  }
  RealVect n = e.normal(v);
  for (int d = 0; d < SpaceDim; ++d) {
    out[k++] = n[d];
  }
  Real dist = 0.0;
  if (e.isIrregular(iv)) {
    // The distance is the negated boundary centroid, scaled by dx, projected on the normal;
    // regular and covered cells keep 0.
    RealVect offset = (RealVect::Zero - e.bndryCentroid(v)) * e.dx();
    dist = offset.dotProduct(n);
  }
  out[k++] = dist;
}

constexpr int NUM_GEOMETRY = 2 + 3 * SpaceDim;
}

void writeEBHDF5(const std::string& fileName, const Vector<DisjointBoxLayout>& grids,
                 const Vector<LevelData<EBCellFAB>*>& data, const Vector<std::string>& names, const Box& domain,
                 const Real& dx, const Real& dt, const Real& time, const Vector<int>& refRatios, const int& numLevels,
                 const bool& replaceCovered, const Vector<Real>& coveredValues, const IntVect&)
{
  Hid file(H5Fcreate(fileName.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
  if (!file.ok()) {
    MayDay::Error(("Problem opening file " + fileName).c_str());
  }
  {
    Hid global(H5Gcreate2(file, "Chombo_global", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    writeInt(global, "SpaceDim", SpaceDim);
    writeReal(global, "testReal", 0.0);
  }
  // The caller's names come first, then the geometry names in the order geometryValues fills them,
  // so file component c is block c of each box.
  const int nvar = static_cast<int>(names.size());
  Vector<std::string> comps(names.begin(), names.end());
  comps.push_back("fraction-0");
  for (int d = 0; d < SpaceDim; ++d) {
    comps.push_back(std::string(AXIS[d]) + "AreafractionLo-0");
    comps.push_back(std::string(AXIS[d]) + "AreafractionHi-0");
  }
  for (int d = 0; d < SpaceDim; ++d) {
    comps.push_back(std::string(AXIS[d]) + "normal-0");
  }
  comps.push_back("distance-0");
  const int ncomp = static_cast<int>(comps.size());
  writeString(file, "filetype", "VanillaAMRFileType");
  writeInt(file, "num_levels", numLevels);
  writeInt(file, "num_components", ncomp);
  for (int c = 0; c < ncomp; ++c) {
    writeString(file, ("component_" + std::to_string(c)).c_str(), comps[c]);
  }
  Hid btype(boxType(), H5Tclose);
  Hid ivtype(intVectType(), H5Tclose);
  Box levelDomain = domain;
  Real levelDx = dx, levelDt = dt;
  // Each finer level refines the domain and divides dx and dt by the ratio below it. With dx 1.0
  // and refRatios {2, 4}, levels 0, 1 and 2 get dx 1.0, 0.5 and 0.125. Every level records the
  // same time.
  for (int l = 0; l < numLevels; ++l) {
    if (l > 0) {
      levelDomain.refine(refRatios[l - 1]);
      levelDx /= refRatios[l - 1];
      levelDt /= refRatios[l - 1];
    }
    std::string gname = "level_" + std::to_string(l);
    Hid level(H5Gcreate2(file, gname.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    writeReal(level, "dx", levelDx);
    writeReal(level, "dt", levelDt);
    writeReal(level, "time", time);
    int dom[2 * SpaceDim];
    boxToInts(levelDomain, dom);
    writeAttribute(level, "prob_domain", btype, btype, dom);
    writeInt(level, "ref_ratio", l + 1 < numLevels ? refRatios[l] : 1);
    const DisjointBoxLayout& dbl = grids[l];
    Vector<int> boxInts(2 * SpaceDim * dbl.size());
    Vector<int> procs(dbl.size(), 0);
    // offsets starts at 0 and gains the running value count after each box, so box b owns
    // values[offsets[b], offsets[b+1]). For example, two 4-cell boxes with ncomp 5 give offsets 0,
    // 20, 40.
    Vector<std::int64_t> offsets(1, 0);
    Vector<Real> values;
    for (int b = 0; b < dbl.size(); ++b) {
      const Box& box = dbl.box(b);
      boxToInts(box, &boxInts[2 * SpaceDim * b]);
      const EBCellFAB& fab = (*data[l])[DataIndex(b)];
      const EBISBox& e = fab.getEBISBox();
      std::size_t start = values.size();
      values.resize(start + static_cast<std::size_t>(box.numPts()) * ncomp);
      long cell = 0;
      Real geo[NUM_GEOMETRY];
      for (BoxIterator bit(box); bit.ok(); ++bit, ++cell) {
        bool covered = e.isCovered(bit());
        for (int c = 0; c < nvar; ++c) {
          Real v = fab.getFArrayBox()(bit(), c);
          // Only the caller's components that have an entry in coveredValues are replaced in
          // covered cells; geometry components are always written as computed.
          if (replaceCovered && covered && c < static_cast<int>(coveredValues.size())) {
            v = coveredValues[c];
          }
          // Values are component-major inside the block: for a 4-cell box, component 1 of cell 2
          // lands at start + 1*4 + 2 = start + 6.
          values[start + c * box.numPts() + cell] = v;
        }
        geometryValues(e, bit(), geo);
        for (int g = 0; g < NUM_GEOMETRY; ++g) {
          values[start + (nvar + g) * box.numPts() + cell] = geo[g];
        }
      }
      offsets.push_back(static_cast<std::int64_t>(values.size()));
    }
    writeDataset(level, "boxes", btype, btype, dbl.size(), boxInts.data());
    writeDataset(level, "Processors", H5T_NATIVE_INT, H5T_NATIVE_INT, dbl.size(), procs.data());
    writeDataset(level, "data:datatype=0", H5T_NATIVE_DOUBLE, H5T_NATIVE_DOUBLE, values.size(), values.data());
    writeDataset(level, "data:offsets=0", H5T_NATIVE_INT64, H5T_NATIVE_INT64, offsets.size(), offsets.data());
    Hid attrs(H5Gcreate2(level, "data_attributes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    writeInt(attrs, "comps", ncomp);
    writeString(attrs, "objectType", "FArrayBox");
    int zero[SpaceDim] = {};
    writeAttribute(attrs, "ghost", ivtype, ivtype, zero);
    writeAttribute(attrs, "outputGhost", ivtype, ivtype, zero);
  }
}

Vector<std::string> readAMRComponentNames(const std::string& fileName)
{
  Vector<std::string> names;
  // H5E_BEGIN_TRY silences HDF5's error printing until H5E_END_TRY. A file that will not open, or
  // that has no num_components, gives an empty list.
  H5E_BEGIN_TRY
  {
    Hid file(H5Fopen(fileName.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    int n = 0;
    if (file.ok() && readAttribute(file, "num_components", H5T_NATIVE_INT, &n)) {
      for (int c = 0; c < n; ++c) {
        std::string s;
        // A missing or unreadable component_c leaves an empty name at position c, so the list
        // still has n entries.
        readString(file, ("component_" + std::to_string(c)).c_str(), s);
        names.push_back(s);
      }
    }
  }
  H5E_END_TRY;
  return names;
}

// Returns 0 on success; otherwise 1 if the file will not open, 2 if the level or component count
// is missing or below 1, 3 if a level group is missing, 4 if a level attribute or dataset is
// missing or unreadable, 5 if the offsets count is not the box count plus one, 6 if a block size,
// block end or box placement is wrong, and 7 if two boxes overlap.
int ReadAMRHierarchyHDF5(const std::string& fileName, Vector<DisjointBoxLayout>& grids,
                         Vector<LevelData<FArrayBox>*>& data, Box& domain, Vector<int>& refRatios, int& numLevels)
{
  int status = 0;
  H5E_BEGIN_TRY
  {
    Hid file(H5Fopen(fileName.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    int nlev = 0, ncomp = 0;
    if (!file.ok()) {
      status = 1;
    } else if (!readAttribute(file, "num_levels", H5T_NATIVE_INT, &nlev) ||
               !readAttribute(file, "num_components", H5T_NATIVE_INT, &ncomp) || nlev < 1 || ncomp < 1) {
      status = 2;
    }
    Vector<DisjointBoxLayout> newGrids;
    Vector<LevelData<FArrayBox>*> newData;
    Vector<int> ratios;
    Box dom0;
    Hid btype(boxType(), H5Tclose);
    for (int l = 0; status == 0 && l < nlev; ++l) {
      std::string gname = "level_" + std::to_string(l);
      if (H5Lexists(file, gname.c_str(), H5P_DEFAULT) <= 0) {
        status = 3;
        break;
      }
      Hid level(H5Gopen2(file, gname.c_str(), H5P_DEFAULT), H5Gclose);
      int dom[2 * SpaceDim];
      int ratio = 1;
      Vector<int> boxInts;
      Vector<Real> values;
      Vector<std::int64_t> offsets;
      if (!readAttribute(level, "prob_domain", btype, dom) || !readAttribute(level, "ref_ratio", H5T_NATIVE_INT, &ratio) ||
          !readDataset(level, "boxes", btype, boxInts, 2 * SpaceDim) ||
          !readDataset(level, "data:datatype=0", H5T_NATIVE_DOUBLE, values) ||
          !readDataset(level, "data:offsets=0", H5T_NATIVE_INT64, offsets)) {
        status = 4;
        break;
      }
      Box levelDomain = intsToBox(dom);
      if (l == 0) {
        dom0 = levelDomain;
      }
      ratios.push_back(ratio);
      std::size_t nbox = boxInts.size() / (2 * SpaceDim);
      if (offsets.size() != nbox + 1) {
        status = 5;
        break;
      }
      Vector<Box> boxes;
      for (std::size_t b = 0; b < nbox; ++b) {
        boxes.push_back(intsToBox(&boxInts[2 * SpaceDim * b]));
        // A box of 8 cells with ncomp 3 must own exactly 24 values, ending inside the values
        // array.
        std::int64_t expected = boxes.back().numPts() * ncomp;
        if (offsets[b + 1] - offsets[b] != expected || offsets[b + 1] > static_cast<std::int64_t>(values.size()) ||
            !levelDomain.contains(boxes.back())) {
          status = 6;
        }
      }
      for (std::size_t b = 0; status == 0 && b < nbox; ++b) {
        for (std::size_t c = 0; c < b; ++c) {
          if (boxes[b].intersects(boxes[c])) {
            status = 7;
          }
        }
      }
      if (status != 0) {
        break;
      }
      DisjointBoxLayout dbl(boxes, Vector<int>(nbox, 0), ProblemDomain(levelDomain));
      auto* ld = new LevelData<FArrayBox>(dbl, ncomp, IntVect::Zero, FArrayBoxFactory());
      for (std::size_t b = 0; b < nbox; ++b) {
        FArrayBox& fab = (*ld)[DataIndex(static_cast<int>(b))];
        // Each block is copied as one run from component 0 onward, relying on the FArrayBox
        // keeping its components one after another, the same component-major order the writer
        // uses.
        std::copy(values.begin() + offsets[b], values.begin() + offsets[b + 1], fab.dataPtr(0));
      }
      newGrids.push_back(dbl);
      newData.push_back(ld);
    }
    if (status == 0) {
      // Outputs change only when every level passed; the caller then owns the LevelData objects
      // placed in data.
      grids = newGrids;
      data = newData;
      domain = dom0;
      refRatios = ratios;
      numLevels = nlev;
    } else {
      // On failure, the levels built so far are freed and every output argument keeps its old
      // value.
      for (auto* p : newData) {
        delete p;
      }
    }
  }
  H5E_END_TRY;
  return status;
}
