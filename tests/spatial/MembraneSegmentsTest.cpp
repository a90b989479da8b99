// The two-dimensional mesh file: the membrane as chains of segments with
// shared vertices and neighbours, read back through the HDF5 C API, and whole
// runs of ebsolver2d through its command line.
#include <gtest/gtest.h>

#include <hdf5.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "ResultFiles.h"
#include "SpatialTestSupport.h"

namespace {
constexpr double PI = 3.14159265358979323846;

// ---- readers (the C API with our own memory types, independent of the writer) ----

/// The number of records of a dataset, -1 when it is missing.
long long recordCount(const File& file, const std::string& name)
{
    // H5Dopen2 gives a negative id when the dataset is absent; returning -1 then lets callers tell
    // a missing dataset apart from an empty one, which counts 0.
    hid_t dataset = H5Dopen2(file.id, name.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
        return -1;
    }
    hid_t space = H5Dget_space(dataset);
    // For the one-dimensional datasets of the mesh file this point count is the number of records.
    long long n = H5Sget_simple_extent_npoints(space);
    H5Sclose(space);
    H5Dclose(dataset);
    return n;
}

/// Members of a compound dataset, each read by name as native T.
template <class T>
std::vector<std::vector<T>> readMembers(const File& file, const std::string& name,
                                        const std::vector<std::string>& members, hid_t nativeType)
{
    // One column is returned per requested member, in the order of members; when the dataset is
    // absent the result stays empty, and callers detect that by its size.
    std::vector<std::vector<T>> columns;
    hid_t dataset = H5Dopen2(file.id, name.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
        ADD_FAILURE() << "no dataset " << name;
        return columns;
    }
    hid_t space = H5Dget_space(dataset);
    std::size_t n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    for (const std::string& member : members) {
        std::vector<T> values(n);
        // A memory compound type holding only this member at offset 0: HDF5 matches compound
        // members by name, so the read pulls that one field out of each record into a packed array
        // of T, whatever the file's record layout.
        hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(T));
        H5Tinsert(type, member.c_str(), 0, nativeType);
        // An empty dataset skips the read, but its empty column is still pushed, so the number of
        // columns always equals the number of members asked for.
        if (n > 0) {
            EXPECT_GE(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0) << name << member;
        }
        H5Tclose(type);
        columns.push_back(values);
    }
    H5Sclose(space);
    H5Dclose(dataset);
    return columns;
}


/// The membrane of a mesh file: elements, vertices and segments.
struct MeshMembrane {
    // Refinement level of each membrane element, one entry per element like every other
    // per-element array here.
    std::vector<int> level;
    // Membrane point of each element; the tests check each segment vertex lies within one cell
    // width of it.
    std::vector<double> x, y;
    std::vector<double> area;
    // Vertex coordinates, indexed by vertex1 and vertex2.
    std::vector<double> vx, vy;
    // Per element: vertex1 and vertex2 index vx and vy, and neighbor1 and neighbor2 are element
    // indices, with -1 marking a wall end in open chains.
    std::vector<int> index, vertex1, vertex2, neighbor1, neighbor2;
    int size() const { return static_cast<int>(index.size()); }
    // Both vertex indices must be non-negative; callers assert this, or take it from
    // expectOneClosedChain, before summing lengths.
    double segmentLength(int g) const
    {
        return std::hypot(vx[vertex2[g]] - vx[vertex1[g]], vy[vertex2[g]] - vy[vertex1[g]]);
    }
};

// A file that cannot be opened, or any missing dataset, yields a membrane of size 0, which the
// callers' ASSERT_EQ against the solver's element count or the ASSERT_GT in expectOneClosedChain
// reports.
MeshMembrane readMembrane(const std::string& fileName)
{
    File file(fileName);
    MeshMembrane m;
    EXPECT_GE(file.id, 0) << fileName;
    if (file.id < 0) {
        return m;
    }
    // Levels are read as int and the coordinates and area fraction as double in separate passes,
    // since each readMembers call converts to a single native type.
    auto elements = readMembers<int>(file, "/mesh/membrane elements", {"level"}, H5T_NATIVE_INT);
    auto points =
        readMembers<double>(file, "/mesh/membrane elements", {"x", "y", "areaFraction"}, H5T_NATIVE_DOUBLE);
    auto vertices = readMembers<double>(file, "/mesh/vertices", {"x", "y"}, H5T_NATIVE_DOUBLE);
    auto segments = readMembers<int>(file, "/mesh/segments",
                                     {"index", "vertex_1", "vertex_2", "neighbor_1", "neighbor_2"}, H5T_NATIVE_INT);
    // A missing dataset leaves its column list empty, so any short count means the membrane is
    // returned empty instead of being partly filled.
    if (elements.size() != 1 || points.size() != 3 || vertices.size() != 2 || segments.size() != 5) {
        return m;
    }
    m.level = elements[0];
    m.x = points[0];
    m.y = points[1];
    m.area = points[2];
    m.vx = vertices[0];
    m.vy = vertices[1];
    m.index = segments[0];
    m.vertex1 = segments[1];
    m.vertex2 = segments[2];
    m.neighbor1 = segments[3];
    m.neighbor2 = segments[4];
    return m;
}

