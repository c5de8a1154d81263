// Fails one check, so that the report it makes can be watched from outside.
#include "se_sdk/se_check.h"

int main() { SeCheckFailed("probe condition", "se_sdk/probe.cpp", 42); }
