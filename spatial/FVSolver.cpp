#include "FVSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <type_traits>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboRefinementRoi.h"
#include "ChomboScheduler.h"
#include "ChomboSemiImplicitScheduler.h"
#include "ChomboSpec.h"
#include "EbKitImpl.h"
#include "ExpressionImpl.h"
#include "FastSystemExpression.h"
#include "Feature.h"
#include "JumpCondition.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "MembraneVarContextExpression.h"
#include "MembraneVariable.h"
#include "PostProcessingBlock.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "VarContext.h"
#include "VariableStatisticsDataGenerator.h"
#include "VolumeVarContextExpression.h"
#include "VolumeVariable.h"

// The scheduler is attached to the simulation before its grid set-up runs,
// so that the simulation owns it also when the set-up fails.
ChomboScheduler* FVSolver::semiImplicitGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    ChomboScheduler* scheduler = new ChomboSemiImplicitScheduler(simulation, settings);
    simulation->setScheduler(scheduler);
    scheduler->initializeGrids();
    return scheduler;
}

namespace {
FVSolver::GridSetUp gridSetUpHook = FVSolver::semiImplicitGridSetUp;

/// Boundary words of a structure line: Xm, Xp, Ym, Yp, Zm, Zp.
constexpr int NUM_DOMAIN_FACES = 6;
/// Defaults of settings whose line carries no number.
constexpr int DEFAULT_MAX_BOX_SIZE = 64;
constexpr double DEFAULT_FILL_RATIO = 0.9;
constexpr double DEFAULT_SMALL_VOLFRAC_THRESHOLD = 0;

/// What a number of the given type must look like, for the refusal text.
template <typename T>
const char* numberKind()
{
    return std::is_integral<T>::value ? "a whole number" : "a finite number";
}

/// Parses the whole word as one number of the type by the stream's extraction.
template <typename T>
bool extractWholeWord(const std::string& word, T& value)
{
    std::istringstream number(word);
    number >> value;
    return !number.fail() && number.eof();
}

/**
 * Parses one word as a number of the given type: the whole word must be the
 * number, within the type's range and finite ("1..2", "1e309" or "nan" are
 * no numbers). A whole number may also be written as a real whose value is
 * whole ("10.0", "1e1"): its value is exact. A fraction ("10.5") or a real
 * beyond the type's range ("1e99") is no whole number.
 */
template <typename T>
bool parseNumber(const std::string& word, T& value)
{
    if (extractWholeWord(word, value)) {
        return std::isfinite(static_cast<double>(value));
    }
    if constexpr (std::is_integral<T>::value) {
        // The powers of two just beyond the type's range at either end, exact as doubles.
        const double below = static_cast<double>(std::numeric_limits<T>::min());
        const double beyond = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
        double real = 0;
        // A real too small for a double reads as 0; its digits tell that it is no zero.
        const std::string digits = word.substr(0, word.find_first_of("eE"));
        bool bZeroWritten = digits.find_first_of("123456789") == std::string::npos;
        if (extractWholeWord(word, real) && std::isfinite(real) && real == std::floor(real) && real >= below &&
            real < beyond && (real != 0 || bZeroWritten)) {
            value = static_cast<T>(real);
            return true;
        }
    }
    return false;
}

/// The refusal of a word where a number of the type was expected.
template <typename T>
std::string notANumber(const std::string& where, const std::string& keyword, const std::string& word)
{
    return where + ", " + keyword + ": " + numberKind<T>() + " is expected, not '" + word + "'";
}

/// Reads one number of a line; a missing or malformed one is refused.
template <typename T>
T readNumber(std::istream& words, const std::string& where, const std::string& keyword)
{
    std::string word;
    if (!(words >> word)) {
        throw where + ", " + keyword + ": a number is expected";
    }
    T value{};
    if (!parseNumber(word, value)) {
        throw notANumber<T>(where, keyword, word);
    }
    return value;
}

/// Reads one number of a line, or gives the fallback when the line holds no
/// further word; a word that is no number is refused.
template <typename T>
T readNumberOr(std::istream& words, T fallback, const std::string& where, const std::string& keyword)
{
    std::string word;
    if (!(words >> word)) {
        return fallback;
    }
    T value{};
    if (!parseNumber(word, value)) {
        throw notANumber<T>(where, keyword, word);
    }
    return value;
}

/// Reads the next raw line of a list that a keyword announced.
std::string readListLine(std::istream& input, const std::string& where, const std::string& keyword)
{
    std::string line;
    if (!std::getline(input, line)) {
        throw where + ", " + keyword + ": the input ends before all announced lines";
    }
    return line;
}

/// Expressions read for a fast system until they are handed over.
class ExpressionList {
public:
    explicit ExpressionList(int capacity) : list(capacity > 0 ? capacity : 0, nullptr) {}
    ~ExpressionList()
    {
        for (Korvel::Expression* expression : list) {
            delete expression;
        }
    }
    ExpressionList(const ExpressionList&) = delete;
    ExpressionList& operator=(const ExpressionList&) = delete;
    int capacity() const { return static_cast<int>(list.size()); }
    void set(int i, Korvel::Expression* expression) { list[i] = expression; }
    /// A new array with the expressions; the list no longer owns them.
    Korvel::Expression** release()
    {
        Korvel::Expression** array = new Korvel::Expression*[list.size()]();
        for (size_t i = 0; i < list.size(); i++) {
            array[i] = list[i];
            list[i] = nullptr;
        }
        return array;
    }

private:
    std::vector<Korvel::Expression*> list;
};

/**
 * Names that a block holds at most once: the first claim of a key passes, a
 * second one is refused. Every block keeps one for what it may hold once.
 */
class OnceOnly {
public:
    /// Refuses the key when it was claimed before; what names it in the text.
    void claim(const std::string& key, const std::string& where, const std::string& what)
    {
        if (!seen.insert(key).second) {
            throw where + ", " + what + " may be given only once";
        }
    }
    void claim(const std::string& key, const std::string& where) { claim(key, where, key); }

private:
    std::set<std::string> seen;
};

/**
 * The symbols a domain boundary condition hands to its expressions: the
 * time and the point. A lookup of any other name is remembered, so that the
 * refusal can name it.
 */
class BoundarySymbols : public SymbolTable {
public:
    BoundarySymbols() : table(names, 4) {}
    SymbolTableEntry* getEntry(std::string name) override
    {
        SymbolTableEntry* entry = table.getEntry(name);
        if (entry == nullptr && unknown.empty()) {
            unknown = name;
        }
        return entry;
    }
    const std::string& firstUnknown() const { return unknown; }

private:
    const std::string names[4] = {"t", "x", "y", "z"};
    SimpleSymbolTable table;
    std::string unknown;
};

bool isBoundarySlot(ExpressionIndex slot)
{
    return slot == BOUNDARY_XM_EXP || slot == BOUNDARY_XP_EXP || slot == BOUNDARY_YM_EXP || slot == BOUNDARY_YP_EXP ||
           slot == BOUNDARY_ZM_EXP || slot == BOUNDARY_ZP_EXP;
}

/**
 * A domain boundary condition evaluates its expression with t, x, y and z
 * only; an expression that names anything else (a variable, a parameter)
 * is refused here, since its value would be read from beyond those four.
 */
void checkBoundarySymbols(Korvel::Expression* expression, const std::string& keyword, const std::string& variableName)
{
    Korvel::Expression probe(expression->infix());
    BoundarySymbols symbols;
    try {
        probe.bindExpression(&symbols);
    } catch (const Korvel::Exception&) {
        if (symbols.firstUnknown().empty()) {
            throw;
        }
        throw std::string("FVSolver::loadEquation(), ") + keyword + " of variable " + variableName + " names " +
            symbols.firstUnknown() + ": a domain boundary condition may use only t, x, y and z";
    }
}

bool isSkipped(const std::string& keyword) { return keyword.empty() || keyword[0] == '#'; }

/**
 * The line loop every block reader runs: empty lines and lines whose first
 * word begins with '#' are skipped; the end keyword (none at the top level)
 * or the end of the text ends the block; every other line's keyword and the
 * stream of its remaining words go to the handler.
 */
template <typename Handler>
void forEachLine(std::istream& input, const char* endKeyword, Handler&& handle)
{
    std::string line;
    while (std::getline(input, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (isSkipped(keyword)) {
            continue;
        }
        if (endKeyword != nullptr && keyword == endKeyword) {
            return;
        }
        handle(keyword, words);
    }
}

/**
 * Reads the lines of a fast-system sub-block into the list, at most as many
 * as it holds (one more fails with countText). With names, each line is a
 * name and an expression; without, the whole line is one expression named
 * by wholeLineName. Returns the number of lines read.
 */
int readExpressionLines(std::istream& input, const char* endKeyword, std::string* names, ExpressionList& expressions,
                        const char* countText, const char* wholeLineName = "")
{
    std::string lineName = wholeLineName;
    int k = 0;
    forEachLine(input, endKeyword, [&](std::string& keyword, std::istringstream& words) {
        if (k >= expressions.capacity()) {
            throw countText;
        }
        if (names != nullptr) {
            names[k] = keyword;
            expressions.set(k, FVSolver::readExpression(words, keyword, ""));
        } else {
            expressions.set(k, FVSolver::readExpression(words, lineName, keyword));
        }
        k++;
    });
    return k;
}

BoundaryType boundaryTypeFromWord(const std::string& word)
{
    if (word == "value") {
        return BOUNDARY_VALUE;
    }
    if (word == "flux") {
        return BOUNDARY_FLUX;
    }
    if (word == "periodic") {
        return BOUNDARY_PERIODIC;
    }
    throw std::string("loadModel(), wrong boundary type ") + word;
}

/// Sets the face conditions from up to six words of the line.
void readBoundaryTypes(std::istream& words, Structure* structure)
{
    void (Structure::*setters[NUM_DOMAIN_FACES])(BoundaryType) = {
        &Structure::setXmBoundaryType, &Structure::setXpBoundaryType, &Structure::setYmBoundaryType,
        &Structure::setYpBoundaryType, &Structure::setZmBoundaryType, &Structure::setZpBoundaryType};
    for (int face = 0; face < NUM_DOMAIN_FACES; face++) {
        std::string word;
        words >> word;
        if (word.empty()) {
            return;
        }
        (structure->*setters[face])(boundaryTypeFromWord(word));
    }
}

struct EquationKeyword {
    const char* keyword;
    ExpressionIndex slot;
};

const EquationKeyword equationKeywords[] = {
    {"INITIAL", INITIAL_VALUE_EXP},       {"EXACT", EXACT_EXP},
    {"DIFFUSION", DIFF_RATE_EXP},         {"RATE", REACT_RATE_EXP},
    {"BOUNDARY_XM", BOUNDARY_XM_EXP},     {"BOUNDARY_XP", BOUNDARY_XP_EXP},
    {"BOUNDARY_YM", BOUNDARY_YM_EXP},     {"BOUNDARY_YP", BOUNDARY_YP_EXP},
    {"BOUNDARY_ZM", BOUNDARY_ZM_EXP},     {"BOUNDARY_ZP", BOUNDARY_ZP_EXP},
    {"VELOCITY_X", VELOCITY_X_EXP},       {"VELOCITY_Y", VELOCITY_Y_EXP},
    {"VELOCITY_Z", VELOCITY_Z_EXP},       {"UNIFORMRATE", UNIFORM_RATE_EXP},
};
} // namespace

void trimString(std::string& text)
{
    const char* const blanks = " \r\n";
    std::string::size_type last = text.find_last_not_of(blanks);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(blanks));
}