/// What a closed chain must be: every segment with two vertices and two
/// neighbours, each vertex at the end of exactly two segments, the vertex_2
/// of an element the vertex_1 of its neighbour_2, and one cycle through all.
void expectOneClosedChain(const MeshMembrane& m, const std::string& what)
{
    const int n = m.size();
    ASSERT_GT(n, 0) << what;
    // In a closed chain each vertex is shared by two segments, so vertices and segments are
    // equally many; an open chain from wall to wall has one more vertex.
    EXPECT_EQ(static_cast<int>(m.vx.size()), n) << what << ": as many vertices as elements";
    // Counts how many segment ends land on each vertex.
    std::vector<int> uses(m.vx.size(), 0);
    for (int g = 0; g < n; g++) {
        EXPECT_EQ(m.index[g], g) << what;
        // The assertions stop the check before an out-of-range vertex or neighbour index is used
        // to index uses or the next element.
        ASSERT_GE(m.vertex1[g], 0) << what << " element " << g;
        ASSERT_GE(m.vertex2[g], 0) << what << " element " << g;
        ASSERT_LT(m.vertex1[g], static_cast<int>(m.vx.size())) << what;
        ASSERT_LT(m.vertex2[g], static_cast<int>(m.vx.size())) << what;
        EXPECT_NE(m.vertex1[g], m.vertex2[g]) << what << " element " << g;
        ASSERT_GE(m.neighbor1[g], 0) << what << " element " << g;
        ASSERT_GE(m.neighbor2[g], 0) << what << " element " << g;
        ASSERT_LT(m.neighbor1[g], n) << what;
        ASSERT_LT(m.neighbor2[g], n) << what;
        uses[m.vertex1[g]]++;
        uses[m.vertex2[g]]++;
        // neighbour_2 is the successor: its vertex_1 must equal this element's vertex_2, and its
        // neighbour_1 must point back here, so the links run one way around.
        int next = m.neighbor2[g];
        EXPECT_EQ(m.vertex1[next], m.vertex2[g]) << what << " element " << g;
        EXPECT_EQ(m.neighbor1[next], g) << what << " element " << g;
    }
    for (std::size_t v = 0; v < uses.size(); v++) {
        EXPECT_EQ(uses[v], 2) << what << " vertex " << v;
    }
    // Follows neighbour_2 from element 0 until an element repeats. With n = 4 in one cycle
    // 0→a→b→c→0, the walk ends at g = 0 after 4 steps; two 2-cycles give 0→a→0 and only 2 steps; a
    // path 0→a→b→a ends at g = a.
    std::vector<bool> seen(n, false);
    int g = 0;
    int steps = 0;
    while (!seen[g] && steps <= n) {
        seen[g] = true;
        g = m.neighbor2[g];
        steps++;
    }
    EXPECT_EQ(g, 0) << what << ": the walk returns to its start";
    EXPECT_EQ(steps, n) << what << ": one cycle through every element";
}

/// A disc of radius r about (cx, cy) (phase 0, "disc") in the unit square ("ec").
std::string discInput(int cells, double cx, double cy, double r, const std::string& settings = "")
{
    std::ostringstream f;
    // Seventeen significant digits keep every digit of the centre and of r squared in the
    // expression text.
    f.precision(17);
    // The level function is negative inside the disc; the disc subdomain takes f < 0 with IF f,
    // and ec takes the rest with IF -f.
    f << "((x - " << cx << ")^2 + (y - " << cy << ")^2 - " << r * r << ")";
    std::ostringstream s;
    // BASE_FILE_NAME segments_ makes the mesh file segments_.mesh.hdf5, which the tests read and
    // TearDown removes; settings is inserted just before CHOMBO_SPEC_END so refinement lines can
    // be added.
    s << "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME segments_\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n"
         "MODEL_BEGIN\nFEATURE ec 1 flux flux flux flux flux flux\nFEATURE disc 0 flux flux flux flux flux flux\n"
         "MEMBRANE pm ec disc flux flux flux flux flux flux\nMODEL_END\n"
         "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE "
      << cells << " " << cells
      << "\nDOMAIN_SIZE 1 1\nDOMAIN_ORIGIN 0 0\nSUBDOMAINS 2\ndisc 0\nIF " << f.str() << ";\nIN (" << f.str()
      << " < 0);\nec 1\nIF (-" << f.str() << ");\nIN (" << f.str() << " >= 0);\nMAX_BOX_SIZE 32\n"
      << settings << "CHOMBO_SPEC_END\nVARIABLE_BEGIN\nVOLUME_ODE D disc\nMEMBRANE_ODE M pm\nVARIABLE_END\n"
      << "COMPARTMENT_BEGIN disc\nEQUATION_BEGIN D\nINITIAL 0;\nRATE 0;\nEQUATION_END\nCOMPARTMENT_END\n"
         "MEMBRANE_BEGIN pm ec disc\nEQUATION_BEGIN M\nINITIAL 0;\nRATE 0;\nEQUATION_END\nMEMBRANE_END\n";
    return s.str();
}

