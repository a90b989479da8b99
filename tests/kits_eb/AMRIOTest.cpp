/*
 * Checks that the kit's embedded-boundary HDF5 writer and its AMR hierarchy reader agree. A
 * one-level, two-component field is written with writeEBHDF5, and its component names and data are
 * read back through the kit. The level metadata is then read with the raw HDF5 library, so that
 * check does not depend on the kit's own reader. A second test checks that reading a missing file
 * gives a nonzero status and no levels.
 */
#include "TestProblem.h"

#include "AMRIO.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdio>

using namespace shapes;

namespace
{
/// Reads a double attribute with the HDF5 library directly, independently of the kit's reader.
Real readRealAttribute(hid_t loc, const char* name)
{
  // -1 is the sentinel returned if the read does not fill v; no HDF5 return code is checked, so a
  // missing attribute surfaces as a failed comparison.
  Real v = -1.0;
  hid_t a = H5Aopen(loc, name, H5P_DEFAULT);
  H5Aread(a, H5T_NATIVE_DOUBLE, &v);
  H5Aclose(a);
  return v;
}

int readIntAttribute(hid_t loc, const char* name)
{
  int v = -1;
  hid_t a = H5Aopen(loc, name, H5P_DEFAULT);
  H5Aread(a, H5T_NATIVE_INT, &v);
  H5Aclose(a);
  return v;
}
}

// A two-variable, single-level ball written and read back: values, layout and metadata survive exactly.
TEST(HierarchyFile, WriteThenReadRoundTrips)
{
  Sphere ball(fill(0.5), 0.3);
  problem::SingleLevel p(ball, 16, 0, 0, 8);
  const EBLevelGrid& g = p.eblgs[0];
  LevelData<EBCellFAB> data(g.getDBL(), 2, IntVect::Unit * 3, EBCellFactory(g.getEBISL()));
  for (DataIterator dit = data.dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(data[dit()].box()); bit.ok(); ++bit) {
      // Component 0 adds a non-terminating binary fraction to the x index and component 1 a tiny
      // term in the last index, so the exact EXPECT_EQ checks below catch any loss of precision or
      // swapped axes; the loop covers the whole FAB box.
      data[dit()].getFArrayBox()(bit(), 0) = 1.0 / 3.0 + bit()[0];
      data[dit()].getFArrayBox()(bit(), 1) = -2.5 * bit()[1] + 1e-7 * bit()[SpaceDim - 1];
    }
  }
  const std::string name = "roundtrip" + std::to_string(SpaceDim) + "d.hdf5";
  // dx, dt and time are given distinct values so the attribute checks below can tell them apart.
  writeEBHDF5(name, {g.getDBL()}, {&data}, {"u", "v"}, g.getDomain().domainBox(), 1.0 / 16, 0.01, 2.5, {2}, 1,
              false, {}, IntVect::Zero);

  Vector<std::string> comps = readAMRComponentNames(name);
  // After the two user components the writer appends geometry components, 8 in 2D and 11 in 3D,
  // from fraction-0 through the area fractions to distance-0, so the names asserted below sit at
  // fixed indices.
  ASSERT_EQ(static_cast<int>(comps.size()), 2 + (SpaceDim == 3 ? 11 : 8));
  EXPECT_EQ(comps[0], "u");
  EXPECT_EQ(comps[2], "fraction-0");
  EXPECT_EQ(comps[3], "xAreafractionLo-0");
  EXPECT_EQ(comps.back(), "distance-0");

  Vector<DisjointBoxLayout> grids;
  Vector<LevelData<FArrayBox>*> read;
  Box domain;
  Vector<int> ratios;
  int levels = 0;
  ASSERT_EQ(ReadAMRHierarchyHDF5(name, grids, read, domain, ratios, levels), 0);
  ASSERT_EQ(levels, 1);
  EXPECT_EQ(domain, g.getDomain().domainBox());
  EXPECT_EQ(ratios, Vector<int>{1});
  ASSERT_TRUE(grids[0].sameBoxes(g.getDBL()));
  for (DataIterator dit = data.dataIterator(); dit.ok(); ++dit) {
    const FArrayBox& f = (*read[0])[dit()];
    const EBISBox& e = data[dit()].getEBISBox();
    for (BoxIterator bit(g.getDBL()[dit()]); bit.ok(); ++bit) {
      EXPECT_EQ(f(bit(), 0), data[dit()].getFArrayBox()(bit(), 0));
      EXPECT_EQ(f(bit(), 1), data[dit()].getFArrayBox()(bit(), 1));
      // Component 2 is the first appended geometry component and must equal the volume fraction of
      // the cell's first VoF.
      EXPECT_EQ(f(bit(), 2), e.volFrac(VolIndex(bit(), 0)));
    }
  }
  // The reader allocates one LevelData per level; the caller owns and frees them.
  for (auto* ld : read) {
    delete ld;
  }

  hid_t file = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  hid_t global = H5Gopen2(file, "Chombo_global", H5P_DEFAULT);
  EXPECT_EQ(readIntAttribute(global, "SpaceDim"), SpaceDim);
  H5Gclose(global);
  hid_t level = H5Gopen2(file, "level_0", H5P_DEFAULT);
  EXPECT_DOUBLE_EQ(readRealAttribute(level, "dx"), 1.0 / 16);
  EXPECT_DOUBLE_EQ(readRealAttribute(level, "dt"), 0.01);
  EXPECT_DOUBLE_EQ(readRealAttribute(level, "time"), 2.5);
  EXPECT_EQ(readIntAttribute(level, "ref_ratio"), 1);
  H5Gclose(level);
  H5Fclose(file);
  // The file is removed so repeated runs start fresh; a failed ASSERT above returns early and
  // leaves it behind.
  std::remove(name.c_str());
}

TEST(HierarchyFile, MissingFileIsReportedNotFatal)
{
  Vector<DisjointBoxLayout> grids;
  Vector<LevelData<FArrayBox>*> read;
  Box domain;
  Vector<int> ratios;
  int levels = 0;
  EXPECT_NE(ReadAMRHierarchyHDF5("no-such-file.hdf5", grids, read, domain, ratios, levels), 0);
  // On failure nothing is allocated, so the caller has nothing to free.
  EXPECT_TRUE(read.empty());
}