void FVSolver::setGridSetUp(GridSetUp gridSetUp)
{
    gridSetUpHook = gridSetUp != nullptr ? gridSetUp : FVSolver::semiImplicitGridSetUp;
}

FVSolver::FVSolver(std::istream& input, int taskID)
{
    simTool = nullptr;
    createSimTool(input, taskID);
}

Korvel::Expression* FVSolver::readExpression(std::istream& source, std::string& name, std::string prefix)
{
    std::string rest;
    std::getline(source, rest);
    std::string text = prefix + rest;
    trimString(text);
    if (text.empty() || text.back() != ';') {
        throw std::string("Expression for [") + name + "] is not terminated by ';'";
    }
    return new Korvel::Expression(text);
}

void FVSolver::createSimTool(std::istream& input, int taskID)
{
    SimTool::create();
    simTool = SimTool::getInstance();
    if (taskID < 0) {
        SimulationMessaging::create();
    }

    // The variables block is the one block the text holds once: its grid
    // set-up runs once (loadSimulation refuses a second one). Every other
    // block may come again and is read into the same objects: its settings
    // replace or add to the earlier ones.
    forEachLine(input, nullptr, [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "JMS_PARAM_BEGIN") {
            loadJMSInfo(input, taskID);
            SimulationMessaging::getInstVar()->setWorkerEvent(new WorkerEvent(EVENT_NOTICE, 0, 0, "preprocessing started"));
        } else if (keyword == "SIMULATION_PARAM_BEGIN") {
            loadSimulationParameters(input);
        } else if (keyword == "MODEL_BEGIN") {
            loadModel(input);
        } else if (keyword == "MESH_BEGIN") {
            throw "MESH_BEGIN is deprecated.";
        } else if (keyword == "CHOMBO_SPEC_BEGIN") {
            loadChomboSpec(input);
        } else if (keyword == "VARIABLE_BEGIN") {
            loadSimulation(input);
        } else if (keyword == "PARAMETER_BEGIN") {
            int count = 0;
            words >> count;
            loadParameters(input, count);
        } else if (keyword == "SERIAL_SCAN_PARAMETER_BEGIN") {
            int count = 0;
            words >> count;
            loadSerialScanParameters(input, count);
        } else if (keyword == "SERIAL_SCAN_PARAMETER_VALUE_BEGIN") {
            int count = 0;
            words >> count;
            loadSerialScanParameterValues(input, count);
        } else if (keyword == "FIELD_DATA_BEGIN") {
            loadFieldData(input);
        } else if (keyword == "POST_PROCESSING_BLOCK_BEGIN") {
            loadPostProcessingBlock(input);
        } else if (keyword == "COMPARTMENT_BEGIN") {
            std::string featureName;
            words >> featureName;
            Feature* feature = simTool->getModel()->getFeatureFromName(featureName);
            if (feature == nullptr) {
                throw "createSimTool(), Invalid compartment when loading feature!";
            }
            loadFeature(input, feature);
        } else if (keyword == "MEMBRANE_BEGIN") {
            std::string membraneName;
            std::string unused1;
            std::string unused2;
            words >> membraneName >> unused1 >> unused2;
            Membrane* membrane = simTool->getModel()->getMembraneFromName(membraneName);
            if (membrane == nullptr) {
                throw "createSimTool(), Invalid compartment when loading membrane!";
            }
            loadMembrane(input, membrane);
        } else {
            throw std::string("createSimTool(), encountered unknown token ") + keyword + "\n";
        }
    });
    checkJumpConditionsKept();
}