/// Reads the input, runs the grid set-up and writes the mesh file; the trace.
class Segments : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        // The grid set-up is installed for every test after the base set-up, so restart installs
        // it again.
        FVSolver::setGridSetUp(filledGridSetUp);
    }
    void TearDown() override
    {
        SpatialTest::TearDown();
        // Removing the mesh file keeps a later test or loop pass from reading a file left behind.
        std::remove("segments_.mesh.hdf5");
    }
    std::string writeMesh(const std::string& input)
    {
        // readInput must return no error text before the simulation singleton is used.
        EXPECT_EQ(readInput(input), "");
        SimulationExpression* simulation = SimTool::getInstance()->getSimulation();
        testing::internal::CaptureStdout();
        // Initialisation and writing the membrane files run inside failureText, and stdout is
        // captured so tests can search the writer's messages.
        std::string failure = failureText([&] {
            simulation->initSimulation();
            simulation->getScheduler()->writeMembraneFiles();
        });
        std::string out = testing::internal::GetCapturedStdout();
        // On failure only the tail is shown: output of 5000 characters is printed from position
        // 2000, its last 3000.
        EXPECT_EQ(failure, "") << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        // The solver's own membrane point count, or -1 without a scheduler, is what the tests
        // compare to the record count in the file.
        elements = simulation->getScheduler() != nullptr ? simulation->getScheduler()->getNumMembranePoints() : -1;
        return out;
    }
    /// Ends the run's singletons so that another input can be read.
    void restart()
    {
        // TearDown also removes the mesh file, so each input in a loop writes and reads a fresh
        // one.
        TearDown();
        SetUp();
    }
    int elements = 0;
};

TEST_F(Segments, CircleIsOneClosedChainWhoseLengthConvergesToTheCircumference)
{
    const double r = 0.3;
    // The centre is off the grid's symmetry lines, so that the circle meets no cell corner.
    std::vector<double> errors;
    // Each mesh halves the cell width h, which the convergence check below relies on.
    const std::vector<int> meshes = {32, 64, 128, 256};
    for (int cells : meshes) {
        std::string out = writeMesh(discInput(cells, 0.5013, 0.4987, r));
        MeshMembrane m = readMembrane("segments_.mesh.hdf5");
        ASSERT_EQ(m.size(), elements);
        expectOneClosedChain(m, std::to_string(cells) + " cells");
        double length = 0;
        for (int g = 0; g < m.size(); g++) {
            length += m.segmentLength(g);
            // The segment joins two points of the cell's boundary around its membrane point.
            double h = 1.0 / cells;
            for (int v : {m.vertex1[g], m.vertex2[g]}) {
                EXPECT_LE(std::fabs(m.vx[v] - m.x[g]), h * (1 + 1e-9));
                EXPECT_LE(std::fabs(m.vy[v] - m.y[g]), h * (1 + 1e-9));
                // The vertices lie on the circle: they are the function's roots on the cell edges.
                EXPECT_NEAR(std::hypot(m.vx[v] - 0.5013, m.vy[v] - 0.4987), r, 1e-9);
            }
        }
        // The chain is a polygon whose corners lie on the circle, so its length falls short of 2πr
        // by this error.
        errors.push_back(std::fabs(length - 2 * PI * r));
        // The writer prints this text when it cannot link an element to a neighbour, so it must be
        // absent.
        EXPECT_EQ(out.find("did not find neighbor"), std::string::npos) << cells;
        // The writer logs one segment record per membrane point.
        EXPECT_NE(out.find("writing dataset /mesh/segments, count=" + std::to_string(elements) + "\n"),
                  std::string::npos);
        restart();
    }
    // An inscribed polygon: second order in the cell size.
    for (std::size_t i = 1; i < errors.size(); i++) {
        // Second order would cut the error by 4 per halving of h; the test demands more than 3, so
        // an error of 1e-3 at 32 cells must fall below about 3.3e-4 at 64.
        EXPECT_LT(errors[i], errors[i - 1] / 3) << "errors at " << meshes[i];
    }
    // With r = 0.3 the circumference is about 1.885, so the error at 256 cells must stay below
    // about 1.9e-4.
    EXPECT_LT(errors.back(), 1e-4 * 2 * PI * r);
    std::cout << "circumference errors at 32, 64, 128, 256 cells:";
    for (double e : errors) {
        std::cout << " " << e;
    }
    std::cout << std::endl;
}

