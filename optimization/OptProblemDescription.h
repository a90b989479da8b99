#ifndef KORVEL_OPTIMIZATION_OPTPROBLEMDESCRIPTION_H
#define KORVEL_OPTIMIZATION_OPTPROBLEMDESCRIPTION_H

class ParameterDescription;
class ConstraintDescription;
class ObjectiveFunction;

/// One estimation problem: parameters, constraints, objective and whether
/// profile distributions are wanted. Owns nothing; see deleteOptProblemDescription for
/// releasing a problem the reader built.
class OptProblemDescription {
public:
  OptProblemDescription(ParameterDescription* parameters, ConstraintDescription* constraints,
                        ObjectiveFunction* objective, bool computeProfileDistributions)
      : parameterDescription(parameters),
        constraintDescription(constraints),
        objectiveFunction(objective),
        bComputeProfileDistributions(computeProfileDistributions) {}

  ParameterDescription* getParameterDescription() { return parameterDescription; }
  ConstraintDescription* getConstraintDescription() { return constraintDescription; }
  ObjectiveFunction* getObjectiveFunction() { return objectiveFunction; }
  bool getComputeProfileDistributions() const { return bComputeProfileDistributions; }

private:
  ParameterDescription* parameterDescription;    ///< Not owned.
  ConstraintDescription* constraintDescription;  ///< Not owned.
  ObjectiveFunction* objectiveFunction;          ///< Not owned.
  bool bComputeProfileDistributions;
};

/// Deletes a problem the reader built together with its three parts.
void deleteOptProblemDescription(OptProblemDescription* problem);

#endif
