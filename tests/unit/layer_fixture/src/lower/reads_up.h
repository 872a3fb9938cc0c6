#pragma once

#include "lower/plain.h"
#include "upper/uses_lower.h"
/* Once, before the layers were kept:
#include "upper/uses_lower.h"
*/
