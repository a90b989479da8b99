#ifndef KORVEL_FIT_SBMLIMPORTER_H
#define KORVEL_FIT_SBMLIMPORTER_H

#include <string>

class CModel;

/**
 * Reads an SBML file with libSBML into a CModel and its compiled OdeModel.
 * Levels 1, 2 and 3 are read as libSBML reads them. Packages that change no
 * mathematics (layout, render, and any Level 3 package the document marks
 * required="false") are ignored; a required package is refused by name.
 *
 * Supported: constant compartments; species (initial amount or
 * concentration, substance-unit species, boundary and constant species);
 * global parameters; reactions with kinetic laws, local parameters shadowing
 * globals and constant stoichiometry; the Level 3 conversion factors of
 * species and of the model; rate and assignment rules on parameters
 * and species; initial assignments; function definitions (expanded); the
 * time and Avogadro symbols and the usual MathML functions.
 *
 * Rejected with a CCopasiException naming the construct: events, algebraic
 * rules, delays, fast reactions, rules on compartments, stoichiometry math
 * and required packages. Units are not used.
 *
 * Nesting is bounded before libSBML reads the file: XML elements at most 300
 * deep, at most 100000 elements in one math element; compiled formulas
 * (function definitions expanded) at most 250 deep. The import runs on a
 * thread of its own with a large stack, since libSBML walks formulas
 * recursively.
 */
class SbmlImporter
{
public:
  /// Replaces the content of model with the file's model; throws
  /// CCopasiException when the file cannot be read or simulated.
  static void importFile(const std::string& fileName, CModel& model);

private:
  /// The import of a file whose nesting was checked.
  static void importChecked(const std::string& fileName, CModel& model);
};

#endif