// A compartment or membrane block may be given again in full: a second
// equation block gives its variable a new context, and the jump-condition
// blocks after it give the conditions anew. Where none follows, the variable
// would have no condition at a membrane where the text gave it one, and the
// run would fail at its first step; the text is refused before anything runs.
void FVSolver::checkJumpConditionsKept()
{
    for (const std::pair<Variable*, Membrane*>& given : jumpConditionsGiven) {
        Variable* variable = given.first;
        Membrane* membrane = given.second;
        VarContext* context = variable->getVarContext();
        bool bKept = false;
        for (int i = 0; context != nullptr && i < context->getNumJumpConditions() && !bKept; i++) {
            bKept = context->getJumpCondition(i)->getMembrane() == membrane;
        }
        if (!bKept) {
            const std::string& name = variable->getName();
            throw std::string("createSimTool(), the equation block of the volume variable ") + name +
                " in compartment " + variable->getStructure()->getName() +
                " is given again after its jump condition at membrane " + membrane->getName() +
                ", and no jump condition of " + name + " at " + membrane->getName() + " follows it";
        }
    }
}

void FVSolver::loadJMSInfo(std::istream& input, int)
{
    // The broker settings, user, simulation key and job index are read by
    // their keywords and not used by this solver.
    forEachLine(input, "JMS_PARAM_END", [](std::string&, std::istringstream&) {});
    SimulationMessaging::create();
}

