#pragma once

#include <string>
#include <vector>

class Variable;
class FastSystemExpression;
class SimulationExpression;

/// Condition type of a domain face or of an embedded boundary.
/// 0 means "not set".
typedef int BoundaryType;
constexpr BoundaryType BOUNDARY_VALUE = 1;    ///< value (Dirichlet)
constexpr BoundaryType BOUNDARY_FLUX = 2;     ///< flux (Neumann)
constexpr BoundaryType BOUNDARY_PERIODIC = 3; ///< periodic face

/// What a feature and a membrane share: a name, the variables defined in it,
/// the condition types of the six domain faces, its measured size and point
/// count, and an optional fast system (owned).
class Structure {
public:
    explicit Structure(std::string& name);
    virtual ~Structure();

    virtual BoundaryType getXmBoundaryType() { return xmBoundaryType; }
    virtual BoundaryType getXpBoundaryType() { return xpBoundaryType; }
    virtual BoundaryType getYmBoundaryType() { return ymBoundaryType; }
    virtual BoundaryType getYpBoundaryType() { return ypBoundaryType; }
    virtual BoundaryType getZmBoundaryType() { return zmBoundaryType; }
    virtual BoundaryType getZpBoundaryType() { return zpBoundaryType; }
    virtual void setXmBoundaryType(BoundaryType type) { xmBoundaryType = type; }
    virtual void setXpBoundaryType(BoundaryType type) { xpBoundaryType = type; }
    virtual void setYmBoundaryType(BoundaryType type) { ymBoundaryType = type; }
    virtual void setYpBoundaryType(BoundaryType type) { ypBoundaryType = type; }
    virtual void setZmBoundaryType(BoundaryType type) { zmBoundaryType = type; }
    virtual void setZpBoundaryType(BoundaryType type) { zpBoundaryType = type; }

    /// Resolves the context of every defined variable, then the fast system.
    virtual void resolveReferences(SimulationExpression* simulation);

    const std::string& getName() const { return name; }
    /// Whether this very variable object is defined here.
    bool isVariableDefined(Variable* variable);
    /// Appends the variable (not owned); duplicates are not refused.
    void addDefinedVariable(Variable* variable);
    int getNumDefinedVariables() const { return static_cast<int>(definedVariables.size()); }
    Variable* getDefinedVariable(int index) { return definedVariables[index]; }
    FastSystemExpression* getFastSystem() { return fastSystem; }
    /// Takes ownership; a fast system set earlier is deleted.
    void setFastSystem(FastSystemExpression* system);

    /// Total volume of a feature or total area of a membrane.
    double size = 0;
    /// Number of mesh points of the structure.
    int numPoints = 0;

protected:
    std::string name;
    std::vector<Variable*> definedVariables; ///< not owned
    BoundaryType xmBoundaryType = 0;
    BoundaryType xpBoundaryType = 0;
    BoundaryType ymBoundaryType = 0;
    BoundaryType ypBoundaryType = 0;
    BoundaryType zmBoundaryType = 0;
    BoundaryType zpBoundaryType = 0;
    FastSystemExpression* fastSystem = nullptr; ///< owned
};
