#pragma once

/// Source of one symbol's current value, read when an expression is evaluated without a value array.
class ValueProxy {
public:
    virtual double getValue() = 0;
    virtual ~ValueProxy() = default;
};