void FVSolver::loadSimulationParameters(std::istream& input)
{
    const std::string where = "loadSimulationParameters()";
    forEachLine(input, "SIMULATION_PARAM_END", [&](std::string& keyword, std::istringstream& words) {
        // A setting given again replaces the earlier one; unknown and
        // unsupported words fail below.
        if (keyword == "SOLVER") {
            std::string solver;
            words >> solver;
            simTool->setSolver(solver);
        } else if (keyword == "BASE_FILE_NAME") {
            std::string name;
            std::getline(words, name);
            trimString(name);
            simTool->setBaseFilename(name.c_str());
        } else if (keyword == "PRIMARY_DATA_DIR") {
            std::string dir;
            std::getline(words, dir);
            trimString(dir);
            simTool->setPrimaryDataDirectory(dir);
        } else if (keyword == "ENDING_TIME") {
            simTool->setEndTime(readNumber<double>(words, where, keyword));
        } else if (keyword == "TIME_INTERVALS") {
            int count = readNumber<int>(words, where, keyword);
            if (count <= 0) {
                simTool->setEndTime(0);
                return;
            }
            SimulationExpression* simulation = simTool->getSimulation();
            // A list starts at time 0: appended to the intervals of an earlier
            // list, its times would run backwards. The later list replaces it.
            simulation->clearTimeIntervals();
            double start = 0;
            for (int i = 0; i < count; i++) {
                std::istringstream intervalWords(readListLine(input, where, keyword));
                double end = readNumber<double>(intervalWords, where, keyword);
                double dt = readNumber<double>(intervalWords, where, keyword);
                int keepEvery = readNumber<int>(intervalWords, where, keyword);
                simulation->addTimeInterval(TimeInterval(start, end, dt, keepEvery));
                start = end;
            }
            simTool->setEndTime(start);
        } else if (keyword == "STORE_ENABLE") {
            simTool->setStoring(readNumberOr<int>(words, 1, where, keyword) != 0);
        } else if (keyword == "KEEP_EVERY") {
            // The keep-every count comes from each time interval.
        } else if (keyword == "DISCONTINUITY_TIMES") {
            throw "discontinuity times not supported.";
        } else if (keyword == "CHECK_SPATIALLY_UNIFORM") {
            throw "check spatially uniform not supported.";
        } else if (keyword == "KEEP_AT_MOST") {
            throw "keep at most not supported.";
        } else {
            throw std::string("loadSimulationParameters(), encountered unknown token ") + keyword + "\n";
        }
    });
}

void FVSolver::loadModel(std::istream& input)
{
    const std::string where = "loadModel()";
    KorvelModel* model = simTool->getModel();
    // Features and membranes are added to the model before its mesh is built.
    if (simTool->getSimulation()->getScheduler() != nullptr) {
        throw where + ", the model block comes before the variables block";
    }
    // A name reaches only the first structure that bears it, and a feature's
    // name is part of the names of its membrane values: two features or two
    // membranes of one name could not be told apart.
    auto claimName = [&](const std::string& keyword, const std::string& name, bool bTaken) {
        if (bTaken) {
            throw where + ", " + keyword + " " + name + " may be given only once";
        }
    };
    forEachLine(input, "MODEL_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "FEATURE") {
            std::string name;
            words >> name;
            if (name.empty()) {
                throw where + ", FEATURE: a name is expected";
            }
            claimName(keyword, name, model->getFeatureFromName(name) != nullptr);
            readNumber<int>(words, where, "FEATURE " + name); // the handle, numbered by the model instead
            Feature* feature = model->addFeature(name);
            readBoundaryTypes(words, feature);
        } else if (keyword == "MEMBRANE") {
            std::string name;
            std::string feature1;
            std::string feature2;
            words >> name >> feature1 >> feature2;
            if (name.empty()) {
                throw where + ", MEMBRANE: a name is expected";
            }
            claimName(keyword, name, model->getMembraneFromName(name) != nullptr);
            for (const std::string* featureName : {&feature1, &feature2}) {
                if (model->getFeatureFromName(*featureName) == nullptr) {
                    throw where + ", MEMBRANE " + name + ": unknown feature '" + *featureName + "'";
                }
            }
            if (feature1 == feature2) {
                throw where + ", MEMBRANE " + name + ": a membrane lies between two different features, not '" +
                    feature1 + "' and '" + feature2 + "'";
            }
            Membrane* membrane = model->addMembrane(name, feature1, feature2);
            readBoundaryTypes(words, membrane);
        }
    });
}

namespace {
/**
 * The box the settings describe: where its mesh size and domain size are
 * positive (the grid set-up refuses them otherwise), the cell size must be
 * a normal positive number and the far corner finite, so that no later
 * arithmetic on the box meets an overflow or a zero cell.
 */
void checkBox(ChomboGeometry* geometry, const std::string& where)
{
    const IntVect& cells = geometry->getMeshSize();
    const RealVect& size = geometry->getDomainSize();
    const RealVect& origin = geometry->getDomainOrigin();
    double cellVolume = 1;
    bool bFinite = true;
    for (int d = 0; d < SpaceDim; d++) {
        if (cells[d] < 1 || !(size[d] > 0)) {
            return;
        }
        double dx = size[d] / cells[d];
        cellVolume *= dx;
        bFinite = bFinite && dx >= DBL_MIN && std::isfinite(origin[d] + size[d]);
    }
    if (!bFinite || !(cellVolume >= DBL_MIN) || !std::isfinite(cellVolume)) {
        std::stringstream ss;
        ss << where << ", DOMAIN_SIZE: the domain size " << size << " with the origin " << origin
           << " and the mesh size " << cells << " gives no finite box of cells with a positive volume";
        throw ss.str();
    }
}
} // namespace

