/*
 * String constants that the reader compares with element names and attribute values by exact,
 * case-sensitive equality, so each text here fixes what a document must spell; changing one
 * changes the format that is accepted.
 */
#ifndef KORVEL_OPTIMIZATION_OPTXMLTAGS_H
#define KORVEL_OPTIMIZATION_OPTXMLTAGS_H

// Element and attribute names of the optProblemDescription and
// optSolverResultSet documents, shared by the reader, the writer and tests.

// optSolverResultSet (written)
constexpr const char* OptSolverResultSet_Tag = "optSolverResultSet";
constexpr const char* BestOptRunResultSet_Tag = "bestOptRunResultSet";
constexpr const char* OptRunResultSet_Tag = "OptRunResultSet";
constexpr const char* ProfileDistributionList_Tag = "ProfileDistibutionList";
constexpr const char* ProfileDistribution_Tag = "ProfileDistibution";
constexpr const char* FixedParameter_Attr = "fixedParameter";
constexpr const char* BestObjectiveFunction_Attr = "bestObjectiveFunction";
constexpr const char* NumObjectiveFunctionEvaluations_Attr = "numObjectiveFunctionEvaluations";
constexpr const char* Status_Attr = "status";
constexpr const char* BestValue_Attr = "bestValue";

// Shared by both documents
constexpr const char* Parameter_Tag = "parameter";
constexpr const char* Name_Attr = "name";

// optProblemDescription (read)
constexpr const char* OptProblemDescription_Tag = "optProblemDescription";
// Profiles are on only when this attribute is exactly "true"; they then forbid infinite bounds and
// require every bound to be positive.
constexpr const char* ComputeProfileDistributions_Attr = "ComputeProfileDistributions";
constexpr const char* ParameterDescription_Tag = "parameterDescription";
constexpr const char* Low_Attr = "low";
constexpr const char* High_Attr = "high";
constexpr const char* Init_Attr = "init";
constexpr const char* Scale_Attr = "scale";
constexpr const char* ConstraintDescription_Tag = "constraintDescription";
constexpr const char* Constraint_Tag = "constraint";
constexpr const char* ConstraintType_Attr = "constraintType";
constexpr const char* LinearEquality_Value = "linearEquality";
constexpr const char* NonlinearEquality_Value = "nonlinearEquality";
// A constraint's type attribute must equal this text as written here, or the reader throws an
// unknown-type message.
constexpr const char* LinearInequality_Value = "linearInquality";
constexpr const char* NonlinearInequality_Value = "nonlinearInequality";
constexpr const char* ObjectiveFunction_Tag = "objectiveFunction";
constexpr const char* Type_Attr = "type";
constexpr const char* ObjectiveExplicit_Value = "explicit";
constexpr const char* ObjectiveExplicitFit_Value = "explicitFit";
constexpr const char* ObjectiveOde_Value = "ode";
// A pde objective is recognised only to be refused.
constexpr const char* ObjectivePde_Value = "pde";
constexpr const char* Expression_Tag = "expression";
constexpr const char* ExpressionList_Tag = "expressionList";
// Must be a whole number, so "2" or "2.0" pass and "2.5" is refused.
constexpr const char* ReferenceDataColIndex_Attr = "referenceDataColIndex";
// Its first variable must be independent and the rest dependent, each with dim 1.
constexpr const char* SimpleReferenceData_Tag = "SimpleReferenceData";
constexpr const char* Variable_Tag = "variable";
constexpr const char* Dim_Attr = "dim";
constexpr const char* Independent_Value = "independent";
constexpr const char* Dependent_Value = "dependent";
constexpr const char* DataRows_Tag = "dataRows";
// Used for rows under both dataRows and weightRows.
constexpr const char* Row_Tag = "row";
constexpr const char* Model_Tag = "model";
constexpr const char* ModelType_Attr = "modelType";
constexpr const char* ModelTypeIda_Value = "ida";
constexpr const char* ModelTypeCvode_Value = "cvode";
constexpr const char* ModelMapping_Tag = "modelMapping";
constexpr const char* DataColumn_Attr = "dataColumn";
// For an ode objective this element follows the objectiveFunction element as a sibling; for
// explicitFit it is a child of SimpleReferenceData.
constexpr const char* WeightRows_Tag = "weightRows";
constexpr const char* WeightType_Attr = "weightType";
constexpr const char* TimeWeights_Value = "timeWeights";
// Any other weightType is read as element weights, one row per reference row.
constexpr const char* VariableWeights_Value = "variableWeights";

#endif