TEST_F(Segments, ChainStaysClosedAcrossARefinementLevelChange)
{
    // Only the left half of the membrane is refined: the chain passes from
    // level 0 to level 1 and back, once near the top and once near the bottom.
    for (int ratio : {2, 4}) {
        // Only the refinement ratio varies between the passes; the region of interest x < 0.45
        // selects the membrane on the left.
        std::string settings = "REFINEMENTS 2 " + std::to_string(ratio) + " 0\nREFINEMENT_ROIS Membrane 1\n1 0 (x < 0.45);\n";
        std::string out = writeMesh(discInput(32, 0.5013, 0.4987, 0.3, settings));
        MeshMembrane m = readMembrane("segments_.mesh.hdf5");
        ASSERT_EQ(m.size(), elements);
        std::string what = "ratio " + std::to_string(ratio);
        expectOneClosedChain(m, what);
        // Both level 0 and finer elements must exist, or no level change would be tested.
        int coarse = static_cast<int>(std::count(m.level.begin(), m.level.end(), 0));
        EXPECT_GT(coarse, 0) << what;
        EXPECT_GT(m.size() - coarse, 0) << what;
        int changes = 0;
        double length = 0;
        for (int g = 0; g < m.size(); g++) {
            // A change is counted where an element and its successor differ in level; a chain
            // entering the refined part once and leaving once gives 2.
            changes += m.level[g] != m.level[m.neighbor2[g]];
            length += m.segmentLength(g);
        }
        EXPECT_EQ(changes, 2) << what;
        // The absolute tolerance 2e-3 is about 0.1 % of the circumference of 1.885.
        EXPECT_NEAR(length, 2 * PI * 0.3, 2e-3) << what;
        EXPECT_EQ(out.find("did not find neighbor"), std::string::npos) << what;
        restart();
    }
}

TEST_F(Segments, MembraneEndingOnTheWallHasWallNeighboursAtItsEnds)
{
    // A disc about (0, 0.5): its membrane is a half circle from wall to wall.
    writeMesh(discInput(32, 0.0, 0.5013, 0.3));
    MeshMembrane m = readMembrane("segments_.mesh.hdf5");
    ASSERT_EQ(m.size(), elements);
    ASSERT_GT(m.size(), 0);
    // An open chain of n segments has n + 1 vertices, its two ends not being shared.
    EXPECT_EQ(static_cast<int>(m.vx.size()), m.size() + 1);
    int wallEnds = 0;
    for (int g = 0; g < m.size(); g++) {
        ASSERT_GE(m.vertex1[g], 0);
        ASSERT_GE(m.vertex2[g], 0);
        // -1 is the only negative value allowed, and it marks a neighbour beyond the wall.
        for (int neighbor : {m.neighbor1[g], m.neighbor2[g]}) {
            EXPECT_GE(neighbor, -1) << g;
            wallEnds += neighbor == -1;
        }
        if (m.neighbor1[g] == -1 || m.neighbor2[g] == -1) {
            // The wall end's vertex lies on the wall x = 0.
            int v = m.neighbor1[g] == -1 ? m.vertex1[g] : m.vertex2[g];
            EXPECT_NEAR(m.vx[v], 0.0, 1e-12);
        }
    }
    // A half circle from wall to wall has exactly two such ends.
    EXPECT_EQ(wallEnds, 2);
}

/// The unit square split by a line: phase 0 ("low") where f < 0.
std::string splitInput(int cells, const std::string& f)
{
    // Like discInput but without MAX_BOX_SIZE, settings or a volume variable; f is passed as text
    // and must be parenthesised, since it is negated as -f.
    std::ostringstream s;
    s << "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME segments_\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n"
         "MODEL_BEGIN\nFEATURE low 0 flux flux flux flux flux flux\nFEATURE high 1 flux flux flux flux flux flux\n"
         "MEMBRANE pm low high flux flux flux flux flux flux\nMODEL_END\n"
         "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE "
      << cells << " " << cells << "\nDOMAIN_SIZE 1 1\nDOMAIN_ORIGIN 0 0\nSUBDOMAINS 2\nlow 0\nIF " << f << ";\nIN ("
      << f << " < 0);\nhigh 1\nIF (-" << f << ");\nIN (" << f << " >= 0);\n"
      << "CHOMBO_SPEC_END\nVARIABLE_BEGIN\nMEMBRANE_ODE M pm\nVARIABLE_END\n"
         "MEMBRANE_BEGIN pm low high\nEQUATION_BEGIN M\nINITIAL 0;\nRATE 0;\nEQUATION_END\nMEMBRANE_END\n";
    return s.str();
}