void FVSolver::loadChomboSpec(std::istream& input)
{
    const std::string where = "loadChomboSpec()";
    // The mesh is built from the settings when the variables block starts;
    // settings read after it would describe another mesh than the one in use.
    if (simTool->getSimulation()->getScheduler() != nullptr) {
        throw where + ", the CHOMBO_SPEC block comes before the variables block";
    }
    ChomboSpec* settings = simTool->getChomboSpec();
    ChomboGeometry* geometry = settings->getChomboGeometry();
    KorvelModel* model = simTool->getModel();
    auto lookUpFeature = [&](const std::string& name) {
        Feature* feature = model->getFeatureFromName(name);
        if (feature == nullptr) {
            throw where + ", SUBDOMAINS: unknown feature '" + name + "'";
        }
        return feature;
    };
    // A setting given again replaces the earlier one; the two lists (subdomains,
    // refinement regions) add to each other, and a count of 0 or less adds nothing.
    // A number of a setting that must lie in a range; the text says which.
    auto checkRange = [&](bool bInside, const std::string& keyword, auto value, const char* range) {
        if (!bInside) {
            std::stringstream ss;
            ss << where << ", " << keyword << ": " << value << " is out of range, " << range;
            throw ss.str();
        }
    };

    forEachLine(input, "CHOMBO_SPEC_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "DIMENSION") {
            int dimension = readNumber<int>(words, where, keyword);
            checkRange(dimension == 2 || dimension == 3, keyword, dimension, "the dimension is 2 or 3");
            geometry->setDimension(dimension);
        } else if (keyword == "MESH_SIZE") {
            IntVect size = geometry->getMeshSize();
            for (int d = 0; d < SpaceDim; d++) {
                size[d] = readNumber<int>(words, where, keyword);
            }
            geometry->setMeshSize(size);
        } else if (keyword == "DOMAIN_SIZE") {
            RealVect size = geometry->getDomainSize();
            for (int d = 0; d < SpaceDim; d++) {
                size[d] = readNumber<double>(words, where, keyword);
            }
            geometry->setDomainSize(size);
        } else if (keyword == "DOMAIN_ORIGIN") {
            RealVect origin = geometry->getDomainOrigin();
            for (int d = 0; d < SpaceDim; d++) {
                origin[d] = readNumber<double>(words, where, keyword);
            }
            geometry->setDomainOrigin(origin);
        } else if (keyword == "SUBDOMAINS") {
            int count = readNumber<int>(words, where, keyword);
            std::string form;
            words >> form;
            bool bDistanceMap = !form.empty();
            for (int i = 0; i < count; i++) {
                std::istringstream featureWords(readListLine(input, where, keyword));
                std::string featureName;
                featureWords >> featureName;
                int phase = readNumber<int>(featureWords, where, keyword + " " + featureName);
                checkRange(phase == 0 || phase == 1, keyword + " " + featureName, phase, "the phase is 0 or 1");
                Feature* feature = lookUpFeature(featureName);
                if (bDistanceMap) {
                    std::string path;
                    std::getline(featureWords, path);
                    trimString(path);
                    geometry->addSubdomain(feature, phase, path);
                    continue;
                }
                std::istringstream ifWords(readListLine(input, where, keyword));
                std::string ifLabel;
                ifWords >> ifLabel;
                std::string ifName = featureName + ":" + ifLabel;
                std::unique_ptr<Korvel::Expression> implicitFunction(readExpression(ifWords, ifName, ""));
                std::istringstream testWords(readListLine(input, where, keyword));
                std::string testLabel;
                testWords >> testLabel;
                std::string testName = featureName + ":" + testLabel;
                std::unique_ptr<Korvel::Expression> insideTest(readExpression(testWords, testName, ""));
                geometry->addSubdomain(feature, phase, implicitFunction.release(), insideTest.release());
            }
        } else if (keyword == "REFINEMENTS") {
            int count = readNumber<int>(words, where, keyword);
            if (count < 1) {
                throw where + ", REFINEMENTS: the number of levels must be at least 1";
            }
            // The ratios are collected as they are read, so that a count
            // without its ratios allocates nothing.
            std::vector<int> ratios;
            for (int i = 0; i < count; i++) {
                ratios.push_back(readNumber<int>(words, where, keyword));
            }
            int* array = new int[count];
            std::copy(ratios.begin(), ratios.end(), array);
            delete[] settings->refRatios;
            settings->refRatios = array;
            settings->numLevels = count;
        } else if (keyword == "MAX_BOX_SIZE") {
            int size = readNumberOr<int>(words, DEFAULT_MAX_BOX_SIZE, where, keyword);
            checkRange(size >= 1, keyword, size, "a box holds at least one cell per direction");
            settings->maxBoxSize = size;
        } else if (keyword == "REFINEMENT_ROIS") {
            std::string kind;
            words >> kind;
            int count = readNumber<int>(words, where, keyword);
            for (int i = 0; i < count; i++) {
                std::istringstream roiWords(readListLine(input, where, keyword));
                int level = readNumber<int>(roiWords, where, keyword);
                checkRange(level >= 1, keyword, level, "the first refined level is 1");
                // A growth of 0 or less grows the tagged cells by nothing.
                int tagsGrow = readNumber<int>(roiWords, where, keyword);
                std::string text;
                std::getline(roiWords, text);
                std::string::size_type last = text.find_last_not_of(" \n\r\t");
                text.erase(last == std::string::npos ? 0 : last + 1);
                std::unique_ptr<ChomboRefinementRoi> roi(new ChomboRefinementRoi(geometry, level, tagsGrow, text));
                if (kind == "Membrane") {
                    settings->membraneRegions.push_back(roi.release());
                } else if (kind == "Volume") {
                    settings->volumeRegions.push_back(roi.release());
                }
            }
        } else if (keyword == "RELATIVE_TOLERANCE") {
            double tolerance = readNumber<double>(words, where, keyword);
            checkRange(tolerance > 0 && tolerance < 1, keyword, tolerance, "a relative tolerance lies between 0 and 1");
            settings->relTol = tolerance;
        } else if (keyword == "VIEW_LEVEL") {
            settings->viewLevel = readNumber<int>(words, where, keyword);
        } else if (keyword == "SAVE_KORVEL_OUTPUT") {
            std::string word;
            words >> word;
            settings->bSaveKorvelOutput = word == "true";
        } else if (keyword == "SAVE_CHOMBO_OUTPUT") {
            std::string word;
            words >> word;
            settings->bSaveChomboOutput = word == "true";
        } else if (keyword == "FILL_RATIO") {
            // Boxes are split until their tagged cells fill this part of them: at 0 or less a box
            // is never split, above 1 it is split down to its tagged cells.
            settings->fillRatio = readNumberOr<double>(words, DEFAULT_FILL_RATIO, where, keyword);
        } else if (keyword == "ACTIVATE_FEATURE_UNDER_DEVELOPMENT") {
            std::string word;
            words >> word;
            settings->bActivateFeatureUnderDevelopment = word == "true";
        } else if (keyword == "SMALL_VOLFRAC_THRESHOLD") {
            settings->smallVolfracThreshold =
                readNumberOr<double>(words, DEFAULT_SMALL_VOLFRAC_THRESHOLD, where, keyword);
        }
    });
    settings->printSummary();
}

