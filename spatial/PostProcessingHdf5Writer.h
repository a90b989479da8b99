#pragma once

#include <hdf5.h>

#include <string>
#include <vector>

class DataGenerator;
class PostProcessingBlock;

/**
 * Writes the post-processing file: "/PostProcessing/Times", an extendable
 * series of output times, and per output one dataset of values per data
 * generator. The file is created, replacing an older one, at the first output
 * and closed by the destructor.
 */
class PostProcessingHdf5Writer {
public:
    /// The block is not owned; nothing is created yet.
    PostProcessingHdf5Writer(const std::string& fileName, PostProcessingBlock* block);
    virtual ~PostProcessingHdf5Writer();
    PostProcessingHdf5Writer(const PostProcessingHdf5Writer&) = delete;
    PostProcessingHdf5Writer& operator=(const PostProcessingHdf5Writer&) = delete;

    /// Appends the current output: its time and every generator's values.
    void writeOutput();

    static const char* const PPGroupName;
    static const char* const TimesDataSetName;

private:
    /// Creates the file, its groups, the time series and the component attributes, once.
    void createGroups();
    void writeDataGenerator(DataGenerator* generator, int index);

    std::string fileName;
    PostProcessingBlock* block; ///< not owned
    std::vector<double> timeList;
    hid_t h5PPFile = -1;
    hid_t timesDataSet = -1;
};