TEST_F(Segments, MembraneThroughCellCornersIsOneOpenChainFromWallToWall)
{
    // Lines through cell corners only (the diagonals, continued across each
    // corner), through corners and edges, and through edges only: each is one
    // open chain whose two ends lie on the wall and whose length is the
    // line's. A line through a corner also touches the cell beside the corner
    // in a single point; the mesh kit keeps such a cell as an element of zero
    // length, which is not part of the chain.
    struct Case {
        const char* f;
        double length;
    };
    // Each length is the line's span across the unit square: y = x runs corner to corner, √2; y =
    // 0.5x + 0.25 runs from (0, 0.25) to (1, 0.75), √(1 + 0.25); y = 0.3x + 0.2013 rises 0.3, √(1
    // + 0.09).
    const Case cases[] = {
        {"(y - x)", std::sqrt(2.0)},
        {"(x + y - 1)", std::sqrt(2.0)},
        {"(y - 0.5 * x - 0.25)", std::sqrt(1.25)},
        {"(y - 0.3 * x - 0.2013)", std::sqrt(1.09)},
    };
    for (const Case& c : cases) {
        std::string out = writeMesh(splitInput(16, c.f));
        MeshMembrane m = readMembrane("segments_.mesh.hdf5");
        ASSERT_EQ(m.size(), elements) << c.f;
        ASSERT_GT(m.size(), 0) << c.f;
        int wallEnds = 0;
        int start = -1;
        int real = 0;
        double length = 0;
        std::set<int> chainVertices;
        for (int g = 0; g < m.size(); g++) {
            // Elements with an area fraction below 1e-6 are the zero-length touches described
            // above and are left out of every count.
            if (m.area[g] < 1e-6) {
                continue;
            }
            real++;
            ASSERT_GE(m.vertex1[g], 0) << c.f << " element " << g;
            ASSERT_GE(m.vertex2[g], 0) << c.f << " element " << g;
            ASSERT_GE(m.neighbor1[g], -1) << c.f << " element " << g;
            ASSERT_GE(m.neighbor2[g], -1) << c.f << " element " << g;
            // Each comparison adds 1 when true, so an element lying alone between both walls would
            // add 2.
            wallEnds += (m.neighbor1[g] == -1) + (m.neighbor2[g] == -1);
            // start ends as the last element whose neighbour_1 is the wall, the end the walk below
            // begins from.
            if (m.neighbor1[g] == -1) {
                start = g;
            }
            length += m.segmentLength(g);
            chainVertices.insert(m.vertex1[g]);
            chainVertices.insert(m.vertex2[g]);
        }
        EXPECT_EQ(wallEnds, 2) << c.f;
        // An open chain of real segments has one vertex more than segments, for example 16
        // segments and 17 vertices, so shared ends are counted once.
        EXPECT_EQ(static_cast<int>(chainVertices.size()), real + 1) << c.f;
        // The tolerance 1e-9 demands exact roots on cell edges and corners, not an approximation.
        EXPECT_NEAR(length, c.length, 1e-9) << c.f;
        // Walking along neighbour_2 from the first wall end visits every element with a segment once.
        ASSERT_GE(start, 0) << c.f;
        // steps counts the start element; the bound m.size() ends the walk should the links form a
        // cycle.
        int steps = 1;
        for (int g = start; m.neighbor2[g] != -1 && steps <= m.size(); g = m.neighbor2[g]) {
            EXPECT_EQ(m.vertex1[m.neighbor2[g]], m.vertex2[g]) << c.f;
            steps++;
        }
        // Reaching the other wall end after visiting each real element once gives exactly real
        // steps.
        EXPECT_EQ(steps, real) << c.f;
        restart();
    }
}

TEST_F(Segments, PhaseZeroFillingTheDomainGivesEmptyMembraneDatasets)
{
    // IF -1 makes the phase 0 function negative everywhere, so one compartment fills the domain
    // and there is no membrane.
    std::string input =
        "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME segments_\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n"
        "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux\nMODEL_END\n"
        "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE 16 16\nDOMAIN_SIZE 1 1\nDOMAIN_ORIGIN 0 0\nSUBDOMAINS 1\ncyt 0\n"
        "IF -1;\nIN 1;\nCHOMBO_SPEC_END\nVARIABLE_BEGIN\nVOLUME_ODE D cyt\nVARIABLE_END\n"
        "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN D\nINITIAL 0;\nRATE 0;\nEQUATION_END\nCOMPARTMENT_END\n";
    std::string out = writeMesh(input);
    File file("segments_.mesh.hdf5");
    ASSERT_GE(file.id, 0);
    for (const char* name : {"/mesh/membraneids", "/mesh/membrane elements", "/mesh/vertices", "/mesh/segments"}) {
        // recordCount gives -1 for an absent dataset, so 0 proves each membrane dataset is written
        // but empty.
        EXPECT_EQ(recordCount(file, name), 0) << name;
    }
    // The single box record shows the volume mesh is still written.
    EXPECT_EQ(recordCount(file, "/mesh/boxes/level_0"), 1);
    EXPECT_NE(out.find("writing dataset /mesh/segments, count=0\n"), std::string::npos);
}