void FVSolver::loadSimulation(std::istream& input)
{
    const std::string where = "loadSimulation()";
    SimulationExpression* simulation = simTool->getSimulation();
    ChomboSpec* settings = simTool->getChomboSpec();
    KorvelModel* model = simTool->getModel();
    if (simulation->getScheduler() != nullptr) {
        throw where + ", the variables block may be given only once";
    }
    // The settings are complete here: a later settings block may have replaced
    // any size or origin that an earlier one gave.
    checkBox(settings->getChomboGeometry(), "loadChomboSpec()");
    ChomboScheduler* scheduler = gridSetUpHook(simulation, settings);
    simulation->setScheduler(scheduler);

    const std::vector<IntVect>& cellCounts = scheduler->getVectNxes();
    int viewLevel = settings->getViewLevel();
    if (viewLevel < 0 || viewLevel >= static_cast<int>(cellCounts.size())) {
        std::stringstream ss;
        ss << where << ", the view level " << viewLevel << " is not a level of the mesh";
        throw ss.str();
    }
    const IntVect& viewCells = cellCounts[viewLevel];
    long volumeSize = static_cast<long>(viewCells[0]) * viewCells[1];
#if CH_SPACEDIM == 3
    if (settings->getChomboGeometry()->getDimension() == 3) {
        volumeSize *= viewCells[2];
    }
#endif
    long membraneSize = scheduler->getNumMembranePoints();

    OnceOnly names;
    // Time and place are the first symbols of every expression; a variable
    // of one of their names could never be told from them.
    auto claimName = [&](const std::string& name) {
        if (name == "t" || name == "x" || name == "y" || name == "z") {
            throw where + ", the variable name " + name + " is the name of time or of a coordinate";
        }
        names.claim(name, where, "the variable " + name);
    };
    forEachLine(input, "VARIABLE_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "VOLUME_PDE" || keyword == "VOLUME_PDE_STEADY" || keyword == "VOLUME_ODE") {
            std::string name;
            std::string featureName;
            words >> name >> featureName;
            claimName(name);
            Feature* feature = model->getFeatureFromName(featureName);
            if (feature == nullptr) {
                throw std::string("volume variable ") + name + " is not defined in any feature.";
            }
            bool bPde = keyword != "VOLUME_ODE";
            if (bPde) {
                std::string timeDependentDiffusion;
                std::string advection;
                std::string gradient;
                words >> timeDependentDiffusion >> advection >> gradient;
                if (timeDependentDiffusion == "true") {
                    throw "time dependent diffusion not supported yet";
                }
                if (advection == "true") {
                    throw "advection not supported yet";
                }
                if (gradient == "true") {
                    throw "gradient not supported yet";
                }
            }
            VolumeVariable* variable = new VolumeVariable(name, feature, volumeSize, membraneSize);
            if (bPde) {
                variable->setDiffusing(true);
                if (keyword == "VOLUME_PDE_STEADY") {
                    variable->setElliptic(true);
                    simulation->bHasEllipticVariables = true;
                } else {
                    simulation->bHasParabolicVariables = true;
                }
            }
            feature->addDefinedVariable(variable);
            simulation->addVariable(variable);
        } else if (keyword == "MEMBRANE_ODE") {
            std::string name;
            std::string membraneName;
            words >> name >> membraneName;
            claimName(name);
            Membrane* membrane = model->getMembraneFromName(membraneName);
            if (membrane == nullptr) {
                throw std::string("membrane variable ") + name + " is not defined on any membrane.";
            }
            MembraneVariable* variable = new MembraneVariable(name, membrane, membraneSize);
            membrane->addDefinedVariable(variable);
            simulation->addVariable(variable);
        } else if (keyword == "MEMBRANE_PDE") {
            throw "Membrane diffusion not supported yet";
        } else if (keyword == "VOLUME_REGION") {
            throw "VolumeRegionVariable not supported yet";
        } else if (keyword == "MEMBRANE_REGION") {
            throw "MembraneRegionVariable not supported yet";
        } else if (keyword == "VOLUME_RANDOM") {
            throw "VolumeRandomVariable not supported yet";
        } else if (keyword == "MEMBRANE_RANDOM") {
            throw "MembraneRandomVariable not supported yet";
        }
    });
}

void FVSolver::loadPostProcessingBlock(std::istream& input)
{
    // A block given again finds the statistics generator in place and adds no second one.
    PostProcessingBlock* block = simTool->getSimulation()->createPostProcessingBlock();
    block->addDataGenerator(new VariableStatisticsDataGenerator());
    forEachLine(input, "POST_PROCESSING_BLOCK_END", [&](std::string& keyword, std::istringstream&) {
        if (keyword == "PROJECTION_DATA_GENERATOR") {
            throw "Projection data generator is not supported yet";
        }
        if (keyword == "GAUSSIAN_CONVOLUTION_DATA_GENERATOR") {
            throw "Guassian convolution data generator is not supported yet";
        }
        if (keyword == "ROI_DATA_GENERATOR_BEGIN") {
            throw "ROI data generator is not supported yet";
        }
        throw std::string("loadPostProcessingBlock(), encountered unknown token ") + keyword + "\n";
    });
}

void FVSolver::loadParameters(std::istream&, int) { throw "parameters not supported"; }

void FVSolver::loadSerialScanParameters(std::istream&, int) { throw "serial scan parameters not supported"; }

void FVSolver::loadSerialScanParameterValues(std::istream&, int) { throw "serial scan parameter not supported"; }

void FVSolver::loadFieldData(std::istream&) { throw "field data not supported"; }

