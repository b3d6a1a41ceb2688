/*
 * Both members are defaulted here: `addedByRun` stays empty, nothing is removed.
 */
#include "QtRegistryKeys.h"

QtRegistryKeys::QtRegistryKeys() = default;

QtRegistryKeys::~QtRegistryKeys() = default;