TEST_F(Segments, MeshFileRecordsHaveTheirTwoDimensionalLayouts)
{
    writeMesh(discInput(16, 0.5013, 0.4987, 0.3));
    File file("segments_.mesh.hdf5");
    ASSERT_GE(file.id, 0);
    struct Layout {
        const char* dataset;
        std::size_t size;
        std::vector<std::pair<std::string, std::size_t>> members;
    };
    // Segments hold five 4-byte ints, 20 bytes; vertices hold two doubles, 16 bytes; boxes hold
    // four ints; of the 72-byte element record only some member offsets are checked.
    const Layout layouts[] = {
        {"/mesh/segments", 20, {{"index", 0}, {"vertex_1", 4}, {"vertex_2", 8}, {"neighbor_1", 12}, {"neighbor_2", 16}}},
        {"/mesh/vertices", 16, {{"x", 0}, {"y", 8}}},
        {"/mesh/boxes/level_0", 16, {{"lo_i", 0}, {"lo_j", 4}, {"hi_i", 8}, {"hi_j", 12}}},
        {"/mesh/membrane elements", 72, {{"x", 16}, {"normalY", 40}, {"membraneId", 64}, {"cornerPhaseMask", 68}}},
    };
    for (const Layout& layout : layouts) {
        hid_t dataset = H5Dopen2(file.id, layout.dataset, H5P_DEFAULT);
        ASSERT_GE(dataset, 0) << layout.dataset;
        hid_t type = H5Dget_type(dataset);
        EXPECT_EQ(H5Tget_size(type), layout.size) << layout.dataset;
        for (const auto& member : layout.members) {
            // A negative member index means the name is absent, and the offset query would then be
            // meaningless.
            int k = H5Tget_member_index(type, member.first.c_str());
            ASSERT_GE(k, 0) << layout.dataset << " " << member.first;
            EXPECT_EQ(H5Tget_member_offset(type, static_cast<unsigned>(k)), member.second)
                << layout.dataset << " " << member.first;
        }
        H5Tclose(type);
        H5Dclose(dataset);
    }
    // The attributes of a plane mesh: two components each.
    hid_t group = H5Gopen2(file.id, "/mesh", H5P_DEFAULT);
    for (const char* name : {"origin", "extent", "Dx", "Nx"}) {
        hid_t attribute = H5Aopen(group, name, H5P_DEFAULT);
        hid_t type = H5Aget_type(attribute);
        EXPECT_EQ(H5Tget_nmembers(type), 2) << name;
        H5Tclose(type);
        H5Aclose(attribute);
    }
    int dimension = 0;
    hid_t attribute = H5Aopen(group, "dimension", H5P_DEFAULT);
    // The dimension attribute is read converted to native int.
    H5Aread(attribute, H5T_NATIVE_INT, &dimension);
    H5Aclose(attribute);
    H5Gclose(group);
    EXPECT_EQ(dimension, 2);
}
} // namespace