void FVSolver::loadFeature(std::istream& input, Feature* feature)
{
    SimulationExpression* simulation = simTool->getSimulation();
    forEachLine(input, "COMPARTMENT_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "EQUATION_BEGIN") {
            std::string name;
            words >> name;
            Variable* variable = simulation->getVariableFromName(name);
            if (variable == nullptr) {
                throw std::string("loadFeature(), EQUATION_BEGIN names the unknown variable ") + name;
            }
            // The equation of a variable of another structure is passed over:
            // its lines come to this loop and are skipped.
            if (variable->getStructure() == feature) {
                loadVarContext(input, feature, variable);
            }
        } else if (keyword == "FAST_SYSTEM_BEGIN") {
            int dimension = readNumber<int>(words, "loadFeature()", keyword);
            int numDependents = readNumber<int>(words, "loadFeature()", keyword);
            if (dimension < 1 || numDependents < 0) {
                std::stringstream ss;
                ss << "loadFeature(), FAST_SYSTEM_BEGIN in " << feature->getName()
                   << ": at least one independent and no negative number of dependent variables are needed";
                throw ss.str();
            }
            // Every unknown of the fast system is a variable of the compartment:
            // larger counts describe no system and are not allocated.
            long long numUnknowns = static_cast<long long>(dimension) + numDependents;
            if (numUnknowns > feature->getNumDefinedVariables()) {
                std::stringstream ss;
                ss << "loadFeature(), FAST_SYSTEM_BEGIN in " << feature->getName() << ": " << dimension
                   << " independent and " << numDependents << " dependent variables are more than the "
                   << feature->getNumDefinedVariables() << " variables of the compartment";
                throw ss.str();
            }
            simulation->bHasFastSystems = true;
            std::unique_ptr<FastSystemExpression> fastSystem(
                new FastSystemExpression(feature, dimension, numDependents, simulation));
            loadFastSystem(input, fastSystem.get());
            feature->setFastSystem(fastSystem.release());
        }
    });
}

void FVSolver::loadMembrane(std::istream& input, Membrane* membrane)
{
    SimulationExpression* simulation = simTool->getSimulation();
    forEachLine(input, "MEMBRANE_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "EQUATION_BEGIN") {
            std::string name;
            words >> name;
            Variable* variable = simulation->getVariableFromName(name);
            if (variable == nullptr) {
                throw std::string("loadMembrane(), EQUATION_BEGIN names the unknown variable ") + name;
            }
            loadVarContext(input, membrane, variable);
        } else if (keyword == "JUMP_CONDITION_BEGIN") {
            std::string name;
            words >> name;
            loadJumpCondition(input, membrane, name);
        } else if (keyword == "FAST_SYSTEM_BEGIN") {
            throw "Fast system not supported";
        }
    });
}

void FVSolver::loadVarContext(std::istream& input, Structure* structure, Variable* variable)
{
    if (variable->getStructure() != structure) {
        return;
    }
    // A second equation block gives the variable a new, empty context in
    // place of the first; the jump conditions given after it go to the new
    // one (checkJumpConditionsKept refuses a membrane left without one).
    VarContext* context;
    if (variable->getVarType() == VARIABLE_TYPE_VOLUME) {
        context = new VolumeVarContextExpression(static_cast<Feature*>(structure), static_cast<VolumeVariable*>(variable));
    } else {
        context = new MembraneVarContextExpression(static_cast<Membrane*>(structure),
                                                   static_cast<MembraneVariable*>(variable));
    }
    variable->setVarContext(context);

    std::string variableName = variable->getName();
    forEachLine(input, "EQUATION_END", [&](std::string& keyword, std::istringstream& words) {
        std::unique_ptr<Korvel::Expression> expression(readExpression(words, variableName, ""));
        const EquationKeyword* match = nullptr;
        for (const EquationKeyword& entry : equationKeywords) {
            if (keyword == entry.keyword) {
                match = &entry;
                break;
            }
        }
        if (match == nullptr) {
            throw std::string("FVSolver::loadEquation(), unexpected token ") + keyword;
        }
        if (isBoundarySlot(match->slot)) {
            checkBoundarySymbols(expression.get(), keyword, variableName);
        }
        context->setExpression(expression.get(), match->slot);
        expression.release();
    });
}

void FVSolver::loadJumpCondition(std::istream& input, Membrane* membrane, std::string& variableName)
{
    KorvelModel* model = simTool->getModel();
    Variable* variable = simTool->getSimulation()->getVariableFromName(variableName);
    if (variable == nullptr) {
        throw std::string("loadJumpCondition(), JUMP_CONDITION_BEGIN names the unknown variable ") + variableName;
    }
    // Every line adds a condition (the first of a variable at a membrane is
    // the one evaluated) and records the condition type of the feature it
    // names. A feature has one type at a membrane, which every condition of
    // its variables there is applied as: a line that records the other type
    // would turn an earlier value condition into a flux, or a flux into a value.
    forEachLine(input, "JUMP_CONDITION_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword != "FLUX" && keyword != "VALUE") {
            throw "Expecting FLUX or VALUE in JumpCondition.";
        }
        std::string featureName;
        words >> featureName;
        Feature* feature = model->getFeatureFromName(featureName);
        if (feature == nullptr) {
            throw std::string("loadJumpCondition(), ") + keyword + " names the unknown feature " + featureName;
        }
        BoundaryType type = keyword == "FLUX" ? BOUNDARY_FLUX : BOUNDARY_VALUE;
        BoundaryType recorded = feature->getEbBcType(membrane);
        if (recorded != 0 && recorded != type) {
            throw std::string("loadJumpCondition(), ") + keyword + " of " + variableName + " names " + featureName +
                ", whose condition at " + membrane->getName() + " is a " +
                (recorded == BOUNDARY_VALUE ? "value" : "flux") + " condition already";
        }
        feature->setEbBcType(membrane, type);
        std::unique_ptr<Korvel::Expression> expression(readExpression(words, variableName, ""));
        if (variable->getVarType() != VARIABLE_TYPE_VOLUME) {
            throw "Only volume variables and volume region variables have jump conditions";
        }
        VarContext* context = variable->getVarContext();
        if (context == nullptr) {
            throw std::string("loadJumpCondition(), the jump condition of ") + variableName +
                " comes before its equation block";
        }
        context->addJumpCondition(membrane, expression.release());
        std::pair<Variable*, Membrane*> given(variable, membrane);
        if (jumpConditionsSeen.insert(given).second) {
            jumpConditionsGiven.push_back(given);
        }
    });
}

