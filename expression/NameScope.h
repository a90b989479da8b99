#pragma once

/// Opaque scope of names; only ever passed around as a null pointer.
class NameScope;
