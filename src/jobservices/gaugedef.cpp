/*
 * Defines the default constructor; the header's member initialisers supply the values.
 */
#include "jobservices/gaugedef.h"

GaugeDef::GaugeDef() = default;