void FVSolver::loadFastSystem(std::istream& input, FastSystemExpression* fastSystem)
{
    const int dimension = fastSystem->getNumIndependentVariables();
    const int numDependents = fastSystem->getNumDependentVariables();
    // A part given again replaces the earlier one. An unknown of the fast
    // system is one variable, dependent or independent, named once among the
    // lists in force; a missing name is left to the fast system to refuse.
    std::vector<std::string> dependents;
    std::vector<std::string> independents;
    // The dependent variables the fast dependencies were read for, in their order.
    bool bDependenciesRead = false;
    std::vector<std::string> dependenciesFor;
    auto claimUnknowns = [&]() {
        OnceOnly unknowns;
        for (const std::vector<std::string>* list : {&dependents, &independents}) {
            for (const std::string& name : *list) {
                if (!name.empty()) {
                    unknowns.claim(name, "loadFastSystem()", "the variable " + name);
                }
            }
        }
    };
    forEachLine(input, "FAST_SYSTEM_END", [&](std::string& keyword, std::istringstream& words) {
        if (keyword == "DEPENDENT_VARIALBES") {
            std::vector<std::string> names(numDependents > 0 ? numDependents : 0);
            for (std::string& name : names) {
                words >> name;
            }
            if (bDependenciesRead && names != dependenciesFor) {
                throw std::string("loadFastSystem(), DEPENDENT_VARIALBES: the fast dependencies were read for other "
                                  "dependent variables; they would be given to the wrong ones");
            }
            dependents = names;
            claimUnknowns();
            fastSystem->setDependentVariables(names.data());
        } else if (keyword == "INDEPENDENT_VARIALBES") {
            std::vector<std::string> names(dimension);
            for (std::string& name : names) {
                words >> name;
            }
            independents = names;
            claimUnknowns();
            fastSystem->setIndependentVariables(names.data());
        } else if (keyword == "PSEUDO_CONSTANT_BEGIN") {
            loadPseudoConstants(input, fastSystem);
        } else if (keyword == "FAST_RATE_BEGIN") {
            loadFastRates(input, fastSystem);
        } else if (keyword == "FAST_DEPENDENCY_BEGIN") {
            loadFastDependencies(input, fastSystem);
            bDependenciesRead = true;
            dependenciesFor = dependents;
        } else if (keyword == "JACOBIAN_BEGIN") {
            loadJacobians(input, fastSystem);
        }
    });
}

void FVSolver::loadPseudoConstants(std::istream& input, FastSystemExpression* fastSystem)
{
    const int count = fastSystem->getNumDependentVariables();
    const char* const countText =
        "In the fast system the number of pseudo constants should be the same as that of dependent variables";
    std::unique_ptr<std::string[]> names(new std::string[count > 0 ? count : 0]);
    ExpressionList expressions(count);
    int k = readExpressionLines(input, "PSEUDO_CONSTANT_END", names.get(), expressions, countText);
    OnceOnly constants;
    for (int i = 0; i < k; i++) {
        constants.claim(names[i], "loadPseudoConstants()", "the pseudo constant " + names[i]);
    }
    fastSystem->setPseudoConstants(names.release(), expressions.release());
    if (k != count) {
        throw countText;
    }
}

void FVSolver::loadFastRates(std::istream& input, FastSystemExpression* fastSystem)
{
    const int count = fastSystem->getNumIndependentVariables();
    const char* const countText =
        "In the fast system the number of fast rates should be the same as that of independent variables";
    ExpressionList expressions(count);
    if (readExpressionLines(input, "FAST_RATE_END", nullptr, expressions, countText, "fastRate") != count) {
        throw countText;
    }
    fastSystem->setFastRateExpressions(expressions.release());
}

void FVSolver::loadFastDependencies(std::istream& input, FastSystemExpression* fastSystem)
{
    const int count = fastSystem->getNumDependentVariables();
    const char* const countText =
        "In the fast system the number of fast dependencies should be the same as that of dependent variables";
    std::vector<std::string> names(count > 0 ? count : 0);
    ExpressionList expressions(count);
    int k = readExpressionLines(input, "FAST_DEPENDENCY_END", names.data(), expressions, countText);
    Korvel::Expression** array = expressions.release();
    try {
        fastSystem->setFastDependencyExpressions(names.data(), array);
    } catch (...) {
        // Refused names: the expressions never changed hands.
        for (int i = 0; i < count; i++) {
            delete array[i];
        }
        delete[] array;
        throw;
    }
    if (k != count) {
        throw countText;
    }
}

void FVSolver::loadJacobians(std::istream& input, FastSystemExpression* fastSystem)
{
    const int dimension = fastSystem->getNumIndependentVariables();
    const char* const countText = "In the fast system the number of Jacobian should dim*dim";
    ExpressionList expressions(dimension * dimension);
    if (readExpressionLines(input, "JACOBIAN_END", nullptr, expressions, countText, "jacobian") !=
        dimension * dimension) {
        throw countText;
    }
    fastSystem->setJacobianExpressions(expressions.release());
}

void FVSolver::solve(bool convert)
{
    // A reader made with a task number has the messaging only after a
    // messaging block; the run needs it in any case.
    SimulationMessaging::create();
    SimulationMessaging::getInstVar()->setWorkerEvent(new WorkerEvent(EVENT_NOTICE, 0, 0, "preprocessing finished"));
    simTool->start(convert);
}
