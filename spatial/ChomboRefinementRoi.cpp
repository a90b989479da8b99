/*
 * Parses a refinement region's expression; a constant keeps its value and stays unbound, anything
 * else is bound for evaluation at points.
 */
#include "ChomboRefinementRoi.h"

#include "ChomboGeometry.h"
#include "ExpressionImpl.h"

ChomboRefinementRoi::ChomboRefinementRoi(ChomboGeometry* geometry, int level, int tagsGrow, std::string& text)
    : geometry(geometry), level(level), expression(new Korvel::Expression(text)), tagsGrow(tagsGrow)
{
    try {
        double value = expression->evaluateConstant();
        constantValue = new double(value);
        return;
    } catch (...) {
        // Not a constant: a function of position.
    }
    try {
        expression->bindExpression(ChomboGeometry::getGeometrySymbolTable());
    } catch (...) {
        // A throwing constructor runs no destructor, so the expression is freed here.
        delete expression;
        throw;
    }
}

ChomboRefinementRoi::~ChomboRefinementRoi()
{
    delete constantValue;
    delete expression;
}
