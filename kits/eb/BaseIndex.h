#ifndef KORVEL_EB_BASEINDEX_H
#define KORVEL_EB_BASEINDEX_H

/// Base of the kit's data indices (VoFs), so aggregated stencils can hold them by reference.
class BaseIndex
{
public:
  virtual ~BaseIndex() = default;
};

/// Base of the kit's stencils (VoF stencils), for the same reason.
class BaseStencil
{
public:
  virtual ~BaseStencil() = default;
};

#endif
