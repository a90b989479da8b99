#pragma once

#include <string>

class ChomboGeometry;
namespace Korvel {
class Expression;
}

/// A region of the domain, given by an expression of x, y, z that is non-zero
/// where the mesh is to be refined to a level.
class ChomboRefinementRoi {
public:
    /// Parses the expression; keeps its value when it is a constant, binds it
    /// to the geometry symbol table otherwise.
    ChomboRefinementRoi(ChomboGeometry* geometry, int level, int tagsGrow, std::string& expression);
    virtual ~ChomboRefinementRoi();
    ChomboRefinementRoi(const ChomboRefinementRoi&) = delete;
    ChomboRefinementRoi& operator=(const ChomboRefinementRoi&) = delete;

    ChomboGeometry* getGeometry() { return geometry; }
    int getLevel() const { return level; }
    int getTagsGrow() const { return tagsGrow; }
    Korvel::Expression* getExpression() { return expression; }
    /// The constant value, or none when the expression names x, y or z.
    const double* getConstantValue() const { return constantValue; }

private:
    ChomboGeometry* geometry; ///< not owned
    int level;
    Korvel::Expression* expression; ///< owned
    int tagsGrow;
    double* constantValue = nullptr; ///< owned
};