namespace {
// ---- whole runs of ebsolver2d ----

struct SolverRun {
    // Exit code of the solver, or -1 when it did not exit normally.
    int status;
    std::string out;
    std::string err;
};

/// Runs ebsolver2d in a fresh folder with an "output" subfolder.
SolverRun runIn(const std::string& folder, const std::string& input)
{
    // Deleting the folder first keeps results of an earlier run from being read.
    std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/output").c_str());
    // The solver runs inside the folder, so relative output paths in the input land there; the
    // input path is single-quoted for the shell and both streams go to files.
    std::string command = "cd " + folder + " && " + EBSOLVER2D_PATH + " '" + input + "' >run.out 2>run.err";
    int raw = std::system(command.c_str());
    SolverRun run;
    // WIFEXITED and WEXITSTATUS decode the wait status that std::system returns.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileText(folder + "/run.out");
    run.err = fileText(folder + "/run.err");
    return run;
}

TEST(PlaneRun, EveryExpressionOfAWholeRunSeesZAtOneHalf)
{
    // u: initial value and exact solution z, no flux anywhere; w: rate z;
    // e: steady, Dirichlet values z on the walls; M: initial z and rate z on
    // the membrane, exact solution z + z t.
    const std::string disc = "((x - 0.5013)^2 + (y - 0.4987)^2 - 0.09)";
    {
        std::ofstream input("plane_z.fvinput");
        // BASE_FILE_NAME output/z_ writes into the output subfolder that runIn creates.
        input << "SIMULATION_PARAM_BEGIN\nSOLVER CHOMBO_SEMIIMPLICIT_SOLVER\nBASE_FILE_NAME output/z_\n"
                 "TIME_INTERVALS 1\n1.0 0.25 4\nSIMULATION_PARAM_END\n"
                 "MODEL_BEGIN\nFEATURE in 0 flux flux flux flux flux flux\n"
                 "FEATURE out 1 value value value value value value\n"
                 "MEMBRANE pm in out flux flux flux flux flux flux\nMODEL_END\n"
                 "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE 32 32\nDOMAIN_SIZE 1 1\nDOMAIN_ORIGIN 0 0\n"
                 "SUBDOMAINS 2\nin 0\nIF "
              << disc << ";\nIN (" << disc << " < 0);\nout 1\nIF (-" << disc << ");\nIN (" << disc
              << " >= 0);\nRELATIVE_TOLERANCE 1e-12\nCHOMBO_SPEC_END\n"
                 "VARIABLE_BEGIN\nVOLUME_PDE u in false false false\nVOLUME_ODE w out\n"
                 "VOLUME_PDE_STEADY e out false false false\nMEMBRANE_ODE M pm\nVARIABLE_END\n"
                 "COMPARTMENT_BEGIN in\nEQUATION_BEGIN u\nINITIAL z;\nEXACT z;\nRATE 0.0;\nDIFFUSION 1.0;\n"
                 "BOUNDARY_XM 0.0;\nBOUNDARY_XP 0.0;\nBOUNDARY_YM 0.0;\nBOUNDARY_YP 0.0;\n"
                 "VELOCITY_X 0.0;\nVELOCITY_Y 0.0;\nEQUATION_END\nCOMPARTMENT_END\n"
                 "COMPARTMENT_BEGIN out\nEQUATION_BEGIN w\nINITIAL 0.0;\nRATE z;\nEQUATION_END\n"
                 "EQUATION_BEGIN e\nINITIAL 0.0;\nRATE 0.0;\nDIFFUSION 2.0;\nBOUNDARY_XM z;\nBOUNDARY_XP z;\n"
                 "BOUNDARY_YM z;\nBOUNDARY_YP z;\nVELOCITY_X 0.0;\nVELOCITY_Y 0.0;\nEQUATION_END\nCOMPARTMENT_END\n"
                 "MEMBRANE_BEGIN pm in out\nEQUATION_BEGIN M\nINITIAL z;\nRATE z;\nEXACT (z + z * t);\nEQUATION_END\n"
                 "JUMP_CONDITION_BEGIN u\nFLUX in 0.0;\nJUMP_CONDITION_END\n"
                 "JUMP_CONDITION_BEGIN e\nFLUX out 0.0;\nJUMP_CONDITION_END\nMEMBRANE_END\n";
    }
    char cwd[4096];
    // The solver runs from inside plane_z, so the input is passed as an absolute path.
    std::string here = getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) : std::string(".");
    SolverRun run = runIn("plane_z", here + "/plane_z.fvinput");
    ASSERT_EQ(run.status, 0) << run.err;
    ::run(std::string(UNZIP_PATH) + " -o -q plane_z/output/z_00.hdf5.zip -d plane_z/results");
    File result("plane_z/results/z_0001.sim.hdf5");
    ASSERT_GE(result.id, 0);
    std::vector<double> u = readDataset(result, "/solution/u");
    std::vector<double> w = readDataset(result, "/solution/w");
    std::vector<double> e = readDataset(result, "/solution/e");
    std::vector<double> membrane = readDataset(result, "/solution/M");
    std::vector<double> uError = readDataset(result, "/solution/u__error");
    std::vector<double> membraneError = readDataset(result, "/solution/M__error");
    ASSERT_EQ(uError.size(), u.size());
    ASSERT_EQ(membraneError.size(), membrane.size());
    ASSERT_EQ(u.size(), 32u * 32u);
    ASSERT_EQ(w.size(), u.size());
    ASSERT_EQ(e.size(), u.size());
    int inside = 0;
    int outside = 0;
    // k = i + 32 j: i runs fastest along x, rows follow in y.
    for (int j = 0; j < 32; j++) {
        for (int i = 0; i < 32; i++) {
            // Distance of the cell centre from the disc's centre.
            double r = std::hypot((i + 0.5) / 32 - 0.5013, (j + 0.5) / 32 - 0.4987);
            int k = i + 32 * j;
            // Cells within one cell width (1/32 = 0.03125) of the circle are skipped, since they
            // may be cut by it: inside means r < 0.26875, outside r > 0.33125.
            if (r < 0.3 - 1.0 / 32) {
                EXPECT_NEAR(u[k], 0.5, 1e-9) << i << "," << j;
                EXPECT_NEAR(uError[k], 0.0, 1e-9) << i << "," << j;
                inside++;
            } else if (r > 0.3 + 1.0 / 32) {
                // w has rate z = 0.5, so at t = 1 it holds 0.5.
                EXPECT_NEAR(w[k], 0.5 * 1.0, 1e-12) << i << "," << j;
                // e is steady with the value z = 0.5 on every wall and zero flux at the membrane,
                // so it is 0.5 throughout; its tolerance is looser than that of the ODE values.
                EXPECT_NEAR(e[k], 0.5, 1e-8) << i << "," << j;
                outside++;
            }
        }
    }
    // The lower bounds make sure the checks above ran on many cells in both regions.
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 400);
    ASSERT_FALSE(membrane.empty());
    for (std::size_t g = 0; g < membrane.size(); g++) {
        // M starts at z = 0.5 and grows at rate z, so at t = 1 it is 0.5 + 0.5 × 1 = 1.
        EXPECT_NEAR(membrane[g], 0.5 + 0.5 * 1.0, 1e-12);
        EXPECT_NEAR(membraneError[g], 0.0, 1e-12);
    }
}

