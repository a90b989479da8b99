/*
 * Writes one HDF5 file of post-processing results for a PostProcessingBlock. The first writeOutput
 * creates the file through createGroups, which returns early once the file handle is open. Every
 * call then appends the current time to the extendable Times dataset, and for each generator in
 * block order computes its values and writes them as a new dataset in that generator's group. Both
 * handles stay open between outputs until the destructor, and timeList's length gives the next
 * output index.
 */
#include "PostProcessingHdf5Writer.h"

#include <cstdio>

#include "DataGenerator.h"
#include "EbKitImpl.h"
#include "Hdf5Impl.h"
#include "PostProcessingBlock.h"
#include "SimulationExpression.h"
#include "VariableStatisticsDataGenerator.h"

const char* const PostProcessingHdf5Writer::PPGroupName = "/PostProcessing";
const char* const PostProcessingHdf5Writer::TimesDataSetName = "/PostProcessing/Times";

namespace {
/// Initial length and chunk length of the time series.
constexpr hsize_t TIMES_INITIAL_SIZE = 10;
// HDF5 can only extend a dataset whose maximum is unlimited if it is stored in chunks, so Times
// needs a chunk length.
constexpr hsize_t TIMES_CHUNK_SIZE = 500;
} // namespace

PostProcessingHdf5Writer::PostProcessingHdf5Writer(const std::string& fileName, PostProcessingBlock* block)
    : fileName(fileName), block(block)
{
}

PostProcessingHdf5Writer::~PostProcessingHdf5Writer()
{
    if (timesDataSet >= 0) {
        H5Dclose(timesDataSet);
    }
    if (h5PPFile >= 0) {
        H5Fclose(h5PPFile);
    }
}

void PostProcessingHdf5Writer::createGroups()
{
    pout() << "Entry " << "(PostProcessingHdf5Writer:createGroups)" << std::endl;
    // Only the first call creates anything; H5F_ACC_TRUNC replaces any file of the same name.
    if (h5PPFile >= 0) {
        return;
    }
    h5PPFile = H5Fcreate(fileName.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    {
        Hid group(H5Gcreate2(h5PPFile, PPGroupName, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    }
    // The ten initial entries are cut to the real count by the first H5Dset_extent in writeOutput.
    hsize_t size = TIMES_INITIAL_SIZE;
    hsize_t maxSize = H5S_UNLIMITED;
    Hid space(H5Screate_simple(1, &size, &maxSize), H5Sclose);
    Hid properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    hsize_t chunk = TIMES_CHUNK_SIZE;
    H5Pset_chunk(properties, 1, &chunk);
    timesDataSet =
        H5Dcreate2(h5PPFile, TimesDataSetName, H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, properties, H5P_DEFAULT);

    for (int i = 0; i < block->getNumDataGenerators(); i++) {
        DataGenerator* generator = block->getDataGenerator(i);
        // Each generator gets the group "/PostProcessing/<qualified name>"; a second group of the
        // same name would fail to create, which addDataGenerator's name check rules out.
        std::string name = std::string(PPGroupName) + "/" + generator->getQualifiedName();
        Hid group(H5Gcreate2(h5PPFile, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        auto* statistics = dynamic_cast<VariableStatisticsDataGenerator*>(generator);
        if (statistics != nullptr) {
            statistics->detailGroup(h5PPFile, group, block->getSimulation());
        }
    }
    pout() << "Exit " << "(PostProcessingHdf5Writer:createGroups)" << std::endl;
}

void PostProcessingHdf5Writer::writeOutput()
{
    pout() << "Entry " << "(PostProcessingHdf5Writer::writeOutput:writeOutput)" << std::endl;
    createGroups();
    SimulationExpression* simulation = block->getSimulation();
    double time = simulation->getTime_sec();
    // timeList grows by one per output, so n is the new length and n - 1 this output's index; the
    // third output sets the extent to 3 and writes its time at index 2.
    timeList.push_back(time);
    hsize_t n = timeList.size();
    H5Dset_extent(timesDataSet, &n);
    {
        Hid fileSpace(H5Dget_space(timesDataSet), H5Sclose);
        hsize_t start = n - 1;
        hsize_t count = 1;
        H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
        Hid memorySpace(H5Screate_simple(1, &count, nullptr), H5Sclose);
        H5Dwrite(timesDataSet, H5T_NATIVE_DOUBLE, memorySpace, fileSpace, H5P_DEFAULT, &time);
    }
    for (int i = 0; i < block->getNumDataGenerators(); i++) {
        DataGenerator* generator = block->getDataGenerator(i);
        generator->computePPData(simulation);
        writeDataGenerator(generator, static_cast<int>(n - 1));
    }
    H5Fflush(h5PPFile, H5F_SCOPE_GLOBAL);
    pout() << "Exit " << "(PostProcessingHdf5Writer::writeOutput:writeOutput)" << std::endl;
}

void PostProcessingHdf5Writer::writeDataGenerator(DataGenerator* generator, int index)
{
    char name[64];
    // Index 2 gives "/time000002", so dataset names sort by output number up to 999999.
    std::snprintf(name, sizeof(name), "/time%06d", index);
    std::string path = std::string(PPGroupName) + "/" + generator->getQualifiedName() + name;
    const std::vector<unsigned long long>& dims = generator->getDims();
    std::vector<hsize_t> shape(dims.begin(), dims.end());
    Hid space(H5Screate_simple(generator->getRank(), shape.data(), nullptr), H5Sclose);
    Hid dataset(H5Dcreate2(h5PPFile, path.c_str(), H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                H5Dclose);
    // The dataset is created with the generator's shape even when it has no components, but values
    // are written only when it has some.
    if (generator->getNumComponents() > 0) {
        H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, generator->getData());
    }
}