TEST(PlaneRun, ExampleWritesMeshResultsArchiveLogAndPostProcessingFile)
{
    SolverRun run = runIn("plane_example", examplePath("cell_disc/cell_disc.fvinput"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The run's stderr must end with the completion message.
    const std::string complete = "Simulation Complete in Main() ... \n";
    ASSERT_GE(run.err.size(), complete.size());
    EXPECT_EQ(run.err.substr(run.err.size() - complete.size()), complete);
    EXPECT_NE(run.out.find("[[[progress:100%]]]"), std::string::npos);
    const std::string stem = "plane_example/output/SimID_2718_0_";

    // Mesh file: the cell's membrane is one closed chain across both levels.
    MeshMembrane m = readMembrane(stem + ".mesh.hdf5");
    expectOneClosedChain(m, "example");
    double length = 0;
    for (int g = 0; g < m.size(); g++) {
        length += m.segmentLength(g);
    }
    // The example's membrane has radius 4: a circumference of about 25.13, with a tolerance of 1
    // %, about 0.25.
    EXPECT_NEAR(length, 2 * PI * 4.0, 0.01 * 2 * PI * 4.0);
    // At least one element on level 1 shows the chain spans both levels.
    EXPECT_GT(std::count(m.level.begin(), m.level.end(), 1), 0);

    // Log and archive: one line and one result file per output.
    std::vector<std::string> log = lines(fileText(stem + ".log"));
    // unzip -Z1 lists only the entry names, one per line, in archive order.
    std::vector<std::string> entries = lines(::run(std::string(UNZIP_PATH) + " -Z1 " + stem + "00.hdf5.zip"));
    const double times[] = {0, 0.5, 1.0, 1.5, 2.0};
    const int iterations[] = {0, 10, 20, 30, 40};
    ASSERT_EQ(log.size(), 5u);
    ASSERT_EQ(entries.size(), 5u);
    for (int i = 0; i < 5; i++) {
        char expected[256];
        // For output 1 the line is "  10 " followed by the name ending _0001.sim.hdf5, the archive
        // name and 0.5, the time printed with %.15g.
        std::snprintf(expected, sizeof(expected), "%4d SimID_2718_0_%04d.sim.hdf5 SimID_2718_0_00.hdf5.zip %.15g",
                      iterations[i], i, times[i]);
        EXPECT_EQ(log[i], expected);
        // Skipping the four-digit iteration and its space, the 26 characters after it are the
        // result file's name, which must equal the archive entry.
        EXPECT_EQ(entries[i], std::string(expected).substr(5, 26));
    }

    // The last result file: every variable on the 40 x 40 view mesh, finite.
    ::run(std::string(UNZIP_PATH) + " -o -q " + stem + "00.hdf5.zip -d plane_example/results");
    File result("plane_example/results/SimID_2718_0_0004.sim.hdf5");
    ASSERT_GE(result.id, 0);
    // Volume variables have one value per cell of the 40 × 40 view mesh, 1600; the membrane
    // variable has one per membrane element.
    for (const char* name : {"/solution/Ca_cyt", "/solution/Ca_ec", "/solution/R_pm"}) {
        std::vector<double> values = readDataset(result, name);
        EXPECT_EQ(values.size(), std::string(name) == "/solution/R_pm" ? static_cast<std::size_t>(m.size()) : 1600u)
            << name;
        for (double v : values) {
            ASSERT_TRUE(std::isfinite(v)) << name;
        }
    }

    // Post-processing file: the output times.
    File pp(stem + ".hdf5");
    ASSERT_GE(pp.id, 0);
    // The post-processing file lists the same five output times as the log.
    EXPECT_EQ(readDataset(pp, "/PostProcessing/Times"), std::vector<double>(std::begin(times), std::end(times)));
}
} // namespace
